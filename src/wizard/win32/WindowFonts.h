// Fonts and DPI of the installer window: the monitor's DPI, the window frame for a client size,
// and the window's fonts (one per height and weight) at the current DPI. A face that cannot give
// the asked-for size, or draws its bold no heavier than its regular, is replaced by the first of
// a few common faces that can (Tahoma first).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

int SystemDpi();
// The window's DPI (Windows 10 and later), else the system's.
int WindowDpi(HWND window);
// The frame of a window with this style whose client area is width x height at `dpi`.
RECT WindowRectForClient(int width, int height, DWORD style, DWORD exStyle, int dpi);
// The count of pixels that `font` inks when it draws `text` black on white in one line.
int InkedPixels(HFONT font, const std::string& text);

class WindowFonts {
 public:
  WindowFonts();
  ~WindowFonts();
  WindowFonts(const WindowFonts&) = delete;
  WindowFonts& operator=(const WindowFonts&) = delete;

  // Forgets the fonts of the previous DPI; they stay alive until the next call or the end, so
  // that controls can be moved over to the new ones first.
  void SetDpi(int dpi);
  // The font of `height` pixels at 96 DPI, bold or regular, at the current DPI.
  HFONT Font(int height, bool bold);

 private:
  HFONT Create(int height, bool bold) const;
  void Release(std::map<std::pair<int, bool>, HFONT>& fonts);

  std::string face_;
  int dpi_ = 96;
  std::map<std::pair<int, bool>, HFONT> fonts_;     // (height, bold) at the current DPI
  std::map<std::pair<int, bool>, HFONT> previous_;  // of the DPI before
};

}  // namespace tessel::win32
