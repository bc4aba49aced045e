#include "wizard/BoxText.h"

namespace tessel {

std::string PathForBox(std::string_view path) {
  std::string shown;
  while (path.size() > kBoxPathLineCharacters) {
    // The last backslash on the line ends it; a part longer than a line is cut where it fills it.
    std::size_t cut = path.find_last_of("\\/", kBoxPathLineCharacters - 1);
    cut = (cut == std::string_view::npos || cut == 0) ? kBoxPathLineCharacters : cut + 1;
    shown.append(path.substr(0, cut)).append("\r\n");
    path.remove_prefix(cut);
  }
  return shown.append(path);
}

}  // namespace tessel
