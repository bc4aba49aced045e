// Banner and side picture in any common format: decoded, laid over the colour behind them,
// scaled to the size the window shows them at and written as 24-bit bitmaps; a bitmap of the
// right size passes untouched, and a picture of another shape is packed with a warning.
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "pack/Builder.h"
#include "pack/Inspector.h"
#include "pack/Pictures.h"
#include "pack/Warnings.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::WriteBytes;

// Pixels of one colour (red, green, blue, alpha), `width` x `height`.
std::string Pixels(int width, int height, uint32_t rgba) {
  std::string pixels;
  for (int i = 0; i < width * height; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) pixels += static_cast<char>(rgba >> shift);
  }
  return pixels;
}

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
}

std::string Png(int width, int height, uint32_t rgba) {
  std::string file;
  const std::string pixels = Pixels(width, height, rgba);
  stbi_write_png_to_func(Append, &file, width, height, 4, pixels.data(), width * 4);
  return file;
}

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

uint32_t Get(const std::string& bytes, std::size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct BitmapFacts {
  uint32_t width, height, bitsPerPixel, centre;  // centre pixel as 0xRRGGBB
};

BitmapFacts ReadBack(const std::string& bmp) {
  EXPECT_EQ(BitmapProblem(bmp), "");
  const uint32_t width = Get(bmp, 18, 4);
  const uint32_t height = Get(bmp, 22, 4);
  const std::size_t row = (width * 3 + 3) / 4 * 4;
  EXPECT_EQ(bmp.size(), 54 + row * height);
  const std::size_t centre = Get(bmp, 10, 4) + row * (height / 2) + (width / 2) * 3;
  return {width, height, Get(bmp, 28, 2), Get(bmp, centre, 3)};  // blue, green, red: 0xRRGGBB
}

// Channels of 0xRRGGBB against each other, with the room a lossy format needs.
void ExpectColourNear(uint32_t actual, uint32_t rgb, int tolerance, const std::string& what) {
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
  for (int i = 0; i < 164 * 314 * 3; ++i) rgb += static_cast<char>(i * 7);
  const std::string bitmap = WriteBitmap24(164, 314, rgb);
  EXPECT_EQ(FitPicture(bitmap, kSidePictureSlot, "side.bmp"), bitmap);
}

TEST(FitPicture, RefusesWhatIsNoPictureNamingTheFile) {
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

TEST(AspectWarning, NamesBothShapesBeyondAFewPerCent) {
  struct Case {
    PictureShape shape;
    const PictureSlot& slot;
    bool warns;
  };
  const Case cases[] = {
      {{164, 314}, kSidePictureSlot, false}, {{328, 628}, kSidePictureSlot, false},
      {{170, 314}, kSidePictureSlot, true},  {{1000, 113}, kBannerSlot, false},
      {{100, 100}, kBannerSlot, true},       {{504, 80}, kBannerSlot, true}};
  for (const Case& c : cases) {
    const std::string warning = AspectWarning(c.shape, c.slot, "art.png");
    EXPECT_EQ(!warning.empty(), c.warns)
        << c.shape.width << "x" << c.shape.height << ": " << warning;
    if (!c.warns) continue;
    const std::string shape =
        std::to_string(c.shape.width) + " x " + std::to_string(c.shape.height);
    const std::string shown = std::to_string(c.slot.width) + " x " + std::to_string(c.slot.height);
    EXPECT_NE(warning.find(shape), std::string::npos) << warning;
    EXPECT_NE(warning.find(shown), std::string::npos) << warning;
  }
}

TEST(PackedPictures, PngAndJpegAreReadBackAtTheShownSize) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  WriteBytes(folder / "product/viewer.exe", "MZ viewer");
  WriteBytes(folder / "art/banner.jpg", Jpeg(600, 68, 0x3060A0FF));
  WriteBytes(folder / "art/side.png", Png(200, 200, 0xA0603080));
  Project project;
  project.product = folder / "product";
  project.title = "Viewer";
  project.installFolder = "Viewer";
  project.banner = folder / "art/banner.jpg";
  project.sidePicture = folder / "art/side.png";
  project.stub = testing::kStub64;
  project.output = folder / "setup.exe";

  const std::vector<std::string> warnings = ProjectWarnings(project);
  ASSERT_EQ(warnings.size(), 1u);  // the square side picture; the banner is near enough
  EXPECT_NE(warnings[0].find("200 x 200"), std::string::npos) << warnings[0];

  SilentProgress progress;
  BuildInstaller(project, progress);
  const InstallerContent content = ReadInstaller(project.output);
  const BitmapFacts banner = ReadBack(content.banner);
  const BitmapFacts side = ReadBack(content.sidePicture);
  EXPECT_EQ(std::make_pair(banner.width, banner.height), std::make_pair(504u, 57u));
  EXPECT_EQ(std::make_pair(side.width, side.height), std::make_pair(164u, 314u));
  ExpectColourNear(banner.centre, 0x3060A0, 6, "banner");
  ExpectColourNear(side.centre, 0xD0AF97, 2, "side picture, half over white");
}

}  // namespace
}  // namespace tessel::pack
