// A program's icon as Windows keeps it in resources: one RT_GROUP_ICON directory that names an
// RT_ICON image of each size. Read from a .ico file (checked whole: its directory, each image's
// size and bytes) or made from one large picture in the sizes Windows shows, and put in place of
// a program's icon group; read back from a program's resources.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pack/pe/PeResources.h"
#include "pack/pictures/BitmapDecoder.h"

namespace tessel::pack {

inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;

struct IconImage {
  int width = 0;  // 1 to 256
  int height = 0;
  uint16_t bitCount = 0;
  uint8_t colorCount = 0;  // as the directory gives it: 0 for 256 colours and more
  bool isPng = false;
  std::string bytes;  // a PNG file, or a DIB whose height counts the AND mask too
};

// The sizes build makes from a picture; the largest is stored as PNG.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 256};

// The images of a .ico file. Throws Exception saying what is wrong (phrased to follow the file's
// name): a header that is no icon's, an image outside the file, a size the directory and the
// image disagree on, an image that cannot be read.
std::vector<IconImage> ReadIcoFile(std::string_view bytes);

// The images of an icon made from `picture`, which must be square and at least 256 pixels wide:
// 16 to 48 as 32-bit bitmaps with their AND mask, 256 as PNG. The same pixels give the same bytes.
std::vector<IconImage> IconFromPicture(const RgbaPixels& picture);

// `resources` with `images` as the program's icon: the first icon group (the one Explorer
// shows; the group named MAINICON when there is none) is replaced under its own name and
// language, the RT_ICON images that only it named are dropped, and the new images take the
// lowest free numbers.
std::vector<Resource> WithIcon(const std::vector<Resource>& resources,
                               const std::vector<IconImage>& images);

struct IconSize {
  int width = 0;
  int height = 0;
  uint16_t bitCount = 0;
  bool isPng = false;
  bool operator==(const IconSize&) const = default;
};

// The sizes listed by the program's first icon group, in its order; empty when it has none.
std::vector<IconSize> ProgramIconSizes(const std::vector<Resource>& resources);

// "16x16 32-bit, 256x256 PNG"
std::string IconSizesText(const std::vector<IconSize>& sizes);

}  // namespace tessel::pack
