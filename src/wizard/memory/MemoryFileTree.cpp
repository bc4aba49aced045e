/*
 * Keeps a tree of files and folders in memory. Nodes sit in one vector and are known by index, so
 * an Id survives a move or rename. A single open-addressed hash table, keyed by parent and folded
 * name, finds children, and the names themselves are appended to shared blocks. Because parent and
 * name form the key, a node must be taken out of the table before either changes and put back
 * afterwards.
 */
#include "wizard/memory/MemoryFileTree.h"

#include <algorithm>
#include <array>

#include "base/Exception.h"
#include "base/NameCase.h"

namespace tessel {

namespace {

// One byte for each Windows-1252 character, the same for two characters exactly when Windows
// takes them for the same letter: names compare and hash byte by byte, with no key made.
const std::array<unsigned char, 256>& Folds() {
  static const std::array<unsigned char, 256> folds = [] {
    std::array<std::string, 256> keys;
    for (int byte = 0; byte < 256; ++byte) {
      keys[byte] = Windows1252NameKey(std::string(1, static_cast<char>(byte)));
    }
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
      // Takes the lowest byte with the same key, so all bytes sharing a key get one value. The
      // search ends at the byte itself at the latest.
      int first = 0;
      while (keys[first] != keys[byte]) ++first;
      table[byte] = static_cast<unsigned char>(first);
    }
    return table;
  }();
  return folds;
}

unsigned char Fold(char c) {
  return Folds()[static_cast<unsigned char>(c)];
}

static_assert(sizeof(MemoryFileTree::Node) == 24);

// Slot values 0 and 1 are markers, so node n is stored as n + 2.
constexpr uint32_t kEmpty = 0;
constexpr uint32_t kTakenAway = 1;

}  // namespace

MemoryFileTree::Id MemoryFileTree::Root(char letter) {
  // A drive is a node without a parent, named like "C:", and is added when first asked for.
  const char name[] = {letter, ':'};
  const Id root = Child(kNone, {name, 2});
  return root != kNone ? root : Add(kNone, {name, 2}, true);
}

uint64_t MemoryFileTree::HashOf(Id parent, std::string_view name) const {
  uint64_t hash = 0xCBF29CE484222325ULL ^ parent;
  // Hashes folded characters, so names that Matches takes as equal start at the same slot.
  for (const char c : name) hash = (hash ^ Fold(c)) * 0x100000001B3ULL;
  return hash ^ (hash >> 29);
}

bool MemoryFileTree::Matches(Id node, Id parent, std::string_view name) const {
  const Node& at = nodes_[node];
  if (at.parent != parent || at.nameSize != name.size()) return false;
  const std::string_view own = Name(node);
  return std::equal(own.begin(), own.end(), name.begin(),
                    [](char a, char b) { return Fold(a) == Fold(b); });
}

std::size_t MemoryFileTree::SlotOf(Id parent, std::string_view name) const {
  // The mask needs a table size that is a power of two, and the loop ends only if some slot is
  // empty; GrowIndex and Index keep both true.
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(HashOf(parent, name)) & mask;
  std::size_t free = SIZE_MAX;
  for (;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (held == kEmpty) return free != SIZE_MAX ? free : slot;
    if (held == kTakenAway) {
      // A taken-away slot is remembered for reuse but does not end the search, as the wanted node
      // may lie behind it.
      if (free == SIZE_MAX) free = slot;
    } else if (Matches(held - 2, parent, name)) {
      return slot;
    }
  }
}

MemoryFileTree::Id MemoryFileTree::Child(Id parent, std::string_view name) const {
  if (slots_.empty()) return kNone;
  const uint32_t held = slots_[SlotOf(parent, name)];
  // SlotOf returns a free slot for an absent name, so the slot's content must be checked again.
  return held < 2 || !Matches(held - 2, parent, name) ? kNone : held - 2;
}

void MemoryFileTree::Index(Id node) {
  // usedSlots_ includes taken-away slots, since they lengthen searches too; at least a quarter
  // stays empty.
  if ((usedSlots_ + 1) * 4 > slots_.size() * 3) GrowIndex();
  std::size_t slot = SlotOf(nodes_[node].parent, Name(node));
  if (slots_[slot] == kEmpty) ++usedSlots_;
  slots_[slot] = node + 2;
}

void MemoryFileTree::Unindex(Id node) {
  // Must run while the node still has its old parent and name. Marking the slot empty instead
  // would cut off nodes stored behind it.
  slots_[SlotOf(nodes_[node].parent, Name(node))] = kTakenAway;
}

// Twice the room when most slots hold nodes; as much again when most were taken away.
void MemoryFileTree::GrowIndex() {
  std::size_t live = 0;
  for (const uint32_t held : slots_) live += held >= 2 ? 1 : 0;
  // With 768 of 1024 slots used, 700 live nodes double the table to 2048, while 400 keep it at
  // 1024 and only shed the taken-away marks.
  std::size_t size = std::max<std::size_t>(slots_.size(), 1024);
  while ((live + 1) * 2 > size) size *= 2;
  std::vector<uint32_t> held;
  held.swap(slots_);
  slots_.assign(size, kEmpty);
  usedSlots_ = 0;
  for (const uint32_t node : held) {
    if (node < 2) continue;
    slots_[SlotOf(nodes_[node - 2].parent, Name(node - 2))] = node;
    ++usedSlots_;
  }
}

// A name's place: its block in the high 16 bits, its offset there in the low ones. A name that
// no block has room for starts one of its own, at offset 0, however long it is.
uint32_t MemoryFileTree::KeepName(std::string_view name) {
  // An offset must fit in 16 bits, so a block longer than 0xFFFF takes no more names. Offset 5 in
  // the third block gives 0x00020005.
  if (names_.empty() || names_.back().size() > 0xFFFF ||
      names_.back().size() + name.size() > names_.back().capacity()) {
    names_.emplace_back().reserve(std::max(kNameBlock, name.size()));
  }
  std::string& block = names_.back();
  const auto place = static_cast<uint32_t>(((names_.size() - 1) << 16) | block.size());
  block += name;
  return place;
}

void MemoryFileTree::RequireName(std::string_view name) {
  // Called first by Add and Move, so a refused name leaves the tree unchanged.
  if (name.size() > kLongestName) {
    throw Exception("memory machine: a name of " + std::to_string(name.size()) + " bytes");
  }
}

std::string_view MemoryFileTree::Name(Id node) const {
  const Node& at = nodes_[node];
  return std::string_view(names_[at.nameAt >> 16]).substr(at.nameAt & 0xFFFF, at.nameSize);
}

// The parent must not already have a child of this name: Index would overwrite its slot, and Child
// could no longer find it.
MemoryFileTree::Id MemoryFileTree::Add(Id parent, std::string_view name, bool folder) {
  RequireName(name);
  Id node;
  if (free_.empty()) {
    node = static_cast<Id>(nodes_.size());
    nodes_.emplace_back();
  } else {
    node = free_.back();
    free_.pop_back();
  }
  Node& added = nodes_[node];
  added = Node{};
  added.parent = parent;
  added.nameAt = KeepName(name);
  added.nameSize = static_cast<uint16_t>(name.size());
  added.live = true;
  added.folder = folder;
  Index(node);
  if (parent != kNone) ++children_[parent];
  return node;
}

void MemoryFileTree::Remove(Id node) {
  // Only this node goes, so a folder must be emptied first. Its Id may be handed out again by the
  // next Add.
  Unindex(node);
  const Id parent = nodes_[node].parent;
  if (parent != kNone && --children_[parent] == 0) children_.erase(parent);
  nodes_[node].live = false;
  bytes_.erase(node);
  free_.push_back(node);
}

// Descendants refer to this node by Id, so a whole folder moves without touching them or their
// slots. The new parent must not lie below the node, or Path would never end.
void MemoryFileTree::Move(Id node, Id parent, std::string_view name) {
  RequireName(name);
  Unindex(node);
  Node& moved = nodes_[node];
  if (moved.parent != kNone && --children_[moved.parent] == 0) children_.erase(moved.parent);
  moved.parent = parent;
  moved.nameAt = KeepName(name);
  moved.nameSize = static_cast<uint16_t>(name.size());
  if (parent != kNone) ++children_[parent];
  Index(node);
}

std::string MemoryFileTree::Path(Id node) const {
  std::vector<std::string_view> names;
  std::size_t size = 0;
  for (Id at = node; at != kNone; at = nodes_[at].parent) {
    names.push_back(Name(at));
    size += names.back().size() + 1;
  }
  std::string path;
  path.reserve(size);
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path += '\\';
    path += *name;
  }
  return path;
}

bool MemoryFileTree::HasChildren(Id folder) const {
  // A count is erased when it reaches 0, so an entry means at least one child.
  return children_.count(folder) != 0;
}

const std::string* MemoryFileTree::BytesOf(Id node) const {
  const auto found = bytes_.find(node);
  // Null means no bytes are held for the node; Remove erases the entry and ends the pointer's use.
  return found == bytes_.end() ? nullptr : &found->second;
}

}  // namespace tessel
