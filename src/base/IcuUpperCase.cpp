// Windows' upper-casing of names off Windows: ICU's simple Unicode mapping.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/NameCase.h"

namespace tessel {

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

}  // namespace tessel
