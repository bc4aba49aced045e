#include "pack/pe/PeResources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "base/Exception.h"

namespace tessel::pack {
namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kResourceSectionFlags = 0x40000040u;  // initialised data, readable
constexpr int kMaxDirectories = 100000;
constexpr std::size_t kMaxResources = 100000;

bool Fits(std::size_t available, uint64_t offset, uint64_t length) {
  return offset <= available && length <= available - offset;
}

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

uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Resource directories list named entries first, in the order of their UTF-16 units, then
// numbered ones in ascending order: the loader finds entries by binary search.
bool IdLess(const ResourceId& a, const ResourceId& b) {
  if (a.isNumber != b.isNumber) return !a.isNumber;
  if (a.isNumber) return a.number < b.number;
  return a.Text() < b.Text();
}

struct IdOrder {
  bool operator()(const ResourceId& a, const ResourceId& b) const { return IdLess(a, b); }
};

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

// A directory counts its named and its numbered entries in 16 bits each.
constexpr std::size_t kMaxEntriesOfAKind = 0xFFFF;

template <class Nodes>
void RefuseOverfullDirectory(const Nodes& nodes, const std::string& where) {
  std::size_t named = 0;
  for (const auto& node : nodes) {
    if constexpr (requires { node.id; }) named += node.id.isNumber ? 0 : 1;
  }
  if (named > kMaxEntriesOfAKind || nodes.size() - named > kMaxEntriesOfAKind) {
    throw Exception("The resource directory " + where + " would hold " +
                    std::to_string(nodes.size()) + " entries (" + std::to_string(named) +
                    " named); a directory can list at most 65,535 named and 65,535 numbered "
                    "entries");
  }
}

std::vector<TypeNode> SortedTree(const std::vector<Resource>& resources) {
  std::map<ResourceId, std::map<ResourceId, std::map<uint16_t, const Resource*>, IdOrder>, IdOrder>
      sorted;
  for (const Resource& resource : resources) {
    const auto [existing, added] =
        sorted[resource.type][resource.name].emplace(resource.language, &resource);
    if (!added) {
      throw Exception("Resource " + resource.type.ToString() + "/" + resource.name.ToString() +
                      " is listed twice for language " + std::to_string(resource.language));
    }
  }
  std::vector<TypeNode> types;
  types.reserve(sorted.size());
  for (const auto& [typeId, names] : sorted) {
    TypeNode& type = types.emplace_back(TypeNode{typeId, {}});
    type.names.reserve(names.size());
    for (const auto& [nameId, languages] : names) {
      NameNode& name = type.names.emplace_back(NameNode{nameId, {}});
      name.languages.reserve(languages.size());
      for (const auto& [language, resource] : languages) {
        name.languages.push_back({language, resource});
      }
      RefuseOverfullDirectory(name.languages, typeId.ToString() + "/" + nameId.ToString());
    }
    RefuseOverfullDirectory(type.names, typeId.ToString());
  }
  RefuseOverfullDirectory(types, "at the root");
  return types;
}

// The PE header checksum, summed while the image is written: 16-bit little-endian words folded
// into 16 bits, plus the image's length. The checksum field itself is written as zero first.
class ChecksumAccumulator {
 public:
  void Add(std::string_view bytes) {
    std::size_t i = 0;
    if (oddByte_ && !bytes.empty()) {
      AddWord(*oddByte_ | uint32_t{static_cast<unsigned char>(bytes[0])} << 8);
      oddByte_.reset();
      i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) {
      AddWord(static_cast<unsigned char>(bytes[i]) |
              uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8);
    }
    if (i < bytes.size()) oddByte_ = static_cast<unsigned char>(bytes[i]);
    length_ += bytes.size();
  }
  uint32_t Finish() const {
    uint64_t sum = sum_;
    if (oddByte_) {
      sum += *oddByte_;
      sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length_);
  }
  uint64_t Length() const { return length_; }

 private:
  void AddWord(uint32_t word) {
    sum_ += word;
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
  std::optional<uint32_t> oddByte_;
};

// Writes to a sink and sums the checksum on the way.
class ChecksummedWriter {
 public:
  explicit ChecksummedWriter(ImageSink& sink) : sink_(sink) {}
  void Write(std::string_view bytes) {
    checksum_.Add(bytes);
    sink_.Write(bytes);
  }
  void WriteZeros(uint64_t count) {
    static const std::string kZeros(4096, '\0');
    while (count > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(count, kZeros.size()));
      Write(std::string_view(kZeros).substr(0, piece));
      count -= piece;
    }
  }
  const ChecksumAccumulator& Checksum() const { return checksum_; }

 private:
  ImageSink& sink_;
  ChecksumAccumulator checksum_;
};

// Builds a resource section whose first byte will be loaded at `sectionRva`: the directories
// breadth first, then the data entries, the name strings and the data, each datum 8-aligned.
// Everything but the data is laid out in memory; the data are streamed from where they are,
// once per distinct datum (entries that share bytes share them in the new image too).
class ResourceSectionWriter {
 public:
  ResourceSectionWriter(const std::vector<TypeNode>& types, uint32_t sectionRva)
      : types_(types), sectionRva_(sectionRva) {
    Layout();
  }

  uint64_t Size() const { return size_; }

  void WriteTo(ChecksummedWriter& out) {
    std::string head(dataStart_, '\0');
    section_ = head.data();
    WriteTables();
    out.Write(head);
    uint64_t at = dataStart_;
    for (const DataPlacement& placement : placements_) {
      out.WriteZeros(placement.offset - at);
      WriteData(*placement.bytes, out);
      at = placement.offset + placement.bytes->size();
    }
    out.WriteZeros(size_ - at);
  }

 private:
  struct DataPlacement {
    const ResourceBytes* bytes;
    uint32_t offset;
  };

  // Streamed bytes must come to the size the layout gave them, or every offset behind them
  // would be wrong.
  static void WriteData(const ResourceBytes& bytes, ChecksummedWriter& out) {
    const StreamedBytes* streamed = bytes.Streamed();
    if (streamed == nullptr) {
      out.Write(bytes.View());
      return;
    }
    uint64_t written = 0;
    streamed->WriteTo([&](std::string_view piece) {
      written += piece.size();
      if (written > streamed->Size()) throw Exception("A resource grew while it was written");
      out.Write(piece);
    });
    if (written != streamed->Size()) throw Exception("A resource shrank while it was written");
  }

  static uint32_t DirectorySize(std::size_t entries) {
    return 16 + 8 * static_cast<uint32_t>(entries);
  }

  void WriteTables() {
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
          WriteEntry(nameDirectory, l, ResourceId::Number(language.language), dataEntry);
          WriteDataEntry(dataEntry, *language.resource);
          dataEntry += 16;
        }
        nameDirectory += DirectorySize(name.languages.size());
      }
      typeDirectory += DirectorySize(type.names.size());
    }
  }

  void Layout() {
    uint64_t offset = DirectorySize(types_.size());
    firstTypeDirectory_ = static_cast<uint32_t>(offset);
    for (const TypeNode& type : types_) offset += DirectorySize(type.names.size());
    firstNameDirectory_ = static_cast<uint32_t>(offset);
    uint64_t resourceCount = 0;
    for (const TypeNode& type : types_) {
      for (const NameNode& name : type.names) {
        offset += DirectorySize(name.languages.size());
        resourceCount += name.languages.size();
      }
    }
    firstDataEntry_ = static_cast<uint32_t>(offset);
    offset += 16 * resourceCount;
    for (const TypeNode& type : types_) {
      AddString(type.id, offset);
      for (const NameNode& name : type.names) AddString(name.id, offset);
    }
    uint64_t end = AlignUp(offset, 8);
    if (end > kMaxSize) throw Exception("The resources exceed 2 GB");
    dataStart_ = static_cast<uint32_t>(end);
    for (const TypeNode& type : types_) {
      for (const NameNode& name : type.names) {
        for (const LanguageNode& language : name.languages) {
          const ResourceBytes& bytes = language.resource->data;
          const auto [placed, added] =
              dataOffsets_.emplace(DataKey(bytes), static_cast<uint32_t>(end));
          if (!added) continue;
          placements_.push_back({&bytes, static_cast<uint32_t>(end)});
          end = AlignUp(end + uint64_t{bytes.size()}, 8);
          if (end > kMaxSize) throw Exception("The resources exceed 2 GB");
        }
      }
    }
    size_ = end;
  }

  static std::pair<const void*, std::size_t> DataKey(const ResourceBytes& bytes) {
    if (bytes.Streamed() != nullptr) return {bytes.Streamed(), bytes.size()};
    return {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
  }

  void AddString(const ResourceId& id, uint64_t& offset) {
    if (id.isNumber || stringOffsets_.count(id.Text()) != 0) return;
    if (offset > kMaxSize) throw Exception("The resources exceed 2 GB");
    stringOffsets_[id.Text()] = static_cast<uint32_t>(offset);
    offset += 2 + 2 * uint64_t{id.Text().size()};
  }

  template <class Entries>
  void WriteDirectoryHeader(uint32_t offset, const Entries& entries) {
    uint16_t named = 0;
    for (const auto& entry : entries) {
      if constexpr (requires { entry.id; }) named += entry.id.isNumber ? 0 : 1;
    }
    Put16(section_, offset + 12, named);
    Put16(section_, offset + 14, static_cast<uint16_t>(entries.size() - named));
  }

  void WriteEntry(uint32_t directory, std::size_t index, const ResourceId& id, uint32_t target) {
    const uint32_t entry = directory + 16 + 8 * static_cast<uint32_t>(index);
    if (id.isNumber) {
      Put32(section_, entry, id.number);
    } else {
      const std::u16string& text = id.Text();
      const uint32_t stringOffset = stringOffsets_.at(text);
      Put32(section_, entry, stringOffset | kHighBit);
      Put16(section_, stringOffset, static_cast<uint16_t>(text.size()));
      for (std::size_t i = 0; i < text.size(); ++i) {
        Put16(section_, stringOffset + 2 + 2 * i, static_cast<uint16_t>(text[i]));
      }
    }
    Put32(section_, entry + 4, target);
  }

  void WriteDataEntry(uint32_t entry, const Resource& resource) {
    const uint32_t dataOffset = dataOffsets_.at(DataKey(resource.data));
    Put32(section_, entry, sectionRva_ + dataOffset);
    Put32(section_, entry + 4, static_cast<uint32_t>(resource.data.size()));
    Put32(section_, entry + 8, resource.codePage);
  }

  static constexpr uint64_t kMaxSize = 0x7FFFFFFFu;
  const std::vector<TypeNode>& types_;
  uint32_t sectionRva_;
  uint32_t firstTypeDirectory_ = 0;
  uint32_t firstNameDirectory_ = 0;
  uint32_t firstDataEntry_ = 0;
  uint32_t dataStart_ = 0;
  uint64_t size_ = 0;
  std::map<std::u16string, uint32_t> stringOffsets_;
  std::map<std::pair<const void*, std::size_t>, uint32_t> dataOffsets_;
  std::vector<DataPlacement> placements_;
  char* section_ = nullptr;
};

class StringSink final : public ImageSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Write(std::string_view bytes) override { out_ += bytes; }
  void WriteAt(uint64_t offset, std::string_view bytes) override {
    out_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  }

 private:
  std::string& out_;
};

}  // namespace

ResourceBytes::ResourceBytes(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  view_ = *owned;
  owner_ = std::move(owned);
}

ResourceId ResourceId::Name(std::string_view ascii) {
  std::u16string units;
  for (char c : ascii) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return Name(std::move(units));
}

ResourceId ResourceId::Name(std::u16string units) {
  return {false, 0, std::make_shared<const std::u16string>(std::move(units))};
}

const std::u16string& ResourceId::Text() const {
  static const std::u16string kNone;
  return text ? *text : kNone;
}

bool ResourceId::operator==(const ResourceId& other) const {
  if (isNumber != other.isNumber) return false;
  return isNumber ? number == other.number : Text() == other.Text();
}

std::string ResourceId::ToString() const {
  if (isNumber) return std::to_string(number);
  std::string shown;
  for (char16_t unit : Text()) shown += unit < 0x80 ? static_cast<char>(unit) : '?';
  return shown;
}

const Resource* FindSameResource(const std::vector<Resource>& resources, const Resource& wanted) {
  for (const Resource& resource : resources) {
    if (resource.type == wanted.type && resource.name == wanted.name &&
        resource.language == wanted.language) {
      return &resource;
    }
  }
  return nullptr;
}

uint32_t PeChecksum(std::string_view image, std::size_t checksumOffset) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = static_cast<unsigned char>(image[i]);
    if (i + 1 < image.size()) word |= uint32_t{static_cast<unsigned char>(image[i + 1])} << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

PeImage::PeImage(std::string bytes, std::string label) : label_(std::move(label)) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  bytes_ = *owned;
  owner_ = std::move(owned);
  ParseHeaders();
  ParseResources();
}

PeImage::PeImage(std::shared_ptr<const void> owner, std::string_view bytes, std::string label)
    : owner_(std::move(owner)), bytes_(bytes), label_(std::move(label)) {
  ParseHeaders();
  ParseResources();
}

void PeImage::Refuse(const std::string& why) const {
  throw Exception(label_ + ": not a usable Windows executable: " + why);
}

void PeImage::ParseHeaders() {
  const std::size_t size = bytes_.size();
  if (size < 64 || bytes_[0] != 'M' || bytes_[1] != 'Z') Refuse("no MS-DOS header");
  peOffset_ = Get32(bytes_, 0x3C);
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
  const uint32_t directoriesAt = is64_ ? 112 : 96;
  if (optionalHeaderSize < directoriesAt) Refuse("the optional header is cut short");
  dataDirectoryOffset_ = optionalHeaderOffset_ + directoriesAt;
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
  if (sectionCount == 0 || !Fits(std::min<std::size_t>(size, sizeOfHeaders_), sectionTableOffset_,
                                 uint64_t{sectionCount} * kSectionHeaderSize)) {
    Refuse("the section table lies outside the headers");
  }
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint32_t header = sectionTableOffset_ + i * kSectionHeaderSize;
    Section section{Get32(bytes_, header + 8), Get32(bytes_, header + 12),
                    Get32(bytes_, header + 16), Get32(bytes_, header + 20),
                    std::string(bytes_.data() + header, strnlen(bytes_.data() + header, 8))};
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
    const uint64_t span = std::max(section.virtualSize, section.rawSize);
    if (span != 0) spans.emplace_back(section.virtualAddress, section.virtualAddress + span);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) Refuse("two sections share addresses");
  }
}

std::string_view PeImage::BytesAtRva(uint32_t rva, uint32_t length) const {
  if (length == 0) return {};
  for (const Section& section : sections_) {
    const uint32_t span = std::max(section.virtualSize, section.rawSize);
    if (rva < section.virtualAddress || rva - section.virtualAddress >= span) continue;
    const uint32_t inSection = rva - section.virtualAddress;
    if (!Fits(section.rawSize, inSection, length)) break;
    return std::string_view(bytes_).substr(section.rawPointer + inSection, length);
  }
  Refuse("resource data at " + std::to_string(rva) + " (" + std::to_string(length) +
         " bytes) lies outside the file's sections");
}

void PeImage::ParseResources() {
  const uint32_t directory = dataDirectoryOffset_ + kResourceDirectory * 8;
  const uint32_t rva = Get32(bytes_, directory);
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

// Each name string is read once; every entry that points at it shares the one copy.
ResourceId PeImage::ReadNameString(std::string_view tree, uint32_t offset) {
  const auto known = namesRead_.find(offset);
  if (known != namesRead_.end()) return {false, 0, known->second};
  if (!Fits(tree.size(), offset, 2)) Refuse("a resource name lies outside the resource section");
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

void PeImage::ReadDirectory(std::string_view tree, uint32_t offset, int level, Resource& path) {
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
    if (isDirectory != (level < 2)) Refuse("the resource tree is not three levels deep");
    if (isDirectory) {
      ReadDirectory(tree, target & ~kHighBit, level + 1, path);
      continue;
    }
    if (!Fits(tree.size(), target, 16)) Refuse("a resource data entry lies outside its section");
    if (resources_.size() == kMaxResources) Refuse("too many resources");
    Resource resource = path;
    resource.codePage = Get32(tree, target + 8);
    resource.data = ResourceBytes(owner_, BytesAtRva(Get32(tree, target), Get32(tree, target + 4)));
    resources_.push_back(std::move(resource));
  }
}

bool PeImage::HasSignature() const {
  return dataDirectoryCount_ > kSecurityDirectory &&
         Get32(bytes_, dataDirectoryOffset_ + kSecurityDirectory * 8 + 4) != 0;
}

std::string PeImage::WithResources(const std::vector<Resource>& resources) const {
  std::string image;
  StringSink sink(image);
  WriteWithResources(resources, sink);
  return image;
}

uint64_t PeImage::WriteWithResources(const std::vector<Resource>& resources,
                                     ImageSink& sink) const {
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
  rawEnd = std::min<uint64_t>(rawEnd, bytes_.size());
  const Section& last = sections_[lastVirtual];
  const uint32_t oldResourceRva = Get32(bytes_, dataDirectoryOffset_ + kResourceDirectory * 8);
  const bool lastInMemory =
      AlignUp(uint64_t{last.virtualAddress} + std::max(last.virtualSize, last.rawSize),
              sectionAlignment_) == virtualEnd;
  const bool inPlace = oldResourceRva != 0 && oldResourceRva == last.virtualAddress &&
                       lastInMemory && last.rawSize != 0 &&
                       uint64_t{last.rawPointer} + last.rawSize == rawEnd;
  if (!inPlace && virtualEnd > 0xFFFFFFFFu) Refuse("the image grows beyond 4 GB");
  const uint32_t sectionRva = inPlace ? last.virtualAddress : static_cast<uint32_t>(virtualEnd);
  // On a page boundary in the file, so that a loader can map the section from the file as it
  // is: elsewhere Wine reads the whole section, payload and all, into memory of its own before
  // the program starts. Any page boundary is also a multiple of the file alignment.
  const uint64_t rawStart =
      AlignUp(inPlace ? last.rawPointer : rawEnd, std::max<uint32_t>(fileAlignment_, kPageSize));
  ResourceSectionWriter writer(tree, sectionRva);
  const uint64_t sectionSize = writer.Size();
  const uint64_t sectionRawSize = AlignUp(sectionSize, fileAlignment_);
  if (uint64_t{sectionRva} + sectionSize > 0xFFFFFFFFu) Refuse("the image grows beyond 4 GB");

  // Data behind the sections (a symbol table, appended data) moves with the end of the file;
  // the signature is dropped.
  const std::string_view overlay = bytes_.substr(static_cast<std::size_t>(rawEnd));
  std::string_view overlayBeforeSignature = overlay;
  std::string_view overlayAfterSignature;
  bool droppedSignature = false;
  if (dataDirectoryCount_ > kSecurityDirectory) {
    const uint32_t signatureAt = Get32(bytes_, dataDirectoryOffset_ + kSecurityDirectory * 8);
    const uint32_t signatureSize = Get32(bytes_, dataDirectoryOffset_ + kSecurityDirectory * 8 + 4);
    if (signatureSize != 0) {
      if (signatureAt < rawEnd || !Fits(bytes_.size(), signatureAt, signatureSize)) {
        Refuse("the signature does not lie behind the sections");
      }
      overlayBeforeSignature = overlay.substr(0, signatureAt - rawEnd);
      overlayAfterSignature = overlay.substr(signatureAt - rawEnd + signatureSize);
      droppedSignature = true;
    }
  }

  // Everything before the new section is the stub's own bytes with a few header fields changed.
  std::string head(bytes_.substr(0, static_cast<std::size_t>(inPlace ? last.rawPointer : rawEnd)));
  head.resize(static_cast<std::size_t>(rawStart), '\0');
  const uint64_t overlayShift = rawStart + sectionRawSize - rawEnd;

  const uint32_t coff = peOffset_ + 4;
  uint32_t header = sectionTableOffset_ + lastVirtual * kSectionHeaderSize;
  uint32_t previousRawSize = last.rawSize;
  const uint64_t checksumOffset = optionalHeaderOffset_ + 64;
  if (std::max<uint64_t>({uint64_t{header} + kSectionHeaderSize,
                          uint64_t{dataDirectoryOffset_} + kSecurityDirectory * 8 + 8,
                          checksumOffset + 4}) > head.size()) {
    Refuse("the headers overlap the resource section");
  }
  if (!inPlace) {
    header = sectionTableOffset_ + static_cast<uint32_t>(sections_.size()) * kSectionHeaderSize;
    uint64_t firstRaw = sizeOfHeaders_;
    for (const Section& s : sections_) {
      if (s.rawSize != 0) firstRaw = std::min<uint64_t>(firstRaw, s.rawPointer);
    }
    if (uint64_t{header} + kSectionHeaderSize > std::min<uint64_t>(firstRaw, head.size()) ||
        head.find_first_not_of('\0', header) < header + kSectionHeaderSize) {
      Refuse("no room for another section header");
    }
    previousRawSize = 0;
    std::memcpy(head.data() + header, ".rsrc\0\0\0", 8);
    Put32(head, header + 36, kResourceSectionFlags);
    Put16(head, coff + 2, static_cast<uint16_t>(sections_.size() + 1));
  }
  Put32(head, header + 8, static_cast<uint32_t>(sectionSize));
  Put32(head, header + 12, sectionRva);
  Put32(head, header + 16, static_cast<uint32_t>(sectionRawSize));
  Put32(head, header + 20, static_cast<uint32_t>(rawStart));

  Put32(head, dataDirectoryOffset_ + kResourceDirectory * 8, sectionRva);
  Put32(head, dataDirectoryOffset_ + kResourceDirectory * 8 + 4,
        static_cast<uint32_t>(sectionSize));
  if (droppedSignature) {
    Put32(head, dataDirectoryOffset_ + kSecurityDirectory * 8, 0);
    Put32(head, dataDirectoryOffset_ + kSecurityDirectory * 8 + 4, 0);
  }
  const uint32_t symbolTable = Get32(head, coff + 8);
  if (symbolTable != 0 && symbolTable >= rawEnd) {
    Put32(head, coff + 8, static_cast<uint32_t>(symbolTable + overlayShift));
  }
  const uint32_t initialisedData = Get32(head, optionalHeaderOffset_ + 8);
  Put32(head, optionalHeaderOffset_ + 8,
        static_cast<uint32_t>(initialisedData - previousRawSize + sectionRawSize));
  Put32(head, optionalHeaderOffset_ + 56,
        static_cast<uint32_t>(AlignUp(uint64_t{sectionRva} + sectionSize, sectionAlignment_)));
  Put32(head, static_cast<std::size_t>(checksumOffset), 0);

  ChecksummedWriter out(sink);
  out.Write(head);
  writer.WriteTo(out);
  out.WriteZeros(sectionRawSize - sectionSize);
  out.Write(overlayBeforeSignature);
  out.Write(overlayAfterSignature);
  char checksum[4];
  Put32(checksum, 0, out.Checksum().Finish());
  sink.WriteAt(checksumOffset, std::string_view(checksum, 4));
  return out.Checksum().Length();
}

}  // namespace tessel::pack
