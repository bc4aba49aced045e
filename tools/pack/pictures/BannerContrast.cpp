/*
 * Measures how readable black text would be over the two parts of the banner where the window
 * writes its headings, and words a warning where it falls short. BannerContrastWarning decodes the
 * bitmap, takes the text rectangles from BannerTextAreas, asks BlackTextContrast for the ratio of
 * each and joins the low ones into one sentence. The rectangles come from the window's control
 * table, so moving a label there moves the tested pixels with it.
 */
#include "pack/pictures/BannerContrast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "pack/pictures/Pictures.h"
#include "wizard/Form1Controls.h"

namespace tessel::pack {
namespace {

// The heading label sizes itself to its text; the table holds the width of its first one. The
// longest heading, "Select Destination Directory", takes about 180 pixels in the bold window font.
constexpr int kWidestHeading = 190;
constexpr double kShareThatMustReach = 0.9;

// Relative luminance of one 8-bit sRGB channel value, linearised.
const std::array<double, 256>& LinearChannel() {
  // Built on the first call and then kept, so the power function runs once for each channel value
  // and not for each pixel.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> values{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      values[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return values;
  }();
  return table;
}

double Luminance(const unsigned char* pixel) {
  const auto& linear = LinearChannel();
  return 0.2126 * linear[pixel[0]] + 0.7152 * linear[pixel[1]] + 0.0722 * linear[pixel[2]];
}

// The label's rectangle in the banner bitmap: relative to the picture control, then scaled from
// the control's size to the bitmap's.
BannerTextArea AreaOf(const char* text, const ControlDescription& label, int width) {
  const ControlDescription& picture = Form1Control(Form1Row::Image2);
  const double across = static_cast<double>(kBannerSlot.width) / picture.place.width;
  const double down = static_cast<double>(kBannerSlot.height) / picture.place.height;
  // Left and top round down, right and bottom round up, so a pixel the text covers only in part
  // still counts. At a stretch of 1.5, a label from 10 to 21 units gives left 15 and right 32, the
  // first column past it.
  const int left = static_cast<int>(std::floor((label.place.left - picture.place.left) * across));
  const int top = static_cast<int>(std::floor((label.place.top - picture.place.top) * down));
  const int right = std::min(
      kBannerSlot.width,
      static_cast<int>(std::ceil((label.place.left - picture.place.left + width) * across)));
  const int bottom = std::min(
      kBannerSlot.height, static_cast<int>(std::ceil(
                              (label.place.top - picture.place.top + label.place.height) * down)));
  // Width and height are measured from the clamped corner, so a label that sticks out to the left
  // or above is cut there, not shifted inwards.
  return {text, std::max(0, left), std::max(0, top), right - std::max(0, left),
          bottom - std::max(0, top)};
}

std::string Describe(const BannerTextArea& area, double contrast) {
  char text[160];
  // An area's right and bottom edges are exclusive, hence the minus 1: left 15 and width 17 read
  // as "15 to 31".
  std::snprintf(text, sizeof text, "%.1f : 1 under the %s (pixels %d to %d across, %d to %d down)",
                contrast, area.text, area.left, area.left + area.width - 1, area.top,
                area.top + area.height - 1);
  return text;
}

}  // namespace

std::vector<BannerTextArea> BannerTextAreas() {
  const ControlDescription& heading = Form1Control(Form1Row::Label4);
  const ControlDescription& subheading = Form1Control(Form1Row::Label5);
  return {AreaOf("heading", heading, std::max(heading.place.width, kWidestHeading)),
          AreaOf("subheading", subheading, subheading.place.width)};
}

double BlackTextContrast(const RgbaPixels& banner, const BannerTextArea& area) {
  std::vector<double> luminances;
  for (int y = area.top; y < area.top + area.height && y < banner.height; ++y) {
    for (int x = area.left; x < area.left + area.width && x < banner.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * banner.width + x) * 4;
      luminances.push_back(Luminance(reinterpret_cast<const unsigned char*>(&banner.rgba[at])));
    }
  }
  // An area wholly outside the banner has no pixels. 21 is black on white (1.05 / 0.05), the
  // highest ratio there is, so no warning follows.
  if (luminances.empty()) return 21.0;
  const auto darkTenth = luminances.begin() +
                         static_cast<std::ptrdiff_t>(luminances.size() * (1 - kShareThatMustReach));
  // A partial sort is enough to put the right value at this position: of 1005 luminances, the one
  // at index 100 is reached or exceeded by 905.
  std::nth_element(luminances.begin(), darkTenth, luminances.end());
  return (*darkTenth + 0.05) / 0.05;
}

std::string BannerContrastWarning(const std::string& bannerBitmap, const std::string& label) {
  const RgbaPixels banner = DecodePicture(bannerBitmap, kBannerSlot.what, label);
  std::string low;
  for (const BannerTextArea& area : BannerTextAreas()) {
    const double contrast = BlackTextContrast(banner, area);
    // 4.5 needs a luminance of 0.175: an even grey of 117 passes with about 4.6, one of 100 fails
    // with about 3.5.
    if (contrast >= kMinimumTextContrast) continue;
    low += (low.empty() ? "" : " and ") + Describe(area, contrast);
  }
  if (low.empty()) return {};
  char needed[32];
  std::snprintf(needed, sizeof needed, "%.1f : 1", kMinimumTextContrast);
  return "the banner " + label +
         " is too dark where the window draws its black page heading and subheading: black text "
         "reaches a contrast of only " +
         low + " of the " + std::to_string(kBannerSlot.width) + " x " +
         std::to_string(kBannerSlot.height) + " banner, below the " + needed +
         " it needs to be read; lighten that part";
}

}  // namespace tessel::pack
