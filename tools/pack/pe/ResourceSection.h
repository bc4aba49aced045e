// The resource section of a rewritten executable: the resources sorted into the directory tree
// the loader searches by binary search, and that tree laid out and streamed as a section.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pack/pe/ImageChecksum.h"
#include "pack/pe/PeResources.h"

namespace tessel::pack::pe {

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

// `resources` sorted into types, names and languages. Throws Exception when one is listed twice
// or a directory would hold more entries than the format can count.
std::vector<TypeNode> SortedTree(const std::vector<Resource>& resources);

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

  void WriteTo(ChecksummedWriter& out);

 private:
  struct DataPlacement {
    const ResourceBytes* bytes;
    uint32_t offset;
  };

  // Streamed bytes must come to the size the layout gave them, or every offset behind them
  // would be wrong.
  static void WriteData(const ResourceBytes& bytes, ChecksummedWriter& out);
  static uint32_t DirectorySize(std::size_t entries);
  void WriteTables();
  void Layout();
  static std::pair<const void*, std::size_t> DataKey(const ResourceBytes& bytes);
  void AddString(const ResourceId& id, uint64_t& offset);
  template <class Entries>
  void WriteDirectoryHeader(uint32_t offset, const Entries& entries);
  void WriteEntry(uint32_t directory, std::size_t index, const ResourceId& id, uint32_t target);
  void WriteDataEntry(uint32_t entry, const Resource& resource);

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

}  // namespace tessel::pack::pe
