#include "wizard/win32/ControlKinds.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "wizard/win32/Bitmaps.h"

namespace tessel::win32 {

namespace {

constexpr char kRichEditClass[] = "RICHEDIT50W";
constexpr char kOldRichEditClass[] = "RichEdit20A";
constexpr LPARAM kLongestLicence = 16 * 1024 * 1024;

struct StreamSource {
  const std::string* bytes;
  std::size_t offset;
};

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
  LRESULT read = SendMessageA(richEdit, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
  return stream.dwError == 0 && (read > 0 || bytes.empty());
}

}  // namespace

void CheckBoxControl::CheckedChanged(bool checked) {
  SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

PictureControl::~PictureControl() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

void PictureControl::PictureChanged(const std::string& bitmapFile) {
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

void RichEditControl::RichTextChanged(const std::string& content, RichTextFormat format) {
  if (format != RichTextFormat::Rtf || !StreamIntoRichEdit(Handle(), content, SF_RTF)) {
    StreamIntoRichEdit(Handle(), content, SF_TEXT);
  }
  SendMessageA(Handle(), EM_SETSEL, 0, 0);
  SendMessageA(Handle(), EM_SCROLLCARET, 0, 0);
}

const char* RichEditControl::ClassName() {
  WNDCLASSEXA probe{};
  probe.cbSize = sizeof probe;
  return GetClassInfoExA(nullptr, kRichEditClass, &probe) ? kRichEditClass : kOldRichEditClass;
}

void ProgressBarControl::ProgressMaximumChanged(int maximum) {
  maximum_ = maximum;
  ShowProgress(position_);
}

void ProgressBarControl::ProgressPositionChanged(int position) {
  position_ = position;
  if (FilledWidth(position) != filledWidth_) ShowProgress(position);
}

int ProgressBarControl::FilledWidth(int position) const {
  if (position <= 0) return 0;
  RECT client{};
  GetClientRect(Handle(), &client);
  if (position >= maximum_) return client.right;
  return MulDiv(position, client.right, maximum_);
}

// Stepping back down skips the themed bar's slow growth animation, so the bar shows the value
// now.
void ProgressBarControl::ShowProgress(int position) {
  filledWidth_ = FilledWidth(position);
  const int top = maximum_ > 0 ? maximum_ : 1;
  const int shown = position <= 0 ? 0 : (position >= maximum_ ? top : position);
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
}

void FolderListControl::FolderChanged(const std::string& folder) {
  entries_.ShowFolder(folder);
}

void FolderListControl::DpiChanged() {
  SendMessageA(Handle(), LB_SETITEMHEIGHT, 0, Host().Scale(Description().itemHeight));
}

void StartMenuListControl::FolderChanged(const std::string& folder) {
  FillStartMenuList(Handle(), folder);
}

void StartMenuListControl::DpiChanged() {
  SendMessageA(Handle(), LB_SETITEMHEIGHT, 0, Host().Scale(Description().itemHeight));
}

std::string StartMenuListControl::EntryText(int index) const {
  if (index < 0) return {};
  const LRESULT length = SendMessageA(Handle(), LB_GETTEXTLEN, index, 0);
  if (length == LB_ERR) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const LRESULT copied =
      SendMessageA(Handle(), LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
  return text;
}

}  // namespace tessel::win32
