// A fresh folder in the temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

// Builds a folder path from the process ID and a counter, creates it on construction and deletes
// the tree in the destructor, so several objects in one process get different paths. Copying is
// disabled because a second owner would delete the same folder again.
class TempFolder {
 public:
  TempFolder() {
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    static int counter = 0;
    path_ = std::string(temp) + "tessel-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Absolute, without trailing backslash.
  const std::string& Path() const { return path_; }

 private:
  static void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        // DeleteFileA refuses a read-only file, so attributes are reset first; the directory test
        // below still uses those found by the search.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path);
        } else {
          DeleteFileA(path.c_str());
        }
      } while (FindNextFileA(search, &found));
      // An open search handle would keep the folder from being removed.
      FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
  }

  std::string path_;
};

}  // namespace tessel::win32
