/*
 * Builds the native side of one row of the control table. CreateNativeControl picks the wrapper
 * class by the row's kind; Create asks that class for its window class and styles, creates the
 * child window and wraps the handle. The window's own row skips Create, because its handle already
 * exists and is passed in. The model is bound last, when the wrapper is complete, and ownership
 * goes to the caller.
 */
#include "wizard/win32/ControlFactory.h"

#include <stdexcept>
#include <string>

#include "wizard/win32/ControlKinds.h"
#include "wizard/win32/DriveSelector.h"

namespace tessel::win32 {

namespace {

// ANSI text as UTF-16.
std::wstring Wide(const std::string& text) {
  // The first call only measures and the second converts. The explicit size means no terminator is
  // counted, and empty text measures 0 and gives an empty string.
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The native window of `model`'s row, of the class and styles its kind names, wrapped.
template <typename Control>
std::unique_ptr<NativeControl> Create(ControlHost& host, HINSTANCE instance, TControl& model,
                                      NativeControl* parent) {
  const ControlDescription& row = model.Description();
  const WindowClass windowClass = Control::Class(row);
  const DWORD style =
      WS_CHILD | WS_CLIPSIBLINGS | (model.Visible() ? WS_VISIBLE : 0) | windowClass.style;
  // For a child window the menu argument carries the control ID, which later comes back in its
  // notifications and is what GetDlgItem searches for.
  const auto menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id));
  // The window starts at position 0, 0 with no size, so it shows nothing until it is placed.
  // Messages sent during creation arrive before the wrapper below exists.
  HWND handle = windowClass.unicode
                    ? CreateWindowExW(windowClass.exStyle, Wide(windowClass.name).c_str(),
                                      Wide(model.Text()).c_str(), style, 0, 0, 0, 0,
                                      parent->Handle(), menu, instance, nullptr)
                    : CreateWindowExA(windowClass.exStyle, windowClass.name, model.Text().c_str(),
                                      style, 0, 0, 0, 0, parent->Handle(), menu, instance, nullptr);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot create ") + row.name);
  return std::make_unique<Control>(host, model, handle, parent);
}

}  // namespace

std::unique_ptr<NativeControl> CreateNativeControl(ControlHost& host, HINSTANCE instance,
                                                   TControl& model, NativeControl* parent,
                                                   HWND window) {
  std::unique_ptr<NativeControl> control;
  switch (model.Description().kind) {
    case ControlKind::Window:
      control = std::make_unique<WindowControl>(host, model, window, parent);
      break;
    case ControlKind::Panel:
      control = Create<PanelControl>(host, instance, model, parent);
      break;
    case ControlKind::Label:
      control = Create<LabelControl>(host, instance, model, parent);
      break;
    case ControlKind::Picture:
      control = Create<PictureControl>(host, instance, model, parent);
      break;
    case ControlKind::RichEdit:
      control = Create<RichEditControl>(host, instance, model, parent);
      break;
    case ControlKind::CheckBox:
      control = Create<CheckBoxControl>(host, instance, model, parent);
      break;
    case ControlKind::ProgressBar:
      control = Create<ProgressBarControl>(host, instance, model, parent);
      break;
    case ControlKind::EditBox:
      control = Create<EditControl>(host, instance, model, parent);
      break;
    case ControlKind::FolderList:
      control = Create<FolderListControl>(host, instance, model, parent);
      break;
    case ControlKind::DriveSelector:
      control = Create<DriveSelector>(host, instance, model, parent);
      break;
    case ControlKind::StartMenuList:
      control = Create<StartMenuListControl>(host, instance, model, parent);
      break;
    case ControlKind::Button:
      control = Create<ButtonControl>(host, instance, model, parent);
      break;
  }
  // The switch has no default, so a kind without a case leaves the pointer null and ends here
  // instead of binding a null control.
  if (control == nullptr) {
    throw std::logic_error(std::string("no wrapper for ") + model.Description().name);
  }
  // The model receives a plain pointer; the returned unique_ptr remains the only owner.
  model.Bind(control.get());
  return control;
}

}  // namespace tessel::win32
