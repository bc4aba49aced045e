/*
 * Stores texts front-coded: each record holds the length of the prefix shared with the text
 * before, the length of the rest, and the rest itself. Every kGroup-th text is stored whole and
 * its place noted in groups_, so an iterator can start there and rebuild the following texts in
 * order.
 */
#include "base/TextList.h"

#include <algorithm>
#include <stdexcept>

#include "base/VarInt.h"

namespace tessel {

void TextList::Add(std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("TextList: text too long");
  const bool whole = size_ % kGroup == 0;
  std::size_t shared = 0;
  if (!whole) {
    const std::size_t most = std::min(last_.size(), text.size());
    while (shared < most && last_[shared] == text[shared]) ++shared;
  }
  // After "src\a.cpp", the text "src\b.cpp" becomes 4, 5, "b.cpp".
  std::string record;
  AppendVarInt(record, shared);
  AppendVarInt(record, text.size() - shared);
  record.append(text.substr(shared));
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < record.size()) {
    // Small lists stay small: blocks double from a page up to their full size.
    const std::size_t next =
        blocks_.empty() ? kFirstBlockSize : std::min(kBlockSize, 2 * blocks_.back().capacity());
    // A record is never split between blocks; one larger than the usual block size gets a block
    // that fits it.
    blocks_.emplace_back().reserve(std::max(next, record.size()));
  }
  std::string& block = blocks_.back();
  // Noted only after the block is chosen, or the place could be the end of the previous block.
  if (whole) {
    groups_.push_back(
        {static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.size())});
  }
  block += record;
  last_.assign(text);
  ++size_;
}

void TextList::Clear() {
  blocks_.clear();
  groups_.clear();
  last_.clear();
  size_ = 0;
}

TextList::Iterator::Iterator(const TextList* list, std::size_t index) : list_(list), index_(index) {
  if (index_ >= list_->size_) return;
  const Place& group = list_->groups_[index_ / kGroup];
  block_ = group.block;
  offset_ = group.offset;
  // Decoding restarts at the group's whole text: with groups of 16, index 37 would decode 32
  // first, then step five times.
  const std::size_t target = index_;
  index_ -= index_ % kGroup;
  Decode();
  while (index_ < target) ++*this;
}

TextList::Iterator& TextList::Iterator::operator++() {
  ++index_;
  if (index_ < list_->size_) Decode();
  return *this;
}

// The text at the place after the one before it; a block's end goes on in the next block.
void TextList::Iterator::Decode() {
  if (offset_ == list_->blocks_[block_].size()) {
    ++block_;
    offset_ = 0;
  }
  const std::string& block = list_->blocks_[block_];
  const char* at = block.data() + offset_;
  const auto shared = static_cast<std::size_t>(ReadVarInt(at));
  const auto rest = static_cast<std::size_t>(ReadVarInt(at));
  // Keeps the shared prefix of the previous text, so records must be decoded in sequence.
  text_.resize(shared);
  text_.append(at, rest);
  offset_ = static_cast<std::size_t>(at - block.data()) + rest;
}

std::string TextList::operator[](std::size_t index) const {
  return *Iterator(this, index);
}

bool TextList::operator==(const TextList& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

}  // namespace tessel
