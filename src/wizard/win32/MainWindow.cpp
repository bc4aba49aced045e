// Message routing of the installer window (see MainWindow.h): the window procedure hands each
// control's messages to the wrapper of its kind and user actions to the form's entry points.
#include "wizard/win32/MainWindow.h"

#include "wizard/win32/ControlIds.h"

namespace tessel::win32 {

LRESULT CALLBACK MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  // This message carries the pointer given to CreateWindowExA; storing it ties the window to its
  // object.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // window_ is set only when CreateWindowExA returns, so messages sent during creation get the
  // default handling.
  if (self == nullptr || self->window_ != window) {
    return DefDlgProcA(window, message, wParam, lParam);
  }
  // The one bridge into the model: nothing thrown may cross back into the system's code.
  try {
    return self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      HandleCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CLOSE:
      // The message stops here, so closing is left to the form and the default handling does not
      // destroy the window.
      form_.CloseRequested();
      return 0;
    case WM_CTLCOLORSTATIC:
      return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      NativeControl* control = ControlWithId(static_cast<int>(item->CtlID));
      if (control != nullptr && control->DrawItem(*item)) return TRUE;
      break;
    }
    case WM_MEASUREITEM:
      // A static call, because an owner-drawn list asks for its row height while it is being
      // created, before its wrapper is in controls_.
      if (FolderListControl::MeasureItem(*this, *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) {
        return TRUE;
      }
      break;
    case WM_DPICHANGED: {
      // The controls take the new scale first; the frame then takes the rectangle the system
      // suggests for that DPI.
      ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case DM_GETDEFID:
      // Tells the dialog handling that Enter presses Button1.
      return MAKELRESULT(kIdButton1, DC_HASDEFID);
    default:
      break;
  }
  return DefDlgProcA(window_, message, wParam, lParam);
}

void MainWindow::HandleCommand(int id, int code) {
  switch (id) {
    case kIdButton1:
      if (code == BN_CLICKED) form_.NextClicked();
      break;
    case kIdButton2:
      if (code == BN_CLICKED) form_.CancelClicked();
      break;
    default:
      // Every other control's notifications belong to its kind.
      if (NativeControl* control = ControlWithId(id)) control->Notified(code);
      break;
  }
  // The action may have destroyed the window, and it may have hidden the focused control, so both
  // are checked after every command.
  if (window_ != nullptr && IsWindow(window_)) KeepFocusVisible();
}

void MainWindow::FolderOpened(const std::string& folder) {
  form_.FolderOpened(folder);
}

// Reached from DriveSelector::Notified inside HandleCommand, so the focus check runs after the
// form has reacted.
void MainWindow::DriveChosen(char drive) {
  form_.DriveChosen(drive);
}

void MainWindow::StartMenuEntryClicked(const std::string& entryText) {
  form_.StartMenuEntryClicked(entryText);
}

}  // namespace tessel::win32
