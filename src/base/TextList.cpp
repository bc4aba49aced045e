#include "base/TextList.h"

#include <algorithm>
#include <stdexcept>

namespace tessel {

namespace {

void AppendNumber(std::string& bytes, std::size_t value) {
  while (value >= 0x80) {
    bytes += static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  bytes += static_cast<char>(value);
}

std::size_t ReadNumber(const std::string& block, std::size_t& offset) {
  std::size_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(block[offset++]);
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

}  // namespace

void TextList::Add(std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("TextList: text too long");
  const bool whole = size_ % kGroup == 0;
  std::size_t shared = 0;
  if (!whole) {
    const std::size_t most = std::min(last_.size(), text.size());
    while (shared < most && last_[shared] == text[shared]) ++shared;
  }
  std::string record;
  AppendNumber(record, shared);
  AppendNumber(record, text.size() - shared);
  record.append(text.substr(shared));
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < record.size()) {
    // Small lists stay small: blocks double from a page up to their full size.
    const std::size_t next =
        blocks_.empty() ? kFirstBlockSize : std::min(kBlockSize, 2 * blocks_.back().capacity());
    blocks_.emplace_back().reserve(std::max(next, record.size()));
  }
  std::string& block = blocks_.back();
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
  const std::size_t shared = ReadNumber(block, offset_);
  const std::size_t rest = ReadNumber(block, offset_);
  text_.resize(shared);
  text_.append(block, offset_, rest);
  offset_ += rest;
}

std::string TextList::operator[](std::size_t index) const {
  return *Iterator(this, index);
}

bool TextList::operator==(const TextList& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

}  // namespace tessel
