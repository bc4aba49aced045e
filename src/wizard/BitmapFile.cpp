/*
 * Decides from a file's bytes whether the window can load it as a bitmap, and if so where its
 * pixels start and how large the picture is. Both public functions run Inspect, one handing on its
 * layout and the other its message, so the two answers cannot disagree. The checks in Inspect
 * depend on their order, because the earlier ones make later reads and subtractions valid.
 * PixelProblem comes last and weighs the pixel data against the bytes left after the pixel offset.
 */
#include "wizard/BitmapFile.h"

#include <cstdint>
#include <string>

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

// The caller must know that offset + size lies inside the bytes, and size may be at most 8. The
// lowest byte comes first: the bytes 36 04 in hex give 0x36 + 0x400 = 1078.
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

// Does no length check of its own; Inspect calls it only once the file is known to hold at least
// 54 bytes. Offsets count from the start of the information header.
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
  // A count of zero stands for the full table at palette depths: 8 bits give 256 entries, which
  // take 1024 bytes.
  if (entries == 0 && header.bitCount <= 8) entries = uint64_t{1} << header.bitCount;
  // Masks follow only a 40-byte header; a longer one holds them itself, so header.size already
  // counts them.
  const bool masks = header.size == kInfoHeaderSize && header.compression == kBitFields;
  return entries * kPaletteEntrySize + (masks ? kBitFieldMasksSize : 0);
}

// Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3,
// so 12 bytes. The largest picture Inspect lets through needs 131072 * 32768 = 2^32 bytes, one
// more than 32 bits can count.
uint64_t UncompressedBytes(int64_t width, int64_t height, int bitCount) {
  const uint64_t stride =
      ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32) * 4;
  return stride * static_cast<uint64_t>(height);
}

// Why the pixel data does not fit the bytes after the pixel offset, or empty text when it does.
std::string PixelProblem(const InfoHeader& header, int64_t width, int64_t height,
                         uint64_t available) {
  switch (header.compression) {
    case kBitFields:
      if (header.bitCount != 16 && header.bitCount != 32) {
        return "it has colour bit fields with " + std::to_string(header.bitCount) +
               " bits a pixel; bit fields go with 16 or 32";
      }
      // Bit-field pixels are stored uncompressed, so the size check for plain RGB holds for them
      // too.
      [[fallthrough]];
    case kRgb: {
      const uint64_t needed = UncompressedBytes(width, height, header.bitCount);
      if (needed <= available) return {};
      return "it is cut short: its pixels need " + std::to_string(needed) +
             " bytes, the file holds " + std::to_string(available) + " after the pixel offset";
    }
    case kRle8:
    case kRle4:
      if (header.bitCount != (header.compression == kRle8 ? 8 : 4)) {
        return "its run-length compression does not match its " + std::to_string(header.bitCount) +
               " bits a pixel";
      }
      // The length of run-length data does not follow from width and height, so the stated size is
      // the one figure to compare; the runs are not decoded here.
      if (header.sizeImage == 0) return "its compressed pixel data has no stated size";
      if (header.sizeImage > available) {
        return "it is cut short: its compressed pixels need " + std::to_string(header.sizeImage) +
               " bytes, the file holds " + std::to_string(available) + " after the pixel offset";
      }
      return {};
    default:
      return "it uses compression " + std::to_string(header.compression) +
             ", which the window cannot show (only none, bit fields and RLE)";
  }
}

// Each failing path sets `problem` and returns nothing; on success `problem` ends up empty.
std::optional<BitmapFileLayout> Inspect(std::string_view file, std::string& problem) {
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
    problem = "it does not start with \"BM\"";
    return std::nullopt;
  }
  if (file.size() < kFileHeaderSize + 4) {
    problem = "it is cut short inside its header";
    return std::nullopt;
  }
  const uint64_t headerSize = ReadLittleEndian(file, kFileHeaderSize, 4);
  if (headerSize < kInfoHeaderSize) {
    problem = "it has a " + std::to_string(headerSize) +
              "-byte information header; the window reads 40 bytes or more";
    return std::nullopt;
  }
  if (file.size() < kFileHeaderSize + kInfoHeaderSize ||
      headerSize > file.size() - kFileHeaderSize) {
    problem = "it is cut short inside its header";
    return std::nullopt;
  }
  const uint64_t pixelOffset = ReadLittleEndian(file, 10, 4);
  const InfoHeader header = ReadInfoHeader(file);
  const int64_t width = header.width;
  // A negative height marks a top-down picture. It is negated in 64 bits because the lowest 32-bit
  // value has no positive counterpart there; it becomes 2147483648 and the size limit refuses it.
  const int64_t height = header.height < 0 ? -int64_t{header.height} : header.height;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) {
    problem = "its size " + std::to_string(header.width) + " x " + std::to_string(header.height) +
              " is not one the window can show (1 to " + std::to_string(kLargestSide) +
              " pixels a side)";
    return std::nullopt;
  }
  if (header.planes != 1) {
    problem = "it has " + std::to_string(header.planes) + " planes; a bitmap has 1";
    return std::nullopt;
  }
  if (!SupportedBitCount(header.bitCount)) {
    problem = "it has " + std::to_string(header.bitCount) +
              " bits a pixel; the window shows 1, 4, 8, 16, 24 or 32";
    return std::nullopt;
  }
  if (header.coloursUsed > 256 && header.bitCount <= 8) {
    problem = "its colour table claims " + std::to_string(header.coloursUsed) +
              " colours; at most 256 fit";
    return std::nullopt;
  }
  const uint64_t tableEnd = kFileHeaderSize + header.size + ColourTableBytes(header);
  if (tableEnd > file.size()) {
    problem = "it is cut short inside its colour table";
    return std::nullopt;
  }
  // A gap between the table and the pixels is allowed. The upper bound also keeps the subtraction
  // passed to PixelProblem from wrapping; an offset equal to the file size leaves 0 bytes.
  if (pixelOffset < tableEnd || pixelOffset > file.size()) {
    problem = "its pixel offset " + std::to_string(pixelOffset) +
              " lies outside the file or inside its headers";
    return std::nullopt;
  }
  problem = PixelProblem(header, width, height, file.size() - pixelOffset);
  if (!problem.empty()) return std::nullopt;
  return BitmapFileLayout{static_cast<std::size_t>(pixelOffset), static_cast<int>(width),
                          static_cast<int>(height)};
}

}  // namespace

std::optional<BitmapFileLayout> CheckBitmapFile(std::string_view file) {
  std::string problem;
  return Inspect(file, problem);
}

std::string BitmapFileProblem(std::string_view file) {
  std::string problem;
  Inspect(file, problem);
  return problem;
}

}  // namespace tessel
