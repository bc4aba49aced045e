// Many short texts kept in a few large blocks, in the order added: what a report that lists every
// file of a large product holds per line. Each text is kept as the length of the start it shares
// with the text before it and the rest of its bytes, so that a list of paths in one folder costs
// a few bytes a path. Every kGroup texts one is kept whole, so that any text can be read back by
// decoding at most kGroup of them. Blocks are never moved or grown.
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
  // Reads the texts one after another, each decoded once.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    Iterator() = default;
    Iterator(const TextList* list, std::size_t index);
    const std::string& operator*() const { return text_; }
    const std::string* operator->() const { return &text_; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    void Decode();

    const TextList* list_ = nullptr;
    std::size_t index_ = 0;
    std::size_t block_ = 0;  // where the next text lies
    std::size_t offset_ = 0;
    std::string text_;
  };

  void Add(std::string_view text);
  void Clear();
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string operator[](std::size_t index) const;
  std::string back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }
  bool operator==(const TextList& other) const;

 private:
  struct Place {
    uint32_t block;
    uint32_t offset;
  };
  static constexpr std::size_t kGroup = 32;
  static constexpr std::size_t kFirstBlockSize = 4096;
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  std::vector<std::string> blocks_;  // each filled up to its capacity, never beyond
  std::vector<Place> groups_;        // where each group's first, whole text lies
  std::string last_;                 // the text added last
  std::size_t size_ = 0;
};

}  // namespace tessel
