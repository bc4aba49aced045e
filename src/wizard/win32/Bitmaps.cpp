#include "wizard/win32/Bitmaps.h"

#include <cstdint>
#include <cstring>

namespace tessel::win32 {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;

template <typename T>
T ReadAt(std::string_view bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Bytes of the colour table (and bit-field masks) that follow an information header.
uint64_t ColourTableBytes(const BITMAPINFOHEADER& header) {
  uint64_t entries = header.biClrUsed;
  if (entries == 0 && header.biBitCount <= 8) entries = uint64_t{1} << header.biBitCount;
  uint64_t masks = 0;
  if (header.biSize == sizeof(BITMAPINFOHEADER) && header.biCompression == BI_BITFIELDS) {
    masks = 12;
  }
  return entries * sizeof(RGBQUAD) + masks;
}

uint64_t UncompressedBytes(int64_t width, int64_t height, int bitCount) {
  uint64_t stride =
      ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32) * 4;
  return stride * static_cast<uint64_t>(height);
}

bool SupportedBitCount(int bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
         bitCount == 32;
}

// Bitmaps with the old 12-byte header are rare enough to refuse: every tool writes the 40-byte
// one or a later extension of it.
std::optional<BitmapView> ParseInfoHeader(std::string_view file, std::size_t pixelOffset) {
  const std::size_t headerSize = ReadAt<uint32_t>(file, kFileHeaderSize);
  if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > file.size() - kFileHeaderSize) {
    return std::nullopt;
  }
  BITMAPINFOHEADER header = ReadAt<BITMAPINFOHEADER>(file, kFileHeaderSize);
  const int64_t width = header.biWidth;
  const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return std::nullopt;
  if (header.biPlanes != 1 || !SupportedBitCount(header.biBitCount)) return std::nullopt;
  if (header.biClrUsed > 256 && header.biBitCount <= 8) return std::nullopt;

  const uint64_t tableEnd = kFileHeaderSize + headerSize + ColourTableBytes(header);
  if (tableEnd > file.size() || pixelOffset < tableEnd || pixelOffset > file.size()) {
    return std::nullopt;
  }
  const uint64_t available = file.size() - pixelOffset;
  switch (header.biCompression) {
    case BI_RGB:
    case BI_BITFIELDS:
      if (UncompressedBytes(width, height, header.biBitCount) > available) return std::nullopt;
      break;
    case BI_RLE8:
    case BI_RLE4:
      if (header.biBitCount != (header.biCompression == BI_RLE8 ? 8 : 4)) return std::nullopt;
      if (header.biSizeImage == 0 || header.biSizeImage > available) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  return BitmapView{reinterpret_cast<const BITMAPINFO*>(file.data() + kFileHeaderSize),
                    file.data() + pixelOffset, static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

std::optional<BitmapView> ParseBitmapFile(std::string_view file) {
  if (file.size() < kFileHeaderSize + kCoreHeaderSize) return std::nullopt;
  if (file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const std::size_t pixelOffset = ReadAt<uint32_t>(file, 10);
  return ParseInfoHeader(file, pixelOffset);
}

HBITMAP StretchedBitmap(const BitmapView& view, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  BITMAPINFO target{};
  target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  target.bmiHeader.biWidth = width;
  target.bmiHeader.biHeight = height;
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = 24;
  target.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(screen, &target, DIB_RGB_COLORS, &pixels, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (bitmap == nullptr || memory == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    return nullptr;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  SetStretchBltMode(memory, HALFTONE);
  SetBrushOrgEx(memory, 0, 0, nullptr);
  int lines = StretchDIBits(memory, 0, 0, width, height, 0, 0, view.width, view.height, view.bits,
                            view.info, DIB_RGB_COLORS, SRCCOPY);
  SelectObject(memory, previous);
  DeleteDC(memory);
  if (lines <= 0) {  // 0 or GDI_ERROR
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace tessel::win32
