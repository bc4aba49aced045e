// Picks one field out of a separated list, such as the n-th name of a comma-terminated file list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// Field number `n` (counted from 1) of `text`. Only a one-byte `separator` can ever match; the
// function never fails (see the header of ListField.cpp for the exact rule at the edges).
std::string ExtractListField(std::string_view text, std::string_view separator, int32_t n);

// Fields 1 to `count` of `text` in one pass: element n - 1 equals
// ExtractListField(text, separator, n). The views point into `text`; none for a count below 1.
std::vector<std::string_view> ExtractListFields(std::string_view text, std::string_view separator,
                                                int32_t count);

// Fields 1, 2, 3 ... of `text` one at a time, as ExtractListFields gives them, without a list of
// them all: a package may name hundreds of thousands of files.
class ListFieldCursor {
 public:
  // `text` must outlive the cursor.
  ListFieldCursor(std::string_view text, std::string_view separator)
      : text_(text), separator_(separator) {}

  // The next field; past the last separator, the unterminated rest of the text every time.
  std::string_view Next();

 private:
  std::string_view text_;
  std::string_view separator_;
  std::size_t fieldStart_ = 0;
};

// How many fields of `text` are told apart by their numbers: one before each separator, and the
// text after the last separator when it is not empty. Every field number beyond that gives that
// same last text again, or empty text. Counts without storing anything, whatever the size.
std::size_t CountListFields(std::string_view text, std::string_view separator);

}  // namespace tessel
