// The one rule for a Windows bitmap file that the installer window can load, used by the window
// model before it takes a picture, by the Win32 front end before GDI reads a byte of one and by the
// authoring tool for every picture it packs: the "BM" file header, an information header of 40
// bytes or a later extension of it (the old 12-byte header is refused), one plane, 1, 4, 8, 16, 24
// or 32 bits a pixel, no compression, bit fields or RLE of the matching depth, and a colour table
// and pixel data that all lie inside the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// Why `file` is not a bitmap file the window can load, in words ("it has 0 planes; a bitmap has
// 1"), or empty text when it is one.
std::string BitmapFileProblem(std::string_view file);

}  // namespace tessel
