// The page heading and subheading that the window draws in black over the banner's left part on
// every page after the welcome page, and whether the banner there leaves them readable.
#pragma once

#include <string>
#include <vector>

#include "pack/pictures/BitmapDecoder.h"

namespace tessel::pack {

// A rectangle of the 504 x 57 banner bitmap under one line of text.
struct BannerTextArea {
  const char* text;  // "heading", "subheading"
  int left;
  int top;
  int width;
  int height;
};

// The contrast black text needs over its background (WCAG's level for normal text).
inline constexpr double kMinimumTextContrast = 4.5;

// The areas under the heading and the subheading, taken from the window's control table and
// mapped onto the banner bitmap as the window stretches it.
std::vector<BannerTextArea> BannerTextAreas();

// The contrast ratio of black text over `area` of `banner`: (L + 0.05) / 0.05 for the relative
// luminance L that nine in ten of the area's pixels reach or exceed, so that a thin dark outline
// does not count but a dark band under the text does.
double BlackTextContrast(const RgbaPixels& banner, const BannerTextArea& area);

// A warning when black text over the banner (a bitmap as the build packs it) falls below
// kMinimumTextContrast under the heading or the subheading, else empty text.
std::string BannerContrastWarning(const std::string& bannerBitmap, const std::string& label);

}  // namespace tessel::pack
