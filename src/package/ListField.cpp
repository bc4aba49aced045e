// Field n of a separated list, by a forward scan and a backward collection:
//  - the forward scan counts separators and stops at the first character after which the count
//    equals n (or just past the end when it never does);
//  - the backward collection takes the characters before the stop position, back to the previous
//    separator or the start of the text.
// For n from 1 to the number of separators that is the text between separators n - 1 and n. A
// larger n, a negative n, or n = 0 on a text that starts with a separator, gives the text after
// the last separator; n = 0 on any other text gives an empty field. Only a separator of exactly
// one byte can match; with any other separator the text is a single field.
#include "package/ListField.h"

namespace tessel {

std::string ExtractListField(std::string_view text, std::string_view separator, int32_t n) {
  const bool canMatch = separator.size() == 1;
  const auto isSeparator = [&](char c) { return canMatch && c == separator.front(); };

  // Zero-based index of the stop character; text.size() when the count never equals n.
  std::size_t stop = text.size();
  int64_t separatorsSeen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isSeparator(text[i])) ++separatorsSeen;
    if (separatorsSeen == n) {
      stop = i;
      break;
    }
  }

  std::size_t fieldStart = stop;
  while (fieldStart > 0 && !isSeparator(text[fieldStart - 1])) --fieldStart;
  return std::string(text.substr(fieldStart, stop - fieldStart));
}

std::string_view ListFieldCursor::Next() {
  if (separator_.size() == 1) {
    const std::size_t end = text_.find(separator_.front(), fieldStart_);
    if (end != std::string_view::npos) {
      const std::string_view field = text_.substr(fieldStart_, end - fieldStart_);
      fieldStart_ = end + 1;
      return field;
    }
  }
  return text_.substr(fieldStart_);
}

std::vector<std::string_view> ExtractListFields(std::string_view text, std::string_view separator,
                                                int32_t count) {
  std::vector<std::string_view> fields;
  if (count < 1) return fields;
  fields.reserve(static_cast<std::size_t>(count));
  ListFieldCursor cursor(text, separator);
  while (fields.size() < static_cast<std::size_t>(count)) fields.push_back(cursor.Next());
  return fields;
}

std::size_t CountListFields(std::string_view text, std::string_view separator) {
  if (separator.size() != 1) return text.empty() ? 0 : 1;
  std::size_t separators = 0;
  std::size_t afterLast = 0;
  for (std::size_t at = text.find(separator.front()); at != std::string_view::npos;
       at = text.find(separator.front(), at + 1)) {
    ++separators;
    afterLast = at + 1;
  }
  return separators + (afterLast < text.size() ? 1 : 0);
}

void ListFields::Append(std::string_view text) {
  for (std::size_t end; (end = text.find(separator_)) != std::string_view::npos;
       text.remove_prefix(end + 1)) {
    if (rest_.empty()) {
      fields_.Add(text.substr(0, end));
    } else {
      rest_.append(text.substr(0, end));
      fields_.Add(rest_);
      rest_.clear();
    }
  }
  rest_.append(text);
}

std::string ListFields::Text() const {
  std::string text;
  for (const std::string& field : fields_) {
    text += field;
    text += separator_;
  }
  return text + rest_;
}

// Field n for n from 1 to the count of separators; past them, or before the first for a text
// that starts with a separator, the text after the last one; field 0 of any other text is empty.
std::string ListFields::Field(int32_t n) const {
  if (n >= 1 && static_cast<std::size_t>(n) <= fields_.size()) {
    return fields_[static_cast<std::size_t>(n) - 1];
  }
  if (n == 0 && (fields_.empty() || !fields_[0].empty())) return {};
  return rest_;
}

std::string_view ListFields::Cursor::Next() {
  const TextList::Iterator end = list_.fields_.end();
  if (started_ && next_ != end) ++next_;
  started_ = true;
  if (next_ != end) return *next_;
  return list_.rest_;
}

}  // namespace tessel
