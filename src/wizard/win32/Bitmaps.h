// Windows bitmap files (the installer's artwork and the pictures of a settings package) turned
// into screen bitmaps of the size a picture control shows them at. A file is checked
// (CheckBitmapFile, the same rule as the window model's) before GDI reads a byte of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

// A bitmap file's header and pixels, pointing into the file's bytes.
struct BitmapView {
  const BITMAPINFO* info;
  const void* bits;
  int width;
  int height;  // always positive; bottom-up or top-down as the header says
};

// Nothing when the bytes are not a complete Windows bitmap file (CheckBitmapFile).
std::optional<BitmapView> ParseBitmapFile(std::string_view file);

// The bitmap file of a built-in picture: the RCDATA resource `name` of this program, unpacked
// from its gzip form (format/Gzip.h); empty when the program has none or it is damaged.
std::string BuiltInPicture(const char* name);

// A new 24-bit bitmap of width x height holding `view` stretched (halftone); nullptr on failure.
// The caller owns the result (DeleteObject).
HBITMAP StretchedBitmap(const BitmapView& view, int width, int height);

}  // namespace tessel::win32
