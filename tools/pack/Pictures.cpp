/*
 * Brings an author's picture to the bitmap a slot needs: FitPicture decodes the bytes with stb to
 * RGBA, OpaquePixels flattens transparency onto the slot's background, Scaled resizes the result,
 * and WriteBitmap24 wraps it as a BMP. A bitmap that already has the slot's size leaves that path
 * at the start and is handed back unchanged. ReadPictureShape and AspectWarning let a caller judge
 * a picture's proportions without decoding its pixels.
 */
#include "pack/Pictures.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "base/Exception.h"
#include "pack/Builder.h"

namespace tessel::pack {
namespace {

constexpr double kAspectTolerance = 0.03;
// 96 pixels an inch divided by 0.0254 metres an inch is 3779.5, rounded up.
constexpr uint32_t kPixelsPerMetreAt96Dpi = 3780;

const stbi_uc* Data(const std::string& bytes) {
  return reinterpret_cast<const stbi_uc*>(bytes.data());
}

int Length(const std::string& bytes, const std::string& label) {
  // stb takes buffer lengths as int, so a larger size must be refused before the cast changes its
  // value.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    throw Exception("The picture " + label + " is too large");
  return static_cast<int>(bytes.size());
}

uint32_t Get32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  // The bytes are little-endian: starting at the highest one lets each step shift the earlier ones
  // up. The caller must make sure that at + 3 still lies inside the string.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The size a bitmap file declares; {0, 0} for anything that is not a readable bitmap file.
PictureShape BitmapShape(const std::string& bytes) {
  if (!BitmapProblem(bytes).empty()) return {};
  // A header size of 12 marks the old core header, which packs width and height as two unsigned
  // 16-bit numbers into the four bytes at 18. Larger headers use two signed 32-bit numbers.
  if (Get32(bytes, 14) == 12) {
    return {static_cast<int>(Get32(bytes, 18) & 0xFFFF), static_cast<int>(Get32(bytes, 18) >> 16)};
  }
  const auto width = static_cast<int32_t>(Get32(bytes, 18));
  const auto height = static_cast<int32_t>(Get32(bytes, 22));
  // A negative height means rows stored top first, so -57 is reported as 57. INT32_MIN has no
  // positive int counterpart and negating it would overflow.
  if (height == INT32_MIN) return {};
  return {width, height < 0 ? -height : height};
}

std::string ShapeText(int width, int height) {
  char text[64];
  std::snprintf(text, sizeof text, "%d x %d (%.2f:1)", width, height,
                static_cast<double>(width) / height);
  return text;
}

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// RGB pixels of the decoded picture, each laid over `background` by its opacity.
std::string OpaquePixels(const stbi_uc* rgba, int width, int height, const uint8_t background[3]) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::string rgb(count * 3, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned alpha = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      // Adding 127 before the division rounds to the nearest value. Black at alpha 128 over 0xF0
      // gives (0 + 240 * 127 + 127) / 255 = 120; alpha 0 gives the background and alpha 255 the
      // picture's own colour.
      const unsigned value = (rgba[i * 4 + c] * alpha + background[c] * (255 - alpha) + 127) / 255;
      rgb[i * 3 + c] = static_cast<char>(value);
    }
  }
  return rgb;
}

std::string Scaled(const std::string& rgb, int width, int height, const PictureSlot& slot,
                   const std::string& label) {
  if (width == slot.width && height == slot.height) return rgb;
  std::string out(static_cast<std::size_t>(slot.width) * slot.height * 3, '\0');
  // The sRGB variant averages in linear light, so fine detail does not darken when shrunk. No
  // alpha channel is declared because OpaquePixels has already removed it; strides of 0 mean rows
  // without padding.
  const int done =
      stbir_resize_uint8_srgb(reinterpret_cast<const unsigned char*>(rgb.data()), width, height, 0,
                              reinterpret_cast<unsigned char*>(out.data()), slot.width, slot.height,
                              0, 3, STBIR_ALPHA_CHANNEL_NONE, 0);
  if (!done) throw Exception("The " + std::string(slot.what) + " " + label + " cannot be scaled");
  return out;
}

}  // namespace

PictureShape ReadPictureShape(const std::string& bytes, const std::string& label) {
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(Data(bytes), Length(bytes, label), &width, &height, &channels)) {
    return {width, height};
  }
  // Second chance for bitmaps whose header stb does not accept but BitmapShape can read.
  const PictureShape bitmap = BitmapShape(bytes);
  if (bitmap.width > 0 && bitmap.height > 0) return bitmap;
  throw Exception("The picture " + label + " is not a PNG, JPEG, GIF or BMP file (" +
                  stbi_failure_reason() + ")");
}

std::string AspectWarning(PictureShape shape, const PictureSlot& slot, const std::string& label) {
  const double aspect = static_cast<double>(shape.width) / shape.height;
  const double wanted = static_cast<double>(slot.width) / slot.height;
  // The deviation is relative to the slot's ratio. For the banner (8.84:1) a 1000 x 100 picture
  // gives 10 / 8.84 - 1 = 0.13 and is reported, while 1000 x 113 is off by less than 0.001 and
  // passes.
  if (std::fabs(aspect / wanted - 1.0) <= kAspectTolerance) return {};
  return "the " + std::string(slot.what) + " " + label + " is " +
         ShapeText(shape.width, shape.height) + " but is shown at " +
         ShapeText(slot.width, slot.height) + ": it will look stretched";
}

std::string FitPicture(const std::string& bytes, const PictureSlot& slot,
                       const std::string& label) {
  const PictureShape bitmap = BitmapShape(bytes);
  if (bitmap.width == slot.width && bitmap.height == slot.height) return bytes;
  int width = 0;
  int height = 0;
  int channels = 0;
  // Asking for 4 channels makes stb supply alpha 255 for pictures without transparency, so
  // OpaquePixels can rely on four bytes a pixel.
  std::unique_ptr<stbi_uc, StbFree> rgba(
      stbi_load_from_memory(Data(bytes), Length(bytes, label), &width, &height, &channels, 4));
  if (!rgba) {
    throw Exception("The " + std::string(slot.what) + " " + label +
                    " cannot be read as a PNG, JPEG, GIF or BMP picture (" + stbi_failure_reason() +
                    ")");
  }
  const std::string rgb = OpaquePixels(rgba.get(), width, height, slot.background);
  return WriteBitmap24(slot.width, slot.height, Scaled(rgb, width, height, slot, label));
}

std::string WriteBitmap24(int width, int height, const std::string& rgb) {
  // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels need 15 bytes and take (15 + 3) / 4
  // * 4 = 16. The padding stays zero from the string's initial fill.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const std::size_t size = 54 + rowBytes * static_cast<std::size_t>(height);
  std::string bmp(size, '\0');
  auto put = [&](std::size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp[at + i] = static_cast<char>(value >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put(2, static_cast<uint32_t>(size), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, static_cast<uint32_t>(rowBytes * height), 4);
  put(38, kPixelsPerMetreAt96Dpi, 4);
  put(42, kPixelsPerMetreAt96Dpi, 4);
  for (int y = 0; y < height; ++y) {
    // The file holds the bottom row first, so the top row of rgb, y = 0, goes to the last row
    // position.
    const std::size_t row = 54 + rowBytes * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::size_t from = (static_cast<std::size_t>(y) * width + x) * 3;
      bmp[row + x * 3 + 0] = rgb[from + 2];  // bitmaps store blue, green, red
      bmp[row + x * 3 + 1] = rgb[from + 1];
      bmp[row + x * 3 + 2] = rgb[from + 0];
    }
  }
  return bmp;
}

}  // namespace tessel::pack
