/*
 * Supplies the fonts of a window, created on first request for each height and weight and cached
 * until the DPI changes. The face is settled once at construction; each new font must then pass a
 * check of its metrics and, if bold, a test drawing whose inked pixels are counted, before it is
 * accepted in place of the next candidate. The cache owns the handles it gives out. The free
 * functions report DPI and window size, using the per-window DPI calls where the system has them.
 */
#include "wizard/win32/WindowFonts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace tessel::win32 {

namespace {

constexpr const char* kFontFaces[] = {"MS Sans Serif", "Tahoma", "Segoe UI"};
constexpr char kFallbackFace[] = "Tahoma";
// Tried in this order when the window's face cannot give a size or a real bold.
constexpr const char* kReplacementFaces[] = {"Tahoma", "Microsoft Sans Serif", "Arial",
                                             "DejaVu Sans"};
constexpr char kInkSample[] = "Tessel Demo & Friends";
constexpr int kInkCanvasWidth = 400;
constexpr int kInkCanvasHeight = 80;

// Windows 10 DPI calls, looked up at run time so that older systems still start the installer.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

template <typename Function>
Function User32Function(const char* name) {
  // Null when this Windows does not export the name, so callers must test the result. user32.dll
  // is already loaded, so no reference is taken or released.
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// True when `font` really has the asked-for weight and size: bitmap faces come in a few sizes
// only and, at other DPIs, hand back the nearest one.
bool FontFits(HFONT font, int pixels, bool bold) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  if (bold && metrics.tmWeight < FW_SEMIBOLD) return false;
  const int characterHeight = metrics.tmHeight - metrics.tmInternalLeading;
  // Slack is a sixth of the size but at least 2: at 11 pixels 9 to 13 pass, at 24 pixels 20 to 28.
  return std::abs(characterHeight - pixels) <= std::max(2, pixels / 6);
}

int CALLBACK NoteFontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero ends the enumeration, as one match is enough.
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
  // A negative height asks for character height without internal leading, the same measure
  // FontFits compares. GDI substitutes another font for a missing face, so success here does not
  // prove that the face exists.
  return CreateFontA(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

// A face without a bold style of its own leaves bold to the system, which fakes it from the
// regular glyphs and, with some faces and sizes, draws it at the regular weight while the
// metrics say bold. What is drawn tells: bold must ink clearly more than regular.
bool DrawsBolder(HFONT bold, const char* face, int pixels) {
  HFONT regular = CreateFace(face, pixels, false);
  const int boldInk = InkedPixels(bold, kInkSample);
  const int regularInk = InkedPixels(regular, kInkSample);
  DeleteObject(regular);
  // With 400 regular pixels, bold needs more than 450. If the canvas could not be made both counts
  // are 0 and the bold font is refused.
  return boldInk > regularInk + regularInk / 8;
}

}  // namespace

int InkedPixels(HFONT font, const std::string& text) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = kInkCanvasWidth;
  format.bmiHeader.biHeight = -kInkCanvasHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Either creation can fail alone, so whatever was made is freed.
  if (memory == nullptr || canvas == nullptr || bits == nullptr) {
    if (canvas != nullptr) DeleteObject(canvas);
    if (memory != nullptr) DeleteDC(memory);
    return 0;
  }
  HGDIOBJ previousBitmap = SelectObject(memory, canvas);
  HGDIOBJ previousFont = SelectObject(memory, font);
  RECT box{0, 0, kInkCanvasWidth, kInkCanvasHeight};
  FillRect(memory, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(memory, RGB(0, 0, 0));
  SetBkMode(memory, TRANSPARENT);
  TextOutA(memory, 2, 2, text.c_str(), static_cast<int>(text.size()));
  // GDI may batch drawing calls; the bits are complete only after this.
  GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  int inked = 0;
  for (int i = 0; i < kInkCanvasWidth * kInkCanvasHeight; ++i) {
    // The top byte is not colour and is masked off. Smoothed edge pixels count too.
    if ((pixels[i] & 0xFFFFFF) != 0xFFFFFF) ++inked;
  }
  // Deselected first, because GDI does not delete a bitmap that a device context still holds.
  SelectObject(memory, previousFont);
  SelectObject(memory, previousBitmap);
  DeleteObject(canvas);
  DeleteDC(memory);
  return inked;
}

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
    // Zero means the window handle was invalid.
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

// Fonts handed out before this call stay valid until the next one, giving controls time to switch;
// after a second call they are deleted.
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
  // MulDiv rounds to nearest: height 11 at 144 DPI gives 16.5, hence 17.
  const int pixels = MulDiv(height, dpi_, 96);
  std::vector<const char*> faces{face_.c_str()};
  faces.insert(faces.end(), std::begin(kReplacementFaces), std::end(kReplacementFaces));
  for (const char* face : faces) {
    HFONT font = CreateFace(face, pixels, bold);
    if (FontFits(font, pixels, bold) && (!bold || DrawsBolder(font, face, pixels))) return font;
    DeleteObject(font);
  }
  // Returned unchecked, so text still gets a font when no candidate passes.
  return CreateFace(kFallbackFace, pixels, bold);
}

void WindowFonts::Release(std::map<std::pair<int, bool>, HFONT>& fonts) {
  for (auto& [key, font] : fonts) DeleteObject(font);
  fonts.clear();
}

}  // namespace tessel::win32
