// The version record of a Windows program (the VS_VERSIONINFO resource that Explorer's Details
// tab, the elevation prompt and GetFileVersionInfo read): written anew from a product's version
// and texts, and read back from any program, with every length checked against the bytes that
// are there. Texts are UTF-8 here and UTF-16 in the record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel::pack {

inline constexpr uint16_t kRtVersion = 16;

using VersionNumbers = std::array<uint16_t, 4>;

struct VersionRecord {
  VersionNumbers fileVersion{};
  VersionNumbers productVersion{};
  uint16_t language = 0;  // of the one string table and the translation
  uint16_t codePage = 0;
  // Name and UTF-8 value of each string, in record order.
  std::vector<std::pair<std::string, std::string>> strings;

  const std::string* Find(std::string_view name) const;
};

// The most UTF-16 units a text of the record may hold: Explorer shows no more of a line, and it
// keeps every block far within the record's 16-bit lengths.
inline constexpr std::size_t kMaxVersionTextUnits = 256;

// "2.4.1" as numbers, missing parts 0. Throws Exception saying what is wrong and how to write it:
// one to four parts, each digits only, 0 to 65535.
VersionNumbers ParseVersionNumbers(std::string_view text);

// "2.4.1.0"
std::string VersionText(const VersionNumbers& numbers);

// Throws Exception when `utf8` cannot stand in the record: empty, not UTF-8, control characters,
// or longer than kMaxVersionTextUnits.
void CheckVersionText(std::string_view utf8);

// The resource's bytes; every string must have passed CheckVersionText.
std::string WriteVersionRecord(const VersionRecord& record);

// The record of a program's version resource; nothing when the bytes are no version record.
// Only the first string table is read.
std::optional<VersionRecord> ReadVersionRecord(std::string_view bytes);

}  // namespace tessel::pack
