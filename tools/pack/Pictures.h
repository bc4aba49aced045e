// The banner and the side picture: any PNG, JPEG, GIF or BMP an author has, turned into the
// 24-bit Windows bitmap of the size the installer window shows it at. Decoding and scaling use
// stb's image and resize headers; transparent pixels are laid over the colour behind the picture.
#pragma once

#include <cstdint>
#include <string>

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

// Width and height of a picture in any of the accepted formats; throws Exception naming `label`
// when the bytes are not one.
PictureShape ReadPictureShape(const std::string& bytes, const std::string& label);

// A warning when the picture's aspect ratio differs from the slot's by more than 3 per cent (it
// will look stretched), else empty text.
std::string AspectWarning(PictureShape shape, const PictureSlot& slot, const std::string& label);

// The picture as a 24-bit bottom-up BMP file of exactly the slot's size. A BMP already of that
// size is returned byte for byte. Throws Exception naming `label` when it cannot be decoded.
std::string FitPicture(const std::string& bytes, const PictureSlot& slot, const std::string& label);

// A 24-bit bottom-up BMP file of `rgb` pixels (rows top first, 3 bytes a pixel).
std::string WriteBitmap24(int width, int height, const std::string& rgb);

}  // namespace tessel::pack
