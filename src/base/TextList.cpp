#include "base/TextList.h"

#include <algorithm>
#include <stdexcept>

namespace tessel {

void TextList::Add(std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("TextList: text too long");
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
    // Small lists stay small: blocks double from a page up to their full size.
    const std::size_t next =
        blocks_.empty() ? kFirstBlockSize : std::min(kBlockSize, 2 * blocks_.back().capacity());
    std::string block;
    block.reserve(std::max(next, text.size()));
    blocks_.push_back(std::move(block));
  }
  std::string& block = blocks_.back();
  places_.push_back({static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.size()),
                     static_cast<uint32_t>(text.size())});
  block.append(text);
}

void TextList::Clear() {
  blocks_.clear();
  places_.clear();
}

std::string_view TextList::operator[](std::size_t index) const {
  const Place& place = places_[index];
  return std::string_view(blocks_[place.block]).substr(place.offset, place.size);
}

bool TextList::operator==(const TextList& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

}  // namespace tessel
