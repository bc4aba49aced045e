#include "wizard/win32/ControlFactory.h"

#include <stdexcept>
#include <string>

#include "wizard/win32/ControlIds.h"
#include "wizard/win32/ControlKinds.h"
#include "wizard/win32/DriveSelector.h"

namespace tessel::win32 {

namespace {

struct WindowClass {
  const char* name;
  DWORD style;
  DWORD exStyle;
};

WindowClass ClassOf(const ControlDescription& row) {
  switch (row.kind) {
    case ControlKind::Window:
      break;
    case ControlKind::Panel:
      return {kPanelClassName, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
    case ControlKind::Label:
      return {"STATIC",
              static_cast<DWORD>(SS_NOPREFIX | (row.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP)), 0};
    case ControlKind::Picture:
      return {"STATIC", SS_BITMAP, 0};
    case ControlKind::RichEdit:
      return {RichEditControl::ClassName(),
              WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
              WS_EX_CLIENTEDGE};
    case ControlKind::CheckBox:
      return {"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0};
    case ControlKind::ProgressBar:
      return {PROGRESS_CLASSA, PBS_SMOOTH, 0};
    case ControlKind::EditBox:
      return {"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::FolderList:
      return {"LISTBOX",
              WS_TABSTOP | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
                  LBS_NOINTEGRALHEIGHT,
              WS_EX_CLIENTEDGE};
    case ControlKind::DriveSelector:
      return {WC_COMBOBOXEXA, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
    case ControlKind::StartMenuList:
      return {
          "LISTBOX",
          WS_TABSTOP | WS_VSCROLL | LBS_SORT | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
          WS_EX_CLIENTEDGE};
    case ControlKind::Button:
      return {"BUTTON",
              static_cast<DWORD>(WS_TABSTOP |
                                 (row.id == kIdButton1 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)),
              0};
  }
  throw std::logic_error(std::string("no window class for ") + row.name);
}

template <typename Control>
std::unique_ptr<NativeControl> Wrap(ControlHost& host, TControl& model, HWND handle,
                                    NativeControl* parent) {
  return std::make_unique<Control>(host, model, handle, parent);
}

std::unique_ptr<NativeControl> WrapperOf(ControlHost& host, TControl& model, HWND handle,
                                         NativeControl* parent) {
  switch (model.Description().kind) {
    case ControlKind::Picture:
      return Wrap<PictureControl>(host, model, handle, parent);
    case ControlKind::RichEdit:
      return Wrap<RichEditControl>(host, model, handle, parent);
    case ControlKind::CheckBox:
      return Wrap<CheckBoxControl>(host, model, handle, parent);
    case ControlKind::ProgressBar:
      return Wrap<ProgressBarControl>(host, model, handle, parent);
    case ControlKind::FolderList:
      return Wrap<FolderListControl>(host, model, handle, parent);
    case ControlKind::DriveSelector:
      return Wrap<DriveSelector>(host, model, handle, parent);
    case ControlKind::StartMenuList:
      return Wrap<StartMenuListControl>(host, model, handle, parent);
    default:
      return Wrap<NativeControl>(host, model, handle, parent);
  }
}

}  // namespace

std::unique_ptr<NativeControl> CreateNativeControl(ControlHost& host, HINSTANCE instance,
                                                   TControl& model, NativeControl* parent,
                                                   HWND window) {
  const ControlDescription& row = model.Description();
  HWND handle = window;
  if (row.kind != ControlKind::Window) {
    const WindowClass windowClass = ClassOf(row);
    const DWORD style =
        WS_CHILD | WS_CLIPSIBLINGS | (model.Visible() ? WS_VISIBLE : 0) | windowClass.style;
    const char* text = row.kind == ControlKind::RichEdit ? "" : model.Text().c_str();
    handle = CreateWindowExA(
        windowClass.exStyle, windowClass.name, text, style, 0, 0, 0, 0, parent->Handle(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, nullptr);
    if (handle == nullptr) throw std::runtime_error(std::string("cannot create ") + row.name);
  }
  std::unique_ptr<NativeControl> control = WrapperOf(host, model, handle, parent);
  model.Bind(control.get());
  return control;
}

}  // namespace tessel::win32
