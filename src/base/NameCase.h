// How Windows tells file names apart when their letter case differs: for portable code that
// holds names as bytes of the ANSI code page Windows-1252 (English and Western European Windows),
// and for the authoring tool, which holds them as UTF-8.
//
// Windows-1252 names:
// Windows compares names by upper-casing each character with its own table: the letters with a
// single-character capital are folded (é and É, š and Š, ÿ and Ÿ), while a letter without one
// stays itself (ß is not SS), and so does µ, which the table leaves alone. The key is UTF-8 of the
// upper-cased characters, the same key the Windows build makes with the system's own upper-casing
// on a 1252 machine. Bytes that 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same value, as Windows converts them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// Two names name the same file exactly when their keys are equal. A backslash stays a backslash
// and nothing else becomes one, so a path's key is the keys of its names joined by backslashes.
std::string Windows1252NameKey(std::string_view name);

// UTF-8 names, in library tessel_unicode_name_case (ICU on Linux, the system's own upper-casing
// on Windows): every character upper-cased on its own (the simple Unicode mapping, as
// CompareStringOrdinal does when it ignores case), a byte that is not UTF-8 kept as it is.
std::string WindowsUpperCase(std::string_view utf8);

// Why the names (UTF-8, backslashes between folders) cannot all be installed side by side on
// Windows, or empty text: a name listed twice, two names that differ only in letter case, or a
// name that is a file in one place and a folder in another.
std::string NameClashProblem(const std::vector<std::string>& names);

}  // namespace tessel
