#include "wizard/BitmapFile.h"

#include <cstdint>

namespace tessel {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr int64_t kLargestSide = 32768;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint64_t kPaletteEntrySize = 4;
constexpr uint64_t kBitFieldMasksSize = 12;

uint64_t ReadLittleEndian(std::string_view bytes, std::size_t offset, std::size_t size) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    value |= uint64_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
  }
  return value;
}

// The fields of the 40-byte information header that the rule looks at.
struct InfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  uint32_t coloursUsed;
};

InfoHeader ReadInfoHeader(std::string_view file) {
  const auto field = [file](std::size_t offset, std::size_t size) {
    return ReadLittleEndian(file, kFileHeaderSize + offset, size);
  };
  return InfoHeader{static_cast<uint32_t>(field(0, 4)),  static_cast<int32_t>(field(4, 4)),
                    static_cast<int32_t>(field(8, 4)),   static_cast<uint16_t>(field(12, 2)),
                    static_cast<uint16_t>(field(14, 2)), static_cast<uint32_t>(field(16, 4)),
                    static_cast<uint32_t>(field(20, 4)), static_cast<uint32_t>(field(32, 4))};
}

bool SupportedBitCount(int bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
         bitCount == 32;
}

// Bytes of the colour table (and bit-field masks) that follow the information header.
uint64_t ColourTableBytes(const InfoHeader& header) {
  uint64_t entries = header.coloursUsed;
  if (entries == 0 && header.bitCount <= 8) entries = uint64_t{1} << header.bitCount;
  const bool masks = header.size == kInfoHeaderSize && header.compression == kBitFields;
  return entries * kPaletteEntrySize + (masks ? kBitFieldMasksSize : 0);
}

uint64_t UncompressedBytes(int64_t width, int64_t height, int bitCount) {
  const uint64_t stride =
      ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32) * 4;
  return stride * static_cast<uint64_t>(height);
}

bool PixelsFit(const InfoHeader& header, int64_t width, int64_t height, uint64_t available) {
  switch (header.compression) {
    case kRgb:
    case kBitFields:
      return UncompressedBytes(width, height, header.bitCount) <= available;
    case kRle8:
    case kRle4:
      return header.bitCount == (header.compression == kRle8 ? 8 : 4) && header.sizeImage != 0 &&
             header.sizeImage <= available;
    default:
      return false;
  }
}

}  // namespace

std::optional<BitmapFileLayout> CheckBitmapFile(std::string_view file) {
  if (file.size() < kFileHeaderSize + kInfoHeaderSize) return std::nullopt;
  if (file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const uint64_t pixelOffset = ReadLittleEndian(file, 10, 4);
  const InfoHeader header = ReadInfoHeader(file);
  if (header.size < kInfoHeaderSize || header.size > file.size() - kFileHeaderSize) {
    return std::nullopt;
  }
  const int64_t width = header.width;
  const int64_t height = header.height < 0 ? -int64_t{header.height} : header.height;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) {
    return std::nullopt;
  }
  if (header.planes != 1 || !SupportedBitCount(header.bitCount)) return std::nullopt;
  if (header.coloursUsed > 256 && header.bitCount <= 8) return std::nullopt;

  const uint64_t tableEnd = kFileHeaderSize + header.size + ColourTableBytes(header);
  if (tableEnd > file.size() || pixelOffset < tableEnd || pixelOffset > file.size()) {
    return std::nullopt;
  }
  if (!PixelsFit(header, width, height, file.size() - pixelOffset)) return std::nullopt;
  return BitmapFileLayout{static_cast<std::size_t>(pixelOffset), static_cast<int>(width),
                          static_cast<int>(height)};
}

}  // namespace tessel
