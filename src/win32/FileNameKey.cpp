/*
 * Builds a key by turning the name into UTF-16, upper-casing it there and writing the result as
 * UTF-8.
 */
#include "win32/FileNameKey.h"

#include <windows.h>

namespace tessel::win32 {

std::string FileNameKey(std::string_view name) {
  // The conversion calls treat a length of 0 as an error, so an empty name is answered here.
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  std::wstring original(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, original.data(), wideLength);
  std::wstring upper(original.size(), L'\0');
  // Upper-casing maps unit for unit, so upper needs just the length of original.
  LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, original.data(), wideLength, upper.data(),
               wideLength);
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, upper.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string key(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, upper.data(), wideLength, key.data(), length, nullptr, nullptr);
  return key;
}

}  // namespace tessel::win32
