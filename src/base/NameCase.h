// How Windows tells file names apart when their letter case differs, for portable code that
// holds names as bytes of the ANSI code page Windows-1252 (English and Western European Windows).
// Windows compares names by upper-casing each character with its own table: the letters with a
// single-character capital are folded (é and É, š and Š, ÿ and Ÿ), while a letter without one
// stays itself (ß is not SS), and so does µ, which the table leaves alone. The key is UTF-8 of the
// upper-cased characters, the same key the Windows build makes with the system's own upper-casing
// on a 1252 machine. Bytes that 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same value, as Windows converts them.
#pragma once

#include <string>
#include <string_view>

namespace tessel {

// Two names name the same file exactly when their keys are equal. A backslash stays a backslash
// and nothing else becomes one, so a path's key is the keys of its names joined by backslashes.
std::string Windows1252NameKey(std::string_view name);

}  // namespace tessel
