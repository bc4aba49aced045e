/*
 * Turns a bitmap file into RGBA pixels in two calls: ReadBitmapHeader checks the header and
 * returns what it declares, then DecodeBitmap hands file and header to a Decoder. The decoder
 * starts from an opaque black picture, finds its masks or colour table between the header and the
 * pixel data, and fills the picture from plain rows or from run lengths. Both ways write through
 * Put, which puts the rows in order and drops positions outside the picture. The header must come
 * from the same file, since the decoder relies on the lengths checked while reading it.
 */
#include "pack/pictures/BitmapDecoder.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "base/Exception.h"

namespace tessel::pack {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;  // the old OS/2 1.x header: 16-bit sizes, 3-byte colours
constexpr uint32_t kLargestHeaderSize = 124;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

// Little-endian, so the bytes 36 04 give 0x0436. There is no bounds check here: the caller must
// have tested that `size` bytes exist at `at`.
uint32_t Read(std::string_view bytes, std::size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Windows' own header sizes; any other (16 to 64 bytes) is an OS/2 2.x header, whose compression
// numbers 3 and 4 mean Huffman and 24-bit run lengths instead.
bool IsWindowsHeaderSize(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool KnownBitCount(uint32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void CheckCompression(const BitmapHeader& header) {
  const uint32_t compression = header.compression;
  const bool windows = IsWindowsHeaderSize(header.headerSize);
  // Each run-length form goes with one depth, and bit fields with 16 or 32 bits. Run picks its
  // path by compression first, so a mismatched pair let through here would be decoded as something
  // it is not.
  const bool known = compression == kRgb || (compression == kRle8 && header.bitCount == 8) ||
                     (compression == kRle4 && header.bitCount == 4) ||
                     ((compression == kBitFields || compression == kAlphaBitFields) && windows &&
                      (header.bitCount == 16 || header.bitCount == 32)) ||
                     ((compression == kBitmapJpeg || compression == kBitmapPng) && windows);
  if (!known) {
    throw Exception("uses compression " + std::to_string(compression) + " with " +
                    std::to_string(header.bitCount) +
                    " bits a pixel, a form of bitmap this tool cannot read (save it as PNG)");
  }
  if (header.topDown && compression != kRgb && compression != kBitFields &&
      compression != kAlphaBitFields) {
    throw Exception("is stored top-down with compression " + std::to_string(compression) +
                    ", which bitmaps do not allow");
  }
}

struct Colour {
  unsigned char red = 0, green = 0, blue = 0, alpha = 255;
};

struct Channel {
  uint32_t mask = 0;

  // Scales the masked bits to 0 to 255. Wider channels lose their low bits; narrower ones are
  // stretched so that their highest value becomes 255: mask 0x7C00 has shift 10 and 5 bits, so 16
  // gives 16 * 255 / 31 = 131 and 31 gives 255. A zero mask must leave first, as its shift would
  // be 32, which is undefined for a 32-bit value.
  unsigned char From(uint32_t value) const {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t part = (value & mask) >> shift;
    if (bits >= 8) return static_cast<unsigned char>(part >> (bits - 8));
    return static_cast<unsigned char>(part * 255 / ((1u << bits) - 1));
  }
};

struct Masks {
  Channel red, green, blue, alpha;
};

class Decoder {
 public:
  Decoder(std::string_view file, const BitmapHeader& header) : file_(file), header_(header) {
    out_.width = static_cast<int>(header.width);
    out_.height = static_cast<int>(header.height);
    // The whole picture is allocated before the file's length is compared with it: 1000 x 1000
    // pixels take 4,000,000 bytes whatever the file holds.
    const std::size_t count = static_cast<std::size_t>(header.width) * header.height;
    out_.rgba.assign(count * 4, '\0');
    for (std::size_t i = 0; i < count; ++i) out_.rgba[i * 4 + 3] = '\xFF';  // opaque black
  }

  RgbaPixels Run() {
    std::size_t tableStart = kFileHeaderSize + header_.headerSize;
    // Masks come first because they can lie between the header and the colour table and then move
    // the table's start, which the offset check and ReadPalette both use.
    if (header_.compression == kBitFields || header_.compression == kAlphaBitFields) {
      tableStart = ReadMasks(tableStart);
    } else if (header_.bitCount == 16) {
      // Without masks in the file, 16-bit pixels have 5 bits a channel and 32-bit pixels 8. The
      // zero opacity mask makes FromMasks treat them as opaque.
      masks_ = {{0x7C00}, {0x03E0}, {0x001F}, {0}};
    } else if (header_.bitCount == 32) {
      masks_ = {{0xFF0000}, {0xFF00}, {0xFF}, {0}};
    }
    // These two checks let ReadPalette subtract the table's start from the pixel offset without
    // wrapping below zero, and keep the table's entries inside the file.
    if (header_.pixelOffset < tableStart) {
      throw Exception("has its pixel offset " + std::to_string(header_.pixelOffset) +
                      " inside its headers");
    }
    if (header_.pixelOffset > file_.size()) {
      throw Exception("is cut short: its pixel data would start at byte " +
                      std::to_string(header_.pixelOffset) + " of a " +
                      std::to_string(file_.size()) + "-byte file");
    }
    if (header_.bitCount <= 8) ReadPalette(tableStart);
    const std::string_view pixels = file_.substr(header_.pixelOffset);
    if (header_.compression == kRle8 || header_.compression == kRle4) {
      DecodeRunLengths(pixels);
    } else {
      DecodeRows(pixels);
    }
    return std::move(out_);
  }

 private:
  std::size_t ReadMasks(std::size_t tableStart) {
    const bool withAlpha = header_.compression == kAlphaBitFields || header_.headerSize >= 56;
    // A 40-byte header has no room for masks, so they follow it from byte 54 and the colour table
    // moves on by 12 or 16 bytes. Longer headers hold them at the same file offset but within
    // themselves, so the table's start stays.
    std::size_t at = kFileHeaderSize + 40;  // masks inside a header of 52 bytes or more
    if (header_.headerSize == 40) {
      at = tableStart;
      tableStart += header_.compression == kAlphaBitFields ? 16 : 12;
    }
    if (at + (withAlpha ? 16 : 12) > file_.size()) {
      throw Exception("is cut short inside its colour masks");
    }
    masks_ = {{Read(file_, at, 4)},
              {Read(file_, at + 4, 4)},
              {Read(file_, at + 8, 4)},
              {withAlpha ? Read(file_, at + 12, 4) : 0}};
    return tableStart;
  }

  void ReadPalette(std::size_t tableStart) {
    const std::size_t entrySize = header_.headerSize == kCoreHeaderSize ? 3 : 4;
    // The count of colours used lies at bytes 32 to 35 of the information header, so shorter
    // headers have none. A count of 0 means a full table.
    const uint32_t used = header_.headerSize >= 36 ? Read(file_, kFileHeaderSize + 32, 4) : 0;
    const std::size_t most = std::size_t{1} << header_.bitCount;
    std::size_t entries = used == 0 ? most : std::min<std::size_t>(used, most);
    // The table may not run into the pixel data: with 4-byte entries from byte 54, a pixel offset
    // of 1078 leaves room for 256 colours, one of 118 for 16, whatever the header claims.
    entries = std::min(entries, (header_.pixelOffset - tableStart) / entrySize);
    if (entries == 0) throw Exception("has no colour table for its colour indices");
    palette_.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = tableStart + i * entrySize;
      palette_[i].blue = static_cast<unsigned char>(file_[at]);
      palette_[i].green = static_cast<unsigned char>(file_[at + 1]);
      palette_[i].red = static_cast<unsigned char>(file_[at + 2]);
    }
  }

  // `storedRow` counts rows in the file's order: from the bottom unless the bitmap is top-down.
  void Put(int64_t x, int64_t storedRow, const Colour& colour) {
    // Run-length data can run past the end of a row or move beyond the last one; this test keeps
    // such pixels from being written outside the buffer.
    if (x < 0 || x >= header_.width || storedRow < 0 || storedRow >= header_.height) return;
    // In a bottom-up bitmap of height 10, stored row 0 becomes y 9, the lowest line of the
    // picture.
    const int64_t y = header_.topDown ? storedRow : header_.height - 1 - storedRow;
    const std::size_t at = (static_cast<std::size_t>(y) * header_.width + x) * 4;
    out_.rgba[at] = static_cast<char>(colour.red);
    out_.rgba[at + 1] = static_cast<char>(colour.green);
    out_.rgba[at + 2] = static_cast<char>(colour.blue);
    out_.rgba[at + 3] = static_cast<char>(colour.alpha);
  }

  Colour FromPalette(uint32_t index) const {
    return index < palette_.size() ? palette_[index] : Colour{};
  }

  Colour FromMasks(uint32_t value) const {
    // Without an opacity mask the pixel is opaque; Channel::From would return 0 for it, fully
    // transparent.
    return {masks_.red.From(value), masks_.green.From(value), masks_.blue.From(value),
            masks_.alpha.mask == 0 ? static_cast<unsigned char>(255) : masks_.alpha.From(value)};
  }

  // Uncompressed rows, each padded to 4 bytes; rows are counted from the first one stored.
  void DecodeRows(std::string_view pixels) {
    const uint64_t bits = header_.bitCount;
    // Rounds the row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which take 16
    // bytes, the last one padding. The check below covers all rows at once, so PixelAt can index
    // without one.
    const uint64_t stride = (static_cast<uint64_t>(header_.width) * bits + 31) / 32 * 4;
    const uint64_t needed = stride * static_cast<uint64_t>(header_.height);
    if (needed > pixels.size()) {
      throw Exception("is cut short: its " + std::to_string(header_.width) + " x " +
                      std::to_string(header_.height) + " pixels need " + std::to_string(needed) +
                      " bytes of pixel data, the file holds " + std::to_string(pixels.size()));
    }
    for (int64_t row = 0; row < header_.height; ++row) {
      const std::size_t start = static_cast<std::size_t>(row * stride);
      for (int64_t x = 0; x < header_.width; ++x) Put(x, row, PixelAt(pixels, start, x));
    }
  }

  Colour PixelAt(std::string_view pixels, std::size_t rowStart, int64_t x) const {
    const uint32_t bits = header_.bitCount;
    if (bits <= 8) {
      const uint64_t bitAt = static_cast<uint64_t>(x) * bits;
      const auto byte = static_cast<unsigned char>(pixels[rowStart + bitAt / 8]);
      // The leftmost pixel sits in the highest bits: at 4 bits a pixel, pixel 0 is shifted down by
      // 4 and pixel 1 by 0.
      const uint32_t shift = 8 - bits - static_cast<uint32_t>(bitAt % 8);
      return FromPalette(byte >> shift & ((1u << bits) - 1));
    }
    const std::size_t at = rowStart + static_cast<std::size_t>(x) * (bits / 8);
    if (bits == 24) {
      return {static_cast<unsigned char>(pixels[at + 2]),
              static_cast<unsigned char>(pixels[at + 1]), static_cast<unsigned char>(pixels[at]),
              255};
    }
    return FromMasks(Read(pixels, at, static_cast<int>(bits / 8)));
  }

  // Run-length data: pairs of count and colour, or an escape (0) followed by end of line (0),
  // end of bitmap (1), a move (2, dx, dy) or a run of literal pixels padded to a 2-byte boundary.
  void DecodeRunLengths(std::string_view data) {
    const bool eightBits = header_.compression == kRle8;
    int64_t x = 0;
    int64_t row = 0;
    std::size_t at = 0;
    // Data that ends without its end mark is whole only when every row has been reached.
    auto need = [&](std::size_t bytes) {
      if (at + bytes <= data.size()) return true;
      // False ends the decoding without an error. In a bitmap of height 3 that takes row 3 or
      // beyond, or row 2 with x at the width or past it.
      if (row >= header_.height || (row == header_.height - 1 && x >= header_.width)) return false;
      throw Exception("is cut short: its run-length pixel data ends in row " +
                      std::to_string(row + 1) + " of " + std::to_string(header_.height));
    };
    for (;;) {
      if (!need(2)) return;
      const auto count = static_cast<unsigned char>(data[at]);
      const auto value = static_cast<unsigned char>(data[at + 1]);
      at += 2;
      if (count > 0) {
        for (int i = 0; i < count; ++i) {
          // A 4-bit run alternates between the two colours in its byte: count 5 with value 0x35
          // gives 3, 5, 3, 5, 3.
          const uint32_t index = eightBits ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F);
          Put(x++, row, FromPalette(index));
        }
      } else if (value == 0) {
        x = 0;
        ++row;
      } else if (value == 1) {
        return;
      } else if (value == 2) {
        if (!need(2)) return;
        // A move only adds to the position. In the picture it goes right and up, since run lengths
        // are refused for top-down bitmaps, and the pixels it passes keep the black they started
        // with.
        x += static_cast<unsigned char>(data[at]);
        row += static_cast<unsigned char>(data[at + 1]);
        at += 2;
      } else {
        // Here `value` is 3 or more and counts pixels, not bytes: 5 pixels of 4 bits take 3 bytes,
        // and the position then moves by 4 with the padding. Only the 3 are required, so data may
        // end without its last padding byte.
        const std::size_t bytes = eightBits ? value : (value + 1u) / 2;
        if (!need(bytes)) return;
        for (int i = 0; i < value; ++i) {
          const auto byte = static_cast<unsigned char>(data[at + (eightBits ? i : i / 2)]);
          const uint32_t index = eightBits ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0x0F);
          Put(x++, row, FromPalette(index));
        }
        at += bytes + bytes % 2;
      }
    }
  }

 private:
  std::string_view file_;
  // Held by reference, so the header must outlive the decoder; DecodeBitmap uses the decoder up
  // within one expression.
  const BitmapHeader& header_;
  std::vector<Colour> palette_;
  Masks masks_;
  RgbaPixels out_;
};

}  // namespace

BitmapHeader ReadBitmapHeader(std::string_view file) {
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
    throw Exception("does not start with \"BM\"");
  }
  // 18 bytes are enough for the pixel offset and the header's own size; the rest is tested once
  // that size is known.
  if (file.size() < kFileHeaderSize + 4) throw Exception("is cut short inside its header");
  BitmapHeader header;
  header.pixelOffset = Read(file, 10, 4);
  header.headerSize = Read(file, kFileHeaderSize, 4);
  const uint32_t size = header.headerSize;
  // The 12-byte header has its own layout below. For the others 16 bytes is the least that still
  // holds the bit count, at bytes 28 and 29 of the file.
  if (size != kCoreHeaderSize && (size < 16 || size > kLargestHeaderSize)) {
    throw Exception("has a " + std::to_string(size) +
                    "-byte information header, which no bitmap format has");
  }
  if (kFileHeaderSize + size > file.size()) throw Exception("is cut short inside its header");
  if (size == kCoreHeaderSize) {
    header.width = Read(file, 18, 2);
    header.height = Read(file, 20, 2);
    header.bitCount = Read(file, 24, 2);
  } else {
    header.width = static_cast<int32_t>(Read(file, 18, 4));
    const auto height = static_cast<int32_t>(Read(file, 22, 4));
    header.topDown = height < 0;
    // Widened before the sign is turned, because the lowest 32-bit number has no positive
    // counterpart in 32 bits.
    header.height = height < 0 ? -int64_t{height} : height;
    header.bitCount = Read(file, 28, 2);
    // A header under 20 bytes ends before the compression field, so its pixels count as
    // uncompressed.
    header.compression = size >= 20 ? Read(file, 30, 4) : kRgb;
  }
  if (header.width <= 0 || header.height <= 0) {
    throw Exception("declares a size of " + std::to_string(header.width) + " x " +
                    std::to_string(header.height) + " pixels");
  }
  const bool embedded = header.compression == kBitmapJpeg || header.compression == kBitmapPng;
  // An embedded PNG or JPEG states its own depth, so a bit count of 0 is accepted for those two
  // alone.
  if (!KnownBitCount(header.bitCount) && !(embedded && header.bitCount == 0)) {
    throw Exception("has " + std::to_string(header.bitCount) +
                    " bits a pixel; bitmaps have 1, 2, 4, 8, 16, 24 or 32");
  }
  CheckCompression(header);
  return header;
}

RgbaPixels DecodeBitmap(std::string_view file, const BitmapHeader& header) {
  if (header.compression == kBitmapJpeg || header.compression == kBitmapPng) {
    throw Exception("holds a PNG or JPEG file, which is decoded as one");
  }
  return Decoder(file, header).Run();
}

}  // namespace tessel::pack
