/*
 * Converts a version resource between its nested binary blocks and a VersionRecord, and checks the
 * version numbers and texts meant for one. Writing works from the innermost block outwards,
 * because each block's header states the length of everything inside it. Reading goes from the
 * root down and confines each block to the end of its parent. A root that does not fit yields no
 * record and a damaged child merely ends its list, whereas the checks on entered text throw.
 * WriteVersionRecord does not check its strings, so the rules of CheckVersionText must hold before
 * it is called.
 */
#include "pack/pe/VersionRecord.h"

#include <charconv>

#include "base/Exception.h"
#include "pack/io/CodePage.h"
#include "pack/pe/PeBytes.h"

namespace tessel::pack {
namespace {

using pe::Append16;
using pe::Append32;
using pe::Get16;
using pe::Get32;

// Every block: length, value length, type (0 binary, 1 text), a zero-terminated UTF-16 key, then
// its value and its children, each starting on a 32-bit boundary.
constexpr std::size_t kBlockHeader = 6;
constexpr uint32_t kFixedSignature = 0xFEEF04BDu;
// Thirteen 32-bit fields, as many as FixedInfo appends; the reader accepts no other size.
constexpr std::size_t kFixedInfoSize = 52;
constexpr uint32_t kFileFlagsMask = 0x3F;
constexpr uint32_t kOsNtWindows32 = 0x00040004u;
constexpr uint32_t kFileTypeApplication = 1;

// Counts from the start of `out`, so a block built this way stays aligned only if it is itself
// placed on a 32-bit boundary, as Block does with its children.
void PadTo32Bits(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}

// An offset of 5 becomes 8, and 8 stays 8.
std::size_t AlignedTo32Bits(std::size_t offset) {
  return (offset + 3) / 4 * 4;
}

// Code points of valid UTF-8 (checked by the caller).
std::u32string CodePoints(std::string_view utf8) {
  std::u32string points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is U+00E9.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    points += point;
    i += static_cast<std::size_t>(length);
  }
  return points;
}

std::u16string Utf16(std::string_view utf8) {
  std::u16string units;
  for (char32_t point : CodePoints(utf8)) {
    if (point < 0x10000) {
      units += static_cast<char16_t>(point);
    } else {
      // Points beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
      // bits give D83D and lower ten bits DE00.
      units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return units;
}

// Each continuation byte carries six bits, and the lead byte the rest: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | point >> 18);
    out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// A lone surrogate, which no valid record holds, becomes U+FFFD.
std::string Utf8(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t point = units[i];
    const bool high = point >= 0xD800 && point < 0xDC00;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // The increment consumes the low surrogate as well, so the loop does not meet it again as a
      // lone one.
      point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (point >= 0xD800 && point < 0xE000) {
      point = 0xFFFD;
    }
    AppendUtf8(out, point);
  }
  return out;
}

void PutText(std::string& out, std::u16string_view units) {
  for (char16_t unit : units) Append16(out, static_cast<uint16_t>(unit));
  Append16(out, 0);
}

// valueLength is passed separately because its unit depends on the type: text is counted in UTF-16
// units with the terminator, binary values in bytes. Blocks that only hold children pass 0.
std::string Block(std::string_view key, uint16_t type, uint16_t valueLength, std::string_view value,
                  const std::vector<std::string>& children) {
  std::string block(kBlockHeader, '\0');
  std::u16string wideKey;
  // Widening char by char is right for ASCII keys only.
  for (char c : key) wideKey += static_cast<char16_t>(c);
  PutText(block, wideKey);
  PadTo32Bits(block);
  block += value;
  for (const std::string& child : children) {
    PadTo32Bits(block);
    block += child;
  }
  // The length covers the children and the padding between them, but not the padding a parent adds
  // behind this block.
  const auto length = static_cast<uint16_t>(block.size());
  block[0] = static_cast<char>(length & 0xFF);
  block[1] = static_cast<char>(length >> 8);
  block[2] = static_cast<char>(valueLength & 0xFF);
  block[3] = static_cast<char>(valueLength >> 8);
  // Types are 0 or 1, so the high byte stays the zero it was created with.
  block[4] = static_cast<char>(type);
  return block;
}

std::string FixedInfo(const VersionRecord& record) {
  const auto high = [](const VersionNumbers& v) { return uint32_t{v[0]} << 16 | v[1]; };
  const auto low = [](const VersionNumbers& v) { return uint32_t{v[2]} << 16 | v[3]; };
  std::string info;
  Append32(info, kFixedSignature);
  Append32(info, 0x00010000u);  // structure version 1.0
  Append32(info, high(record.fileVersion));
  Append32(info, low(record.fileVersion));
  Append32(info, high(record.productVersion));
  Append32(info, low(record.productVersion));
  Append32(info, kFileFlagsMask);
  Append32(info, 0);  // flags: a release build
  Append32(info, kOsNtWindows32);
  Append32(info, kFileTypeApplication);
  Append32(info, 0);  // subtype
  Append32(info, 0);  // date, high
  Append32(info, 0);  // date, low
  return info;
}

// Language 0x0409 with code page 1200 (0x04B0) gives "040904B0"; ReadStringTables splits the key
// at the same place.
std::string TableKey(uint16_t language, uint16_t codePage) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (const uint16_t value : {language, codePage}) {
    for (int shift = 12; shift >= 0; shift -= 4) key += kHex[value >> shift & 0xF];
  }
  return key;
}

// One block of a record being read: where it lies, and what it holds.
struct ReadBlock {
  std::size_t end = 0;  // one past the block's last byte
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::u16string key;
  std::size_t value = 0;  // where the value starts
};

// The block at `offset` within `limit`; nothing when its header, key or length do not fit.
std::optional<ReadBlock> ReadBlockAt(std::string_view bytes, std::size_t offset,
                                     std::size_t limit) {
  if (offset + kBlockHeader > limit) return std::nullopt;
  const uint16_t length = Get16(bytes, offset);
  // The lower bound also guarantees that Children moves forward with each block it reads; a length
  // of 0 would keep it in place forever.
  if (length < kBlockHeader || length > limit - offset) return std::nullopt;
  ReadBlock block{offset + length, Get16(bytes, offset + 2), Get16(bytes, offset + 4), {}, 0};
  std::size_t at = offset + kBlockHeader;
  while (true) {
    // A key without a terminator inside the block makes the whole block unreadable.
    if (at + 2 > block.end) return std::nullopt;
    const char16_t unit = Get16(bytes, at);
    at += 2;
    if (unit == 0) break;
    block.key += unit;
  }
  // For a block that ends right after its key this may lie past `end`, so users of `value` must
  // compare it with `end` before reading.
  block.value = AlignedTo32Bits(at);
  return block;
}

// The children of `parent`, starting after its value of `valueBytes`.
std::vector<ReadBlock> Children(std::string_view bytes, const ReadBlock& parent,
                                std::size_t valueBytes) {
  std::vector<ReadBlock> children;
  // Alignment counts from the start of `bytes`, so the record must begin at offset 0 of the view.
  std::size_t at = AlignedTo32Bits(parent.value + valueBytes);
  while (at < parent.end) {
    const std::optional<ReadBlock> child = ReadBlockAt(bytes, at, parent.end);
    // Without a usable length the next sibling cannot be found, so reading stops and keeps the
    // children found so far.
    if (!child) break;
    children.push_back(*child);
    at = AlignedTo32Bits(child->end);
  }
  return children;
}

// A string's value: UTF-16 units up to the first zero or the block's end.
std::string StringValue(std::string_view bytes, const ReadBlock& block) {
  // valueLength is not consulted; the zero and the block's end alone decide where the text stops.
  std::u16string units;
  for (std::size_t at = block.value; at + 2 <= block.end; at += 2) {
    const char16_t unit = Get16(bytes, at);
    if (unit == 0) break;
    units += unit;
  }
  return Utf8(units);
}

// Meant for at most four digits: with more, the upper ones would be shifted out. "04B0" gives
// 1200, and an empty text gives 0.
std::optional<uint16_t> ParseHex16(std::u16string_view text) {
  uint16_t value = 0;
  for (char16_t unit : text) {
    int digit = -1;
    if (unit >= u'0' && unit <= u'9') digit = unit - u'0';
    if (unit >= u'A' && unit <= u'F') digit = unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f') digit = unit - u'a' + 10;
    if (digit < 0) return std::nullopt;
    value = static_cast<uint16_t>(value << 4 | digit);
  }
  return value;
}

void ReadStringTables(std::string_view bytes, const ReadBlock& info, VersionRecord& record) {
  const std::vector<ReadBlock> tables = Children(bytes, info, 0);
  if (tables.empty()) return;
  // Only the first table is read; further translations are ignored.
  const ReadBlock& table = tables.front();
  // A key of another length leaves the record's language and code page as they were, while a half
  // that is not hexadecimal becomes 0. The strings are read in either case.
  if (table.key.size() == 8) {
    record.language = ParseHex16(table.key.substr(0, 4)).value_or(0);
    record.codePage = ParseHex16(table.key.substr(4)).value_or(0);
  }
  for (const ReadBlock& string : Children(bytes, table, 0)) {
    record.strings.emplace_back(Utf8(string.key), StringValue(bytes, string));
  }
}

}  // namespace

// Names are compared exactly, case included, and the first match wins. The pointer refers into
// `strings` and is lost when that vector changes.
const std::string* VersionRecord::Find(std::string_view name) const {
  for (const auto& [key, value] : strings) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Missing parts stay zero: "2.4.1" gives 2, 4, 1, 0.
VersionNumbers ParseVersionNumbers(std::string_view text) {
  constexpr char kForm[] =
      "write one to four numbers from 0 to 65535 with dots between them, "
      "such as \"2.4.1\"";
  VersionNumbers numbers{};
  std::size_t part = 0;
  std::size_t start = 0;
  while (true) {
    // Without another dot, find returns npos and the part runs to the end of the text. After a
    // trailing dot, as in "2.", the part is empty and is refused below.
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view digits = text.substr(start, dot - start);
    // Tested before the digits are looked at, so "1.2.3.4." is reported as having too many parts.
    if (part == numbers.size()) {
      throw Exception("\"" + Printable(text) + "\" has more than four parts: " + kForm);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A stop before the end of the part means a foreign character, as in "4a"; signs are refused
    // too. A number too large for `unsigned` is let through here, because from_chars still
    // consumes all its digits, and gets the more fitting message below.
    if (digits.empty() || end != digits.data() + digits.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
      throw Exception("\"" + Printable(text) + "\" is not made of numbers: " + kForm);
    }
    if (error == std::errc::result_out_of_range || value > 0xFFFF) {
      throw Exception("\"" + Printable(text) + "\" has the part " + std::string(digits) +
                      ", beyond 65535: " + kForm);
    }
    numbers[part++] = static_cast<uint16_t>(value);
    if (dot == text.size()) return numbers;
    start = dot + 1;
  }
}

std::string VersionText(const VersionNumbers& numbers) {
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
         std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
}

// The messages begin with "it", so whoever reports them has to name the value first.
void CheckVersionText(std::string_view utf8) {
  if (utf8.empty()) throw Exception("it is empty: leave the key out instead");
  // This must come before CodePoints, which relies on valid UTF-8.
  if (!IsUtf8(utf8)) throw Exception("it is not UTF-8 text");
  for (char32_t point : CodePoints(utf8)) {
    if (point < 0x20 || (point >= 0x7F && point < 0xA0)) {
      std::string code = "U+00";
      // Every refused point lies below 0xA0, so two digits suffice: a line feed is shown as
      // U+000A.
      code += "0123456789ABCDEF"[point >> 4];
      code += "0123456789ABCDEF"[point & 0xF];
      throw Exception("it holds the control character " + code +
                      ", which a file's properties cannot show: keep it to one line of text");
    }
  }
  // Length is measured in UTF-16 units, so a character beyond U+FFFF counts as two.
  const std::size_t units = Utf16(utf8).size();
  if (units > kMaxVersionTextUnits) {
    throw Exception("it is " + std::to_string(units) + " characters long; a file's properties " +
                    "show at most " + std::to_string(kMaxVersionTextUnits) + ": shorten it");
  }
}

std::string WriteVersionRecord(const VersionRecord& record) {
  std::vector<std::string> strings;
  for (const auto& [name, value] : record.strings) {
    const std::u16string units = Utf16(value);
    std::string text;
    PutText(text, units);
    // The value length includes the terminator PutText added: "2.4" counts as 4.
    strings.push_back(Block(name, 1, static_cast<uint16_t>(units.size() + 1), text, {}));
  }
  const std::string table = Block(TableKey(record.language, record.codePage), 1, 0, {}, strings);
  std::string translation;
  Append16(translation, record.language);
  Append16(translation, record.codePage);
  // The translation repeats the pair in the string table's key, since programs read it to learn
  // which table to ask for. Its value is binary, hence a length of 4 bytes.
  const std::string variables =
      Block("VarFileInfo", 1, 0, {}, {Block("Translation", 0, 4, translation, {})});
  const std::string fixed = FixedInfo(record);
  return Block("VS_VERSION_INFO", 0, static_cast<uint16_t>(fixed.size()), fixed,
               {Block("StringFileInfo", 1, 0, {}, {table}), variables});
}

std::optional<VersionRecord> ReadVersionRecord(std::string_view bytes) {
  const std::optional<ReadBlock> root = ReadBlockAt(bytes, 0, bytes.size());
  // The order matters: the fixed part is known to fit inside the root before its signature is
  // read.
  if (!root || root->key != u"VS_VERSION_INFO" || root->valueLength != kFixedInfoSize ||
      root->value + kFixedInfoSize > root->end || Get32(bytes, root->value) != kFixedSignature) {
    return std::nullopt;
  }
  VersionRecord record;
  // Undoes the packing of FixedInfo; `at` counts from the start of the fixed part, where the file
  // version follows two 32-bit fields and the product version the next two.
  const auto numbers = [&](std::size_t at) {
    const uint32_t high = Get32(bytes, root->value + at);
    const uint32_t low = Get32(bytes, root->value + at + 4);
    return VersionNumbers{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                          static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
  };
  record.fileVersion = numbers(8);
  record.productVersion = numbers(16);
  for (const ReadBlock& child : Children(bytes, *root, kFixedInfoSize)) {
    // A further StringFileInfo block is read only while no strings have been found. The
    // translation block is not read: language and code page come from the table's key.
    if (child.key == u"StringFileInfo" && record.strings.empty()) {
      ReadStringTables(bytes, child, record);
    }
  }
  return record;
}

}  // namespace tessel::pack
