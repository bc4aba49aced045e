/*
 * Gathers two user folders, two lists of folders and a name-folding function into one
 * MachineFolders value. The user's folders are read first because both lists are seeded from them.
 * Each list then gets the short spellings of its entries appended. A folder the shell cannot
 * supply becomes an empty string instead of an error, and duplicates are not removed.
 */
#include "uninstaller/win32/MachineFoldersReader.h"

#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "win32/FileNameKey.h"
#include "win32/Registry.h"

namespace tessel {
namespace {

using win32::kCurrentVersionKey;
using win32::kShellFoldersKey;
using win32::ReadRegistryText;

// SHGFP_TYPE_CURRENT asks for the folder's present place, which follows a redirection, not its
// default one.
std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

std::string UserShellFolder(const char* valueName, int csidl) {
  std::string folder = ReadRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, valueName);
  return folder.empty() ? ShellFolder(csidl) : folder;
}

// These queries return 0 on failure, the length without the terminator on success, and the size
// they need when the buffer is too small. With a buffer of 261, a length of 260 still fits and
// anything larger is refused.
template <typename Query>
std::string AskFolder(Query query) {
  char path[MAX_PATH + 1] = {};
  UINT length = query(path, MAX_PATH + 1);
  return length > 0 && length <= MAX_PATH ? std::string(path, length) : std::string();
}

// Each folder also under its short 8.3 name ("C:\PROGRA~1"), which names the same folder.
std::vector<std::string> WithShortNames(std::vector<std::string> folders) {
  // The count is taken before the loop, because the loop appends to the same vector and would
  // otherwise go on to its own additions.
  std::size_t count = folders.size();
  for (std::size_t i = 0; i < count; ++i) {
    char shortName[MAX_PATH + 1] = {};
    DWORD length = GetShortPathNameA(folders[i].c_str(), shortName, sizeof shortName);
    if (length > 0 && length < sizeof shortName && folders[i] != shortName) {
      folders.emplace_back(shortName, length);
    }
  }
  return folders;
}

std::vector<std::string> SystemFolders(const MachineFolders& user) {
  std::vector<std::string> folders = {
      AskFolder(GetWindowsDirectoryA),
      AskFolder(GetSystemDirectoryA),
      AskFolder(GetSystemWow64DirectoryA),
      ReadRegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir"),
      user.programs,
      user.desktop,
  };
  // Program Files, the profile and the user's shell folders, the shared ones, and the fonts.
  for (int csidl :
       {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
        CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_PROFILE, CSIDL_PERSONAL, CSIDL_APPDATA,
        CSIDL_LOCAL_APPDATA, CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_STARTUP,
        CSIDL_COMMON_APPDATA, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_STARTMENU,
        CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DOCUMENTS, CSIDL_FONTS}) {
    folders.push_back(ShellFolder(csidl));
  }
  // The folder that holds every user's profile ("C:\Users").
  folders.push_back(ParentFolder(NormalisePath(ShellFolder(CSIDL_PROFILE))));
  return WithShortNames(folders);
}

// Every shell folder this machine knows by its CSIDL, the user's and the shared ones.
std::vector<std::string> ShellFolders(const MachineFolders& user) {
  // Asks for each of the 64 numbers from 0 to 0x3F; those for which the shell gives no folder come
  // back empty and are dropped.
  constexpr int kLastCsidl = 0x3F;
  std::vector<std::string> folders = {user.programs, user.desktop};
  for (int csidl = 0; csidl <= kLastCsidl; ++csidl) {
    std::string folder = ShellFolder(csidl);
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  return WithShortNames(folders);
}

}  // namespace

MachineFolders ReadMachineFolders() {
  MachineFolders folders;
  folders.programs = UserShellFolder("Programs", CSIDL_PROGRAMS);
  folders.desktop = UserShellFolder("Desktop", CSIDL_DESKTOPDIRECTORY);
  folders.systemFolders = SystemFolders(folders);
  folders.shellFolders = ShellFolders(folders);
  folders.nameKey = [](std::string_view name) { return win32::FileNameKey(name); };
  return folders;
}

}  // namespace tessel
