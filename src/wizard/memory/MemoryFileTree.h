// The in-memory machine's file system as a tree of names: each file or folder is one small node
// that names its parent folder and holds its own name as first written, found through one hash
// table by parent and name, letter case ignored as Windows-1252 Windows ignores it. A machine that
// a dry run fills with hundreds of thousands of files costs a few dozen bytes a file, not a map
// node with two copies of the whole path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessel {

class MemoryFileTree {
 public:
  using Id = uint32_t;
  static constexpr Id kNone = UINT32_MAX;

  // 24 bytes: a dry run holds one for every file of the product.
  struct Node {
    Id parent = kNone;    // kNone: a drive's root, named "C:"
    uint32_t nameAt = 0;  // KeepName's place
    uint32_t stamp = 0;   // last write
    uint16_t nameSize = 0;
    bool live : 1 = false;
    bool folder : 1 = false;
    bool bytesKept : 1 = false;
    uint64_t size = 0;
  };
  static constexpr std::size_t kLongestName = UINT16_MAX;

  // The root of drive `letter` (upper case), made on first use.
  Id Root(char letter);
  // The child of `parent` named `name` (any letter case), or kNone.
  Id Child(Id parent, std::string_view name) const;
  // A new child of `parent`, which has none of that name; throws for a name longer than
  // kLongestName bytes, which no file system takes.
  Id Add(Id parent, std::string_view name, bool folder);
  // Takes the node and its bytes away; a folder must be empty.
  void Remove(Id node);
  // Gives the node another parent and name (a rename), keeping everything else.
  void Move(Id node, Id parent, std::string_view name);

  Node& At(Id node) { return nodes_[node]; }
  const Node& At(Id node) const { return nodes_[node]; }
  std::string_view Name(Id node) const;
  // "C:\Folder\name", each name as first written.
  std::string Path(Id node) const;
  bool HasChildren(Id folder) const;
  // Every live node, in no particular order.
  template <typename Each>
  void ForEach(const Each& each) const {
    for (Id node = 0; node < nodes_.size(); ++node) {
      if (nodes_[node].live) each(node);
    }
  }

  // The bytes of a file that keeps them.
  std::string& Bytes(Id node) { return bytes_[node]; }
  const std::string* BytesOf(Id node) const;
  void DropBytes(Id node) { bytes_.erase(node); }

 private:
  static constexpr std::size_t kNameBlock = std::size_t{1} << 16;

  uint64_t HashOf(Id parent, std::string_view name) const;
  bool Matches(Id node, Id parent, std::string_view name) const;
  // The slot of the node with that parent and name, or the empty slot where it would go.
  std::size_t SlotOf(Id parent, std::string_view name) const;
  void Index(Id node);
  void Unindex(Id node);
  void GrowIndex();
  uint32_t KeepName(std::string_view name);
  static void RequireName(std::string_view name);

  std::deque<Node> nodes_;
  std::vector<Id> free_;                       // nodes taken away, for reuse
  std::vector<std::string> names_;             // blocks of names, each reserved once
  std::vector<uint32_t> slots_;                // 0 empty, 1 taken away, else the node + 2
  std::size_t usedSlots_ = 0;                  // nodes and slots taken away
  std::unordered_map<Id, uint32_t> children_;  // folders' counts of children
  std::unordered_map<Id, std::string> bytes_;
};

}  // namespace tessel
