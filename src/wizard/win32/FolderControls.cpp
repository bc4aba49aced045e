/*
 * Reads folders and drives from the file system and the shell and puts them into list controls.
 * VisibleSubfolders supplies the names for both the folder list and the Start-menu list.
 * DirectoryList keeps entries_ in the order of the list box rows, so a row number from the control
 * indexes entries_ directly when a path is asked for or a row is drawn; ShowFolder rebuilds both
 * together and needs Attach first. The drive functions share one convention: the item's data holds
 * the letter.
 */
#include "wizard/win32/FolderControls.h"

#include <algorithm>
#include <cctype>

#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

namespace {

constexpr int kIndentPixels = 10;  // at 96 DPI, per folder level
constexpr int kIconGapPixels = 4;

// Compares by the user's locale, not by byte value.
bool LessIgnoringCase(const std::string& left, const std::string& right) {
  return lstrcmpiA(left.c_str(), right.c_str()) < 0;
}

// A drive root already ends in a backslash: "C:\" and "Temp" give "C:\Temp", and "C:\Temp" and "a"
// give "C:\Temp\a".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

int FolderIconIndex(bool open) {
  // With SHGFI_USEFILEATTRIBUTES the shell goes by the attribute alone, so no folder of the name
  // passed below has to exist.
  SHFILEINFOA info{};
  UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES;
  if (open) flags |= SHGFI_OPENICON;
  SHGetFileInfoA("folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags);
  return info.iIcon;
}

// The image list belongs to the system and is shared, so callers must not destroy it.
HIMAGELIST SystemSmallIcons() {
  SHFILEINFOA info{};
  return reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA("C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                     SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
}

std::string DisplayName(const std::string& path, const std::string& fallback) {
  SHFILEINFOA info{};
  if (SHGetFileInfoA(path.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME) == 0 ||
      info.szDisplayName[0] == '\0') {
    return fallback;
  }
  return info.szDisplayName;
}

}  // namespace

std::vector<std::string> VisibleSubfolders(const std::string& folder, bool skipDotNames) {
  std::vector<std::string> names;
  // An empty folder would be joined to "\*" and list the root of the current drive.
  if (folder.empty()) return names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    const DWORD attributes = found.dwFileAttributes;
    // In this loop `continue` jumps to the FindNextFileA condition, so a skipped entry still
    // advances the search.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
    if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
    if (name == "." || name == ".." || (skipDotNames && name.front() == '.')) continue;
    names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

// For "C:\Tools\Bin" the entries are "C:\" at depth 0, "Tools" at 1 and "Bin" at 2, all drawn
// open, then the sub-folders of Bin at depth 3, drawn closed.
void DirectoryList::ShowFolder(const std::string& folder) {
  entries_.clear();
  if (folder.size() >= 2 && folder[1] == ':') {
    std::string path = folder.substr(0, 2) + "\\";
    entries_.push_back({path, path, 0, true});
    // Position 3 is the first character after "X:\".
    std::string::size_type start = 3;
    while (start < folder.size()) {
      std::string::size_type end = folder.find('\\', start);
      if (end == std::string::npos) end = folder.size();
      // An empty piece, from a doubled or trailing backslash, makes no entry.
      if (end > start) {
        std::string name = folder.substr(start, end - start);
        path = JoinPath(path, name);
        // Each ancestor adds one entry, so the count so far is also this folder's depth.
        entries_.push_back({name, path, static_cast<int>(entries_.size()), true});
      }
      start = end + 1;
    }
  } else if (!folder.empty()) {
    // A path without a drive letter, such as a network share, is shown whole as a single entry.
    entries_.push_back({folder, folder, 0, true});
  }
  const int selected = static_cast<int>(entries_.size()) - 1;
  if (selected >= 0) {
    // This must be a copy: push_back below can reallocate entries_ and would leave a reference
    // dangling.
    const std::string current = entries_.back().path;
    const int depth = entries_.back().depth + 1;
    for (const std::string& name : VisibleSubfolders(current, false)) {
      entries_.push_back({name, JoinPath(current, name), depth, false});
    }
  }

  SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list_, LB_RESETCONTENT, 0, 0);
  for (const Entry& entry : entries_) {
    // Rows must keep the order of entries_, which a list box with LBS_SORT would break.
    SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.name.c_str()));
  }
  // With no entries `selected` is -1, which clears the selection.
  SendMessageA(list_, LB_SETCURSEL, selected, 0);
  SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
}

std::string DirectoryList::EntryPath(int index) const {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return {};
  return entries_[static_cast<std::size_t>(index)].path;
}

void DirectoryList::DrawEntry(const DRAWITEMSTRUCT& item, int dpi) const {
  // An empty list box asks for drawing with item -1 when it has the focus.
  if (item.itemID == static_cast<UINT>(-1)) return;
  if (item.itemID >= entries_.size()) return;
  const Entry& entry = entries_[item.itemID];
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  HDC dc = item.hDC;
  RECT box = item.rcItem;
  FillRect(dc, &box, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));

  const int iconSize = GetSystemMetrics(SM_CXSMICON);
  // At 144 DPI an entry of depth 2 starts 2 + 30 = 32 pixels from the left edge.
  int x = box.left + 2 + MulDiv(entry.depth * kIndentPixels, dpi, 96);
  const int iconTop = box.top + ((box.bottom - box.top) - iconSize) / 2;
  ImageList_Draw(SystemSmallIcons(), FolderIconIndex(entry.open), dc, x, iconTop, ILD_TRANSPARENT);
  x += iconSize + MulDiv(kIconGapPixels, dpi, 96);

  RECT textBox{x, box.top, box.right, box.bottom};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  // DT_NOPREFIX keeps an ampersand in a folder name from becoming an underline.
  DrawTextA(dc, entry.name.c_str(), static_cast<int>(entry.name.size()), &textBox,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &box);
}

void FillDriveCombo(HWND combo) {
  SendMessageA(combo, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(SystemSmallIcons()));
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof current, current);
  // If the call fails the buffer stays empty, and the zero character matches no drive. The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  const char currentDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(current[0])));

  const DWORD drives = GetLogicalDrives();
  int selected = -1;
  for (int bit = 0; bit < 26; ++bit) {
    // Bit 0 stands for A, so a mask of 0x0C lists C and D.
    if ((drives & (1u << bit)) == 0) continue;
    const char letter = static_cast<char>('A' + bit);
    const std::string root = std::string{letter, ':', '\\'};
    const UINT type = GetDriveTypeA(root.c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOTE && type != DRIVE_CDROM) continue;

    SHFILEINFOA info{};
    SHGetFileInfoA(root.c_str(), 0, &info, sizeof info,
                   SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_DISPLAYNAME);
    // If the shell gives no name, the zeroed `info` leads to the root, such as "D:\", as the text.
    std::string text = info.szDisplayName[0] != '\0' ? std::string(info.szDisplayName) : root;
    COMBOBOXEXITEMA entry{};
    entry.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    // An index of -1 appends the item at the end.
    entry.iItem = -1;
    entry.pszText = text.data();
    entry.iImage = info.iIcon;
    entry.iSelectedImage = info.iIcon;
    entry.lParam = letter;
    const LRESULT index =
        SendMessageA(combo, CBEM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&entry));
    if (letter == currentDrive) selected = static_cast<int>(index);
  }
  // If the current drive is not in the list, the first item is selected.
  SendMessageA(combo, CB_SETCURSEL, selected >= 0 ? selected : 0, 0);
}

char DriveOfComboItem(HWND combo, int index) {
  COMBOBOXEXITEMA entry{};
  entry.mask = CBEIF_LPARAM;
  entry.iItem = index;
  // A failed query, such as for an index past the end, gives '\0'.
  if (!SendMessageA(combo, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&entry))) return '\0';
  return static_cast<char>(entry.lParam);
}

void FillStartMenuList(HWND list, const std::string& folder) {
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : VisibleSubfolders(folder, true)) {
    std::string text(1, ' ');
    // A folder without a shell display name appears under its own name.
    text += DisplayName(JoinPath(folder, name), name);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));  // sorted list
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

}  // namespace tessel::win32
