#include "pack/io/NameCase.h"

#include <unordered_map>

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#endif

namespace tessel::pack {

#ifdef _WIN32

std::string WindowsUpperCase(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, wide.data(), length,
                nullptr, nullptr, 0);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string upper(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, upper.data(), bytes, nullptr, nullptr);
  return upper;
}

#else

std::string WindowsUpperCase(std::string_view utf8) {
  std::string upper;
  upper.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 character = 0;
    U8_NEXT(bytes, at, length, character);
    if (character < 0) {  // not UTF-8: keep the byte as it is
      upper.append(
          utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      continue;
    }
    character = u_toupper(character);
    uint8_t encoded[U8_MAX_LENGTH];
    int32_t size = 0;
    U8_APPEND_UNSAFE(encoded, size, character);
    upper.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(size));
  }
  return upper;
}

#endif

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

}  // namespace tessel::pack
