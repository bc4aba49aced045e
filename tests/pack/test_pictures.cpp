// Banner and side picture in any common format: decoded, laid over the colour behind them,
// scaled to the size the window shows them at and written as 24-bit bitmaps; a bitmap of the
// right size that the window loads passes untouched, every other bitmap the tool can read is
// written again in the window's form; sizes are checked before decoding, cut files are refused,
// colours are defined, and a picture of another shape or a dark banner is packed with a warning.
#include <gtest/gtest.h>
// The writer's implementation comes with the authoring tool's library; its zlib compressor is
// declared only beside it.
#include <stb/stb_image_write.h>
// The returned buffer comes from the heap and belongs to the caller, which has to copy `outLength`
// bytes out of it and then release it with std::free.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int length, int* outLength,
                                             int quality);

#include <cstdlib>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "pack/commands/Builder.h"
#include "pack/commands/Inspector.h"
#include "pack/pictures/BannerContrast.h"
#include "pack/pictures/PictureChecks.h"
#include "pack/pictures/Pictures.h"
#include "pack/project/Warnings.h"
#include "wizard/BitmapFile.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::WriteBytes;

// Pixels of one colour (red, green, blue, alpha), `width` x `height`.
std::string Pixels(int width, int height, uint32_t rgba) {
  std::string pixels;
  for (int i = 0; i < width * height; ++i) {
    // Shifting from 24 down to 0 writes red first and alpha last on any machine: 0x2040C0FF
    // becomes the bytes 20 40 C0 FF, the order the stb writers expect for four channels.
    for (int shift = 24; shift >= 0; shift -= 8) pixels += static_cast<char>(rgba >> shift);
  }
  return pixels;
}

// Callback for the stb writers, which may hand over a file in several pieces. `context` is the
// std::string that collects them, so it has to append and not assign.
void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
}

// Keeps the alpha channel, so it also serves the transparency cases. The last argument of the
// writer is the distance between rows in bytes, here width * 4 because Pixels puts no padding
// between them.
std::string Png(int width, int height, uint32_t rgba) {
  std::string file;
  const std::string pixels = Pixels(width, height, rgba);
  stbi_write_png_to_func(Append, &file, width, height, 4, pixels.data(), width * 4);
  return file;
}

// JPEG has no alpha, so the last byte of `rgba` has no effect on the picture. Even at quality 95
// the colours shift a little, which is why tests on these files compare with a tolerance.
std::string Jpeg(int width, int height, uint32_t rgba) {
  std::string file;
  const std::string pixels = Pixels(width, height, rgba);
  stbi_write_jpg_to_func(Append, &file, width, height, 4, pixels.data(), 95);
  return file;
}

// A 1 x 1 GIF whose only pixel is transparent.
const std::string kTransparentGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"  // red, black
    "!\xf9\x04\x01\x00\x00\x00\x00"                               // colour 0 transparent
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"                       // the 1 x 1 image
    "\x02\x02\x44\x01\x00;",
    43);

// Reads `size` bytes, at most four, as a little-endian number, starting from the highest byte. The
// cast to unsigned char matters: a plain char above 0x7F could be negative and would fill the
// upper bits with ones.
uint32_t Get(const std::string& bytes, std::size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct BitmapFacts {
  uint32_t width, height, bitsPerPixel, centre;  // centre pixel as 0xRRGGBB
};

// Reads a bitmap that must have a 40-byte information header and 24-bit pixels without a palette.
// The checks in here are EXPECTs, so a bad file is reported but the function still returns its
// facts.
BitmapFacts ReadBack(const std::string& bmp) {
  EXPECT_EQ(BitmapFileProblem(bmp), "");
  const uint32_t width = Get(bmp, 18, 4);
  const uint32_t height = Get(bmp, 22, 4);
  // Rows are padded to a multiple of four bytes: 10 pixels take 30 bytes and fill 32, while 504
  // pixels take 1512 and need no padding. A banner is therefore 54 + 1512 * 57 = 86238 bytes long.
  const std::size_t row = (width * 3 + 3) / 4 * 4;
  EXPECT_EQ(bmp.size(), 54 + row * height);
  // Bitmap rows are stored from the bottom up. For 57 rows, row 28 is the middle from either end;
  // for an even height it is one of the two middle rows, which makes no difference in a picture of
  // one colour.
  const std::size_t centre = Get(bmp, 10, 4) + row * (height / 2) + (width / 2) * 3;
  return {width, height, Get(bmp, 28, 2), Get(bmp, centre, 3)};  // blue, green, red: 0xRRGGBB
}

// Channels of 0xRRGGBB against each other, with the room a lossy format needs.
void ExpectColourNear(uint32_t actual, uint32_t rgb, int tolerance, const std::string& what) {
  // Channels are compared one at a time, because in the packed number a difference of one in red
  // would weigh 65536 times as much as one in blue. The values are signed so that the difference
  // may go either way.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int got = static_cast<int>(actual >> shift & 0xFF);
    const int wanted = static_cast<int>(rgb >> shift & 0xFF);
    EXPECT_NEAR(got, wanted, tolerance) << what << " channel at bit " << shift;
  }
}

TEST(FitPicture, EveryFormatBecomesABitmapOfTheShownSize) {
  struct Case {
    const char* what;
    std::string file;
    const PictureSlot& slot;
    uint32_t colour;  // 0xRRGGBB expected in the middle
    int tolerance;
  };
  // The slot decides what shows through transparent pixels: white for the side picture, 0xF0F0F0
  // for the banner. Black at alpha 0x80 over white leaves 255 * (255 - 128) / 255 = 127 in each
  // channel, hence 0x7F7F7F.
  const Case cases[] = {
      {"PNG twice the side picture's size", Png(328, 628, 0x2040C0FF), kSidePictureSlot, 0x2040C0,
       1},
      {"JPEG twice the banner's size", Jpeg(1008, 114, 0xC08020FF), kBannerSlot, 0xC08020, 6},
      {"odd-shaped PNG for the banner", Png(100, 100, 0x00FF00FF), kBannerSlot, 0x00FF00, 1},
      {"transparent PNG over the white page", Png(40, 60, 0xFF000000), kSidePictureSlot, 0xFFFFFF,
       0},
      {"transparent GIF over the header band", kTransparentGif, kBannerSlot, 0xF0F0F0, 0},
      {"half-transparent PNG", Png(504, 57, 0x00000080), kSidePictureSlot, 0x7F7F7F, 1},
      {"BMP of another size", WriteBitmap24(10, 4, std::string(120, '\x40')), kBannerSlot, 0x404040,
       0},
  };
  for (const Case& c : cases) {
    const BitmapFacts facts = ReadBack(FitPicture(c.file, c.slot, "art"));
    EXPECT_EQ(facts.width, static_cast<uint32_t>(c.slot.width)) << c.what;
    EXPECT_EQ(facts.height, static_cast<uint32_t>(c.slot.height)) << c.what;
    EXPECT_EQ(facts.bitsPerPixel, 24u) << c.what;
    ExpectColourNear(facts.centre, c.colour, c.tolerance, c.what);
  }
}

TEST(FitPicture, BitmapOfTheShownSizePassesByteForByte) {
  std::string rgb;
  // The cast keeps the low eight bits, and steps of 7 run through all 256 byte values before they
  // repeat, so swapped channels or shifted rows would show up in the comparison.
  for (int i = 0; i < 164 * 314 * 3; ++i) rgb += static_cast<char>(i * 7);
  const std::string bitmap = WriteBitmap24(164, 314, rgb);
  EXPECT_EQ(FitPicture(bitmap, kSidePictureSlot, "side.bmp"), bitmap);
}

TEST(FitPicture, RefusesWhatIsNoPictureNamingTheFile) {
  // A GIF signature with nothing behind it, another file type and an empty file. The message has
  // to carry both the slot's name and the path as it was passed in, so that the user knows which
  // setting to change.
  for (const std::string& bytes : {std::string("GIF89a"), std::string("%PDF-1.4"), std::string()}) {
    try {
      FitPicture(bytes, kBannerSlot, "art/banner.png");
      ADD_FAILURE() << "accepted " << bytes;
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find("banner art/banner.png"), std::string::npos)
          << error.Message();
    }
  }
}

TEST(AspectWarning, NamesBothShapesAndSuggestsTheCropBeyondAFewPerCent) {
  struct Case {
    PictureShape shape;
    const PictureSlot& slot;
    const char* crop;  // empty when the shape is near enough
  };
  // 1000 x 113 is within 0.1 per cent of 504 : 57 and passes, while 170 x 314 is nearly 4 per cent
  // too wide and is warned about. The suggested crop is the largest whole multiple of the slot
  // that fits: 2000 x 1000 holds 164 x 314 three times in height, which gives 492 x 942. 100 x 100
  // is narrower than the banner, so the advice becomes to crop or redraw.
  const Case cases[] = {
      {{164, 314}, kSidePictureSlot, ""},
      {{328, 628}, kSidePictureSlot, ""},
      {{1000, 113}, kBannerSlot, ""},
      {{170, 314}, kSidePictureSlot, "crop it to 164 : 314, for example 164 x 314"},
      {{1280, 400}, kBannerSlot, "crop it to 504 : 57, for example 1008 x 114"},
      {{100, 100}, kBannerSlot, "crop or redraw it to 504 : 57, for example 504 x 57"},
      {{504, 80}, kBannerSlot, "crop it to 504 : 57, for example 504 x 57"},
      {{2000, 1000}, kSidePictureSlot, "crop it to 164 : 314, for example 492 x 942"}};
  for (const Case& c : cases) {
    const std::string warning = AspectWarning(c.shape, c.slot, "art.png");
    const std::string crop = c.crop;
    EXPECT_EQ(warning.empty(), crop.empty())
        << c.shape.width << "x" << c.shape.height << ": " << warning;
    if (crop.empty()) continue;
    const std::string shape =
        std::to_string(c.shape.width) + " x " + std::to_string(c.shape.height);
    const std::string shown = std::to_string(c.slot.width) + " x " + std::to_string(c.slot.height);
    EXPECT_NE(warning.find(shape), std::string::npos) << warning;
    EXPECT_NE(warning.find(shown), std::string::npos) << warning;
    // The crop has to be the end of the message, so this also fails when something is added behind
    // it.
    EXPECT_TRUE(warning.ends_with(crop)) << warning;
  }
}

TEST(PackedPictures, PngAndJpegAreReadBackAtTheShownSize) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  WriteBytes(folder / "art/banner.jpg", Jpeg(600, 68, 0x3060A0FF));
  WriteBytes(folder / "art/side.png", Png(200, 200, 0xA0603080));
  Project project = testing::ViewerProject(folder);
  project.banner = folder / "art/banner.jpg";
  project.sidePicture = folder / "art/side.png";

  // The square side picture; the banner's shape is near enough, but its dark blue leaves black
  // header text unreadable.
  const std::vector<std::string> warnings = ProjectWarnings(project);
  // An ASSERT, because the entries are indexed right after it. The order counts too: the banner's
  // contrast warning comes before the side picture's shape warning.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("the banner"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("4.5 : 1"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("200 x 200"), std::string::npos) << warnings[1];

  SilentProgress progress;
  // The installer is written to `project.output` and read back from there, so the checks below see
  // the pictures as they are stored in the packed file and not as FitPicture returned them.
  BuildInstaller(project, progress);
  const InstallerContent content = ReadInstaller(project.output);
  const BitmapFacts banner = ReadBack(content.banner);
  const BitmapFacts side = ReadBack(content.sidePicture);
  EXPECT_EQ(std::make_pair(banner.width, banner.height), std::make_pair(504u, 57u));
  EXPECT_EQ(std::make_pair(side.width, side.height), std::make_pair(164u, 314u));
  ExpectColourNear(banner.centre, 0x3060A0, 6, "banner");
  // The PNG's alpha 0x80 mixes about half of 0xA06030 with white: 160 * 128 / 255 + 127 is about
  // 207 for red, then 175 for green and 151 for blue. The tolerance of 2 covers rounding in
  // blending and scaling.
  ExpectColourNear(side.centre, 0xD0AF97, 2, "side picture, half over white");
}

// Overwrites `size` bytes in place, lowest byte first, and never grows the string, so the room has
// to be there already. With size 3 a colour 0xRRGGBB lands as blue, green, red, which is how
// bitmaps store it.
void PutLittle(std::string& bytes, std::size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// One form of bitmap file: its information header's size, plane count, depth and compression.
struct BmpForm {
  // 12 is the old core header, which has 16-bit dimensions, no compression field and three-byte
  // palette entries. The longer ones used here begin with the same fields as the 40-byte header,
  // as far as they reach.
  uint32_t headerSize;
  uint16_t planes;
  uint16_t bits;
  // The values of the bitmap format: 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, 4 an embedded JPEG, 5
  // an embedded PNG. In a 64-byte OS/2 header, 3 means Huffman coding instead.
  uint32_t compression;
};

// Run-length rows of one colour index (1), each row ending in an end-of-line mark.
std::string RunLengthPixels(int width, int height, bool eightBits) {
  std::string data;
  for (int y = 0; y < height; ++y) {
    // A run stores its pixel count in one byte, so a row wider than that takes several runs: 504
    // pixels become one of 254 and one of 250. As 254 is even, a following 4-bit run starts on a
    // whole byte of pixels.
    for (int left = width; left > 0; left -= 254) {
      data += static_cast<char>(std::min(left, 254));
      // A 4-bit run holds two colour indices in its byte and alternates between them, so 0x11 is
      // needed to give index 1 to both the even and the odd pixels.
      data += eightBits ? '\x01' : '\x11';
    }
    // The length has to be given, as a string built from the literal alone would end at its first
    // zero byte and add nothing.
    data += std::string("\0\0", 2);
  }
  // Zero followed by one is the end-of-bitmap mark.
  return data + std::string("\0\1", 2);
}

// Pixel data of `form` with every pixel `rgb` (0xRRGGBB).
std::string PixelData(const BmpForm& form, int width, int height, uint32_t rgb) {
  // An embedded picture is a complete file of its own without bitmap rows, so it is returned
  // before any stride is worked out. The shift turns 0xRRGGBB into the opaque 0xRRGGBBFF that the
  // writers here take.
  if (form.compression == 4) return Jpeg(width, height, rgb << 8 | 0xFF);
  if (form.compression == 5) return Png(width, height, rgb << 8 | 0xFF);
  if (form.compression == 1 || form.compression == 2) {
    return RunLengthPixels(width, height, form.compression == 1);
  }
  // Rows end on a 32-bit boundary at any depth: 504 pixels of 1 bit fill 63 bytes and take 64,
  // while 504 of 24 bits take 1512. Counting in bits avoids losing the part of a byte that narrow
  // depths leave.
  const std::size_t stride = (static_cast<std::size_t>(width) * form.bits + 31) / 32 * 4;
  std::string data(stride * height, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t row = stride * y;
      if (form.bits <= 8) {  // colour index 1
        const std::size_t bit = static_cast<std::size_t>(x) * form.bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 is shifted by 4 and
        // pixel 1 by 0, so together they make 0x11; the OR keeps the neighbours already written to
        // the same byte.
        data[row + bit / 8] |= static_cast<char>(1 << (8 - form.bits - bit % 8));
      } else if (form.bits == 16) {  // 5-5-5, or 5-6-5 with bit fields
        const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
        // The low bits of each channel are dropped. 0x3366CC becomes 6, 25, 25 or 0x3339 as 5-6-5,
        // and 6, 12, 25 or 0x1999 as 5-5-5. A channel can lose up to 7, which the tolerance of 8
        // in the 16-bit cases allows for.
        const uint32_t value = form.compression == 3 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                                     : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        PutLittle(data, row + x * 2, value, 2);
      } else {
        // Writes three bytes at 24 bits and four at 32, where the fourth stays zero because `rgb`
        // has nothing above bit 23.
        PutLittle(data, row + x * (form.bits / 8), rgb, form.bits / 8);
      }
    }
  }
  return data;
}

// Builds a whole file in the order of the format: 14-byte file header, information header, masks
// or palette, pixels. Every pixel has the same colour, so the order of the rows does not matter to
// the tests.
std::string Bmp(const BmpForm& form, int width, int height, uint32_t rgb) {
  const bool core = form.headerSize == 12;
  std::string table;
  if (form.bits <= 8) {  // entry 0 black, entry 1 the colour
    // Palette entries take three bytes behind a 12-byte header and four behind the others. An
    // 8-bit palette is therefore 256 * 3 = 768 or 256 * 4 = 1024 bytes long.
    const std::size_t entry = core ? 3 : 4;
    table.assign((std::size_t{1} << form.bits) * entry, '\0');
    PutLittle(table, entry, rgb, 3);
  }
  if (form.compression == 3) {
    // The masks have to match the packing in PixelData: 0xF800, 0x07E0 and 0x1F select the 5, 6
    // and 5 bits of red, green and blue.
    const uint32_t masks[] = {form.bits == 16 ? 0xF800u : 0xFF0000u,
                              form.bits == 16 ? 0x07E0u : 0xFF00u, form.bits == 16 ? 0x1Fu : 0xFFu};
    std::string maskBytes(12, '\0');
    for (int i = 0; i < 3; ++i) PutLittle(maskBytes, i * 4, masks[i], 4);
    table = maskBytes + table;  // after a 40-byte header; copied into a longer one below
  }
  const std::string pixels = PixelData(form, width, height, rgb);
  // Where the pixels start. Up to 40 bytes of header the table follows it and is counted here: 14
  // + 40 + 1024 = 1078 for a plain 8-bit file. With a longer header, masks lie inside it and a
  // palette is inserted further down, so neither is counted yet.
  const std::size_t offset = 14 + form.headerSize + (form.headerSize > 40 ? 0 : table.size());
  std::string file(offset, '\0');
  file[0] = 'B';
  file[1] = 'M';
  PutLittle(file, 2, static_cast<uint32_t>(offset + pixels.size()), 4);
  PutLittle(file, 10, static_cast<uint32_t>(offset), 4);
  PutLittle(file, 14, form.headerSize, 4);
  if (core) {
    PutLittle(file, 18, width, 2);
    PutLittle(file, 20, height, 2);
    PutLittle(file, 22, form.planes, 2);
    PutLittle(file, 24, form.bits, 2);
    file.replace(26, table.size(), table);
  } else {
    PutLittle(file, 18, width, 4);
    PutLittle(file, 22, height, 4);
    PutLittle(file, 26, form.planes, 2);
    PutLittle(file, 28, form.bits, 2);
    // A 16-byte header ends at byte 30, just where the compression field would begin. Without
    // these two length checks the fields would be written over whatever follows a short header.
    if (form.headerSize >= 20) PutLittle(file, 30, form.compression, 4);
    if (form.headerSize >= 24) PutLittle(file, 34, static_cast<uint32_t>(pixels.size()), 4);
    if (form.headerSize > 40 && form.compression == 3) {
      // Byte 54 is 14 + 40, the place right behind the fields shared with the 40-byte header.
      // Masks stay inside the longer header, so the pixel offset remains as it was computed.
      file.replace(54, 12, table.substr(0, 12));  // the masks inside the longer header
    } else if (form.headerSize > 40 && !table.empty()) {
      file.insert(14 + form.headerSize, table);
      // Inserting the palette pushed the pixels back, so their offset is written again. For a
      // 108-byte header with 4 bits it grows from 122 by 16 * 4 to 186; with the old value the
      // palette would be read as pixels.
      PutLittle(file, 10, static_cast<uint32_t>(file.size()), 4);
    } else {
      file.replace(14 + form.headerSize, table.size(), table);
    }
  }
  return file + pixels;
}

uint32_t CentreColour(const RgbaPixels& pixels) {
  // The widening comes before the multiplication, so the index cannot overflow an int. For 504 x
  // 57 it is (28 * 504 + 252) * 4 = 57456, the red byte of the middle pixel; alpha is left out of
  // the result.
  const std::size_t at =
      (static_cast<std::size_t>(pixels.height / 2) * pixels.width + pixels.width / 2) * 4;
  const auto* p = reinterpret_cast<const unsigned char*>(&pixels.rgba[at]);
  return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

// Every bitmap the tool reads becomes one the window loads; the ones the window loads already
// pass as they are. The 504 x 57 size is the banner's, so only the form decides.
TEST(OneBitmapRule, EveryReadableBitmapIsPackedInTheWindowsForm) {
  struct Case {
    const char* what;
    BmpForm form;
    const char* windowRefuses;  // why the window refuses it; empty when it loads it
    int tolerance;
  };
  // The tolerance is 8 where colour is lost on the way, in the 16-bit forms and in the JPEG, and 0
  // elsewhere, since neither a palette nor run-length coding changes a colour.
  const Case cases[] = {
      {"40-byte header, 24 bits", {40, 1, 24, 0}, "", 0},
      {"40-byte header, 8 bits", {40, 1, 8, 0}, "", 0},
      {"40-byte header, 32 bits", {40, 1, 32, 0}, "", 0},
      {"40-byte header, 16 bits", {40, 1, 16, 0}, "", 8},
      {"40-byte header, 5-6-5 bit fields", {40, 1, 16, 3}, "", 8},
      {"52-byte header, 32-bit fields", {52, 1, 32, 3}, "", 0},
      {"108-byte header, 4 bits", {108, 1, 4, 0}, "", 0},
      {"124-byte header, 1 bit", {124, 1, 1, 0}, "", 0},
      {"RLE8", {40, 1, 8, 1}, "", 0},
      {"RLE4", {40, 1, 4, 2}, "", 0},
      {"12-byte header, 8 bits", {12, 1, 8, 0}, "a 12-byte information header", 0},
      {"12-byte header, 24 bits", {12, 1, 24, 0}, "a 12-byte information header", 0},
      {"16-byte header, 24 bits", {16, 1, 24, 0}, "a 16-byte information header", 0},
      {"64-byte OS/2 header, 8 bits", {64, 1, 8, 0}, "", 0},
      {"0 planes", {40, 0, 24, 0}, "it has 0 planes", 0},
      {"2 bits a pixel", {40, 1, 2, 0}, "it has 2 bits a pixel", 0},
      {"compression 4, a JPEG inside", {40, 1, 0, 4}, "bits a pixel", 8},
      {"compression 5, a PNG inside", {40, 1, 0, 5}, "bits a pixel", 0},
  };
  constexpr uint32_t kColour = 0x3366CC;
  for (const Case& c : cases) {
    const std::string file = Bmp(c.form, 504, 57, kColour);
    const std::string refused = BitmapFileProblem(file);
    const bool windowLoadsIt = std::string(c.windowRefuses).empty();
    EXPECT_EQ(refused.empty(), windowLoadsIt) << c.what << ": " << refused;
    // For a form the window loads, the expected text is empty and is found in any string, so the
    // check above is the one that counts there. For the others this one makes sure that the
    // refusal gives the expected reason.
    EXPECT_NE(refused.find(c.windowRefuses), std::string::npos) << c.what << ": " << refused;
    std::string packed;
    try {
      packed = FitPicture(file, kBannerSlot, "banner.bmp");
    } catch (const Exception& error) {
      ADD_FAILURE() << c.what << ": " << error.Message();
      // Without this the checks below would run on an empty string and report the same failure
      // again.
      continue;
    }
    EXPECT_EQ(BitmapFileProblem(packed), "") << c.what;
    if (windowLoadsIt) {
      EXPECT_EQ(packed, file) << c.what << ": not passed as it is";
    }
    // Decodes what was packed and not the source file, so a conversion that produced a loadable
    // bitmap with the wrong colours would still fail.
    const RgbaPixels shown = DecodePicture(packed, "banner", "banner.bmp");
    EXPECT_EQ(std::make_pair(shown.width, shown.height), std::make_pair(504, 57)) << c.what;
    ExpectColourNear(CentreColour(shown), kColour, c.tolerance, c.what);
  }
}

// Works on its own copy, so one good picture can serve several cases. `size` must not exceed the
// length, or resize would add zero bytes instead of cutting.
std::string Cut(std::string bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

std::string WithField(std::string bytes, std::size_t at, uint32_t value, int size) {
  PutLittle(bytes, at, value, size);
  return bytes;
}

// Refusals name the file and say what is wrong in words, never the decoder's bare note.
TEST(OneBitmapRule, RefusesBitmapsItCannotReadSayingWhy) {
  const std::string good = Bmp({40, 1, 24, 0}, 504, 57, 0x808080);
  const std::string rle = Bmp({40, 1, 8, 1}, 504, 57, 0x808080);
  struct Case {
    const char* what;
    std::string file;
    const char* says;
  };
  // The fields damaged are at their standard places: 10 the pixel offset, 14 the header size, 18
  // the width, 28 the depth, 30 the compression. An RLE8 row of 504 pixels is 6 bytes here, so
  // cutting 40 removes the closing mark, six whole rows and the end-of-line mark of the row before
  // them.
  const Case cases[] = {
      {"a 54-byte header without pixels", Cut(good, 54),
       "is cut short: its 504 x 57 pixels need 86184 bytes of pixel data, the file holds 0"},
      {"RLE8 cut in its pixels", Cut(rle, rle.size() - 40), "run-length pixel data ends in row"},
      {"3 bits a pixel", WithField(good, 28, 3, 2), "has 3 bits a pixel"},
      {"a 200-byte header", WithField(good, 14, 200, 4), "200-byte information header"},
      {"compression 4 without a JPEG", WithField(good, 30, 4, 4), "but they are not one"},
      {"OS/2 Huffman compression", WithField(Bmp({64, 1, 8, 0}, 8, 8, 0), 30, 3, 4), "cannot read"},
      {"no width", WithField(good, 18, 0, 4), "declares a size of 0 x 57"},
      {"pixels beyond the file", WithField(good, 10, 1 << 20, 4), "would start at byte 1048576"},
  };
  for (const Case& c : cases) {
    try {
      FitPicture(c.file, kBannerSlot, "art/top.bmp");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find("The banner art/top.bmp "), std::string::npos)
          << c.what << ": " << error.Message();
      EXPECT_NE(error.Message().find(c.says), std::string::npos)
          << c.what << ": " << error.Message();
    }
  }
}

// Hand-made headers of pictures far beyond the limit: refused before a pixel is decoded.
std::string PngHeader(uint32_t width, uint32_t height, int depth, int colourType) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // PNG stores its numbers with the highest byte first, the opposite of PutLittle.
  auto big = [&png](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(value >> shift);
  };
  // The length of the IHDR data: four bytes each for width and height, then depth, colour type and
  // three zero bytes. No IDAT chunk follows, so there are no pixels for a decoder to find.
  big(13);
  png += "IHDR";
  big(width);
  big(height);
  png += static_cast<char>(depth);
  png += static_cast<char>(colourType);
  png += std::string(3, '\0');
  big(0);  // checksum
  big(0);
  png += "IEND";
  big(0);
  return png;
}

std::string JpegHeader(uint16_t width, uint16_t height) {
  // Start of image, then a frame header of 0x11 = 17 bytes with 8 bits a sample. The explicit
  // lengths here are needed because the literals contain zero bytes. In a JPEG the height comes
  // before the width.
  std::string jpeg("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
  jpeg += static_cast<char>(height >> 8);
  jpeg += static_cast<char>(height);
  jpeg += static_cast<char>(width >> 8);
  jpeg += static_cast<char>(width);
  jpeg += std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00\xFF\xD9", 12);
  return jpeg;
}

std::string GifHeader(uint16_t width, uint16_t height) {
  // Only the screen size in the file header is changed; the image inside stays 1 x 1. The limit
  // therefore has to be applied to the declared screen as well.
  std::string gif = kTransparentGif;
  PutLittle(gif, 6, width, 2);
  PutLittle(gif, 8, height, 2);
  return gif;
}

TEST(PictureLimits, DeclaredSizesAreCheckedBeforeDecoding) {
  struct Case {
    const char* what;
    std::string file;
    const char* says;  // empty when the picture is within the limits
  };
  // 9000 x 10 has few pixels and is still refused, so the limit holds for a side and not just for
  // the area. 16 bits a channel lower it to 4096, and 8192 x 1 shows that the limit itself is
  // still allowed.
  const Case cases[] = {
      {"PNG of 16384 x 16384", PngHeader(16384, 16384, 8, 6),
       "is 16384 x 16384 pixels, beyond the limit of 8192 x 8192 pixels"},
      {"PNG of 9000 x 10", PngHeader(9000, 10, 8, 2),
       "is 9000 x 10 pixels, beyond the limit of 8192 x 8192 pixels"},
      {"16-bit grey and alpha PNG of 5000 x 5000", PngHeader(5000, 5000, 16, 4),
       "is 5000 x 5000 pixels at 16 bits a channel, beyond the limit of 4096 x 4096 pixels"},
      {"JPEG of 16384 x 16384", JpegHeader(16384, 16384),
       "is 16384 x 16384 pixels, beyond the limit of 8192 x 8192 pixels"},
      {"GIF screen of 16384 x 16384", GifHeader(16384, 16384),
       "is 16384 x 16384 pixels, beyond the limit of 8192 x 8192 pixels"},
      {"BMP of 16384 x 16384",
       WithField(WithField(Bmp({40, 1, 24, 0}, 1, 1, 0), 18, 16384, 4), 22, 16384, 4),
       "is 16384 x 16384 pixels, beyond the limit of 8192 x 8192 pixels"},
      {"PNG of 8192 x 1", Png(8192, 1, 0x102030FF), ""},
  };
  for (const Case& c : cases) {
    const std::string says = c.says;
    // Reading the shape and fitting the picture are separate ways in, and both have to refuse with
    // the same words.
    for (const bool decode : {false, true}) {
      try {
        if (decode) {
          FitPicture(c.file, kSidePictureSlot, "huge.img");
        } else {
          ReadPictureShape(c.file, "huge.img");
        }
        EXPECT_TRUE(says.empty()) << c.what << ": accepted";
      } catch (const Exception& error) {
        EXPECT_FALSE(says.empty()) << c.what << ": " << error.Message();
        EXPECT_NE(error.Message().find("huge.img " + says), std::string::npos)
            << c.what << ": " << error.Message();
      }
    }
  }
}

// A palette PNG (8 bits a pixel) of 4 x 1 pixels with the colour indices 0, 1, 7 and 255 and a
// one-colour palette (red). The checksums are left zero: the decoder does not read them.
std::string PalettePngIndexingPastItsPalette() {
  auto chunk = [](const std::string& type, const std::string& data) {
    std::string bytes;
    // The length covers the data alone, without the type and the checksum. A reader uses it to
    // find the next chunk, so it has to be right even though the checksum is not.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(data.size() >> shift);
    return bytes + type + data + std::string(4, '\0');
  };
  const std::string ihdr("\0\0\0\x04\0\0\0\x01\x08\x03\0\0\0", 13);
  std::string raw("\0\0\x01\x07\xFF", 5);  // filter none, then the indices
  int length = 0;
  // The compressor takes a pointer to non-const data, which is why `raw` is not const.
  unsigned char* compressed = stbi_zlib_compress(reinterpret_cast<unsigned char*>(raw.data()),
                                                 static_cast<int>(raw.size()), &length, 8);
  // Copied by length, since compressed data may contain zero bytes, and before the buffer is
  // released.
  const std::string idat(reinterpret_cast<char*>(compressed), length);
  std::free(compressed);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("PLTE", std::string("\xFF\0\0", 3)) + chunk("IDAT", idat) + chunk("IEND", "");
}

TEST(DefinedColours, IndicesPastThePaletteAreBlack) {
  const RgbaPixels pixels = DecodePicture(PalettePngIndexingPastItsPalette(), "banner", "p.png");
  // Four pixels of four bytes. It has to be an ASSERT, because substr throws when it starts beyond
  // the end of a shorter string.
  ASSERT_EQ(pixels.rgba.size(), 16u);
  EXPECT_EQ(pixels.rgba.substr(0, 4), std::string("\xFF\0\0\xFF", 4));
  for (int i = 1; i < 4; ++i) {
    // Indices 1, 7 and 255 all lie past the single palette entry. They must come out black and
    // opaque, and not as whatever the memory behind the palette happens to hold.
    EXPECT_EQ(pixels.rgba.substr(i * 4, 4), std::string("\0\0\0\xFF", 4)) << "pixel " << i;
  }
}

TEST(DefinedColours, EveryFormatGivesTheSameBytesEveryTime) {
  const std::string files[] = {PalettePngIndexingPastItsPalette(),
                               Png(30, 20, 0x10203040),
                               Jpeg(30, 20, 0x506070FF),
                               kTransparentGif,
                               Bmp({40, 1, 8, 0}, 30, 20, 0x123456),
                               Bmp({12, 1, 4, 0}, 30, 20, 0x654321),
                               Bmp({40, 1, 8, 1}, 30, 20, 0xABCDEF)};
  for (const std::string& file : files) {
    // Colours taken from memory that was never set could differ between two runs, which a
    // comparison with a single expected pixel might miss.
    const std::string first = FitPicture(file, kBannerSlot, "art");
    EXPECT_EQ(FitPicture(file, kBannerSlot, "art"), first);
  }
}

// Every prefix of a whole picture is refused, naming the file and the cut, except where all that
// is cut is a run-length bitmap's closing marks: its pixels are all there.
TEST(CutPictures, EveryPrefixIsRefused) {
  // A row of 5 pixels is one run of two bytes and an end-of-line mark of two. Three rows and the
  // closing mark make 14 bytes, and the first 10 of them already hold all 15 pixels.
  const std::string rle = Bmp({40, 1, 8, 1}, 5, 3, 0x778899);
  const std::pair<std::string, std::size_t> files[] = {
      {Png(6, 4, 0x11223344), 0},
      {Jpeg(16, 16, 0x445566FF), 0},
      {kTransparentGif, 0},
      {Bmp({40, 1, 24, 0}, 5, 3, 0x778899), 0},
      {rle, 4}};  // the last end of line and the end of bitmap
  for (const auto& [file, closingMarks] : files) {
    // The whole file has to be accepted first, otherwise the refusals below would prove nothing
    // about the cut.
    ASSERT_NO_THROW(FitPicture(file, kBannerSlot, "whole"));
    for (std::size_t size = 0; size < file.size() - closingMarks; ++size) {
      try {
        FitPicture(file.substr(0, size), kBannerSlot, "cut.img");
        ADD_FAILURE() << file.substr(0, 3) << " cut to " << size << " bytes: accepted";
      } catch (const Exception& error) {
        EXPECT_NE(error.Message().find("The banner cut.img "), std::string::npos)
            << error.Message();
      }
    }
  }
}

TEST(CutPictures, MessagesSayWhatIsMissing) {
  const std::string jpeg = Jpeg(64, 64, 0x203040FF);
  const std::string png = Png(64, 64, 0x203040FF);
  struct Case {
    const char* what;
    std::string file;
    const char* says;
  };
  // The amounts follow from the formats. The IEND chunk is 12 bytes, so cutting 20 also takes the
  // checksum of IDAT and the last 4 bytes of its data. The JPEG loses its two-byte end marker and
  // 8 bytes before it, the GIF just its one-byte trailer.
  const Case cases[] = {
      {"JPEG cut in its image data", Cut(jpeg, jpeg.size() - 10),
       "is cut short: it ends inside its image data, before the end marker"},
      {"PNG without its last chunk", Cut(png, png.size() - 12),
       "is cut short: it ends before its IEND chunk"},
      {"PNG cut inside its image data", Cut(png, png.size() - 20),
       "is cut short: it ends inside its IDAT chunk"},
      {"GIF without its trailer", Cut(kTransparentGif, kTransparentGif.size() - 1),
       "is cut short: it ends before its trailer"},
  };
  for (const Case& c : cases) {
    try {
      FitPicture(c.file, kSidePictureSlot, "art/side");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find("The side picture art/side " + std::string(c.says)),
                std::string::npos)
          << c.what << ": " << error.Message();
    }
  }
}

TEST(DamagedPictures, SayWhatIsWrongInWords) {
  std::string png = Png(64, 64, 0x203040FF);
  const std::size_t idat = png.find("IDAT") + 4;
  // The two bytes skipped are the zlib header, so the damage is met in the compressed data itself.
  // 0xFF there selects block type 3, which deflate reserves as an error. The file keeps its length
  // and its chunks, so it must be reported as damaged and not as cut short.
  for (std::size_t i = idat + 2; i < idat + 12; ++i) png[i] = '\xFF';  // the deflate stream
  try {
    FitPicture(png, kBannerSlot, "bad.png");
    ADD_FAILURE() << "accepted";
  } catch (const Exception& error) {
    EXPECT_NE(error.Message().find("The banner bad.png is damaged"), std::string::npos)
        << error.Message();
  }
}

// 504 x 57 pixels of `background` with the rows [top, bottom) and columns [left, right) `ink`.
std::string Banner(uint32_t background, uint32_t ink = 0, int left = 0, int top = 0, int right = 0,
                   int bottom = 0) {
  std::string rgb;
  for (int y = 0; y < 57; ++y) {
    for (int x = 0; x < 504; ++x) {
      // The right and bottom edges are exclusive, so with the default zeros no pixel is inked and
      // the banner has one colour.
      const bool inked = x >= left && x < right && y >= top && y < bottom;
      const uint32_t colour = inked ? ink : background;
      rgb += static_cast<char>(colour >> 16);
      rgb += static_cast<char>(colour >> 8);
      rgb += static_cast<char>(colour);
    }
  }
  return WriteBitmap24(504, 57, rgb);
}

TEST(BannerContrast, WarnsWhereBlackHeaderTextWouldBeHardToRead) {
  struct Case {
    const char* what;
    std::string banner;
    bool heading, subheading;  // warned about
  };
  // The greys 0x767676 and 0x707070 lie on either side of the 4.5 : 1 threshold. The inked cases
  // show that place and amount count as well: darkness from column 360 on is behind neither text,
  // and a line one row high is too little to warn about.
  const Case cases[] = {
      {"white", Banner(0xFFFFFF), false, false},
      {"the header band's grey", Banner(0xF0F0F0), false, false},
      {"grey of 4.6 : 1", Banner(0x767676), false, false},
      {"grey of 4.3 : 1", Banner(0x707070), true, true},
      {"black", Banner(0x000000), true, true},
      {"dark blue", Banner(0x3060A0), true, true},
      {"dark only right of the texts", Banner(0xFFFFFF, 0x000000, 360, 0, 504, 57), false, false},
      {"dark band under the subheading", Banner(0xFFFFFF, 0x000000, 0, 30, 504, 44), false, true},
      {"dark band under the heading", Banner(0xFFFFFF, 0x102030, 0, 10, 250, 25), true, false},
      {"a thin dark line through the heading", Banner(0xFFFFFF, 0x000000, 0, 17, 504, 18), false,
       false},
  };
  for (const Case& c : cases) {
    const std::string warning = BannerContrastWarning(c.banner, "top.png");
    // The two phrases can be searched for separately, as neither contains the other. A banner that
    // is dark throughout must mention both.
    EXPECT_EQ(warning.find("under the heading") != std::string::npos, c.heading)
        << c.what << ": " << warning;
    EXPECT_EQ(warning.find("under the subheading") != std::string::npos, c.subheading)
        << c.what << ": " << warning;
    if (warning.empty()) continue;
    EXPECT_TRUE(warning.starts_with("the banner top.png ")) << warning;
    EXPECT_NE(warning.find("below the 4.5 : 1"), std::string::npos) << warning;
  }
}

TEST(PackedPictures, SameInputsGiveTheSameInstaller) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  WriteBytes(folder / "art/banner.png", PalettePngIndexingPastItsPalette());
  WriteBytes(folder / "art/side.jpg", Jpeg(90, 170, 0x806040FF));
  Project project = testing::ViewerProject(folder);
  project.banner = folder / "art/banner.png";
  project.sidePicture = folder / "art/side.jpg";
  SilentProgress progress;
  std::string outputs[2];
  for (int run = 0; run < 2; ++run) {
    // Each run writes to its own file, so the comparison also shows that the output's name does
    // not find its way into the installer.
    project.output = folder / ("setup" + std::to_string(run) + ".exe");
    BuildInstaller(project, progress);
    outputs[run] = testing::ReadBytes(project.output);
  }
  // Covers the whole path from project to file. The banner is the PNG with indices past its
  // palette, so an undefined colour could show up here as a difference between the two installers.
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(BitmapFileProblem(ReadInstaller(project.output).banner), "");
}

}  // namespace
}  // namespace tessel::pack
