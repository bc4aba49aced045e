// Registry reads shared by the installer and the uninstaller: both take the user's shell folders
// and Program Files from the same values, so that the uninstaller checks the folders the
// installer used.
#pragma once

#include <windows.h>

#include <string>

namespace tessel::win32 {

inline constexpr char kShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// A string value exactly as stored (environment references are not expanded); empty when the
// key or the value is missing or is not text.
std::string ReadRegistryText(HKEY root, const char* keyName, const char* valueName);

}  // namespace tessel::win32
