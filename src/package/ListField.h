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

// How many fields of `text` are told apart by their numbers: one before each separator, and the
// text after the last separator when it is not empty. Every field number beyond that gives that
// same last text again, or empty text. Counts without storing anything, whatever the size.
std::size_t CountListFields(std::string_view text, std::string_view separator);

}  // namespace tessel
