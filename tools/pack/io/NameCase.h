// How Windows compares file names: without regard to letter case, by upper-casing every character
// on its own (the simple Unicode mapping, as CompareStringOrdinal does when it ignores case). Used
// to find product or payload names that would land on the same file or folder on Windows. ICU
// gives the mapping on Linux, the system's own upper-casing on Windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel::pack {

// `utf8` with every character upper-cased as Windows does when it compares file names.
std::string WindowsUpperCase(std::string_view utf8);

// Why the names (UTF-8, backslashes between folders) cannot all be installed side by side on
// Windows, or empty text: a name listed twice, two names that differ only in letter case, or a
// name that is a file in one place and a folder in another.
std::string NameClashProblem(const std::vector<std::string>& names);

}  // namespace tessel::pack
