// How the wizard's message boxes show long paths: a box widens to its longest line and breaks
// lines only at blanks, so a path of a few hundred characters would make it wider than the
// screen. Such a path is shown over several lines, broken after its backslashes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel {

// Characters on one line of a path in a box: about 400 pixels in the window's font.
inline constexpr std::size_t kBoxPathLineCharacters = 60;

// `path` as it is when it fits one line; otherwise in lines of at most kBoxPathLineCharacters,
// each ending after a backslash where one is near enough, joined by CR LF.
std::string PathForBox(std::string_view path);

}  // namespace tessel
