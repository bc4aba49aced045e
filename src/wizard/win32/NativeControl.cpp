#include "wizard/win32/NativeControl.h"

namespace tessel::win32 {

void NativeControl::VisibleChanged(bool visible) {
  if (Kind() != ControlKind::Window) ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

void NativeControl::TextChanged(const std::string& text) {
  echoing_ = true;
  SetWindowTextA(handle_, text.c_str());
  echoing_ = false;
  if (Kind() == ControlKind::Label && !Description().wordWrap) host_.PlaceControl(*this);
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

}  // namespace tessel::win32
