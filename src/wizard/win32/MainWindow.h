// The installer window Form1 as real Win32: one child window of a standard class per row of the
// control table, placed and lettered for the monitor's DPI, each bound to its model object.
//
// MainWindow.cpp holds the window procedure, the only bridge from window messages to the model:
// it hands each control's messages to the wrapper of its kind (ControlKinds.h), sends every user
// action in through the form's entry points, and lets no exception out.
// MainWindowLayout.cpp creates the window and its controls (through ControlFactory), stacks,
// places and colours them and follows DPI changes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wizard/Form1.h"
#include "wizard/win32/ControlKinds.h"
#include "wizard/win32/NativeControl.h"
#include "wizard/win32/Win32Platform.h"
#include "wizard/win32/WindowFonts.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

class MainWindow final : private ControlHost {
 public:
  MainWindow(HINSTANCE instance, Win32Platform& platform, TForm1& form);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window (hidden) and every control, binds them to the model and shows the
  // built-in artwork. False when the window cannot be created.
  bool Create();
  // Shows the window centred on the primary monitor.
  void Show();
  HWND Handle() const { return window_; }

 private:
  // ---- MainWindow.cpp: message routing ----
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void HandleCommand(int id, int code);
  void FolderOpened(const std::string& folder) override;
  void DriveChosen(char drive) override;
  void StartMenuEntryClicked(const std::string& entryText) override;

  // ---- MainWindowLayout.cpp: creation, stacking, places, colours, DPI ----
  bool RegisterClasses();
  void CreateControls();
  void ArrangeZOrder();
  void LoadBuiltInArtwork();
  void ApplyDpi(int dpi);
  int Dpi() const override { return dpi_; }
  int Scale(int pixels) const override { return MulDiv(pixels, dpi_, 96); }
  HBRUSH Brush(ControlColour colour) const override;
  void PlaceControl(NativeControl& control) override;
  void PictureShown(NativeControl& control) override;
  void UpdateBannerBrush();
  void KeepFocusVisible();
  LRESULT ColourStatic(HDC dc, HWND control);
  // The control of `row`: every row has one once Create() has run.
  NativeControl& Native(Form1Row row) const { return *controls_[static_cast<std::size_t>(row)]; }
  NativeControl* ControlOf(HWND window) const;
  // The control whose child-window ID is `id`; nullptr when none has been created with it.
  NativeControl* ControlWithId(int id) const;

  HINSTANCE instance_;
  Win32Platform& platform_;
  TForm1& form_;
  HWND window_ = nullptr;
  int dpi_ = 96;
  std::vector<std::unique_ptr<NativeControl>> controls_;  // in the order of the control table
  std::map<HWND, NativeControl*> byWindow_;
  PictureControl* banner_ = nullptr;  // Image2
  WindowFonts fonts_;
  HBRUSH whiteBrush_ = nullptr;
  HBRUSH bannerBrush_ = nullptr;
};

}  // namespace tessel::win32
