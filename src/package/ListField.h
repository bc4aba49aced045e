// Picks one field out of a separated list, such as the n-th name of a comma-terminated file list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/TextList.h"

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

// A separated list kept as its fields, compactly (base/TextList.h), instead of as its text: a
// package may name hundreds of thousands of files, one after another in the same few folders.
// Answers exactly as the functions above answer for the text it was made from, with a separator
// of one byte.
class ListFields {
 public:
  explicit ListFields(char separator) : separator_(separator) {}

  // Appends `text` to the list's text.
  void Append(std::string_view text);
  // The list's text, whole.
  std::string Text() const;
  // As CountListFields.
  std::size_t Count() const { return fields_.size() + (rest_.empty() ? 0 : 1); }
  // As ExtractListField.
  std::string Field(int32_t n) const;

  // As ListFieldCursor.
  class Cursor {
   public:
    explicit Cursor(const ListFields& list) : list_(list), next_(list.fields_.begin()) {}
    // Valid until the next call.
    std::string_view Next();

   private:
    const ListFields& list_;
    TextList::Iterator next_;
    bool started_ = false;
  };

 private:
  char separator_;
  TextList fields_;   // each ended by a separator
  std::string rest_;  // after the last separator
};

}  // namespace tessel
