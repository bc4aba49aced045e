// Reads arbitrary bytes as the banner and the side picture, through the same path a build takes
// (header checks, decoding, scaling, the bitmap writer). Whatever is accepted must be a bitmap the
// window loads, of the size it shows, and the same bytes every time, and its header alone must
// give the shape that the warnings read. Pictures that declare more than a million pixels stop
// after the header checks: decoding them is correct but slow, and would leave little time for
// the parsers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exception.h"
#include "pack/pictures/Pictures.h"
#include "wizard/BitmapFile.h"

namespace {

constexpr int64_t kLargestFuzzedPixels = 1 << 20;

void CheckSlot(const std::string& bytes, const tessel::pack::PictureSlot& slot, bool twice) {
  using namespace tessel::pack;
  std::string bitmap;
  try {
    bitmap = FitPicture(bytes, slot, "input");
  } catch (const tessel::Exception&) {
    return;
  }
  const auto layout = tessel::CheckBitmapFile(bitmap);
  if (!layout || layout->width != slot.width || layout->height != slot.height) __builtin_trap();
  if (twice && FitPicture(bytes, slot, "input") != bitmap) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel::pack;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  PictureShape shape;
  try {
    shape = ReadPictureShape(bytes, "input");
  } catch (const tessel::Exception&) {
    // Refused by its header; the build refuses it too, as the check below shows for the rest.
    try {
      FitPicture(bytes, kBannerSlot, "input");
    } catch (const tessel::Exception&) {
      return 0;
    }
    __builtin_trap();
  }
  if (shape.width <= 0 || shape.height <= 0) __builtin_trap();
  if (int64_t{shape.width} * shape.height > kLargestFuzzedPixels) return 0;
  CheckSlot(bytes, kBannerSlot, true);
  CheckSlot(bytes, kSidePictureSlot, false);
  return 0;
}
