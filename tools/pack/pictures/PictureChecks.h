// What the authoring tool learns from a picture file before it decodes a pixel: its format from
// the signature, the size its header declares (checked against the largest picture the tool
// takes) and whether the file is whole (a PNG up to its IEND chunk, a JPEG up to its end marker,
// a GIF up to its trailer, a bitmap's pixel data). Decoders fill what is missing with zeros without
// a word, so a cut file is refused here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pack/pictures/BitmapDecoder.h"

namespace tessel::pack {

enum class PictureFormat { Png, Jpeg, Gif, Bmp };

// The largest picture side the tool decodes, and the smaller one for 16 bits a channel, whose
// decoding takes twice the memory a pixel and more.
inline constexpr int64_t kLargestPictureSide = 8192;
inline constexpr int64_t kLargestSixteenBitSide = 4096;

const char* FormatName(PictureFormat format);

// The format whose signature `bytes` start with, if any.
std::optional<PictureFormat> SniffPictureFormat(std::string_view bytes);

struct DeclaredPicture {
  PictureFormat format = PictureFormat::Png;
  int64_t width = 0;
  int64_t height = 0;
  bool sixteenBits = false;
  std::string missing;  // what the file lacks to be whole ("is cut short: ..."), or empty
  BitmapHeader bitmap;  // bitmaps only
};

// The header facts of a PNG, JPEG, GIF or BMP file and whether it is whole. Throws Exception with
// a reason that follows the picture's name ("is not a PNG, JPEG, GIF or BMP file") when even the
// header cannot be read.
DeclaredPicture ReadDeclaredPicture(std::string_view bytes);

// Why the declared size is beyond the limits, naming them; empty text when it is within.
std::string SizeLimitProblem(const DeclaredPicture& picture);

// A palette PNG whose colour table holds fewer than 256 colours gets its table padded with black,
// so that a pixel whose index lies beyond the table has a defined colour. Other files come back
// unchanged.
std::string WithFullPalette(std::string_view png);

}  // namespace tessel::pack
