/*
 * Turns a .ico file or one large square picture into a list of icon images, and swaps that list
 * into a program's resource list or reports what the list already holds. Both sources yield the
 * same image records, so WithIcon needs no knowledge of where they came from. It works on a copy
 * of the resources: it drops the old group, finds free numbers, then appends the images and a
 * directory naming them. Reading back starts from the same choice of first group, so it reports
 * the icon that a replacement would affect. Bad input ends in an Exception rather than a partial
 * result.
 */
#include "pack/pe/IconGroup.h"

#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <optional>
#include <set>

#include "base/Exception.h"
#include "format/PackageFormat.h"
#include "pack/pe/PeBytes.h"
#include "pack/pictures/Pictures.h"

namespace tessel::pack {
namespace {

using pe::Append16;
using pe::Append32;
using pe::Get16;
using pe::Get32;

// The entry sizes differ because a .ico entry ends in a 32-bit file offset, while a group entry
// ends in a 16-bit RT_ICON number: 16 bytes against 14. The fields before that have the same
// layout.
constexpr std::size_t kIcoHeader = 6;
constexpr std::size_t kIcoEntry = 16;
constexpr std::size_t kGroupEntry = 14;
constexpr int kLargestIcon = 256;
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1A\n", 8);

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// A directory gives 256 as 0.
int DirectorySide(unsigned char value) {
  return value == 0 ? kLargestIcon : value;
}

// Bitmap rows are padded to whole 32-bit words. A 48 pixel mask row at 1 bit has 48 bits, so (48 +
// 31) / 32 = 2 words, or 8 bytes.
std::size_t RowBytes(uint64_t width, uint32_t bitCount) {
  return static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
}

// A DIB image: its header, colour table, colour rows and AND mask all within `image`.
uint16_t CheckDibImage(std::string_view image, int width, int height, const std::string& which) {
  // The fixed fields read below end within these 40 bytes, so this check must come before the
  // first Get32.
  if (image.size() < 40) throw Exception(which + " is cut short inside its header");
  const uint32_t headerSize = Get32(image, 0);
  const auto dibWidth = static_cast<int32_t>(Get32(image, 4));
  const auto dibHeight = static_cast<int32_t>(Get32(image, 8));
  const uint16_t planes = Get16(image, 12);
  const uint16_t bitCount = Get16(image, 14);
  const uint32_t compression = Get32(image, 16);
  const uint32_t colorsUsed = Get32(image, 32);
  if (headerSize < 40 || headerSize > image.size()) {
    throw Exception(which + " has no bitmap header Windows reads");
  }
  // The stored height covers the colour rows and the mask together, so a 32 pixel icon must say
  // 64. A negative height, which marks a top-down bitmap, fails here as well.
  if (dibWidth != width || dibHeight != 2 * height) {
    throw Exception(which + " is listed as " + SizeText(width, height) + " but its bitmap is " +
                    SizeText(dibWidth, dibHeight / 2));
  }
  const bool knownDepth =
      bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
  if (planes != 1 || !knownDepth || compression != 0) {
    throw Exception(which + " is a bitmap of a form icons do not use (" + std::to_string(bitCount) +
                    " bits a pixel, compression " + std::to_string(compression) + ")");
  }
  // A colour count of 0 means the full table for the depth, and larger counts are capped at it.
  // Depths above 8 bits add no table to the sum.
  uint64_t colours = bitCount <= 8 ? (colorsUsed != 0 ? colorsUsed : 1u << bitCount) : 0;
  if (bitCount <= 8 && colours > (1u << bitCount)) colours = 1u << bitCount;
  // For 32 x 32 at 4 bits with a 40-byte header: 16 colours take 64 bytes, and each row takes 16
  // bytes of colour plus 4 of mask, so 40 + 64 + 20 * 32 = 744. The sum is 64-bit so that a huge
  // header size cannot wrap it.
  const uint64_t needed = uint64_t{headerSize} + colours * 4 +
                          (uint64_t{RowBytes(static_cast<uint64_t>(width), bitCount)} +
                           RowBytes(static_cast<uint64_t>(width), 1)) *
                              static_cast<uint64_t>(height);
  if (needed > image.size()) {
    throw Exception(which + " is cut short: its pixels and mask need " + std::to_string(needed) +
                    " bytes, the file holds " + std::to_string(image.size()));
  }
  return bitCount;
}

// Decodes the whole picture just to prove that it can be read and to learn its real size; the
// pixels are then discarded and the caller keeps the original PNG bytes.
void CheckPngImage(std::string_view image, int width, int height, const std::string& which) {
  RgbaPixels pixels;
  try {
    pixels = DecodePicture(image, "PNG", "image");
  } catch (const Exception& error) {
    // The decoder's message is wrapped so that the user learns which image of the file failed.
    throw Exception(which + " cannot be read: " + error.Message());
  }
  if (pixels.width != width || pixels.height != height) {
    throw Exception(which + " is listed as " + SizeText(width, height) + " but its PNG is " +
                    SizeText(pixels.width, pixels.height));
  }
}

// Rows bottom first, blue, green, red, opacity; then the AND mask, set where the icon is clear.
std::string Dib32(const RgbaPixels& pixels) {
  const int side = pixels.width;
  const std::size_t maskRow = RowBytes(static_cast<uint64_t>(side), 1);
  std::string dib;
  Append32(dib, 40);
  Append32(dib, static_cast<uint32_t>(side));
  // The height is doubled to count the mask rows, the same rule CheckDibImage enforces.
  Append32(dib, static_cast<uint32_t>(side * 2));
  Append16(dib, 1);
  Append16(dib, 32);
  Append32(dib, 0);
  Append32(dib, static_cast<uint32_t>(side * side * 4 + maskRow * side));
  for (int i = 0; i < 4; ++i) Append32(dib, 0);
  // The mask starts as all opaque; the loop sets bits just for pixels whose opacity is exactly 0,
  // so partly clear pixels rely on their opacity byte.
  std::string mask(maskRow * static_cast<std::size_t>(side), '\0');
  for (int row = side - 1; row >= 0; --row) {
    for (int column = 0; column < side; ++column) {
      const char* rgba = pixels.rgba.data() + (static_cast<std::size_t>(row) * side + column) * 4;
      dib += rgba[2];
      dib += rgba[1];
      dib += rgba[0];
      dib += rgba[3];
      if (rgba[3] == 0) {
        // Mask rows run bottom first like the colour rows, and the leftmost pixel is the highest
        // bit. With side 48, the pixel in the bottom row at column 10 goes to byte 1, bit 0x80 >>
        // 2 = 0x20.
        const std::size_t at = static_cast<std::size_t>(side - 1 - row) * maskRow + column / 8;
        mask[at] = static_cast<char>(mask[at] | 0x80 >> (column % 8));
      }
    }
  }
  return dib + mask;
}

std::string Png(const RgbaPixels& pixels) {
  std::string png;
  // stb may hand over the PNG in several pieces, so the callback appends to the string passed as
  // its context.
  const auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &png, pixels.width, pixels.height, 4, pixels.rgba.data(),
                              pixels.width * 4)) {
    throw Exception("the icon's largest image cannot be written as PNG");
  }
  return png;
}

// A picture already at the wanted size is returned untouched, which avoids a needless resampling
// of its pixels.
RgbaPixels Scaled(const RgbaPixels& picture, int side) {
  if (picture.width == side && picture.height == side) return picture;
  RgbaPixels scaled{side, side, std::string(static_cast<std::size_t>(side) * side * 4, '\0')};
  // The zero strides mean tightly packed rows. Channel 3 is named as opacity so that it is not
  // treated as an sRGB colour and so that clear pixels do not bleed their colour into the edges.
  const int done = stbir_resize_uint8_srgb(
      reinterpret_cast<const unsigned char*>(picture.rgba.data()), picture.width, picture.height, 0,
      reinterpret_cast<unsigned char*>(scaled.rgba.data()), side, side, 0, 4, 3, 0);
  if (!done) throw Exception("it cannot be scaled to " + SizeText(side, side));
  return scaled;
}

// Named entries before numbered ones, as the loader and Explorer order them.
bool ComesFirst(const ResourceId& a, const ResourceId& b) {
  if (a.isNumber != b.isNumber) return !a.isNumber;
  return a.isNumber ? a.number < b.number : a.Text() < b.Text();
}

// Scans for the smallest name instead of trusting the list's order, because callers may pass
// resources in any order.
std::optional<ResourceId> FirstGroupName(const std::vector<Resource>& resources) {
  std::optional<ResourceId> first;
  for (const Resource& resource : resources) {
    if (resource.type != ResourceId::Number(kRtGroupIcon)) continue;
    if (!first || ComesFirst(resource.name, *first)) first = resource.name;
  }
  return first;
}

// When the chosen name exists in several languages, the first in list order wins. The result
// points into `resources`, so it lasts only as long as that vector is unchanged.
const Resource* FirstGroup(const std::vector<Resource>& resources) {
  const std::optional<ResourceId> name = FirstGroupName(resources);
  if (!name) return nullptr;
  for (const Resource& resource : resources) {
    if (resource.type == ResourceId::Number(kRtGroupIcon) && resource.name == *name) {
      return &resource;
    }
  }
  return nullptr;
}

// The RT_ICON numbers a group directory names.
std::set<uint16_t> NamedImages(std::string_view group) {
  std::set<uint16_t> ids;
  if (group.size() < kIcoHeader) return ids;
  const std::size_t count = Get16(group, 4);
  // The count in the directory is not trusted beyond the data: a group of 34 bytes yields at most
  // (34 - 6) / 14 = 2 entries, whatever it claims.
  for (std::size_t i = 0; i < count && kIcoHeader + (i + 1) * kGroupEntry <= group.size(); ++i) {
    ids.insert(Get16(group, kIcoHeader + i * kGroupEntry + 12));
  }
  return ids;
}

// `ids` runs parallel to `images` and must be at least as long; entry i names the RT_ICON resource
// that WithIcon stores under ids[i].
std::string GroupDirectory(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids) {
  std::string group;
  Append16(group, 0);
  Append16(group, 1);
  Append16(group, static_cast<uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    // A side takes one byte, so 256 is written as 0, which DirectorySide turns back.
    group += static_cast<char>(image.width >= kLargestIcon ? 0 : image.width);
    group += static_cast<char>(image.height >= kLargestIcon ? 0 : image.height);
    group += static_cast<char>(image.colorCount);
    group += '\0';
    Append16(group, 1);
    Append16(group, image.bitCount);
    Append32(group, static_cast<uint32_t>(image.bytes.size()));
    Append16(group, ids[i]);
  }
  return group;
}

}  // namespace

std::vector<IconImage> ReadIcoFile(std::string_view bytes) {
  if (bytes.size() < kIcoHeader || Get16(bytes, 0) != 0 || Get16(bytes, 2) != 1) {
    throw Exception("is not an icon file (.ico): its first bytes are no icon directory");
  }
  const std::size_t count = Get16(bytes, 4);
  if (count == 0) throw Exception("holds no image");
  // The whole directory is checked at once, so the loop can read each entry unchecked. Three
  // images need 6 + 3 * 16 = 54 bytes.
  if (kIcoHeader + count * kIcoEntry > bytes.size()) {
    throw Exception("is cut short inside its directory of " + std::to_string(count) + " images");
  }
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kIcoHeader + i * kIcoEntry;
    IconImage image;
    image.width = DirectorySide(static_cast<unsigned char>(bytes[entry]));
    image.height = DirectorySide(static_cast<unsigned char>(bytes[entry + 1]));
    image.colorCount = static_cast<uint8_t>(bytes[entry + 2]);
    const uint32_t size = Get32(bytes, entry + 8);
    const uint32_t offset = Get32(bytes, entry + 12);
    const std::string which = "has an image " + std::to_string(i + 1) + " of " +
                              std::to_string(count) + " (" + SizeText(image.width, image.height) +
                              ") that";
    // The offset is tested first so that the subtraction cannot wrap; adding offset and size in 32
    // bits could.
    if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
      throw Exception(which + " lies outside the file");
    }
    image.bytes = std::string(bytes.substr(offset, size));
    image.isPng = image.bytes.starts_with(kPngSignature);
    if (image.isPng) {
      CheckPngImage(image.bytes, image.width, image.height, which);
      // PNG images are recorded as 32-bit whatever their own colour type. For bitmaps the depth
      // comes from the bitmap's header, not from the directory entry.
      image.bitCount = 32;
    } else {
      image.bitCount = CheckDibImage(image.bytes, image.width, image.height, which);
    }
    images.push_back(std::move(image));
  }
  return images;
}

std::vector<IconImage> IconFromPicture(const RgbaPixels& picture) {
  if (picture.width != picture.height) {
    throw Exception("is " + SizeText(picture.width, picture.height) +
                    " pixels; an icon is square: crop it to a square");
  }
  // Testing the width is enough, as the sides are known to be equal by now.
  if (picture.width < kLargestIcon) {
    throw Exception("is " + SizeText(picture.width, picture.height) +
                    " pixels; the icon's largest size is 256 x 256, and a smaller picture would "
                    "be blurred: give a PNG of at least 256 x 256 pixels, or a .ico with the sizes "
                    "drawn by hand");
  }
  std::vector<IconImage> images;
  for (const int side : kIconSizes) {
    // Each size is scaled from the original picture, not from the previous size, so losses do not
    // add up.
    const RgbaPixels pixels = Scaled(picture, side);
    IconImage image{side, side, 32, 0, side == kLargestIcon, {}};
    image.bytes = image.isPng ? Png(pixels) : Dib32(pixels);
    images.push_back(std::move(image));
  }
  return images;
}

// Suppose MAINICON names images 1 and 2 and another group names 2 and 3. Image 1 is dropped, 2 and
// 3 stay, and three new images get the numbers 1, 4 and 5.
std::vector<Resource> WithIcon(const std::vector<Resource>& resources,
                               const std::vector<IconImage>& images) {
  const ResourceId groupType = ResourceId::Number(kRtGroupIcon);
  const ResourceId iconType = ResourceId::Number(kRtIcon);
  const Resource* oldGroup = FirstGroup(resources);
  const ResourceId groupName =
      oldGroup ? oldGroup->name : ResourceId::Name(format::kMainIconResource);
  uint16_t language = oldGroup ? oldGroup->language : 0;
  // Without an old group the icon takes the language of the first resource, or 0 (neutral) when
  // the program has none.
  if (!oldGroup && !resources.empty()) language = resources.front().language;

  // Images that only the replaced group names go with it.
  std::set<uint16_t> dropped;
  std::set<uint16_t> stillNamed;
  // The groups need a pass of their own: whether an image can go is known only once every group
  // has been read.
  for (const Resource& resource : resources) {
    if (resource.type != groupType) continue;
    const std::set<uint16_t> ids = NamedImages(resource.data);
    (resource.name == groupName ? dropped : stillNamed).insert(ids.begin(), ids.end());
  }
  std::vector<Resource> kept;
  std::set<uint16_t> used;
  for (const Resource& resource : resources) {
    // Each language version of the group is removed, and a single new group takes their place.
    if (resource.type == groupType && resource.name == groupName) continue;
    if (resource.type == iconType && resource.name.isNumber) {
      const uint16_t id = resource.name.number;
      if (dropped.count(id) != 0 && stillNamed.count(id) == 0) continue;
      // Numbers of images that stay are reserved, including those no group names, so a new image
      // cannot collide with them.
      used.insert(id);
    }
    kept.push_back(resource);
  }
  std::vector<uint16_t> ids;
  for (uint16_t id = 1; ids.size() < images.size(); ++id) {
    // The 16-bit counter wraps to 0 after 65535. Reaching 0 with images still unnumbered means
    // every number was tried, and without this test the loop might not end.
    if (id == 0) throw Exception("The program has no free icon numbers left");
    if (used.count(id) == 0) ids.push_back(id);
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    kept.push_back({iconType, ResourceId::Number(ids[i]), language, 0, images[i].bytes});
  }
  kept.push_back({groupType, groupName, language, 0, GroupDirectory(images, ids)});
  return kept;
}

std::vector<IconSize> ProgramIconSizes(const std::vector<Resource>& resources) {
  std::vector<IconSize> sizes;
  const Resource* group = FirstGroup(resources);
  if (group == nullptr) return sizes;
  const std::string_view directory = group->data.View();
  if (directory.size() < kIcoHeader) return sizes;
  const std::size_t count = Get16(directory, 4);
  for (std::size_t i = 0; i < count && kIcoHeader + (i + 1) * kGroupEntry <= directory.size();
       ++i) {
    const std::size_t entry = kIcoHeader + i * kGroupEntry;
    IconSize size{DirectorySide(static_cast<unsigned char>(directory[entry])),
                  DirectorySide(static_cast<unsigned char>(directory[entry + 1])),
                  Get16(directory, entry + 6), false};
    // FindSameResource compares type, name and language only, so the code page and data of this
    // key do not matter. An image that is not found in the group's language is still listed, with
    // isPng false.
    const Resource* image =
        FindSameResource(resources, {ResourceId::Number(kRtIcon),
                                     ResourceId::Number(Get16(directory, entry + 12)),
                                     group->language,
                                     0,
                                     {}});
    size.isPng = image != nullptr && image->data.View().starts_with(kPngSignature);
    sizes.push_back(size);
  }
  return sizes;
}

std::string IconSizesText(const std::vector<IconSize>& sizes) {
  std::string text;
  for (const IconSize& size : sizes) {
    if (!text.empty()) text += ", ";
    // A PNG shows no bit depth, since its format is what sets it apart in the list.
    text += std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
            (size.isPng ? std::string("PNG") : std::to_string(size.bitCount) + "-bit");
  }
  return text;
}

}  // namespace tessel::pack
