/*
 * Turns an author's picture into the 24-bit bitmap the installer window shows. FitPicture decodes
 * the file, lays the pixels over the slot's background, scales them and writes the bitmap, in that
 * order. Decoding goes through DecodeChecked, which looks at the declared size and then at
 * wholeness before it hands the bytes to stb or the bitmap reader, and which is entered a second
 * time for a PNG or JPEG held inside a bitmap. Reasons thrown on the way start with a verb, and
 * Naming puts the picture's name in front.
 */
#include "pack/pictures/Pictures.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/Exception.h"
#include "pack/pictures/PictureChecks.h"
#include "wizard/BitmapFile.h"

namespace tessel::pack {
namespace {

// Relative to the slot's own ratio: a picture 57 high passes for the 504 x 57 banner at widths
// from 489 to 519.
constexpr double kAspectTolerance = 0.03;
// Bitmap headers give resolution per metre: 96 / 0.0254 = 3779.5, rounded up.
constexpr uint32_t kPixelsPerMetreAt96Dpi = 3780;

const stbi_uc* Data(std::string_view bytes) {
  return reinterpret_cast<const stbi_uc*>(bytes.data());
}

// The decoder's short notes, in words an author can act on.
std::string DecoderProblem(PictureFormat format) {
  // stb keeps the note of its latest failure, so this has to run right after the failed load,
  // before another stb call can replace it.
  const std::string reason = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "";
  if (reason == "outofmem") return "cannot be decoded: there is not enough memory";
  if (reason == "outofdata") return "is cut short: its compressed picture data ends early";
  static constexpr std::string_view kDamagedData[] = {
      "zlib corrupt",      "bad codelengths", "bad code lengths",       "bad huffman code",
      "bad dist",          "bad zlib header", "read past buffer",       "output buffer limit",
      "not enough pixels", "invalid filter",  "illegal code in raster", "no clear code",
      "too many codes"};
  // Notes are compared whole; one that is not listed falls through to the last message, which
  // quotes it.
  for (std::string_view damaged : kDamagedData) {
    if (reason == damaged) return "is damaged: its compressed picture data does not decode";
  }
  return "is damaged or uses a form of " + std::string(FormatName(format)) +
         " this tool cannot read (the decoder stopped at: " + reason + ")";
}

// The buffer comes from stb's allocator, so it must go back through stb; the default delete would
// not match it.
struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

RgbaPixels DecodeWithStb(std::string_view bytes, PictureFormat format) {
  const std::string file =
      format == PictureFormat::Png ? WithFullPalette(bytes) : std::string(bytes);
  // stb takes the length as an int, so a larger size would be mangled by the cast below. The
  // padded copy is measured because padding can lengthen the file.
  if (file.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw Exception("is larger than the 2 GB the decoder reads");
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 4 asks for RGBA whatever the file holds, which OpaquePixels relies on; `channels`
  // merely receives the file's own count.
  std::unique_ptr<stbi_uc, StbFree> rgba(stbi_load_from_memory(
      Data(file), static_cast<int>(file.size()), &width, &height, &channels, 4));
  if (!rgba) throw Exception(DecoderProblem(format));
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  return {width, height, std::string(reinterpret_cast<const char*>(rgba.get()), size)};
}

RgbaPixels DecodeChecked(std::string_view bytes);

// A bitmap whose pixel data is a whole PNG or JPEG file.
RgbaPixels DecodeEmbedded(std::string_view bytes, const BitmapHeader& header) {
  // substr throws std::out_of_range for a start past the end, which Naming does not catch. Capping
  // the offset gives an empty view instead, left for the signature check to refuse.
  const std::string_view inner =
      bytes.substr(static_cast<std::size_t>(std::min<uint64_t>(header.pixelOffset, bytes.size())));
  const std::optional<PictureFormat> format = SniffPictureFormat(inner);
  const PictureFormat wanted =
      header.compression == kBitmapJpeg ? PictureFormat::Jpeg : PictureFormat::Png;
  // An unrecognised signature is an empty optional, which differs from `wanted` too. As only a PNG
  // or JPEG gets past here, DecodeChecked cannot meet another bitmap and the nesting ends after
  // one level.
  if (format != wanted) {
    throw Exception("says its pixels are a " + std::string(FormatName(wanted)) +
                    " file (compression " + std::to_string(header.compression) +
                    "), but they are not one");
  }
  RgbaPixels pixels = DecodeChecked(inner);
  if (pixels.width != header.width || pixels.height != header.height) {
    throw Exception("holds a " + std::to_string(pixels.width) + " x " +
                    std::to_string(pixels.height) + " picture in a bitmap that says " +
                    std::to_string(header.width) + " x " + std::to_string(header.height));
  }
  return pixels;
}

// The pixels of any accepted picture, once its declared size is within the limits and the file is
// whole. Throws Exception with a reason that follows the picture's name.
RgbaPixels DecodeChecked(std::string_view bytes) {
  const DeclaredPicture declared = ReadDeclaredPicture(bytes);
  // Size comes first, so an oversized picture is refused before pixel memory is taken, and one
  // that is also cut short is reported as too large.
  if (std::string problem = SizeLimitProblem(declared); !problem.empty()) {
    throw Exception(problem);
  }
  if (!declared.missing.empty()) throw Exception(declared.missing);
  if (declared.format != PictureFormat::Bmp) return DecodeWithStb(bytes, declared.format);
  if (declared.bitmap.compression == kBitmapJpeg || declared.bitmap.compression == kBitmapPng) {
    return DecodeEmbedded(bytes, declared.bitmap);
  }
  return DecodeBitmap(bytes, declared.bitmap);
}

// Runs `work`, putting "The <what> <label> " before the reason of any failure.
template <typename Work>
auto Naming(const std::string& what, const std::string& label, Work work) {
  try {
    return work();
  } catch (const Exception& error) {
    // "is cut short: ..." becomes "The banner logo.png is cut short: ...". Other exception types,
    // such as std::bad_alloc, pass through unchanged.
    throw Exception("The " + what + " " + label + " " + error.Message());
  }
}

std::string ShapeText(int width, int height) {
  char text[64];
  std::snprintf(text, sizeof text, "%d x %d (%.2f:1)", width, height,
                static_cast<double>(width) / height);
  return text;
}

// RGB pixels of the decoded picture, each laid over `background` by its opacity.
std::string OpaquePixels(const RgbaPixels& pixels, const uint8_t background[3]) {
  const auto* rgba = reinterpret_cast<const unsigned char*>(pixels.rgba.data());
  const std::size_t count =
      static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height);
  std::string rgb(count * 3, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned alpha = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      // Adding 127 rounds to the nearest value. Black at alpha 128 over 0xF0 gives (0 + 240 * 127
      // + 127) / 255 = 120; alpha 255 keeps the colour exactly and alpha 0 gives the background
      // exactly.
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
  // Each axis is stretched on its own to fill the slot, with no cropping, which is why
  // AspectWarning exists. The zero strides mean rows without padding.
  const int done =
      stbir_resize_uint8_srgb(reinterpret_cast<const unsigned char*>(rgb.data()), width, height, 0,
                              reinterpret_cast<unsigned char*>(out.data()), slot.width, slot.height,
                              0, 3, STBIR_ALPHA_CHANNEL_NONE, 0);
  if (!done) throw Exception("The " + std::string(slot.what) + " " + label + " cannot be scaled");
  return out;
}

}  // namespace

PictureShape ReadPictureShape(const std::string& bytes, const std::string& label) {
  return Naming("picture", label, [&] {
    const DeclaredPicture declared = ReadDeclaredPicture(bytes);
    // `missing` is not consulted, so a cut file with a readable header still yields its shape;
    // DecodePicture refuses it later. Passing the limits also means both sides fit the int casts
    // below.
    if (std::string problem = SizeLimitProblem(declared); !problem.empty()) {
      throw Exception(problem);
    }
    return PictureShape{static_cast<int>(declared.width), static_cast<int>(declared.height)};
  });
}

RgbaPixels DecodePicture(std::string_view bytes, const std::string& what,
                         const std::string& label) {
  return Naming(what, label, [&] { return DecodeChecked(bytes); });
}

std::string AspectWarning(PictureShape shape, const PictureSlot& slot, const std::string& label) {
  const double aspect = static_cast<double>(shape.width) / shape.height;
  const double wanted = static_cast<double>(slot.width) / slot.height;
  if (std::fabs(aspect / wanted - 1.0) <= kAspectTolerance) return {};
  // The largest whole multiple of the shown size that the picture holds scales down crisply.
  // A picture smaller than that has to be drawn again to look sharp.
  const int holds = std::min(shape.width / slot.width, shape.height / slot.height);
  // For the 504 x 57 banner, a 1200 x 200 picture holds min(2, 3) = 2 multiples, so 1008 x 114 is
  // suggested. A 400 x 300 one holds 0, so the slot's own size is suggested and the text adds "or
  // redraw".
  const int times = std::max(1, holds);
  return "the " + std::string(slot.what) + " " + label + " is " +
         ShapeText(shape.width, shape.height) + " but is shown at " +
         ShapeText(slot.width, slot.height) + ": it will look stretched; " +
         (holds > 0 ? "crop it to " : "crop or redraw it to ") + std::to_string(slot.width) +
         " : " + std::to_string(slot.height) + ", for example " +
         std::to_string(slot.width * times) + " x " + std::to_string(slot.height * times);
}

std::string FitPicture(const std::string& bytes, const PictureSlot& slot,
                       const std::string& label) {
  // Decoding comes before the shortcut below, so even a bitmap of the right size has to decode
  // before its bytes are returned.
  const RgbaPixels pixels = DecodePicture(bytes, slot.what, label);
  if (pixels.width == slot.width && pixels.height == slot.height && CheckBitmapFile(bytes)) {
    return bytes;  // a bitmap the window loads as it is
  }
  // Opacity is resolved before scaling; otherwise the hidden colours of transparent pixels would
  // bleed into the edges.
  const std::string rgb = OpaquePixels(pixels, slot.background);
  return WriteBitmap24(slot.width, slot.height,
                       Scaled(rgb, pixels.width, pixels.height, slot, label));
}

std::string WriteBitmap24(int width, int height, const std::string& rgb) {
  // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16,
  // while the banner's 504 take 1512 and need no padding.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const std::size_t size = 54 + rowBytes * static_cast<std::size_t>(height);
  // The zero fill also supplies the fields not set below, among them compression (0 is
  // uncompressed), and the padding at the end of each row.
  std::string bmp(size, '\0');
  auto put = [&](std::size_t at, uint32_t value, int bytes) {
    // Lowest byte first, whatever the host's byte order: 3780 (0x0EC4) is stored as C4 0E 00 00.
    for (int i = 0; i < bytes; ++i) bmp[at + i] = static_cast<char>(value >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put(2, static_cast<uint32_t>(size), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  // A positive height declares the rows bottom-up, which the loop below must match.
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, static_cast<uint32_t>(rowBytes * height), 4);
  put(38, kPixelsPerMetreAt96Dpi, 4);
  put(42, kPixelsPerMetreAt96Dpi, 4);
  for (int y = 0; y < height; ++y) {
    // `rgb` has its top row first, so row 0 goes last in the file. `rgb` must hold width * height
    // * 3 bytes; its length is not checked here.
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
