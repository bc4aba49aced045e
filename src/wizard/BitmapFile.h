// The one rule for a valid Windows bitmap file, used by the window model before it takes a picture
// and by the Win32 front end before GDI reads a byte of one: the "BM" file header, an information
// header of 40 bytes or a later extension of it (the old 12-byte header is refused), and a colour
// table and pixel data that all lie inside the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tessel {

struct BitmapFileLayout {
  static constexpr std::size_t kInfoOffset = 14;  // the information header follows the file header
  std::size_t pixelOffset;
  int width;
  int height;  // always positive; bottom-up or top-down as the header says
};

// Nothing when `file` is not a complete Windows bitmap file.
std::optional<BitmapFileLayout> CheckBitmapFile(std::string_view file);

}  // namespace tessel
