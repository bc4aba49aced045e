/*
 * Turns bitmap file bytes into a GDI bitmap of a requested size. BuiltInPicture unpacks such bytes
 * from a resource, ParseBitmapFile checks them and returns pointers into them, and StretchedBitmap
 * draws that view into a new DIB section. The view copies no pixels, so the file's bytes must stay
 * alive and unmoved until the stretching is done.
 */
#include "wizard/win32/Bitmaps.h"

#include "format/Gzip.h"
#include "win32/Resources.h"
#include "wizard/BitmapFile.h"

namespace tessel::win32 {

std::optional<BitmapView> ParseBitmapFile(std::string_view file) {
  const std::optional<BitmapFileLayout> layout = CheckBitmapFile(file);
  if (!layout) return std::nullopt;
  return BitmapView{
      reinterpret_cast<const BITMAPINFO*>(file.data() + BitmapFileLayout::kInfoOffset),
      file.data() + layout->pixelOffset, layout->width, layout->height};
}

std::string BuiltInPicture(const char* name) {
  const std::optional<std::string> packed = ReadRcData(name);
  if (!packed) return std::string();
  return format::GunzipBytes(*packed).value_or(std::string());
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
  // GDI asks for the brush origin to be set again after switching to HALFTONE; otherwise brushes
  // can be misaligned.
  SetBrushOrgEx(memory, 0, 0, nullptr);
  int lines = StretchDIBits(memory, 0, 0, width, height, 0, 0, view.width, view.height, view.bits,
                            view.info, DIB_RGB_COLORS, SRCCOPY);
  // A bitmap can be selected into only one DC at a time, so it is released here before the caller
  // uses it.
  SelectObject(memory, previous);
  DeleteDC(memory);
  if (lines <= 0) {  // 0 or GDI_ERROR
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

}  // namespace tessel::win32
