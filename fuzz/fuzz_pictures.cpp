// Reads arbitrary bytes as the banner and the side picture, through the same path a build takes
// (header checks, decoding, scaling, the bitmap writer). Whatever is accepted must be a bitmap the
// window loads, of the size it shows, and the same bytes every time, and its header alone must
// give the shape that the warnings read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exception.h"
#include "pack/Pictures.h"
#include "wizard/BitmapFile.h"

namespace {

void CheckSlot(const std::string& bytes, const tessel::pack::PictureSlot& slot) {
  using namespace tessel::pack;
  std::string bitmap;
  try {
    bitmap = FitPicture(bytes, slot, "input");
  } catch (const tessel::Exception&) {
    return;
  }
  const auto layout = tessel::CheckBitmapFile(bitmap);
  if (!layout || layout->width != slot.width || layout->height != slot.height) __builtin_trap();
  if (FitPicture(bytes, slot, "input") != bitmap) __builtin_trap();
  try {
    const PictureShape shape = ReadPictureShape(bytes, "input");
    if (shape.width <= 0 || shape.height <= 0) __builtin_trap();
  } catch (const tessel::Exception&) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckSlot(bytes, tessel::pack::kBannerSlot);
  CheckSlot(bytes, tessel::pack::kSidePictureSlot);
  return 0;
}
