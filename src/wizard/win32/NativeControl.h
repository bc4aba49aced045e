// One control of the installer window: its native child window and the binding its model object
// talks to. This base shows what every kind shows (visibility, text, place, colour, repaint) and
// declares the messages a kind may own: its notifications, its owner drawing and its size.
// ControlKinds.h and DriveSelector.h hold one wrapper per kind on top of it.
#pragma once

#include <string>

#include "wizard/Form1.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

class NativeControl;

// What a control asks of the window that holds it: sizes and brushes for its DPI and colours,
// and the form's entry points for what the user did in it.
class ControlHost {
 public:
  virtual int Dpi() const = 0;
  virtual int Scale(int pixels) const = 0;
  virtual HBRUSH Brush(ControlColour colour) const = 0;
  // Places `control` at its model's place, scaled to the window's DPI.
  virtual void PlaceControl(NativeControl& control) = 0;
  // A picture control shows a new bitmap.
  virtual void PictureShown(NativeControl& control) = 0;
  // User actions that the form handles.
  virtual void FolderOpened(const std::string& folder) = 0;
  virtual void DriveChosen(char drive) = 0;
  virtual void StartMenuEntryClicked(const std::string& entryText) = 0;

 protected:
  ~ControlHost() = default;
};

// A native window class with the styles a kind's rows are created with.
struct WindowClass {
  const char* name;
  DWORD style;
  DWORD exStyle;
  // Created as a Unicode window: it keeps what the user types whole, even characters that the
  // ANSI code page lacks, so that their loss can be told.
  bool unicode = false;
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

  // The window's DPI changed: sizes that are not places (item heights, pictures) follow it.
  virtual void DpiChanged() {}
  // A notification code of this control (WM_COMMAND), handed on by the window.
  virtual void Notified(int /*code*/) {}
  // WM_DRAWITEM of an owner-drawn control; false when the kind draws nothing itself.
  virtual bool DrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }
  // The size the control takes for its row's size scaled to the window's DPI.
  virtual SIZE PlacedSize(int width, int height) const { return {width, height}; }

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
};

// The window text of `window` in the ANSI code page. `lost` tells whether characters that the
// code page lacks had to be replaced; none is replaced by a look-alike ("best fit"), which would
// name another folder than the one typed.
std::string WindowText(HWND window, bool& lost);

}  // namespace tessel::win32
