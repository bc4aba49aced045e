// Whether names can be installed side by side, by the upper-casing the platform part gives
// (IcuUpperCase.cpp on Linux, win32/UnicodeUpperCase.cpp on Windows).
#include <unordered_map>

#include "base/NameCase.h"

namespace tessel {

std::string NameClashProblem(const std::vector<std::string>& names) {
  std::unordered_map<std::string, const std::string*> files;
  std::unordered_map<std::string, const std::string*> folders;  // key: the folder's path
  for (const std::string& name : names) {
    const std::string key = WindowsUpperCase(name);
    const auto [file, added] = files.emplace(key, &name);
    if (!added) {
      if (*file->second == name) return name + " is listed twice";
      return *file->second + " and " + name +
             " differ only in letter case and would be the same file on Windows";
    }
    for (std::size_t end = key.find('\\'); end != std::string::npos;
         end = key.find('\\', end + 1)) {
      folders.emplace(key.substr(0, end), &name);
    }
  }
  for (const std::string& name : names) {
    const auto folder = folders.find(WindowsUpperCase(name));
    if (folder != folders.end()) {
      return name + " is a file, but " + *folder->second +
             " needs a folder of that name (Windows ignores letter case)";
    }
  }
  return {};
}

}  // namespace tessel
