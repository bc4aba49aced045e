#include "base/NameCase.h"

#include <array>
#include <cstdint>

namespace tessel {
namespace {

// The characters of 0x80..0x9F in Windows-1252; 0xA0..0xFF are the same code points.
constexpr std::array<char32_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CharacterOf(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControlRange[byte - 0x80];
  return byte;
}

// The capital of every lower-case letter that Windows-1252 holds, as Windows' table has it; any
// other character is its own capital (µ too: the table leaves it alone).
char32_t CapitalOf(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - U'a' + U'A';
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à..þ, not ÷
  switch (c) {
    case 0x00FF:
      return 0x0178;  // ÿ
    case 0x0153:
      return 0x0152;  // œ
    case 0x0161:
      return 0x0160;  // š
    case 0x017E:
      return 0x017D;  // ž
    case 0x0192:
      return 0x0191;  // ƒ
    default:
      return c;
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Windows1252NameKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char byte : name) AppendUtf8(key, CapitalOf(CharacterOf(static_cast<unsigned char>(byte))));
  return key;
}

}  // namespace tessel
