// Windows' letter-case rule for names in the ANSI code page Windows-1252: which names are one.
#include <gtest/gtest.h>

#include <string>

#include "base/NameCase.h"

namespace tessel {
namespace {

TEST(NameCase, NamesAreOneExactlyWhenWindowsUpperCasesThemAlike) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
    const char* why;
  };
  // Some literals are split after \xDF because a hex escape takes every hex digit that follows:
  // "\xDFe" would be read as one oversized escape.
  const Case cases[] = {
      {"Data\\Face.swf", "DATA\\face.SWF", true, "ASCII letters"},
      {"\xE9t\xE9.txt", "\xC9T\xC9.TXT", true, "e acute and its capital"},
      {"\xE0\xE7\xF0\xF1\xFE", "\xC0\xC7\xD0\xD1\xDE", true, "the range a grave .. thorn"},
      {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", true, "s caron, oe, z caron, y diaeresis"},
      {"\x83", "\x83", true, "f hook is its own"},
      {"stra\xDF"
       "e",
       "STRA\xDF"
       "E",
       true, "sharp s stays itself"},
      {"stra\xDF"
       "e",
       "STRASSE", false, "sharp s is not SS"},
      {"\xF7", "\xD7", false, "division and multiplication signs are no letters"},
      {"\xB5", "M", false, "micro sign is no Latin M"},
      {"\xB5", "\xB5", true, "micro sign is its own capital"},
      {"\xE9", "E", false, "accents are kept"},
      {"\xE9", "e", false, "accents are kept in lower case too"},
      {"\x81\x8D", "\x81\x8D", true, "bytes 1252 leaves undefined"},
      {"\x81", "\xA1", false, "an undefined byte is not another character"},
      {"a\\b", "A/B", false, "separators are not folded into each other"},
  };
  for (const Case& c : cases) {
    // The key itself is not looked at here, only whether two keys are equal; the next test fixes
    // its bytes.
    EXPECT_EQ(Windows1252NameKey(c.a) == Windows1252NameKey(c.b), c.same) << c.why;
  }
}

TEST(NameCase, KeyIsUtf8OfTheCapitalsAndKeepsBackslashes) {
  // The keys leave the code page: byte 0xFF is ÿ, whose capital is U+0178, written C5 B8 in UTF-8.
  // The last row gives its length so that the NUL stays part of the name.
  const std::pair<std::string, std::string> cases[] = {
      {"a\\b", "A\\B"},
      {"\xE9", "\xC3\x89"},      // É
      {"\xFF", "\xC5\xB8"},      // Ÿ
      {"\xB5", "\xC2\xB5"},      // µ stays
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\xDF", "\xC3\x9F"},      // ß
      {std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(Windows1252NameKey(name), key) << name;
}

// Two different bytes give one key only when they are a letter and its capital.
TEST(NameCase, OnlyALetterAndItsCapitalShareAKey) {
  // A second statement of the rule by byte ranges, to check the function against: 0xE9 gives 0xC9,
  // 0x9A gives 0x8A, and 0xFF gives 0x9F. The division sign 0xF7 is left out of its range, and
  // bytes such as 0xB5, 0xDF and 0x83 fall through as their own capitals.
  auto capitalByte = [](int byte) {
    if (byte >= 'a' && byte <= 'z') return byte - 0x20;
    if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) return byte - 0x20;
    if (byte == 0x9A || byte == 0x9C || byte == 0x9E) return byte - 0x10;
    if (byte == 0xFF) return 0x9F;
    return byte;
  };
  for (int a = 0; a < 256; ++a) {
    // Starting above `a` visits each pair of different bytes once, 32640 in all.
    for (int b = a + 1; b < 256; ++b) {
      const bool same = Windows1252NameKey(std::string(1, static_cast<char>(a))) ==
                        Windows1252NameKey(std::string(1, static_cast<char>(b)));
      EXPECT_EQ(same, capitalByte(a) == capitalByte(b)) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace tessel
