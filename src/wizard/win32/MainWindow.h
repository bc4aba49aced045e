// The installer window Form1 as real Win32: one child window of a standard class per control of
// the model's control table, placed and lettered for the monitor's DPI, each bound to its model
// object. Its window procedure is the only bridge from window messages to the model: every user
// action goes in through the form's entry points and no exception gets out.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wizard/Form1.h"
#include "wizard/win32/FolderControls.h"
#include "wizard/win32/Win32Platform.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

class NativeControl;

class MainWindow {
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

  // Used by the control bindings.
  int Dpi() const { return dpi_; }
  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  void PlaceControl(NativeControl& control);
  void PictureChanged(NativeControl& control);
  HBRUSH ColourBrush(ControlColour colour) const;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ListKeyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR data);
  bool RegisterClasses();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void HandleCommand(int id, int code, HWND control);
  LRESULT ColourStatic(HDC dc, HWND control);
  void PaintPanel(HWND panel, HDC dc);
  void CreateControls();
  void ArrangeZOrder();
  void ApplyDpi(int dpi);
  void UpdateFonts();
  HFONT CreateWindowFont(int height, bool bold) const;
  void UpdateBannerBrush();
  void LoadBuiltInArtwork();
  void OpenFolderEntry();
  void KeepFocusVisible();
  NativeControl* ControlOf(HWND window) const;
  NativeControl& Control(const char* name) const;

  HINSTANCE instance_;
  Win32Platform& platform_;
  TForm1& form_;
  HWND window_ = nullptr;
  int dpi_ = 96;
  std::vector<std::unique_ptr<NativeControl>> controls_;
  std::map<HWND, NativeControl*> byWindow_;
  std::map<std::pair<int, bool>, HFONT> fonts_;  // (height, bold) at the current DPI
  HBRUSH whiteBrush_ = nullptr;
  HBRUSH bannerBrush_ = nullptr;
  DirectoryList directoryList_;
  std::string fontFace_;
};

}  // namespace tessel::win32
