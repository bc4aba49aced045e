#include "base/TextList.h"

namespace tessel {

void TextList::Add(std::string_view text) {
  text_.append(text);
  ends_.push_back(text_.size());
}

void TextList::Clear() {
  text_.clear();
  ends_.clear();
}

std::string_view TextList::operator[](std::size_t index) const {
  const std::size_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(start, ends_[index] - start);
}

}  // namespace tessel
