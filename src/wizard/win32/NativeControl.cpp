/*
 * Carries changes in the model over to the native window and reads window text back in the ANSI
 * code page.
 */
#include "wizard/win32/NativeControl.h"

namespace tessel::win32 {

void NativeControl::VisibleChanged(bool visible) {
  // SW_SHOWNA shows the window without activating it.
  ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

void NativeControl::TextChanged(const std::string& text) {
  SetWindowTextA(handle_, text.c_str());
}

void NativeControl::LeftChanged(int) {
  // The new value is ignored here because PlaceControl reads it from the model, which must already
  // hold it.
  host_.PlaceControl(*this);
}

void NativeControl::ColourChanged(ControlColour) {
  // Children are included because static controls take their background from the parent's colour.
  // Painting waits for the message loop, unlike in Repaint.
  RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void NativeControl::Repaint() {
  RedrawWindow(handle_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

std::string WindowText(HWND window, bool& lost) {
  const int length = GetWindowTextLengthW(window);
  std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, wide.data(), length + 1);
  wide.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  lost = false;
  if (wide.empty()) return {};
  const int wideLength = static_cast<int>(wide.size());
  // The first call measures, the second converts. Without best-fit mapping, a character missing
  // from the code page sets `lost` instead of turning into a lookalike.
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  BOOL usedDefault = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, text.data(), size,
                      nullptr, &usedDefault);
  lost = usedDefault != FALSE;
  return text;
}

}  // namespace tessel::win32
