// The names the payload package lists, read from its head only. The file count and the list of
// names come before the files' data, so the destination page can measure the paths the run will
// write without reading the whole package, which may be gigabytes.
#pragma once

#include <optional>
#include <string>

#include "base/Stream.h"
#include "base/TextList.h"

namespace tessel {

// The names of files 1 to the stated file count, as the run takes them from the list. Nothing
// when the head does not give them (no list, a count that is no number or beyond the names, a
// package that is not well formed): the run itself then says what is wrong with the package.
std::optional<TextList> ReadPayloadNames(Stream& package);

}  // namespace tessel
