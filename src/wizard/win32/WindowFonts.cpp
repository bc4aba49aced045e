#include "wizard/win32/WindowFonts.h"

#include <algorithm>
#include <cstdlib>

namespace tessel::win32 {

namespace {

constexpr const char* kFontFaces[] = {"MS Sans Serif", "Tahoma", "Segoe UI"};
constexpr char kFallbackFace[] = "Tahoma";

// Windows 10 DPI calls, looked up at run time so that older systems still start the installer.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

template <typename Function>
Function User32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// True when `font` really has the asked-for weight and size: bitmap faces come in a few sizes
// only and, at other DPIs, hand back the nearest one. A bitmap face also reports a bold weight
// it can only fake, and some systems draw that fake at the regular weight: bold text takes an
// outline face.
bool FontFits(HFONT font, int pixels, bool bold) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  if (bold && metrics.tmWeight < FW_SEMIBOLD) return false;
  if (bold && (metrics.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR)) == 0) return false;
  const int characterHeight = metrics.tmHeight - metrics.tmInternalLeading;
  return std::abs(characterHeight - pixels) <= std::max(2, pixels / 6);
}

int CALLBACK NoteFontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

std::string AvailableFontFace() {
  HDC screen = GetDC(nullptr);
  std::string face = kFontFaces[0];
  for (const char* candidate : kFontFaces) {
    LOGFONTA wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(wanted.lfFaceName, candidate, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExA(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    if (found) {
      face = candidate;
      break;
    }
  }
  ReleaseDC(nullptr, screen);
  return face;
}

HFONT CreateFace(const char* face, int pixels, bool bold) {
  return CreateFontA(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int WindowDpi(HWND window) {
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  return SystemDpi();
}

RECT WindowRectForClient(int width, int height, DWORD style, DWORD exStyle, int dpi) {
  static const auto adjustForDpi =
      User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, width, height};
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, style, FALSE, exStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return rect;
}

WindowFonts::WindowFonts() : face_(AvailableFontFace()) {}

WindowFonts::~WindowFonts() {
  Release(fonts_);
  Release(previous_);
}

void WindowFonts::SetDpi(int dpi) {
  Release(previous_);
  previous_.swap(fonts_);
  dpi_ = dpi;
}

HFONT WindowFonts::Font(int height, bool bold) {
  HFONT& font = fonts_[{height, bold}];
  if (font == nullptr) font = Create(height, bold);
  return font;
}

HFONT WindowFonts::Create(int height, bool bold) const {
  const int pixels = MulDiv(height, dpi_, 96);
  HFONT font = CreateFace(face_.c_str(), pixels, bold);
  if (FontFits(font, pixels, bold)) return font;
  DeleteObject(font);
  return CreateFace(kFallbackFace, pixels, bold);
}

void WindowFonts::Release(std::map<std::pair<int, bool>, HFONT>& fonts) {
  for (auto& [key, font] : fonts) DeleteObject(font);
  fonts.clear();
}

}  // namespace tessel::win32
