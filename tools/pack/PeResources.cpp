/*
 * Reads the resources out of a Windows PE image held in memory and builds a new image that carries
 * another set of them. Constructing a PeImage parses the headers first, because the section list
 * they yield is what turns resource addresses into file offsets, and then walks the three-level
 * tree of type, name and language. WithResources sorts the resources it is given into such a tree,
 * lets ResourceSectionWriter lay it out and write it, and then patches the headers to match. The
 * parsed image stays as it was and the result is a separate string. Input that breaks a checked
 * rule ends in an Exception.
 */
#include "pack/PeResources.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/Exception.h"

namespace tessel::pack {
namespace {

// In a directory entry this bit marks the name field as the offset of a string, and the target as
// the offset of another directory instead of a data entry.
constexpr uint32_t kHighBit = 0x80000000u;
// Indexes into the optional header's table of data directories, where each entry is 8 bytes: a
// position and a size.
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceSectionFlags = 0x40000040u;  // initialised data, readable
constexpr int kMaxDirectories = 100000;
constexpr std::size_t kMaxResources = 100000;

// Subtracts instead of adding offset and length, so huge values cannot wrap round and pass. With
// 100 bytes available, offset 90 and length 20 fail because 20 > 100 - 90.
bool Fits(std::size_t available, uint64_t offset, uint64_t length) {
  return offset <= available && length <= available - offset;
}

// Reads little-endian without a range check, so callers test the range with Fits or the size
// first. The unsigned casts keep bytes above 0x7F from being sign-extended into the high byte.
uint16_t Get16(std::string_view bytes, std::size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                               static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

uint32_t Get32(std::string_view bytes, std::size_t offset) {
  return uint32_t{Get16(bytes, offset)} | uint32_t{Get16(bytes, offset + 2)} << 16;
}

void Put16(char* bytes, std::size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void Put32(char* bytes, std::size_t offset, uint32_t value) {
  Put16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
  Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

void Put16(std::string& bytes, std::size_t offset, uint16_t value) {
  Put16(bytes.data(), offset, value);
}

void Put32(std::string& bytes, std::size_t offset, uint32_t value) {
  Put32(bytes.data(), offset, value);
}

bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The alignment must not be zero. Callers pass 64-bit sums, so that a section ending near 4 GB
// does not wrap: AlignUp(0x1201, 0x200) gives 0x1400, and a multiple stays as it is.
uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Resource directories list named entries first, in the order of their UTF-16 units, then
// numbered ones in ascending order: the loader finds entries by binary search.
bool IdLess(const ResourceId& a, const ResourceId& b) {
  if (a.isNumber != b.isNumber) return !a.isNumber;
  if (a.isNumber) return a.number < b.number;
  return a.name < b.name;
}

// Points at the caller's Resource instead of copying its data, so the caller's vector must stay
// unchanged for as long as the tree is used.
struct LanguageNode {
  uint16_t language;
  const Resource* resource;
};
struct NameNode {
  ResourceId id;
  std::vector<LanguageNode> languages;
};
struct TypeNode {
  ResourceId id;
  std::vector<NameNode> names;
};

// Searches linearly, since the nodes are sorted only once all are added. The returned reference
// holds until the next node is added to the same vector.
template <class Node>
Node& FindOrAdd(std::vector<Node>& nodes, const ResourceId& id) {
  for (Node& node : nodes) {
    if (node.id == id) return node;
  }
  nodes.push_back(Node{id, {}});
  return nodes.back();
}

// Groups the flat list by type, then name, then language, and sorts each level afterwards. Sorting
// moves the nodes but not the resources, so the pointers in the language nodes stay valid.
std::vector<TypeNode> SortedTree(const std::vector<Resource>& resources) {
  std::vector<TypeNode> types;
  for (const Resource& resource : resources) {
    // The inner call may grow `types` and the outer one only the names of the type just found, so
    // neither reference is invalidated while it is in use.
    NameNode& name = FindOrAdd(FindOrAdd(types, resource.type).names, resource.name);
    for (const LanguageNode& existing : name.languages) {
      if (existing.language == resource.language) {
        // Two data entries under the same type, name and language could not be told apart by a
        // lookup.
        throw Exception("Resource " + resource.type.ToString() + "/" + resource.name.ToString() +
                        " is listed twice for language " + std::to_string(resource.language));
      }
    }
    name.languages.push_back({resource.language, &resource});
  }
  auto byId = [](const auto& a, const auto& b) { return IdLess(a.id, b.id); };
  std::sort(types.begin(), types.end(), byId);
  for (TypeNode& type : types) {
    std::sort(type.names.begin(), type.names.end(), byId);
    for (NameNode& name : type.names) {
      std::sort(
          name.languages.begin(), name.languages.end(),
          [](const LanguageNode& a, const LanguageNode& b) { return a.language < b.language; });
    }
  }
  return types;
}

// Builds a resource section whose first byte will be loaded at `sectionRva`: the directories
// breadth first, then the data entries, the name strings and the data, each datum 8-aligned.
// The section is written straight into the new image: a large payload is copied only once.
class ResourceSectionWriter {
 public:
  // Lays everything out at once, so that Size() is known before the image is allocated. `types` is
  // kept by reference and must outlive the writer.
  ResourceSectionWriter(const std::vector<TypeNode>& types, uint32_t sectionRva)
      : types_(types), sectionRva_(sectionRva) {
    Layout();
  }

  std::size_t Size() const { return size_; }

  // `section` holds Size() zero bytes.
  void WriteInto(char* section) {
    // The three cursors advance in the same nested order in which Layout summed the sizes, so each
    // directory and data entry lands in the place reserved for it. Fields that are never written,
    // such as a directory's first 12 bytes, count on the section being zeroed.
    section_ = section;
    uint32_t nameDirectory = firstNameDirectory_;
    uint32_t dataEntry = firstDataEntry_;
    uint32_t typeDirectory = firstTypeDirectory_;
    WriteDirectoryHeader(0, types_);
    for (std::size_t t = 0; t < types_.size(); ++t) {
      const TypeNode& type = types_[t];
      WriteEntry(0, t, type.id, typeDirectory | kHighBit);
      WriteDirectoryHeader(typeDirectory, type.names);
      for (std::size_t n = 0; n < type.names.size(); ++n) {
        const NameNode& name = type.names[n];
        WriteEntry(typeDirectory, n, name.id, nameDirectory | kHighBit);
        WriteDirectoryHeader(nameDirectory, name.languages);
        for (std::size_t l = 0; l < name.languages.size(); ++l) {
          const LanguageNode& language = name.languages[l];
          // The target has no high bit here, which marks it as a data entry and ends the tree at
          // the third level.
          WriteEntry(nameDirectory, l, ResourceId::Number(language.language), dataEntry);
          WriteDataEntry(dataEntry, *language.resource);
          dataEntry += 16;
        }
        nameDirectory += DirectorySize(name.languages.size());
      }
      typeDirectory += DirectorySize(type.names.size());
    }
  }

 private:
  static uint32_t DirectorySize(std::size_t entries) {
    // A 16-byte header and 8 bytes for each entry: three entries take 40 bytes.
    return 16 + 8 * static_cast<uint32_t>(entries);
  }

  // Assigns every offset before a byte is written, because directories point forward to parts that
  // come later. For one numbered type, name and language, the directories start at 0, 24 and 48,
  // the data entry at 72 and the data at 88; a 5-byte resource then gives a section of 96 bytes.
  void Layout() {
    uint32_t offset = DirectorySize(types_.size());
    firstTypeDirectory_ = offset;
    for (const TypeNode& type : types_) offset += DirectorySize(type.names.size());
    firstNameDirectory_ = offset;
    std::size_t resourceCount = 0;
    for (const TypeNode& type : types_) {
      for (const NameNode& name : type.names) {
        offset += DirectorySize(name.languages.size());
        resourceCount += name.languages.size();
      }
    }
    firstDataEntry_ = offset;
    offset += 16 * static_cast<uint32_t>(resourceCount);
    for (const TypeNode& type : types_) {
      AddString(type.id, offset);
      for (const NameNode& name : type.names) AddString(name.id, offset);
    }
    uint64_t end = AlignUp(offset, 8);
    for (const TypeNode& type : types_) {
      for (const NameNode& name : type.names) {
        for (const LanguageNode& language : name.languages) {
          // An empty resource does not advance `end`, so it shares its offset with whatever
          // follows.
          dataOffsets_[language.resource] = static_cast<uint32_t>(end);
          end = AlignUp(end + language.resource->data.size(), 8);
          // Checked after each resource, so the next offset still fits in 32 bits when it is cast.
          if (end > 0x7FFFFFFFu) throw Exception("The resources exceed 2 GB");
        }
      }
    }
    size_ = static_cast<std::size_t>(end);
  }

  void AddString(const ResourceId& id, uint32_t& offset) {
    // A name used several times is stored once, and all its entries point to that string.
    if (id.isNumber || stringOffsets_.count(id.name) != 0) return;
    stringOffsets_[id.name] = offset;
    // A 16-bit length and then the UTF-16 units without a terminator: a name of four units takes
    // 10 bytes.
    offset += 2 + 2 * static_cast<uint32_t>(id.name.size());
  }

  template <class Entries>
  void WriteDirectoryHeader(uint32_t offset, const Entries& entries) {
    uint16_t named = 0;
    for (const auto& entry : entries) {
      // Language nodes have no `id` member, so all of them count as numbered entries.
      if constexpr (requires { entry.id; }) named += entry.id.isNumber ? 0 : 1;
    }
    // The two counts tell a reader where the named entries end, which works because IdLess sorts
    // them to the front.
    Put16(section_, offset + 12, named);
    Put16(section_, offset + 14, static_cast<uint16_t>(entries.size() - named));
  }

  void WriteEntry(uint32_t directory, std::size_t index, const ResourceId& id, uint32_t target) {
    const uint32_t entry = directory + 16 + 8 * static_cast<uint32_t>(index);
    if (id.isNumber) {
      Put32(section_, entry, id.number);
    } else {
      const uint32_t stringOffset = stringOffsets_.at(id.name);
      Put32(section_, entry, stringOffset | kHighBit);
      // The string is written along with each entry that uses it; a repeated name writes the same
      // bytes to the same place again.
      Put16(section_, stringOffset, static_cast<uint16_t>(id.name.size()));
      for (std::size_t i = 0; i < id.name.size(); ++i) {
        Put16(section_, stringOffset + 2 + 2 * i, static_cast<uint16_t>(id.name[i]));
      }
    }
    Put32(section_, entry + 4, target);
  }

  void WriteDataEntry(uint32_t entry, const Resource& resource) {
    const uint32_t dataOffset = dataOffsets_.at(&resource);
    // The data is given by its address in the loaded image, while the other offsets in the tree
    // count from the start of the section. This is why the writer must know `sectionRva_`
    // beforehand.
    Put32(section_, entry, sectionRva_ + dataOffset);
    Put32(section_, entry + 4, static_cast<uint32_t>(resource.data.size()));
    Put32(section_, entry + 8, resource.codePage);
    if (!resource.data.empty()) {
      std::memcpy(section_ + dataOffset, resource.data.data(), resource.data.size());
    }
  }

  const std::vector<TypeNode>& types_;
  uint32_t sectionRva_;
  // These offsets count from the start of the section; Layout sets them and WriteInto starts its
  // cursors there.
  uint32_t firstTypeDirectory_ = 0;
  uint32_t firstNameDirectory_ = 0;
  uint32_t firstDataEntry_ = 0;
  std::size_t size_ = 0;
  std::map<std::u16string, uint32_t> stringOffsets_;
  // Keyed by the resource's address, so two resources with equal contents still get a place each.
  std::map<const Resource*, uint32_t> dataOffsets_;
  char* section_ = nullptr;
};

}  // namespace

ResourceId ResourceId::Name(std::string_view ascii) {
  ResourceId id{false, 0, {}};
  for (char c : ascii) id.name += static_cast<char16_t>(static_cast<unsigned char>(c));
  return id;
}

// Meant for messages, not for comparing: units outside ASCII become '?', so different names can
// give the same text.
std::string ResourceId::ToString() const {
  if (isNumber) return std::to_string(number);
  std::string text;
  for (char16_t unit : name) text += unit < 0x80 ? static_cast<char>(unit) : '?';
  return text;
}

// Adds the image up as little-endian 16-bit words, folding each carry back in, and then adds the
// file length. 0xFFFF + 0x0002 makes 0x10001, which folds to 0x0002. The checksum field itself is
// left out, so its old value does not matter.
uint32_t PeChecksum(std::string_view image, std::size_t checksumOffset) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = static_cast<unsigned char>(image[i]);
    // An odd last byte counts as a word whose high byte is zero.
    if (i + 1 < image.size()) word |= uint32_t{static_cast<unsigned char>(image[i + 1])} << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

PeImage::PeImage(std::string bytes, std::string label)
    : bytes_(std::move(bytes)), label_(std::move(label)) {
  // ParseResources needs the section list and directory position that ParseHeaders finds. Either
  // one throws on bad input, so no half-parsed PeImage comes into being.
  ParseHeaders();
  ParseResources();
}

void PeImage::Refuse(const std::string& why) const {
  // Throws on every call. The checks that call it rely on this and go straight on to use the value
  // they tested.
  throw Exception(label_ + ": not a usable Windows executable: " + why);
}

void PeImage::ParseHeaders() {
  const std::size_t size = bytes_.size();
  // 64 bytes are just enough for the four-byte read at 0x3C.
  if (size < 64 || bytes_[0] != 'M' || bytes_[1] != 'Z') Refuse("no MS-DOS header");
  peOffset_ = Get32(bytes_, 0x3C);
  // 24 bytes cover the signature and the 20-byte COFF header read below.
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
  // The directory table starts at a different offset in 32-bit and 64-bit images, and its entry
  // count is the four bytes before it. The other optional header fields used here have the same
  // offset in both.
  const uint32_t directoriesAt = is64_ ? 112 : 96;
  if (optionalHeaderSize < directoriesAt) Refuse("the optional header is cut short");
  dataDirectoryOffset_ = optionalHeaderOffset_ + directoriesAt;
  // The stated count is cut to what the optional header has room for: a 64-bit header of 240 bytes
  // holds at most (240 - 112) / 8 = 16 entries.
  dataDirectoryCount_ = std::min<uint32_t>(Get32(bytes_, optionalHeaderOffset_ + directoriesAt - 4),
                                           (optionalHeaderSize - directoriesAt) / 8);
  if (dataDirectoryCount_ <= kResourceDirectory) Refuse("no resource directory entry");

  sectionAlignment_ = Get32(bytes_, optionalHeaderOffset_ + 32);
  fileAlignment_ = Get32(bytes_, optionalHeaderOffset_ + 36);
  sizeOfHeaders_ = Get32(bytes_, optionalHeaderOffset_ + 60);
  // The power-of-two test also rules out zero, which AlignUp would divide by.
  if (!IsPowerOfTwo(sectionAlignment_) || !IsPowerOfTwo(fileAlignment_) ||
      fileAlignment_ > sectionAlignment_ || fileAlignment_ > 0x10000) {
    Refuse("invalid section or file alignment");
  }
  sectionTableOffset_ = optionalHeaderOffset_ + optionalHeaderSize;
  if (sectionCount == 0 || !Fits(std::min<std::size_t>(size, sizeOfHeaders_), sectionTableOffset_,
                                 uint64_t{sectionCount} * kSectionHeaderSize)) {
    Refuse("the section table lies outside the headers");
  }
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint32_t header = sectionTableOffset_ + i * kSectionHeaderSize;
    // The name field is 8 bytes and has no terminator when it is full, hence strnlen.
    Section section{Get32(bytes_, header + 8), Get32(bytes_, header + 12),
                    Get32(bytes_, header + 16), Get32(bytes_, header + 20),
                    std::string(bytes_.data() + header, strnlen(bytes_.data() + header, 8))};
    // A section without file data takes up address space alone, so its file pointer is not
    // checked.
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
    // Takes the larger of the two sizes, widened to 64 bits so that the end address cannot wrap.
    const uint64_t span = std::max(section.virtualSize, section.rawSize);
    if (span != 0) spans.emplace_back(section.virtualAddress, section.virtualAddress + span);
  }
  std::sort(spans.begin(), spans.end());
  // Once sorted by start, comparing neighbours is enough. Ends are exclusive: a section ending at
  // 0x2000 may be followed by one starting there.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) Refuse("two sections share addresses");
  }
}

// Maps an address in the loaded image to bytes of the file. In a section at address 0x3000 with
// file offset 0x1200, address 0x3010 is file offset 0x1210. The view points into `bytes_`; a zero
// length gives an empty view whatever the address.
std::string_view PeImage::BytesAtRva(uint32_t rva, uint32_t length) const {
  if (length == 0) return {};
  for (const Section& section : sections_) {
    const uint32_t span = std::max(section.virtualSize, section.rawSize);
    if (rva < section.virtualAddress || rva - section.virtualAddress >= span) continue;
    const uint32_t inSection = rva - section.virtualAddress;
    // An address can lie within a section's memory but past its file data, where there are no
    // bytes to return. Sections do not overlap, so no other one needs trying.
    if (!Fits(section.rawSize, inSection, length)) break;
    return std::string_view(bytes_).substr(section.rawPointer + inSection, length);
  }
  Refuse("resource data at " + std::to_string(rva) + " (" + std::to_string(length) +
         " bytes) lies outside the file's sections");
}

void PeImage::ParseResources() {
  const uint32_t directory = dataDirectoryOffset_ + kResourceDirectory * 8;
  const uint32_t rva = Get32(bytes_, directory);
  // An image without resources is valid and leaves the list empty.
  if (rva == 0) return;
  // The tree may point anywhere from its start to the end of the section that holds it.
  std::string_view tree;
  for (const Section& section : sections_) {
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

ResourceId PeImage::ReadNameString(std::string_view tree, uint32_t offset) const {
  if (!Fits(tree.size(), offset, 2)) Refuse("a resource name lies outside the resource section");
  const uint16_t length = Get16(tree, offset);
  // Widened to 64 bits before adding, as an offset near the top of its range must not wrap.
  if (!Fits(tree.size(), uint64_t{offset} + 2, uint64_t{length} * 2)) {
    Refuse("a resource name lies outside the resource section");
  }
  ResourceId id{false, 0, {}};
  for (uint32_t i = 0; i < length; ++i)
    id.name += static_cast<char16_t>(Get16(tree, offset + 2 + 2 * i));
  return id;
}

// `path` is shared by the whole walk. Each level overwrites its own field before going deeper, so
// at a data entry it holds the type, name and language that lead there.
void PeImage::ReadDirectory(std::string_view tree, uint32_t offset, int level, Resource& path) {
  // Several entries may point to the same directory, so visits are counted, not distinct
  // directories; this bounds the work on a small file with a tangled tree.
  if (++directoriesSeen_ > kMaxDirectories) Refuse("the resource tree is too large");
  if (!Fits(tree.size(), offset, 16)) Refuse("a resource directory lies outside its section");
  const uint32_t count = uint32_t{Get16(tree, offset + 12)} + Get16(tree, offset + 14);
  if (!Fits(tree.size(), uint64_t{offset} + 16, uint64_t{count} * 8)) {
    Refuse("a resource directory lies outside its section");
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = offset + 16 + 8 * i;
    const uint32_t nameField = Get32(tree, entry);
    const uint32_t target = Get32(tree, entry + 4);
    ResourceId id;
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
    // The first two levels must lead to directories and the third to data. This also stops the
    // recursion when a directory points back to itself.
    if (isDirectory != (level < 2)) Refuse("the resource tree is not three levels deep");
    if (isDirectory) {
      ReadDirectory(tree, target & ~kHighBit, level + 1, path);
      continue;
    }
    if (!Fits(tree.size(), target, 16)) Refuse("a resource data entry lies outside its section");
    if (resources_.size() == kMaxResources) Refuse("too many resources");
    // Data and code page go into a copy, so `path` stays free of them for the next entry.
    Resource resource = path;
    resource.codePage = Get32(tree, target + 8);
    resource.data = std::string(BytesAtRva(Get32(tree, target), Get32(tree, target + 4)));
    resources_.push_back(std::move(resource));
  }
}

std::string PeImage::WithResources(const std::vector<Resource>& resources) const {
  // Builds the new section in place of the old one when that is the last in memory and in the
  // file, and otherwise appends a section. `resources` must stay unchanged until WriteInto is
  // done, as the tree points into it.
  const std::vector<TypeNode> tree = SortedTree(resources);

  // Where the image ends, virtually and in the file. A new section goes behind every section
  // and behind the headers, whatever order the section table lists them in.
  std::size_t lastVirtual = 0;
  uint64_t virtualEnd = AlignUp(sizeOfHeaders_, sectionAlignment_);
  uint64_t rawEnd = sizeOfHeaders_;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (s.virtualAddress >= sections_[lastVirtual].virtualAddress) lastVirtual = i;
    virtualEnd = std::max(virtualEnd,
                          AlignUp(uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize),
                                  sectionAlignment_));
    if (s.rawSize != 0) rawEnd = std::max<uint64_t>(rawEnd, uint64_t{s.rawPointer} + s.rawSize);
  }
  // The header size comes from the file and may exceed its length; without this limit the substr
  // below would throw.
  rawEnd = std::min<uint64_t>(rawEnd, bytes_.size());
  const Section& last = sections_[lastVirtual];
  const uint32_t oldResourceRva = Get32(bytes_, dataDirectoryOffset_ + kResourceDirectory * 8);
  const bool lastInMemory =
      AlignUp(uint64_t{last.virtualAddress} + std::max(last.virtualSize, last.rawSize),
              sectionAlignment_) == virtualEnd;
  // All of this must hold for the section to grow or shrink freely: the resource directory is its
  // first byte, and nothing lies behind it in memory or among the file's sections.
  const bool inPlace = oldResourceRva != 0 && oldResourceRva == last.virtualAddress &&
                       lastInMemory && last.rawSize != 0 &&
                       uint64_t{last.rawPointer} + last.rawSize == rawEnd;
  if (!inPlace && virtualEnd > 0xFFFFFFFFu) Refuse("the image grows beyond 4 GB");
  const uint32_t sectionRva = inPlace ? last.virtualAddress : static_cast<uint32_t>(virtualEnd);
  // A new section starts at the next aligned file offset: an end at 0x3450 with alignment 0x200
  // gives 0x3600.
  const uint64_t rawStart = inPlace ? last.rawPointer : AlignUp(rawEnd, fileAlignment_);
  ResourceSectionWriter writer(tree, sectionRva);
  const uint64_t sectionSize = writer.Size();
  const uint64_t sectionRawSize = AlignUp(sectionSize, fileAlignment_);
  if (uint64_t{sectionRva} + sectionSize > 0xFFFFFFFFu) Refuse("the image grows beyond 4 GB");

  // Data behind the sections (a symbol table, appended data) moves with the end of the file;
  // the signature is dropped.
  std::string overlay = bytes_.substr(static_cast<std::size_t>(rawEnd));
  bool droppedSignature = false;
  if (dataDirectoryCount_ > kSecurityDirectory) {
    const uint32_t signatureAt = Get32(bytes_, dataDirectoryOffset_ + kSecurityDirectory * 8);
    const uint32_t signatureSize = Get32(bytes_, dataDirectoryOffset_ + kSecurityDirectory * 8 + 4);
    if (signatureSize != 0) {
      // The security directory holds a file offset, not a memory address, so it can be compared
      // with `rawEnd` and turned into an index into the overlay.
      if (signatureAt < rawEnd || !Fits(bytes_.size(), signatureAt, signatureSize)) {
        Refuse("the signature does not lie behind the sections");
      }
      overlay.erase(signatureAt - rawEnd, signatureSize);
      droppedSignature = true;
    }
  }

  std::string image;
  // Reserving the final size keeps the string from being reallocated and a large payload from
  // being copied again.
  image.reserve(static_cast<std::size_t>(rawStart + sectionRawSize) + overlay.size());
  // In place, the old resources are left out. Otherwise everything up to `rawEnd` is kept, and the
  // resize below also fills the alignment gap. Either way the writer gets the zeroed bytes it
  // needs.
  image.append(bytes_, 0, static_cast<std::size_t>(inPlace ? rawStart : rawEnd));
  image.resize(static_cast<std::size_t>(rawStart + sectionRawSize), '\0');
  writer.WriteInto(image.data() + rawStart);
  // Wraps when the new section ends before the old one, which is harmless: after the cast to 32
  // bits, adding it moves an offset backwards. With an old end of 0x5000 and a new one of 0x4800,
  // 0x5100 becomes 0x4900.
  const uint64_t overlayShift = image.size() - rawEnd;
  image += overlay;

  const uint32_t coff = peOffset_ + 4;
  uint32_t header = sectionTableOffset_ + lastVirtual * kSectionHeaderSize;
  uint32_t previousRawSize = last.rawSize;
  if (!inPlace) {
    header = sectionTableOffset_ + static_cast<uint32_t>(sections_.size()) * kSectionHeaderSize;
    uint64_t firstRaw = sizeOfHeaders_;
    for (const Section& s : sections_) {
      if (s.rawSize != 0) firstRaw = std::min<uint64_t>(firstRaw, s.rawPointer);
    }
    // The new 40-byte header must end before the first section's data, and its place must be all
    // zeros, since other data may be stored between the section table and the sections.
    if (header + kSectionHeaderSize > firstRaw ||
        image.find_first_not_of('\0', header) < header + kSectionHeaderSize) {
      Refuse("no room for another section header");
    }
    // There is no old section to take out of the initialised data total below.
    previousRawSize = 0;
    std::memcpy(image.data() + header, ".rsrc\0\0\0", 8);
    Put32(image, header + 36, kResourceSectionFlags);
    Put16(image, coff + 2, static_cast<uint16_t>(sections_.size() + 1));
  }
  // The memory size is exact, while the file size is rounded up to the file alignment. In place,
  // the section keeps its name and flags.
  Put32(image, header + 8, static_cast<uint32_t>(sectionSize));
  Put32(image, header + 12, sectionRva);
  Put32(image, header + 16, static_cast<uint32_t>(sectionRawSize));
  Put32(image, header + 20, static_cast<uint32_t>(rawStart));

  Put32(image, dataDirectoryOffset_ + kResourceDirectory * 8, sectionRva);
  Put32(image, dataDirectoryOffset_ + kResourceDirectory * 8 + 4,
        static_cast<uint32_t>(sectionSize));
  if (droppedSignature) {
    // Clears the entry, which would otherwise point at bytes that are no longer a signature.
    Put32(image, dataDirectoryOffset_ + kSecurityDirectory * 8, 0);
    Put32(image, dataDirectoryOffset_ + kSecurityDirectory * 8 + 4, 0);
  }
  const uint32_t symbolTable = Get32(image, coff + 8);
  // The symbol table is found by file offset, so it needs adjusting when it lies behind the
  // sections; an earlier one has not moved.
  if (symbolTable != 0 && symbolTable >= rawEnd) {
    Put32(image, coff + 8, static_cast<uint32_t>(symbolTable + overlayShift));
  }
  const uint32_t initialisedData = Get32(image, optionalHeaderOffset_ + 8);
  // Swaps the old file size for the new one: 0x3000 in total with a section going from 0x800 to
  // 0xC00 becomes 0x3400.
  Put32(image, optionalHeaderOffset_ + 8,
        static_cast<uint32_t>(initialisedData - previousRawSize + sectionRawSize));
  // The resource section is the last in memory, so its aligned end is the size of the whole image:
  // address 0x5000 and size 0x1234 with alignment 0x1000 give 0x7000.
  Put32(image, optionalHeaderOffset_ + 56,
        static_cast<uint32_t>(AlignUp(uint64_t{sectionRva} + sectionSize, sectionAlignment_)));
  // Must come last, because the sum covers every header field patched above.
  Put32(image, optionalHeaderOffset_ + 64, PeChecksum(image, optionalHeaderOffset_ + 64));
  return image;
}

}  // namespace tessel::pack
