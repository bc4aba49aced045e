// Reads the Windows and OS/2 bitmap files an author may have, far more of them than the window
// shows (old 12- and 16-byte headers, 2 bits a pixel, run-length compression, bit fields, a plane
// count other than 1, a PNG or JPEG inside), into plain pixels, so that the authoring tool can
// write each of them again in the one form the window takes. Every length is checked against the
// bytes that are there; a colour index beyond the colour table, and a pixel that run-length data
// skips, are black.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::pack {

// The size and depth a bitmap file's header declares, read before any pixel.
struct BitmapHeader {
  int64_t width = 0;
  int64_t height = 0;  // positive; `topDown` tells the order of the rows
  bool topDown = false;
  uint32_t headerSize = 0;
  uint32_t bitCount = 0;
  uint32_t compression = 0;
  uint64_t pixelOffset = 0;
};

// The decoded pixels: 4 bytes a pixel (red, green, blue, opacity), rows top first.
struct RgbaPixels {
  int width = 0;
  int height = 0;
  std::string rgba;
};

// Compression values that carry a whole PNG or JPEG file as the pixel data.
inline constexpr uint32_t kBitmapJpeg = 4;
inline constexpr uint32_t kBitmapPng = 5;

// The header of a bitmap file; throws Exception with a reason ("it is cut short inside its
// header") when it cannot be read. The reason is phrased to follow the picture's name.
BitmapHeader ReadBitmapHeader(std::string_view file);

// The pixels of a bitmap file whose header has been read and whose size has been accepted. For
// the compressions kBitmapJpeg and kBitmapPng this is not called: the caller decodes the embedded
// file (the bytes from `pixelOffset` on). Throws Exception with a reason when pixels are missing
// or the form is one this reader does not know.
RgbaPixels DecodeBitmap(std::string_view file, const BitmapHeader& header);

}  // namespace tessel::pack
