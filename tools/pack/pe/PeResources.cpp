// Reading: the headers and the whole resource tree of an executable, every length checked.
#include "pack/pe/PeResources.h"

#include <algorithm>
#include <cstring>

#include "base/Exception.h"
#include "pack/pe/PeBytes.h"

namespace tessel::pack {
namespace {

using namespace pe;

// Nesting is limited by the level check, but many entries may point at the same subdirectory, so a
// small file could describe an enormous tree. These limits bound the time and memory spent on it.
constexpr int kMaxDirectories = 100000;
constexpr std::size_t kMaxResources = 100000;

}  // namespace

// The view is taken from the string after it has moved to the heap. Taken from the argument, it
// could dangle, since moving a short string moves its characters too.
ResourceBytes::ResourceBytes(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  view_ = *owned;
  owner_ = std::move(owned);
}

ResourceId ResourceId::Name(std::string_view ascii) {
  std::u16string units;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into 0xFF80 and
  // above.
  for (char c : ascii) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return Name(std::move(units));
}

ResourceId ResourceId::Name(std::u16string units) {
  return {false, 0, std::make_shared<const std::u16string>(std::move(units))};
}

// A number has no text, so a shared empty string stands in and the returned reference is valid
// either way.
const std::u16string& ResourceId::Text() const {
  static const std::u16string kNone;
  return text ? *text : kNone;
}

// Names compare by content, not by pointer, so ids from different images can match. The number 3
// and the name "3" are different ids.
bool ResourceId::operator==(const ResourceId& other) const {
  if (isNumber != other.isNumber) return false;
  return isNumber ? number == other.number : Text() == other.Text();
}

// For display only: units outside ASCII become '?', so different names can look alike here and the
// result must not serve as a key.
std::string ResourceId::ToString() const {
  if (isNumber) return std::to_string(number);
  std::string shown;
  for (char16_t unit : Text()) shown += unit < 0x80 ? static_cast<char>(unit) : '?';
  return shown;
}

// Type, name and language form a resource's identity; code page and data are ignored. The result
// points into `resources`.
const Resource* FindSameResource(const std::vector<Resource>& resources, const Resource& wanted) {
  for (const Resource& resource : resources) {
    if (resource.type == wanted.type && resource.name == wanted.name &&
        resource.language == wanted.language) {
      return &resource;
    }
  }
  return nullptr;
}

// The bytes move to shared storage first so that views into them stay valid. Headers must be
// parsed before resources, which need the section list and the directory offset.
PeImage::PeImage(std::string bytes, std::string label) : label_(std::move(label)) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  bytes_ = *owned;
  owner_ = std::move(owned);
  ParseHeaders();
  ParseResources();
}

// The bytes are not copied, so `owner` must be what keeps them alive.
PeImage::PeImage(std::shared_ptr<const void> owner, std::string_view bytes, std::string label)
    : owner_(std::move(owner)), bytes_(bytes), label_(std::move(label)) {
  ParseHeaders();
  ParseResources();
}

// Does not return; the parsing code relies on this and carries on after a failed check without a
// return of its own.
void PeImage::Refuse(const std::string& why) const {
  throw Exception(label_ + ": not a usable Windows executable: " + why);
}

// Each check admits the reads that follow it, so the order matters: file size, PE signature,
// optional header, data directories, section table.
void PeImage::ParseHeaders() {
  const std::size_t size = bytes_.size();
  if (size < 64 || bytes_[0] != 'M' || bytes_[1] != 'Z') Refuse("no MS-DOS header");
  peOffset_ = Get32(bytes_, 0x3C);
  // The 24 bytes are the 4-byte signature and the 20-byte COFF header, which lets the fields below
  // be read unchecked.
  if (!Fits(size, peOffset_, 24) || std::memcmp(bytes_.data() + peOffset_, "PE\0\0", 4) != 0) {
    Refuse("no PE signature");
  }
  const uint32_t coff = peOffset_ + 4;
  const uint16_t sectionCount = Get16(bytes_, coff + 2);
  const uint16_t optionalHeaderSize = Get16(bytes_, coff + 16);
  optionalHeaderOffset_ = coff + 20;
  if (!Fits(size, optionalHeaderOffset_, optionalHeaderSize) || optionalHeaderSize < 2) {
    Refuse("the optional header is cut short");
  }
  const uint16_t magic = Get16(bytes_, optionalHeaderOffset_);
  if (magic != 0x10B && magic != 0x20B) Refuse("unknown optional header kind");
  is64_ = magic == 0x20B;
  // The 64-bit header has wider fields, so its directories start 16 bytes later. The directory
  // count is the 32-bit field just before them in both kinds.
  const uint32_t directoriesAt = is64_ ? 112 : 96;
  if (optionalHeaderSize < directoriesAt) Refuse("the optional header is cut short");
  dataDirectoryOffset_ = optionalHeaderOffset_ + directoriesAt;
  // The stated count is cut to what the header can hold: a 32-bit header of 224 bytes has room for
  // (224 - 96) / 8 = 16 entries.
  dataDirectoryCount_ = std::min<uint32_t>(Get32(bytes_, optionalHeaderOffset_ + directoriesAt - 4),
                                           (optionalHeaderSize - directoriesAt) / 8);
  if (dataDirectoryCount_ <= kResourceDirectory) Refuse("no resource directory entry");

  sectionAlignment_ = Get32(bytes_, optionalHeaderOffset_ + 32);
  fileAlignment_ = Get32(bytes_, optionalHeaderOffset_ + 36);
  sizeOfHeaders_ = Get32(bytes_, optionalHeaderOffset_ + 60);
  if (!IsPowerOfTwo(sectionAlignment_) || !IsPowerOfTwo(fileAlignment_) ||
      fileAlignment_ > sectionAlignment_ || fileAlignment_ > 0x10000) {
    Refuse("invalid section or file alignment");
  }
  sectionTableOffset_ = optionalHeaderOffset_ + optionalHeaderSize;
  // The table must lie inside both the file and the declared headers, so the smaller of the two is
  // the limit. Three sections take 120 bytes.
  if (sectionCount == 0 || !Fits(std::min<std::size_t>(size, sizeOfHeaders_), sectionTableOffset_,
                                 uint64_t{sectionCount} * kSectionHeaderSize)) {
    Refuse("the section table lies outside the headers");
  }
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint32_t header = sectionTableOffset_ + i * kSectionHeaderSize;
    // A name of exactly 8 characters has no terminating zero, hence the bounded strnlen.
    Section section{Get32(bytes_, header + 8), Get32(bytes_, header + 12),
                    Get32(bytes_, header + 16), Get32(bytes_, header + 20),
                    std::string(bytes_.data() + header, strnlen(bytes_.data() + header, 8))};
    // A section without file data, such as one for uninitialised memory, may carry any file
    // pointer, so only stored bytes are checked.
    if (section.rawSize != 0 && !Fits(size, section.rawPointer, section.rawSize)) {
      Refuse("section " + section.name + " lies beyond the end of the file");
    }
    sections_.push_back(section);
  }
  RefuseOverlappingSections();
}

// The loader maps every section at its own addresses; an image whose sections share addresses
// would read its resources from whichever section it looks at first.
void PeImage::RefuseOverlappingSections() const {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const Section& section : sections_) {
    // Computed in 64 bits, so a section near the top of the 32-bit address range does not wrap to
    // a small end address.
    const uint64_t span = std::max(section.virtualSize, section.rawSize);
    if (span != 0) spans.emplace_back(section.virtualAddress, section.virtualAddress + span);
  }
  std::sort(spans.begin(), spans.end());
  // After sorting by start, comparing neighbours finds any overlap. Spans 0x1000 to 0x3000 and
  // 0x2000 to 0x4000 are refused; one starting exactly at 0x3000 would pass.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) Refuse("two sections share addresses");
  }
}

// Translates an address in the loaded image to bytes in the file. Empty data returns early, so its
// address may be anything.
std::string_view PeImage::BytesAtRva(uint32_t rva, uint32_t length) const {
  if (length == 0) return {};
  for (const Section& section : sections_) {
    const uint32_t span = std::max(section.virtualSize, section.rawSize);
    if (rva < section.virtualAddress || rva - section.virtualAddress >= span) continue;
    const uint32_t inSection = rva - section.virtualAddress;
    // The address can fall in the part of a section that exists only in memory, where the file has
    // no bytes. No other section can hold it, as overlaps were refused, so the search stops.
    if (!Fits(section.rawSize, inSection, length)) break;
    return std::string_view(bytes_).substr(section.rawPointer + inSection, length);
  }
  Refuse("resource data at " + std::to_string(rva) + " (" + std::to_string(length) +
         " bytes) lies outside the file's sections");
}

void PeImage::ParseResources() {
  const uint32_t directory = dataDirectoryOffset_ + kResourceDirectory * 8;
  const uint32_t rva = Get32(bytes_, directory);
  // A zero address means the program has no resources, which is valid and leaves the list empty.
  if (rva == 0) return;
  // The tree may point anywhere from its start to the end of the section that holds it.
  std::string_view tree;
  for (const Section& section : sections_) {
    // Only the size stored in the file counts here, because the tree is read from file bytes.
    if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize) {
      const uint32_t inSection = rva - section.virtualAddress;
      tree = std::string_view(bytes_).substr(section.rawPointer + inSection,
                                             section.rawSize - inSection);
      break;
    }
  }
  if (tree.empty()) Refuse("the resource directory lies outside the file's sections");
  Resource path;
  ReadDirectory(tree, 0, 0, path);
}

// Each name string is read once; every entry that points at it shares the one copy.
ResourceId PeImage::ReadNameString(std::string_view tree, uint32_t offset) {
  const auto known = namesRead_.find(offset);
  if (known != namesRead_.end()) return {false, 0, known->second};
  if (!Fits(tree.size(), offset, 2)) Refuse("a resource name lies outside the resource section");
  // The length counts 16-bit units, not bytes: a name of 8 units takes 2 + 16 bytes.
  const uint16_t length = Get16(tree, offset);
  if (!Fits(tree.size(), uint64_t{offset} + 2, uint64_t{length} * 2)) {
    Refuse("a resource name lies outside the resource section");
  }
  std::u16string units(length, u'\0');
  for (uint32_t i = 0; i < length; ++i)
    units[i] = static_cast<char16_t>(Get16(tree, offset + 2 + 2 * i));
  ResourceId id = ResourceId::Name(std::move(units));
  namesRead_.emplace(offset, id.text);
  return id;
}

// `path` carries the type, name and language down the three levels. Each entry overwrites its own
// level's field, so the values set higher up still hold for the entries that follow.
void PeImage::ReadDirectory(std::string_view tree, uint32_t offset, int level, Resource& path) {
  if (++directoriesSeen_ > kMaxDirectories) Refuse("the resource tree is too large");
  if (!Fits(tree.size(), offset, 16)) Refuse("a resource directory lies outside its section");
  // Named and numbered entries are counted separately but stored in one run. Two 16-bit counts can
  // exceed 16 bits, so the sum is 32-bit.
  const uint32_t count = uint32_t{Get16(tree, offset + 12)} + Get16(tree, offset + 14);
  if (!Fits(tree.size(), uint64_t{offset} + 16, uint64_t{count} * 8)) {
    Refuse("a resource directory lies outside its section");
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = offset + 16 + 8 * i;
    const uint32_t nameField = Get32(tree, entry);
    const uint32_t target = Get32(tree, entry + 4);
    ResourceId id;
    // The high bit marks a string offset from the start of the tree: 0x80000120 means the name at
    // 0x120. Otherwise the field is the number itself.
    if (nameField & kHighBit) {
      id = ReadNameString(tree, nameField & ~kHighBit);
    } else if (nameField <= 0xFFFF) {
      id = ResourceId::Number(static_cast<uint16_t>(nameField));
    } else {
      Refuse("a resource number does not fit in 16 bits");
    }
    if (level == 0) path.type = id;
    if (level == 1) path.name = id;
    if (level == 2) {
      if (!id.isNumber) Refuse("a resource language is given by name");
      path.language = id.number;
    }
    const bool isDirectory = (target & kHighBit) != 0;
    // Levels 0 and 1 must lead to directories and level 2 to data. This also ends the recursion
    // when a directory points back at itself.
    if (isDirectory != (level < 2)) Refuse("the resource tree is not three levels deep");
    if (isDirectory) {
      ReadDirectory(tree, target & ~kHighBit, level + 1, path);
      continue;
    }
    if (!Fits(tree.size(), target, 16)) Refuse("a resource data entry lies outside its section");
    if (resources_.size() == kMaxResources) Refuse("too many resources");
    Resource resource = path;
    resource.codePage = Get32(tree, target + 8);
    // Unlike the offsets within the tree, the data's address is relative to the image, so it goes
    // through BytesAtRva and may lie in another section.
    resource.data = ResourceBytes(owner_, BytesAtRva(Get32(tree, target), Get32(tree, target + 4)));
    resources_.push_back(std::move(resource));
  }
}

// Reports only that the security directory has a non-zero size; the signature itself is not
// verified. The count is tested first, as a short header may lack that entry.
bool PeImage::HasSignature() const {
  return dataDirectoryCount_ > kSecurityDirectory &&
         Get32(bytes_, dataDirectoryOffset_ + kSecurityDirectory * 8 + 4) != 0;
}

}  // namespace tessel::pack
