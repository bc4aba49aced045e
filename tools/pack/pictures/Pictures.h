// pictures/: the banner and side picture, from any file an author has to the bitmap shown.
//
// The banner and the side picture: any PNG, JPEG, GIF or BMP an author has, turned into the
// 24-bit Windows bitmap of the size the installer window shows it at. Each file's declared size is
// checked and the file found whole before a pixel is decoded (PictureChecks.h); PNG, JPEG and GIF
// are decoded and everything is scaled with stb's image and resize headers, bitmaps of every kind
// by BitmapDecoder.h. Transparent pixels are laid over the colour behind the picture. The same
// bytes in always give the same bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pack/pictures/BitmapDecoder.h"

namespace tessel::pack {

struct PictureSlot {
  const char* what;  // "banner", "side picture": used in messages
  int width;
  int height;
  uint8_t background[3];  // red, green, blue of what the picture sits on
};

// The banner sits on the header band (button face colour), the side picture on the white page.
inline constexpr PictureSlot kBannerSlot{"banner", 504, 57, {0xF0, 0xF0, 0xF0}};
inline constexpr PictureSlot kSidePictureSlot{"side picture", 164, 314, {0xFF, 0xFF, 0xFF}};

struct PictureShape {
  int width = 0;
  int height = 0;
};

// Width and height of a picture in any of the accepted formats, from its header alone; throws
// Exception naming `label` when the bytes are not one or the size is beyond the limits.
PictureShape ReadPictureShape(const std::string& bytes, const std::string& label);

// A warning when the picture's aspect ratio differs from the slot's by more than 3 per cent (it
// will look stretched), else empty text.
std::string AspectWarning(PictureShape shape, const PictureSlot& slot, const std::string& label);

// The decoded pixels of a picture in any of the accepted formats. Throws Exception naming `what`
// and `label` and saying what is wrong when the file is beyond the size limits, cut short,
// damaged or of a form that cannot be read.
RgbaPixels DecodePicture(std::string_view bytes, const std::string& what, const std::string& label);

// The picture as a 24-bit bottom-up BMP file of exactly the slot's size, in the one form the
// window loads (CheckBitmapFile). A bitmap already of that size that the window loads as it is
// comes back byte for byte. Throws Exception as DecodePicture does.
std::string FitPicture(const std::string& bytes, const PictureSlot& slot, const std::string& label);

// A 24-bit bottom-up BMP file of `rgb` pixels (rows top first, 3 bytes a pixel).
std::string WriteBitmap24(int width, int height, const std::string& rgb);

}  // namespace tessel::pack
