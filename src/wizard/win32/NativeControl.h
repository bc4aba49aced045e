// One control of the installer window: its native child window and the binding its model object
// talks to. This base shows what every kind shows (visibility, text, place, colour, repaint);
// ControlKinds.h and DriveSelector.h add what a kind shows on top of that.
#pragma once

#include <string>

#include "wizard/Form1.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

class NativeControl;

// What a control asks of the window that holds it.
class ControlHost {
 public:
  virtual int Scale(int pixels) const = 0;
  // Places `control` at its model's place, scaled to the window's DPI.
  virtual void PlaceControl(NativeControl& control) = 0;
  // A picture control shows a new bitmap.
  virtual void PictureShown(NativeControl& control) = 0;

 protected:
  ~ControlHost() = default;
};

class NativeControl : public ControlBinding {
 public:
  NativeControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent)
      : host_(host), model_(model), handle_(handle), parent_(parent) {}
  NativeControl(const NativeControl&) = delete;
  NativeControl& operator=(const NativeControl&) = delete;

  const ControlDescription& Description() const { return model_.Description(); }
  ControlKind Kind() const { return Description().kind; }
  TControl& Model() const { return model_; }
  HWND Handle() const { return handle_; }
  NativeControl* Parent() const { return parent_; }
  bool Is(Form1Row row) const { return &Description() == &Form1Control(row); }
  // True while the text being set came from the model (the edit boxes' change notices).
  bool Echoing() const { return echoing_; }
  // The window's DPI changed: sizes that are not places (item heights) follow it.
  virtual void DpiChanged() {}

  void VisibleChanged(bool visible) override;
  void TextChanged(const std::string& text) override;
  void LeftChanged(int left) override;
  void ColourChanged(ControlColour colour) override;
  void Repaint() override;

 protected:
  ControlHost& Host() const { return host_; }

 private:
  ControlHost& host_;
  TControl& model_;
  HWND handle_;
  NativeControl* parent_;
  bool echoing_ = false;
};

}  // namespace tessel::win32
