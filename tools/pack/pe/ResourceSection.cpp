/*
 * Sorts a flat list of resources into a tree of types, names and languages, and turns that tree
 * into the bytes of a resource section. Layout, run by the constructor, fixes the offset of every
 * table, string and datum; WriteTo then fills the tables and streams the data to those same
 * offsets, so both must walk the tree in the same order. The offset maps connect the two stages.
 * The tree points into the caller's resource list and the writer refers to the tree, so both must
 * stay alive and unchanged until writing ends.
 */
#include "pack/pe/ResourceSection.h"

#include "base/Exception.h"
#include "pack/pe/PeBytes.h"

namespace tessel::pack::pe {
namespace {

// Resource directories list named entries first, in the order of their UTF-16 units, then
// numbered ones in ascending order: the loader finds entries by binary search.
bool IdLess(const ResourceId& a, const ResourceId& b) {
  // With one id of each kind, a is smaller exactly when it is the named one.
  if (a.isNumber != b.isNumber) return !a.isNumber;
  if (a.isNumber) return a.number < b.number;
  return a.Text() < b.Text();
}

struct IdOrder {
  bool operator()(const ResourceId& a, const ResourceId& b) const { return IdLess(a, b); }
};

// A directory counts its named and its numbered entries in 16 bits each.
constexpr std::size_t kMaxEntriesOfAKind = 0xFFFF;

// Language nodes have no id member and count as numbered. A 16-bit language allows 65,536 distinct
// values, one more than a directory can count, so even that level needs the check.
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

}  // namespace

// The nodes keep pointers to the elements of `resources`, not copies.
std::vector<TypeNode> SortedTree(const std::vector<Resource>& resources) {
  // The nested maps do the sorting, and a failed emplace at the innermost level reveals a resource
  // listed twice.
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

// The tables are built in a local buffer that section_ points into, so the table-writing methods
// may run only during this call. The buffer starts as zeros, which stand for every field those
// methods leave out.
void ResourceSectionWriter::WriteTo(ChecksummedWriter& out) {
  std::string head(dataStart_, '\0');
  section_ = head.data();
  WriteTables();
  out.Write(head);
  uint64_t at = dataStart_;
  for (const DataPlacement& placement : placements_) {
    // Fills the alignment gap: after a datum of 5 bytes at 0x100 the next one starts at 0x108, so
    // 3 zeros are written.
    out.WriteZeros(placement.offset - at);
    WriteData(*placement.bytes, out);
    at = placement.offset + placement.bytes->size();
  }
  out.WriteZeros(size_ - at);
}

void ResourceSectionWriter::WriteData(const ResourceBytes& bytes, ChecksummedWriter& out) {
  const StreamedBytes* streamed = bytes.Streamed();
  if (streamed == nullptr) {
    out.Write(bytes.View());
    return;
  }
  uint64_t written = 0;
  streamed->WriteTo([&](std::string_view piece) {
    written += piece.size();
    // Checked before the piece is passed on, so that no byte beyond the promised size reaches the
    // output.
    if (written > streamed->Size()) throw Exception("A resource grew while it was written");
    out.Write(piece);
  });
  if (written != streamed->Size()) throw Exception("A resource shrank while it was written");
}

uint32_t ResourceSectionWriter::DirectorySize(std::size_t entries) {
  return 16 + 8 * static_cast<uint32_t>(entries);
}

// The three cursors start where Layout placed each kind of table and advance by the sizes it
// counted. A change to the order or size of a table must be made in both methods.
void ResourceSectionWriter::WriteTables() {
  uint32_t nameDirectory = firstNameDirectory_;
  uint32_t dataEntry = firstDataEntry_;
  uint32_t typeDirectory = firstTypeDirectory_;
  WriteDirectoryHeader(0, types_);
  for (std::size_t t = 0; t < types_.size(); ++t) {
    const TypeNode& type = types_[t];
    // The high bit marks a target that is another directory; the language entries below leave it
    // clear because they lead to a data entry.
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

// With one type, one name and one language, all numbered, the directories take 24 bytes each and
// start at 0, 24 and 48. The data entry follows at 72 and the data at 88.
void ResourceSectionWriter::Layout() {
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
  // Strings can be placed only now that the size of all tables is known.
  for (const TypeNode& type : types_) {
    AddString(type.id, offset);
    for (const NameNode& name : type.names) AddString(name.id, offset);
  }
  uint64_t end = AlignUp(offset, 8);
  // The limit also keeps bit 31 of every offset free for the mark that WriteTables and WriteEntry
  // set.
  if (end > kMaxSize) throw Exception("The resources exceed 2 GB");
  dataStart_ = static_cast<uint32_t>(end);
  for (const TypeNode& type : types_) {
    for (const NameNode& name : type.names) {
      for (const LanguageNode& language : name.languages) {
        const ResourceBytes& bytes = language.resource->data;
        const auto [placed, added] =
            dataOffsets_.emplace(DataKey(bytes), static_cast<uint32_t>(end));
        // These bytes already have a place; the entry will find it through dataOffsets_, and
        // placements_ lists them once, in ascending order of offset.
        if (!added) continue;
        placements_.push_back({&bytes, static_cast<uint32_t>(end)});
        end = AlignUp(end + uint64_t{bytes.size()}, 8);
        if (end > kMaxSize) throw Exception("The resources exceed 2 GB");
      }
    }
  }
  size_ = end;
}

// Data are matched by address and length, not by content: equal bytes stored in two places are
// written twice. Empty data share one key wherever their views point, and streamed data are known
// by their object.
std::pair<const void*, std::size_t> ResourceSectionWriter::DataKey(const ResourceBytes& bytes) {
  if (bytes.Streamed() != nullptr) return {bytes.Streamed(), bytes.size()};
  return {bytes.empty() ? nullptr : bytes.data(), bytes.size()};
}

// Each distinct string is stored once, as a 16-bit length and its units without a terminator:
// "EXFILES" takes 2 + 2 * 7 = 16 bytes.
void ResourceSectionWriter::AddString(const ResourceId& id, uint64_t& offset) {
  if (id.isNumber || stringOffsets_.count(id.Text()) != 0) return;
  if (offset > kMaxSize) throw Exception("The resources exceed 2 GB");
  stringOffsets_[id.Text()] = static_cast<uint32_t>(offset);
  offset += 2 + 2 * uint64_t{id.Text().size()};
}

template <class Entries>
void ResourceSectionWriter::WriteDirectoryHeader(uint32_t offset, const Entries& entries) {
  uint16_t named = 0;
  for (const auto& entry : entries) {
    if constexpr (requires { entry.id; }) named += entry.id.isNumber ? 0 : 1;
  }
  Put16(section_, offset + 12, named);
  Put16(section_, offset + 14, static_cast<uint16_t>(entries.size() - named));
}

void ResourceSectionWriter::WriteEntry(uint32_t directory, std::size_t index, const ResourceId& id,
                                       uint32_t target) {
  const uint32_t entry = directory + 16 + 8 * static_cast<uint32_t>(index);
  if (id.isNumber) {
    Put32(section_, entry, id.number);
  } else {
    const std::u16string& text = id.Text();
    // Entries that share a string write the same bytes to the same place again.
    const uint32_t stringOffset = stringOffsets_.at(text);
    Put32(section_, entry, stringOffset | kHighBit);
    Put16(section_, stringOffset, static_cast<uint16_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
      Put16(section_, stringOffset + 2 + 2 * i, static_cast<uint16_t>(text[i]));
    }
  }
  Put32(section_, entry + 4, target);
}

void ResourceSectionWriter::WriteDataEntry(uint32_t entry, const Resource& resource) {
  const uint32_t dataOffset = dataOffsets_.at(DataKey(resource.data));
  // Unlike the offsets in the directories, which count from the start of the section, a data entry
  // holds an address in the image: offset 0x58 in a section at 0x5000 gives 0x5058.
  Put32(section_, entry, sectionRva_ + dataOffset);
  Put32(section_, entry + 4, static_cast<uint32_t>(resource.data.size()));
  Put32(section_, entry + 8, resource.codePage);
}

}  // namespace tessel::pack::pe
