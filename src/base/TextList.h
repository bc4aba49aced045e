// Many short texts kept in a few large blocks, in the order added: what a report that lists every
// file of a large product holds per line is the text itself and where it lies, not a string
// object and its own allocation. Blocks are never moved or grown, so that adding costs no copy of
// what is there and leaves no half-empty buffer twice the size behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

class TextList {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    Iterator() = default;
    Iterator(const TextList* list, std::size_t index) : list_(list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const TextList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  void Add(std::string_view text);
  void Clear();
  std::size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  std::string_view operator[](std::size_t index) const;
  std::string_view back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }
  bool operator==(const TextList& other) const;

 private:
  struct Place {
    uint32_t block;
    uint32_t offset;
    uint32_t size;
  };
  static constexpr std::size_t kFirstBlockSize = 4096;
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  std::vector<std::string> blocks_;  // each filled up to its capacity, never beyond
  std::vector<Place> places_;        // where each text lies, in order
};

}  // namespace tessel
