/*
 * Keeps a ComboBoxEx of drives in step with the model and answers text queries for two windows.
 * The constructor fills the list, fetches the inner combo box and subclasses both windows with one
 * procedure that carries `this`. A selection reaches Notified, which reads the drive letter back
 * from the item and passes a real change to the host. A text query goes from TextProcedure to
 * AnswerText, which reads the selected item afresh each time, so no copy of the text can go stale.
 */
#include "wizard/win32/DriveSelector.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "wizard/win32/FolderControls.h"

namespace tessel::win32 {

namespace {

// A subclass is identified by its procedure and this ID together, so removal must pass the same
// pair as installation.
constexpr UINT_PTR kTextSubclassId = 2;
constexpr int kDropHeight = 200;  // pixels at 96 DPI below the box

int SelectedIndex(HWND combo) {
  return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
}

// Copies `text` into the caller's buffer of `capacity` characters in the window's own character
// set, always terminated; the count of characters copied.
LRESULT CopyText(const std::string& text, bool wide, WPARAM capacity, LPARAM buffer) {
  // Without room for even the terminator nothing is written.
  if (capacity == 0 || buffer == 0) return 0;
  if (wide) {
    std::wstring converted(text.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                     converted.data(), static_cast<int>(converted.size()));
    // A failed conversion counts as length 0 and gives an empty string. Ten characters into a
    // capacity of 4 copy 3, then the terminator, and return 3.
    const std::size_t count = std::min<std::size_t>(std::max(length, 0), capacity - 1);
    auto* target = reinterpret_cast<wchar_t*>(buffer);
    std::wmemcpy(target, converted.data(), count);
    target[count] = L'\0';
    return static_cast<LRESULT>(count);
  }
  const std::size_t count = std::min<std::size_t>(text.size(), capacity - 1);
  auto* target = reinterpret_cast<char*>(buffer);
  std::memcpy(target, text.data(), count);
  target[count] = '\0';
  return static_cast<LRESULT>(count);
}

// Counts in the units CopyText writes, without the terminator, so a caller can size its buffer as
// this result plus one.
LRESULT TextLength(const std::string& text, bool wide) {
  if (!wide) return static_cast<LRESULT>(text.size());
  return MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
}

}  // namespace

DriveSelector::DriveSelector(ControlHost& host, TControl& model, HWND handle, NativeControl* parent)
    : NativeControl(host, model, handle, parent), driveCombo_(dynamic_cast<TDriveCombo&>(model)) {
  FillDriveCombo(handle);
  inner_ = reinterpret_cast<HWND>(SendMessageA(handle, CBEM_GETCOMBOCONTROL, 0, 0));
  // The raw `this` stored here stays in use until the destructor removes the subclass.
  SetWindowSubclass(handle, TextProcedure, kTextSubclassId, reinterpret_cast<DWORD_PTR>(this));
  if (inner_ != nullptr) {
    SetWindowSubclass(inner_, TextProcedure, kTextSubclassId, reinterpret_cast<DWORD_PTR>(this));
  }
}

DriveSelector::~DriveSelector() {
  // The window may already be gone: MainWindow destroys its window before its wrappers.
  if (IsWindow(Handle())) RemoveWindowSubclass(Handle(), TextProcedure, kTextSubclassId);
  if (inner_ != nullptr && IsWindow(inner_)) {
    RemoveWindowSubclass(inner_, TextProcedure, kTextSubclassId);
  }
}

WindowClass DriveSelector::Class(const ControlDescription&) {
  return {WC_COMBOBOXEXA, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
}

// Browsing the open list is not a choice yet: the drive counts when the list closes on it, or at
// once when the arrow keys change it with the list closed.
void DriveSelector::Notified(int code) {
  if ((code == CBN_SELCHANGE && !SendMessageA(Handle(), CB_GETDROPPEDSTATE, 0, 0)) ||
      code == CBN_CLOSEUP) {
    const char drive = SelectedDrive();
    // Closing the list on the drive the model already holds reports nothing.
    if (drive != '\0' && drive != driveCombo_.Drive()) Host().DriveChosen(drive);
  }
}

SIZE DriveSelector::PlacedSize(int width, int height) const {
  // A combo box's height includes its open list: a box of 22 pixels at 96 DPI is placed 222 high.
  return {width, height + Host().Scale(kDropHeight)};
}

char DriveSelector::SelectedDrive() const {
  return DriveOfComboItem(Handle(), SelectedIndex(Handle()));
}

std::string DriveSelector::SelectedText() const {
  const int index = SelectedIndex(Handle());
  if (index < 0) return {};
  char text[MAX_PATH + 1] = {};
  COMBOBOXEXITEMA entry{};
  entry.mask = CBEIF_TEXT;
  entry.iItem = index;
  entry.pszText = text;
  // The buffer has one character more than this limit, so its last zero stays as a terminator.
  entry.cchTextMax = MAX_PATH;
  if (!SendMessageA(Handle(), CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&entry))) return {};
  // The control may answer with a pointer to its own copy instead of filling the buffer.
  return entry.pszText != nullptr ? std::string(entry.pszText) : std::string();
}

LRESULT DriveSelector::AnswerText(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const {
  // The buffer is in the window's own character set, whichever variant the asker called.
  const bool wide = IsWindowUnicode(window) != FALSE;
  const std::string text = SelectedText();
  if (message == WM_GETTEXTLENGTH) return TextLength(text, wide);
  return CopyText(text, wide, wParam, lParam);
}

LRESULT CALLBACK DriveSelector::TextProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH) {
    return reinterpret_cast<const DriveSelector*>(data)->AnswerText(window, message, wParam,
                                                                    lParam);
  }
  // The messages AnswerText itself sends to the ComboBoxEx pass through here, so a text query does
  // not recurse.
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace tessel::win32
