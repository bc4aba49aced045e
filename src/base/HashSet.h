// A set of hashes in one open-addressed table of 32-bit fingerprints: a few bytes an item where a
// set of strings costs a hundred, for the lists that grow with the number of files a package
// holds. A hash found in the set only says that an equal item may have been added (among
// hundreds of thousands, a few others share a fingerprint): callers confirm it on the items
// themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tessel {

class HashSet {
 public:
  // True when `hash` was not in the set yet.
  bool Insert(uint64_t hash) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    uint32_t& slot = slots_[Find(slots_, Stored(hash))];
    if (slot != 0) return false;
    slot = Stored(hash);
    ++count_;
    return true;
  }

  bool Contains(uint64_t hash) const {
    return !slots_.empty() && slots_[Find(slots_, Stored(hash))] != 0;
  }

  void Clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  // 0 marks an empty slot.
  static uint32_t Stored(uint64_t hash) {
    const auto folded = static_cast<uint32_t>(hash ^ (hash >> 32));
    return folded == 0 ? 1 : folded;
  }

  // The slot that holds `stored`, or the empty one where it goes.
  static std::size_t Find(const std::vector<uint32_t>& slots, uint32_t stored) {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = static_cast<std::size_t>(stored * 0x9E3779B97F4A7C15ULL) & mask;
    while (slots[at] != 0 && slots[at] != stored) at = (at + 1) & mask;
    return at;
  }

  void Grow() {
    std::vector<uint32_t> larger(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    for (const uint32_t stored : slots_) {
      if (stored != 0) larger[Find(larger, stored)] = stored;
    }
    slots_.swap(larger);
  }

  std::vector<uint32_t> slots_;
  std::size_t count_ = 0;
};

inline uint64_t HashOf(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

}  // namespace tessel
