/*
 * Connects each kind of model control to its Windows counterpart. Changes in the model arrive
 * through the overridden ...Changed methods and become window messages; user actions come back
 * through Notified, the panel procedure or the list's key procedure and go on to the model or the
 * ControlHost. Panels pass their children's notifications to the top window. The host also
 * supplies scaling, brushes and placement. Window procedures catch every exception, since none may
 * travel through the system's calling code.
 */
#include "wizard/win32/ControlKinds.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "wizard/win32/Bitmaps.h"
#include "wizard/win32/ControlIds.h"

namespace tessel::win32 {

namespace {

constexpr char kRichEditClass[] = "RICHEDIT50W";
constexpr char kOldRichEditClass[] = "RichEdit20A";
constexpr LPARAM kLongestLicence = 16 * 1024 * 1024;
constexpr UINT_PTR kKeySubclassId = 1;

// Read position in a string that is being streamed. The string is borrowed and must outlive the
// stream; offset never passes its size.
struct StreamSource {
  const std::string* bytes;
  std::size_t offset;
};

// Copies the next piece and advances the offset; a piece of 0 bytes tells the control that the
// data has ended. With 10,000 bytes and a 4,096-byte buffer the pieces are 4,096, 4,096, 1,808 and
// then 0. Returning 0 means no error.
DWORD CALLBACK ReadStreamSource(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* done) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  std::size_t left = source->bytes->size() - source->offset;
  std::size_t chunk = std::min(left, static_cast<std::size_t>(count));
  std::memcpy(buffer, source->bytes->data() + source->offset, chunk);
  source->offset += chunk;
  *done = static_cast<LONG>(chunk);
  return 0;
}

// Loads `bytes` into a rich edit control; false when the control refused them in that format.
bool StreamIntoRichEdit(HWND richEdit, const std::string& bytes, UINT format) {
  StreamSource source{&bytes, 0};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = ReadStreamSource;
  // SendMessage returns only when the streaming is over, so the source can live on this stack
  // frame.
  LRESULT read = SendMessageA(richEdit, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
  // Nothing read counts as a refusal, except for empty content, where 0 is the right result.
  return stream.dwError == 0 && (read > 0 || bytes.empty());
}

}  // namespace

// Left empty so that a visibility change in the model does not touch the main window.
void WindowControl::VisibleChanged(bool) {}

PanelControl::PanelControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent)
    : NativeControl(host, model, handle, parent) {
  // From here on Procedure can find this object. Until then, messages such as those of the
  // creation itself go to DefWindowProcA.
  SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowClass PanelControl::Class(const ControlDescription&) {
  // WS_EX_CONTROLPARENT lets Tab navigation enter the panel and reach its children.
  return {kPanelClassName, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
}

bool PanelControl::RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXA panel{};
  panel.cbSize = sizeof panel;
  panel.lpfnWndProc = Procedure;
  panel.hInstance = instance;
  panel.hCursor = LoadCursor(nullptr, IDC_ARROW);
  panel.lpszClassName = kPanelClassName;
  return RegisterClassExA(&panel) != 0;
}

LRESULT CALLBACK PanelControl::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<PanelControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  try {
    return self->HandleMessage(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

LRESULT PanelControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      Paint(reinterpret_cast<HDC>(wParam));
      // TRUE reports the background as erased, so the system does not erase it again.
      return TRUE;
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also validates the update region; without it Windows would keep sending
      // WM_PAINT.
      HDC dc = BeginPaint(Handle(), &paint);
      Paint(dc);
      EndPaint(Handle(), &paint);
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
      // GA_ROOT goes straight to the top window, however deeply the panels are nested. The result
      // must be returned as well: the WM_CTLCOLOR messages answer with a brush and DM_GETDEFID
      // with the default button's ID.
      return SendMessageA(GetAncestor(Handle(), GA_ROOT), message, wParam, lParam);
    default:
      return DefWindowProcA(Handle(), message, wParam, lParam);
  }
}

void PanelControl::Paint(HDC dc) {
  RECT box{};
  GetClientRect(Handle(), &box);
  FillRect(dc, &box, Host().Brush(Model().Colour()));
  if (Description().beveled) DrawEdge(dc, &box, EDGE_ETCHED, BF_RECT);
}

WindowClass LabelControl::Class(const ControlDescription& row) {
  // SS_NOPREFIX shows an ampersand as it is instead of turning it into an underlined shortcut
  // letter.
  return {"STATIC", static_cast<DWORD>(SS_NOPREFIX | (row.wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP)),
          0};
}

void LabelControl::TextChanged(const std::string& text) {
  NativeControl::TextChanged(text);
  // The new text comes first, then the placing, which takes the new width from PlacedSize.
  if (!Description().wordWrap) Host().PlaceControl(*this);
}

// Single-line labels size themselves to their text, as the headings change length.
SIZE LabelControl::PlacedSize(int width, int height) const {
  if (Description().wordWrap) return {width, height};
  HDC dc = GetDC(Handle());
  // A fresh DC holds the system font, so the label's own font is selected before measuring and the
  // previous one is put back before the DC is released.
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(Handle(), WM_GETFONT, 0, 0)));
  const std::string text = Model().Text();
  SIZE extent{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, previous);
  ReleaseDC(Handle(), dc);
  return {extent.cx + Host().Scale(2), height};
}

WindowClass ButtonControl::Class(const ControlDescription& row) {
  return {"BUTTON",
          static_cast<DWORD>(WS_TABSTOP | (row.id == kIdOk ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)), 0};
}

EditControl::EditControl(ControlHost& host, TControl& model, HWND handle, NativeControl* parent)
    : NativeControl(host, model, handle, parent), edit_(dynamic_cast<TEdit&>(model)) {}

WindowClass EditControl::Class(const ControlDescription&) {
  // The final true asks for a Unicode window, so the user can type characters that the ANSI code
  // page lacks; Notified passes on whether any were lost.
  return {"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, true};
}

void EditControl::TextChanged(const std::string& text) {
  // An edit box sends EN_CHANGE while its text is being set, before the call returns. The flag
  // makes Notified ignore that one, so text from the model is not reported back as typing.
  echoing_ = true;
  NativeControl::TextChanged(text);
  echoing_ = false;
}

void EditControl::Notified(int code) {
  if (code != EN_CHANGE || echoing_) return;
  bool lostCharacters = false;
  const std::string text = WindowText(Handle(), lostCharacters);
  edit_.TypedByUser(text, lostCharacters);
}

CheckBoxControl::CheckBoxControl(ControlHost& host, TControl& model, HWND handle,
                                 NativeControl* parent)
    : NativeControl(host, model, handle, parent), checkBox_(dynamic_cast<TCheckBox&>(model)) {}

WindowClass CheckBoxControl::Class(const ControlDescription&) {
  return {"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0};
}

void CheckBoxControl::Notified(int code) {
  if (code == BN_CLICKED) {
    // An automatic check box has already toggled when BN_CLICKED arrives, so this reads the new
    // state. BM_SETCHECK sends no BN_CLICKED, so CheckedChanged needs no echo guard.
    checkBox_.ClickedByUser(SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED);
  }
}

void CheckBoxControl::CheckedChanged(bool checked) {
  SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

PictureControl::~PictureControl() {
  // The static control does not delete a bitmap given to it through STM_SETIMAGE, so the wrapper
  // does.
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

WindowClass PictureControl::Class(const ControlDescription&) {
  return {"STATIC", SS_BITMAP, 0};
}

void PictureControl::PictureChanged(const std::string& bitmapFile) {
  // The file's bytes are kept so that a DPI change can stretch from the original again and not
  // from an already scaled bitmap.
  picture_ = bitmapFile;
  Render();
}

void PictureControl::Render() {
  std::optional<BitmapView> view = ParseBitmapFile(picture_);
  if (!view) return;  // only built-in artwork and checked files arrive here
  RECT box{};
  GetClientRect(Handle(), &box);
  HBITMAP bitmap = StretchedBitmap(*view, box.right, box.bottom);
  if (bitmap == nullptr) return;
  // The control gets the new bitmap before the old one is deleted, so it never refers to a deleted
  // handle. Both early returns above leave the shown picture in place.
  SendMessageA(Handle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  bitmap_ = bitmap;
  Host().PictureShown(*this);
}

RichEditControl::RichEditControl(ControlHost& host, TControl& model, HWND handle,
                                 NativeControl* parent)
    : NativeControl(host, model, handle, parent) {
  SendMessageA(handle, EM_EXLIMITTEXT, 0, kLongestLicence);
  // Read-only keeps selecting, copying and scrolling; the licence keeps the white of a page.
  SendMessageA(handle, EM_SETREADONLY, TRUE, 0);
  SendMessageA(handle, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
}

WindowClass RichEditControl::Class(const ControlDescription&) {
  return {ClassName(), WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
          WS_EX_CLIENTEDGE};
}

void RichEditControl::RichTextChanged(const std::string& content, RichTextFormat format) {
  // RTF that the control refuses is loaded again as plain text, so the user still sees the
  // content, markup included. Other formats go straight to plain text.
  if (format != RichTextFormat::Rtf || !StreamIntoRichEdit(Handle(), content, SF_RTF)) {
    StreamIntoRichEdit(Handle(), content, SF_TEXT);
  }
  // Puts the caret at the start and scrolls to it, so the text opens at its top.
  SendMessageA(Handle(), EM_SETSEL, 0, 0);
  SendMessageA(Handle(), EM_SCROLLCARET, 0, 0);
}

const char* RichEditControl::ClassName() {
  WNDCLASSEXA probe{};
  probe.cbSize = sizeof probe;
  // The probe finds only classes already registered, so the rich edit library must be loaded
  // before this is called.
  return GetClassInfoExA(nullptr, kRichEditClass, &probe) ? kRichEditClass : kOldRichEditClass;
}

WindowClass ProgressBarControl::Class(const ControlDescription&) {
  return {PROGRESS_CLASSA, PBS_SMOOTH, 0};
}

void ProgressBarControl::ProgressMaximumChanged(int maximum) {
  maximum_ = maximum;
  // A new maximum moves the fill even at an unchanged position, so this skips the width
  // comparison.
  ShowProgress(position_);
}

void ProgressBarControl::ProgressPositionChanged(int position) {
  position_ = position;
  // With a width of 300 and a maximum of 1,000, position 10 fills 3 pixels; 11 also rounds to 3
  // and sends nothing, while 12 rounds to 4 and is shown. The initial -1 matches no width, so the
  // first position is always shown.
  if (FilledWidth(position) != filledWidth_) ShowProgress(position);
}

int ProgressBarControl::FilledWidth(int position) const {
  if (position <= 0) return 0;
  RECT client{};
  GetClientRect(Handle(), &client);
  if (position >= maximum_) return client.right;
  // The two checks above leave 0 < position < maximum_, so the divisor is positive here.
  return MulDiv(position, client.right, maximum_);
}

// Stepping back down skips the themed bar's slow growth animation, so the bar shows the value
// now.
void ProgressBarControl::ShowProgress(int position) {
  filledWidth_ = FilledWidth(position);
  // A maximum of 0 or less becomes a range of 1, so the bar can still be empty (0) or full (1).
  const int top = maximum_ > 0 ? maximum_ : 1;
  const int shown = position <= 0 ? 0 : (position >= maximum_ ? top : position);
  // The range is one step longer for a moment, so that shown + 1 is valid even on a full bar. For
  // 5 of 5 the range is 6, the position goes to 6 and back to 5, and then the range returns to 5.
  SendMessageA(Handle(), PBM_SETRANGE32, 0, top + 1);
  SendMessageA(Handle(), PBM_SETPOS, shown + 1, 0);
  SendMessageA(Handle(), PBM_SETPOS, shown, 0);
  SendMessageA(Handle(), PBM_SETRANGE32, 0, top);
  SendMessageA(Handle(), PBM_SETPOS, shown, 0);
}

FolderListControl::FolderListControl(ControlHost& host, TControl& model, HWND handle,
                                     NativeControl* parent)
    : NativeControl(host, model, handle, parent) {
  entries_.Attach(handle);
  // The subclass keeps a plain pointer to this object, so the destructor has to remove it if the
  // window is still there.
  SetWindowSubclass(handle, KeyProcedure, kKeySubclassId, reinterpret_cast<DWORD_PTR>(this));
}

FolderListControl::~FolderListControl() {
  // Destroying a parent window destroys its children too, so the list may be gone before its
  // wrapper.
  if (IsWindow(Handle())) RemoveWindowSubclass(Handle(), KeyProcedure, kKeySubclassId);
}

WindowClass FolderListControl::Class(const ControlDescription&) {
  return {"LISTBOX",
          WS_TABSTOP | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
              LBS_NOINTEGRALHEIGHT,
          WS_EX_CLIENTEDGE};
}

bool FolderListControl::MeasureItem(const ControlHost& host, MEASUREITEMSTRUCT& item) {
  // No wrapper can be asked yet, so the row is found in the control table by the ID in the
  // request.
  for (const ControlDescription& row : Form1ControlTable()) {
    if (row.kind == ControlKind::FolderList && item.CtlID == static_cast<UINT>(row.id)) {
      item.itemHeight = static_cast<UINT>(host.Scale(row.itemHeight));
      return true;
    }
  }
  return false;
}

void FolderListControl::FolderChanged(const std::string& folder) {
  entries_.ShowFolder(folder);
}

void FolderListControl::DpiChanged() {
  // A list with fixed-height items asks for its item height only at creation, so a new DPI has to
  // be sent explicitly.
  SendMessageA(Handle(), LB_SETITEMHEIGHT, 0, Host().Scale(Description().itemHeight));
}

void FolderListControl::Notified(int code) {
  if (code == LBN_DBLCLK) OpenSelectedEntry();
}

bool FolderListControl::DrawItem(const DRAWITEMSTRUCT& item) {
  entries_.DrawEntry(item, Host().Dpi());
  return true;
}

void FolderListControl::OpenSelectedEntry() {
  const int index = static_cast<int>(SendMessageA(Handle(), LB_GETCURSEL, 0, 0));
  const std::string folder = entries_.EntryPath(index);
  // An empty path means there is nothing to open, for example with no entry selected.
  if (folder.empty()) return;
  // The list shows the folder before the host hears of it.
  entries_.ShowFolder(folder);
  Host().FolderOpened(folder);
}

// Enter opens the selected entry, as a double click does, instead of pressing the default button.
LRESULT CALLBACK FolderListControl::KeyProcedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<FolderListControl*>(data);
  try {
    switch (message) {
      case WM_GETDLGCODE: {
        const auto* pending = reinterpret_cast<const MSG*>(lParam);
        LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        // Only a pending Enter is claimed. Tab, Escape and the other keys keep their usual dialog
        // handling, and a query without a message adds nothing.
        if (pending != nullptr && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) {
          code |= DLGC_WANTALLKEYS;
        }
        return code;
      }
      case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
          self->OpenSelectedEntry();
          return 0;
        }
        break;
      case WM_CHAR:
        // The Enter key press also produces a carriage return character, which is dropped so the
        // list box does not treat it as typed text.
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

WindowClass StartMenuListControl::Class(const ControlDescription&) {
  return {"LISTBOX",
          WS_TABSTOP | WS_VSCROLL | LBS_SORT | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
          WS_EX_CLIENTEDGE};
}

void StartMenuListControl::FolderChanged(const std::string& folder) {
  FillStartMenuList(Handle(), folder);
}

void StartMenuListControl::DpiChanged() {
  SendMessageA(Handle(), LB_SETITEMHEIGHT, 0, Host().Scale(Description().itemHeight));
}

void StartMenuListControl::Notified(int code) {
  if (code != LBN_SELCHANGE) return;
  const int index = static_cast<int>(SendMessageA(Handle(), LB_GETCURSEL, 0, 0));
  // LB_GETCURSEL gives -1 when nothing is selected, and then nothing is reported.
  if (index >= 0) Host().StartMenuEntryClicked(EntryText(index));
}

std::string StartMenuListControl::EntryText(int index) const {
  if (index < 0) return {};
  const LRESULT length = SendMessageA(Handle(), LB_GETTEXTLEN, index, 0);
  if (length == LB_ERR) return {};
  // LB_GETTEXT also writes a terminator, hence the extra byte. For "Games" the length is 5, the
  // buffer 6, and the resize below cuts it back to 5.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const LRESULT copied =
      SendMessageA(Handle(), LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
  return text;
}

}  // namespace tessel::win32
