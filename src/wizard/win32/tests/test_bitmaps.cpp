// Bitmap files from a settings package reach GDI only after their headers were checked against
// the file's length: cut or inconsistent files are refused, complete ones are shown stretched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "win32/Resources.h"
#include "wizard/win32/Bitmaps.h"

namespace tessel::win32 {
namespace {

// Builds bitmap files in memory, field by field, and runs them through the parser, the stretcher
// and the built-in picture loader. Complete files must give a view into the caller's own bytes,
// while a copy cut short or with altered header fields must give none. A view that passes is then
// stretched through GDI and its pixels are read back. Put copies raw bytes, so header fields need
// no alignment, but the offset and value must lie within the string.
template <typename T>
void Put(std::string& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A bitmap file whose every pixel is `colour` (0x00RRGGBB); 8-bit files use palette entry 1.
std::string BitmapFile(int width, int height, int bitCount, uint32_t colour) {
  const int paletteEntries = bitCount == 8 ? 256 : 0;
  // Bitmap rows are padded to a multiple of four bytes. A 24-bit row 3 pixels wide has 72 bits:
  // (72 + 31) / 32 gives 3 words, so 12 bytes hold 9 bytes of colour.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
  // The file header takes 14 bytes, the info header 40 and each palette entry 4. Pixels thus start
  // at 54 in a 24-bit file and at 54 + 1024 = 1078 in an 8-bit one.
  const std::size_t pixelOffset = 14 + 40 + paletteEntries * 4;
  // A negative height marks rows stored from the top down; only its magnitude counts towards the
  // size.
  const std::size_t rows = static_cast<std::size_t>(height < 0 ? -height : height);
  std::string file(pixelOffset + stride * rows, '\0');
  file[0] = 'B';
  file[1] = 'M';
  Put<uint32_t>(file, 2, static_cast<uint32_t>(file.size()));
  Put<uint32_t>(file, 10, static_cast<uint32_t>(pixelOffset));
  Put<uint32_t>(file, 14, 40);
  Put<int32_t>(file, 18, width);
  Put<int32_t>(file, 22, height);
  Put<uint16_t>(file, 26, 1);
  Put<uint16_t>(file, 28, static_cast<uint16_t>(bitCount));
  if (bitCount == 8) Put<uint32_t>(file, 54 + 4, colour);  // palette entry 1
  for (std::size_t row = 0; row < rows; ++row) {
    for (int x = 0; x < width; ++x) {
      std::size_t at = pixelOffset + row * stride + static_cast<std::size_t>(x) * (bitCount / 8);
      if (bitCount == 8) {
        file[at] = 1;
      } else {
        // 24-bit pixels are stored blue, green, red, so the low byte of the colour goes first.
        file[at] = static_cast<char>(colour & 0xFF);
        file[at + 1] = static_cast<char>((colour >> 8) & 0xFF);
        file[at + 2] = static_cast<char>((colour >> 16) & 0xFF);
      }
    }
  }
  return file;
}

TEST(ParseBitmapFile, AcceptsCompleteFiles) {
  struct Case {
    int width, height, bitCount;
  };
  // The cases cover padded rows, a palette, a negative height and the side picture's size.
  for (const Case& c : {Case{3, 2, 24}, Case{5, 3, 8}, Case{4, -4, 24}, Case{164, 314, 24}}) {
    const std::string file = BitmapFile(c.width, c.height, c.bitCount, 0x336699);
    auto view = ParseBitmapFile(file);
    ASSERT_TRUE(view.has_value()) << c.width << "x" << c.height << "x" << c.bitCount;
    EXPECT_EQ(view->width, c.width);
    EXPECT_EQ(view->height, c.height < 0 ? -c.height : c.height);
    uint32_t pixelOffset = 0;
    std::memcpy(&pixelOffset, file.data() + 10, 4);
    // The view must point into the file's own memory at the stated pixel offset, so the string has
    // to outlive the view.
    EXPECT_EQ(static_cast<const char*>(view->bits), file.data() + pixelOffset);
  }
}

TEST(ParseBitmapFile, RefusesEveryCutOffFile) {
  for (int bitCount : {24, 8}) {
    // Seven 24-bit pixels take 21 bytes in a row of 24, so the whole file has 54 + 5 * 24 = 174
    // bytes. Cutting it to 173 loses only padding, and that is refused too.
    const std::string file = BitmapFile(7, 5, bitCount, 0x102030);
    for (std::size_t length = 0; length < file.size(); ++length) {
      EXPECT_FALSE(ParseBitmapFile(std::string_view(file).substr(0, length)).has_value())
          << bitCount << "-bit file cut to " << length << " of " << file.size() << " bytes";
    }
  }
}

TEST(ParseBitmapFile, RefusesInconsistentHeaders) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  // Each entry alters a valid 6 x 4 file of 54 + 4 * 20 = 134 bytes. With 5000 rows, for instance,
  // the header would claim 100000 bytes of pixels where 80 are present.
  const std::vector<Case> cases = {
      {"signature", [](std::string& f) { f[1] = 'X'; }},
      {"pixels beyond the end", [](std::string& f) { Put<uint32_t>(f, 10, 0xFFFFFF00u); }},
      {"pixels inside the header", [](std::string& f) { Put<uint32_t>(f, 10, 20); }},
      {"zero width", [](std::string& f) { Put<int32_t>(f, 18, 0); }},
      {"more rows than bytes", [](std::string& f) { Put<int32_t>(f, 22, 5000); }},
      {"width that overflows a row", [](std::string& f) { Put<int32_t>(f, 18, 0x7FFFFFFF); }},
      {"two planes", [](std::string& f) { Put<uint16_t>(f, 26, 2); }},
      {"odd bit count", [](std::string& f) { Put<uint16_t>(f, 28, 7); }},
      {"unknown compression", [](std::string& f) { Put<uint32_t>(f, 30, 9); }},
      {"run-length data longer than the file",
       [](std::string& f) {
         // BI_RLE8 is defined for 8-bit pixels only, so the bit count changes with it and leaves
         // the stated image size of 1048576 bytes as the mismatch.
         Put<uint16_t>(f, 28, 8);
         Put<uint32_t>(f, 30, BI_RLE8);
         Put<uint32_t>(f, 34, 1u << 20);
       }},
      {"old 12-byte header", [](std::string& f) { Put<uint32_t>(f, 14, 12); }},
      {"header longer than the file", [](std::string& f) { Put<uint32_t>(f, 14, 1u << 30); }},
      {"palette longer than the file",
       [](std::string& f) {
         // 256 palette entries would end at 54 + 1024 = 1078, far past the 134 bytes of the file.
         Put<uint16_t>(f, 28, 8);
         Put<uint32_t>(f, 46, 256);
       }},
  };
  for (const Case& c : cases) {
    std::string file = BitmapFile(6, 4, 24, 0x445566);
    c.spoil(file);
    EXPECT_FALSE(ParseBitmapFile(file).has_value()) << c.what;
  }
}

TEST(StretchedBitmap, FillsTheRequestedSize) {
  // Red, green and blue differ in this colour, so swapped channels would show in the final check.
  const std::string file = BitmapFile(3, 3, 8, 0x2080C0);
  auto view = ParseBitmapFile(file);
  ASSERT_TRUE(view.has_value());
  HBITMAP bitmap = StretchedBitmap(*view, 20, 10);
  ASSERT_NE(bitmap, nullptr);

  BITMAP shape{};
  GetObjectA(bitmap, sizeof shape, &shape);
  EXPECT_EQ(shape.bmWidth, 20);
  EXPECT_EQ(shape.bmHeight, 10);

  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = 20;
  format.bmiHeader.biHeight = 10;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  // At 32 bits a row needs no padding, so 20 * 10 pixels fill exactly 200 elements.
  std::vector<uint32_t> pixels(200);
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetDIBits(screen, bitmap, 0, 10, pixels.data(), &format, DIB_RGB_COLORS), 10);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  // The top byte of a 32-bit BI_RGB pixel is unused, so it is masked out before the comparison.
  for (uint32_t pixel : pixels) ASSERT_EQ(pixel & 0xFFFFFF, 0x2080C0u);
}

// The test program carries each built-in picture twice (CMakeLists.txt): in the gzip form every
// installer carries it in, and as the committed bitmap file. Unpacked, the first is the second
// byte for byte, so the window shows exactly the pixels of resources/*.bmp.
TEST(BuiltInPicture, UnpacksToTheCommittedBitmapFile) {
  const struct {
    const char* packed;
    const char* original;
    int width;
    int height;
  } pictures[] = {{"TESTSIDEGZ", "TESTBYTES", 164, 314}, {"TESTBANNERGZ", "TESTBANNER", 504, 57}};
  for (const auto& picture : pictures) {
    const std::optional<std::string> original = ReadRcData(picture.original);
    ASSERT_TRUE(original.has_value()) << picture.original;
    const std::optional<std::string> packed = ReadRcData(picture.packed);
    ASSERT_TRUE(packed.has_value()) << picture.packed;
    // Packed, the picture must take less than a third of its original size.
    EXPECT_LT(packed->size() * 3, original->size()) << picture.packed << " travels smaller";

    const std::string unpacked = BuiltInPicture(picture.packed);
    // Comparing inside EXPECT_TRUE makes a mismatch report the resource's name, not two long
    // binary strings.
    EXPECT_TRUE(unpacked == *original) << picture.packed;
    const auto view = ParseBitmapFile(unpacked);
    ASSERT_TRUE(view.has_value()) << picture.packed;
    EXPECT_EQ(view->width, picture.width);
    EXPECT_EQ(view->height, picture.height);
  }
}

TEST(BuiltInPicture, NoneWhenMissingOrNotPacked) {
  // A missing resource and one in the wrong form both give an empty string, not an exception.
  EXPECT_EQ(BuiltInPicture("NOSUCHPICTURE"), "");
  EXPECT_EQ(BuiltInPicture("TESTBYTES"), "") << "a plain bitmap file is not the packed form";
}

}  // namespace
}  // namespace tessel::win32
