// Message routing of the installer window (see MainWindow.h): the window procedures turn window
// messages into the form's entry points.
#include "wizard/win32/MainWindow.h"

#include "wizard/win32/ControlIds.h"

namespace tessel::win32 {

namespace {

std::string WindowText(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  length = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return text;
}

}  // namespace

LRESULT CALLBACK MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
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
      HandleCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_CLOSE:
      form_.CloseRequested();
      return 0;
    case WM_CTLCOLORSTATIC:
      return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID == static_cast<UINT>(kIdDirectoryListBox1) && folderList_ != nullptr) {
        folderList_->Entries().DrawEntry(*item, dpi_);
        return TRUE;
      }
      break;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (item->CtlID == static_cast<UINT>(kIdDirectoryListBox1)) {
        // Asked while the list is being created, before its wrapper exists.
        const int itemHeight = Form1Control(Form1Row::DirectoryListBox1).itemHeight;
        item->itemHeight = static_cast<UINT>(Scale(itemHeight));
        return TRUE;
      }
      break;
    }
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case DM_GETDEFID:
      return MAKELRESULT(kIdButton1, DC_HASDEFID);
    default:
      break;
  }
  return DefDlgProcA(window_, message, wParam, lParam);
}

void MainWindow::HandleCommand(int id, int code, HWND control) {
  switch (id) {
    case kIdButton1:
      if (code == BN_CLICKED) form_.NextClicked();
      break;
    case kIdButton2:
      if (code == BN_CLICKED) form_.CancelClicked();
      break;
    case kIdCheckBox1:
      if (code == BN_CLICKED) {
        form_.CheckBox1.ClickedByUser(SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
      }
      break;
    case kIdJvDirectoryEdit1:
    case kIdEdit1:
      if (code == EN_CHANGE) {
        const NativeControl* edit = ControlOf(control);
        TEdit& model = id == kIdEdit1 ? form_.Edit1 : form_.JvDirectoryEdit1;
        if (edit != nullptr && !edit->Echoing()) model.TypedByUser(WindowText(control));
      }
      break;
    case kIdDirectoryListBox1:
      if (code == LBN_DBLCLK) OpenFolderEntry();
      break;
    case kIdJvDriveCombo1:
      // Browsing the open list is not a choice yet: the drive counts when the list closes on
      // it, or at once when the arrow keys change it with the list closed.
      if (driveSelector_ != nullptr &&
          ((code == CBN_SELCHANGE && !SendMessageA(control, CB_GETDROPPEDSTATE, 0, 0)) ||
           code == CBN_CLOSEUP)) {
        const char drive = driveSelector_->SelectedDrive();
        if (drive != '\0' && drive != form_.JvDriveCombo1.Drive()) form_.DriveChosen(drive);
      }
      break;
    case kIdJvFileListBox1:
      if (code == LBN_SELCHANGE) {
        const int index = static_cast<int>(SendMessageA(control, LB_GETCURSEL, 0, 0));
        if (index >= 0 && startMenuList_ != nullptr)
          form_.StartMenuEntryClicked(startMenuList_->EntryText(index));
      }
      break;
    default:
      break;
  }
  if (window_ != nullptr && IsWindow(window_)) KeepFocusVisible();
}

void MainWindow::OpenFolderEntry() {
  HWND list = folderList_->Handle();
  const int index = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  const std::string folder = folderList_->Entries().EntryPath(index);
  if (folder.empty()) return;
  folderList_->Entries().ShowFolder(folder);
  form_.FolderOpened(folder);
}

LRESULT CALLBACK MainWindow::PanelProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  try {
    return self->HandlePanelMessage(window, message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

LRESULT MainWindow::HandlePanelMessage(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      PaintPanel(panel, reinterpret_cast<HDC>(wParam));
      return TRUE;
    case WM_PRINTCLIENT:
      PaintPanel(panel, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(panel, &paint);
      PaintPanel(panel, dc);
      EndPaint(panel, &paint);
      return 0;
    }
    // Notifications and dialog requests of the panel's controls belong to the window.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case DM_GETDEFID:
    case WM_NEXTDLGCTL:
      return SendMessageA(window_, message, wParam, lParam);
    default:
      return DefWindowProcA(panel, message, wParam, lParam);
  }
}

LRESULT CALLBACK MainWindow::ListKeyProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<MainWindow*>(data);
  try {
    switch (message) {
      case WM_GETDLGCODE: {
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) {
          code |= DLGC_WANTALLKEYS;
        }
        return code;
      }
      case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
          self->OpenFolderEntry();
          return 0;
        }
        break;
      case WM_CHAR:
        if (wParam == '\r') return 0;
        break;
      default:
        break;
    }
  } catch (...) {
    return 0;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace tessel::win32
