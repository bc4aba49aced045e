#include "wizard/win32/NativeControl.h"

namespace tessel::win32 {

void NativeControl::VisibleChanged(bool visible) {
  ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

void NativeControl::TextChanged(const std::string& text) {
  SetWindowTextA(handle_, text.c_str());
}

void NativeControl::LeftChanged(int) {
  host_.PlaceControl(*this);
}

void NativeControl::ColourChanged(ControlColour) {
  RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void NativeControl::Repaint() {
  RedrawWindow(handle_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  length = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return text;
}

}  // namespace tessel::win32
