// The three folder controls of the destination and Start-menu pages on standard Windows
// controls: the folder list (an owner-drawn LISTBOX showing the path from the drive root down
// and the current folder's sub-folders, with folder icons and indentation), the drive selector
// (a ComboBoxEx with the system's small icons) and the Start-menu list (a plain sorted LISTBOX of
// " " + display name per sub-folder).
#pragma once

#include <string>
#include <vector>

#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

// Names of the sub-folders of `folder` that a folder list shows, sorted without regard to case:
// no hidden or system folders, no "." or "..", and with `skipDotNames` no name that begins with
// a dot.
std::vector<std::string> VisibleSubfolders(const std::string& folder, bool skipDotNames);

class DirectoryList {
 public:
  void Attach(HWND list) { list_ = list; }
  // Shows `folder` ("X:\" or a path without trailing backslash): its ancestors, itself, its
  // sub-folders; selects the folder itself.
  void ShowFolder(const std::string& folder);
  // The full path of entry `index` as the list reports folders; empty for no entry.
  std::string EntryPath(int index) const;
  void DrawEntry(const DRAWITEMSTRUCT& item, int dpi) const;

 private:
  struct Entry {
    std::string name;
    std::string path;
    int depth;
    bool open;
  };
  HWND list_ = nullptr;
  std::vector<Entry> entries_;
};

// Fixed, network and CD drives into a ComboBoxEx with their small icons; selects the drive of
// the process's current folder. Each item's data is the drive letter.
void FillDriveCombo(HWND combo);
char DriveOfComboItem(HWND combo, int index);

// The sub-folders of `folder` as " " + shell display name, sorted by that text.
void FillStartMenuList(HWND list, const std::string& folder);

}  // namespace tessel::win32
