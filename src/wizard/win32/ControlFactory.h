// Creation from the control table: the native child window of one row, of the Windows class and
// styles that the wrapper of the row's kind names (ControlKinds.h), wrapped in that class and
// bound to its model object. A new kind of control adds its case here.
#pragma once

#include <memory>

#include "wizard/win32/NativeControl.h"

namespace tessel::win32 {

// The control of `model`'s row inside `parent`; for the window's own row (no parent), a wrapper
// of `window`. Throws std::runtime_error when the system refuses to create the window.
std::unique_ptr<NativeControl> CreateNativeControl(ControlHost& host, HINSTANCE instance,
                                                   TControl& model, NativeControl* parent,
                                                   HWND window);

}  // namespace tessel::win32
