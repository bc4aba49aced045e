// Windows' upper-casing of names on Windows: the system's own invariant mapping.
#include <windows.h>

#include "base/NameCase.h"

namespace tessel {

// Goes through UTF-16, because the system's mapping works on wide text, and asks each conversion
// for its length before its bytes.
std::string WindowsUpperCase(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  // Source and destination may be the same buffer for upper-casing, and the length stays the same.
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, wide.data(), length,
                nullptr, nullptr, 0);
  // Measured anew, since an upper-case letter may take a different number of UTF-8 bytes.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string upper(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, upper.data(), bytes, nullptr, nullptr);
  return upper;
}

}  // namespace tessel
