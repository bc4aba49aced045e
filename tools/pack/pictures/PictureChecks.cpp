/*
 * Tells a picture's format from its first bytes and reads the size it declares without decoding a
 * pixel, walking PNG, JPEG and GIF files to their end mark to see whether they are whole. A header
 * that cannot be read throws; a file that yields a size but is cut or damaged elsewhere returns
 * with the reason in `missing`, so the size is still known. SizeLimitProblem then judges that
 * result, while WithFullPalette works on the PNG bytes alone. The reasons have no subject, as they
 * are to follow the picture's name.
 */
#include "pack/pictures/PictureChecks.h"

#include "base/Exception.h"

namespace tessel::pack {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kPngChunkOverhead = 12;  // length, type and checksum
constexpr unsigned char kPngPaletteColourType = 3;
constexpr std::size_t kFullPaletteBytes = 256 * 3;

// Most significant byte first, so 00 00 03 00 gives 768. The caller must have tested that the
// bytes exist.
uint32_t BigEndian(std::string_view bytes, std::size_t at, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

uint32_t LittleEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Goes through unsigned char so that bytes from 0x80 up compare equal to marker values such as
// 0xFF, which a signed char would not.
unsigned char Byte(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

std::string CutShort(const std::string& where) {
  return "is cut short: it ends " + where;
}

struct PngChunk {
  std::size_t at = 0;  // of the length field
  uint64_t length = 0;
  std::string type;
};

// Walks the chunks after the signature; `visit` sees each whole one. Returns what is missing.
template <typename Visit>
std::string WalkPngChunks(std::string_view png, Visit visit) {
  bool imageData = false;
  for (std::size_t at = kPngSignature.size();;) {
    if (at == png.size()) return CutShort("before its IEND chunk, the end of the picture");
    if (at + 8 > png.size()) return CutShort("inside a chunk header");
    PngChunk chunk{at, BigEndian(png, at, 4), std::string(png.substr(at + 4, 4))};
    // Added up in 64 bits, so a declared length near the 32-bit limit does not wrap round and pass
    // the check. A chunk at 33 with 100 bytes of data ends at 145.
    const uint64_t end = at + kPngChunkOverhead + chunk.length;
    if (end > png.size()) {
      return CutShort("inside its " + chunk.type + " chunk, " + std::to_string(png.size() - at) +
                      " of its " + std::to_string(end - at) + " bytes there");
    }
    // IEND ends the walk without being visited, and bytes after it are not looked at.
    if (chunk.type == "IEND") {
      return imageData ? std::string() : "has no image data (no IDAT chunk)";
    }
    imageData = imageData || chunk.type == "IDAT";
    visit(chunk);
    at = static_cast<std::size_t>(end);
  }
}

DeclaredPicture ReadPng(std::string_view png) {
  // The signature, IHDR's length and type, and its 13 bytes of data: 29 bytes, which cover each
  // field read below.
  constexpr std::size_t kIhdrEnd = 8 + 8 + 13;
  if (png.size() < kIhdrEnd || png.substr(12, 4) != "IHDR") {
    throw Exception("is cut short or damaged: it has no PNG header (IHDR) where one belongs");
  }
  DeclaredPicture picture;
  picture.format = PictureFormat::Png;
  picture.width = BigEndian(png, 16, 4);
  picture.height = BigEndian(png, 20, 4);
  picture.sixteenBits = Byte(png, 24) == 16;
  // The visitor does nothing; the walk is made for its verdict on whether the file is whole.
  picture.missing = WalkPngChunks(png, [](const PngChunk&) {});
  return picture;
}

bool IsJpegFrameStart(unsigned char marker) {
  // In this range C4 holds Huffman tables, C8 is reserved and CC holds arithmetic coding
  // conditions; taken for a frame, they would give a size read from table bytes.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsStandaloneMarker(unsigned char marker) {
  return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;  // restarts, TEM
}

// Entropy-coded data runs to the next marker other than a restart (0xFF 0x00 is a stuffed byte).
std::size_t SkipScanData(std::string_view jpeg, std::size_t at) {
  for (; at + 1 < jpeg.size(); ++at) {
    if (Byte(jpeg, at) != 0xFF) continue;
    const unsigned char next = Byte(jpeg, at + 1);
    // Returns the position of the 0xFF, where ReadJpeg expects a marker: FF 00 and FF D0 are
    // passed over, FF D9 stops. After FF FF the second byte is tried as the marker's start.
    if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return at;
  }
  return jpeg.size();
}

DeclaredPicture ReadJpeg(std::string_view jpeg) {
  DeclaredPicture picture;
  picture.format = PictureFormat::Jpeg;
  bool frame = false;
  bool scan = false;
  // Offset 2 is just past the start marker. Faults found in the loop are stored and end it instead
  // of being thrown, so a size already read from the frame header is kept.
  for (std::size_t at = 2;;) {
    while (at < jpeg.size() && Byte(jpeg, at) == 0xFF && at + 1 < jpeg.size() &&
           Byte(jpeg, at + 1) == 0xFF) {
      ++at;  // fill bytes before a marker
    }
    if (at + 2 > jpeg.size()) {
      picture.missing =
          CutShort(scan ? "inside its image data, before the end marker" : "before its image data");
      break;
    }
    if (Byte(jpeg, at) != 0xFF) {
      picture.missing =
          "is damaged: a byte at offset " + std::to_string(at) + " should start a JPEG marker";
      break;
    }
    const unsigned char marker = Byte(jpeg, at + 1);
    at += 2;
    if (marker == 0xD9) {
      if (!scan) picture.missing = "has no image data: it ends before its first scan";
      break;
    }
    // These markers have no length field; reading one would take the bytes of the next marker for
    // a length.
    if (IsStandaloneMarker(marker)) continue;
    if (at + 2 > jpeg.size()) {
      picture.missing = CutShort("inside a segment header");
      break;
    }
    const std::size_t length = BigEndian(jpeg, at, 2);
    // The length counts its own two bytes, so a value below 2 cannot be right and would leave the
    // position inside the length field.
    if (length < 2 || at + length > jpeg.size()) {
      picture.missing = CutShort(scan ? "inside a header segment between its scans"
                                      : "inside a header segment, before its image data");
      break;
    }
    // Only the first frame header sets the size. Its length, precision, height and width fill 7
    // bytes, so a shorter segment is not read as one.
    if (IsJpegFrameStart(marker) && !frame && length >= 7) {
      frame = true;
      picture.height = BigEndian(jpeg, at + 3, 2);
      picture.width = BigEndian(jpeg, at + 5, 2);
      picture.sixteenBits = Byte(jpeg, at + 2) > 8;
    }
    at += length;
    if (marker == 0xDA) {
      scan = true;
      // Scan data carries no length and has to be searched for its end. The loop then goes on,
      // because more tables and scans may follow, as in progressive files.
      at = SkipScanData(jpeg, at);
    }
  }
  // Tested after the loop, so a file cut before its frame header throws, and the reason stored in
  // `missing` is dropped.
  if (!frame) throw Exception("is damaged: it has no JPEG frame header, so its size is unknown");
  return picture;
}

// Sub-blocks end with an empty one; the position after it, or nothing when the file ends first.
std::optional<std::size_t> SkipGifSubBlocks(std::string_view gif, std::size_t at) {
  while (at < gif.size()) {
    const std::size_t length = Byte(gif, at);
    // The length byte does not count itself: the bytes 02 A B 00 at offset 20 give 24. A length
    // that reaches past the file's end stops the loop, and nothing is returned.
    at += 1 + length;
    if (length == 0) return at;
  }
  return std::nullopt;
}

std::size_t GifColourTableBytes(unsigned char flags) {
  // The top bit tells whether there is a table, the low three bits its size, at 3 bytes a colour:
  // 0x80 means 2 colours in 6 bytes, 0x87 means 256 in 768.
  return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 0x07) + 1) : 0;
}

// Walks the blocks up to the trailer; a GIF without one has been cut.
std::string GifMissing(std::string_view gif) {
  // The header and screen descriptor take 13 bytes, with the table flags in byte 10; ReadGif has
  // already checked that they are there.
  std::size_t at = 13 + GifColourTableBytes(Byte(gif, 10));
  if (at > gif.size()) return CutShort("inside its colour table");
  bool image = false;
  for (;;) {
    if (at >= gif.size()) {
      return CutShort(image ? "before its trailer, the end of the picture" : "before its image");
    }
    const unsigned char block = Byte(gif, at++);
    if (block == 0x21) {  // an extension: its label, then sub-blocks
      const auto next = SkipGifSubBlocks(gif, at + 1);
      if (!next) return CutShort("inside an extension block");
      at = *next;
    } else if (block == 0x2C) {  // an image: descriptor, colour table, code size, data
      if (at + 9 > gif.size()) return CutShort("inside an image descriptor");
      // The descriptor has 9 bytes after its block code, the last of them the flags of the image's
      // own colour table. The final 1 is the code size byte before the data.
      at += 9 + GifColourTableBytes(Byte(gif, at + 8)) + 1;
      const auto next = at > gif.size() ? std::nullopt : SkipGifSubBlocks(gif, at);
      if (!next) return CutShort(image ? "inside a later image's data" : "inside its image data");
      at = *next;
      image = true;
    } else if (block == 0x3B) {
      return image ? std::string() : "has no image: it ends at its trailer";
    } else {
      return "is damaged: an unknown block at offset " + std::to_string(at - 1);
    }
  }
}

DeclaredPicture ReadGif(std::string_view gif) {
  if (gif.size() < 13) throw Exception(CutShort("inside its header"));
  DeclaredPicture picture;
  picture.format = PictureFormat::Gif;
  picture.width = LittleEndian16(gif, 6);
  picture.height = LittleEndian16(gif, 8);
  picture.missing = GifMissing(gif);
  return picture;
}

DeclaredPicture ReadBmp(std::string_view bmp) {
  DeclaredPicture picture;
  picture.format = PictureFormat::Bmp;
  picture.bitmap = ReadBitmapHeader(bmp);
  picture.width = picture.bitmap.width;
  picture.height = picture.bitmap.height;
  return picture;  // the decoder finds missing pixel data as it counts what each form needs
}

}  // namespace

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return "PNG";
    case PictureFormat::Jpeg:
      return "JPEG";
    case PictureFormat::Gif:
      return "GIF";
    case PictureFormat::Bmp:
      return "BMP";
  }
  return "picture";
}

std::optional<PictureFormat> SniffPictureFormat(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return PictureFormat::Png;
  if (bytes.starts_with("\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return PictureFormat::Gif;
  if (bytes.starts_with("BM")) return PictureFormat::Bmp;
  return std::nullopt;
}

DeclaredPicture ReadDeclaredPicture(std::string_view bytes) {
  const std::optional<PictureFormat> format = SniffPictureFormat(bytes);
  if (!format) {
    throw Exception("is not a PNG, JPEG, GIF or BMP file (its first bytes are none of theirs)");
  }
  switch (*format) {
    case PictureFormat::Png:
      return ReadPng(bytes);
    case PictureFormat::Jpeg:
      return ReadJpeg(bytes);
    case PictureFormat::Gif:
      return ReadGif(bytes);
    case PictureFormat::Bmp:
      return ReadBmp(bytes);
  }
  throw Exception("is not a PNG, JPEG, GIF or BMP file");
}

std::string SizeLimitProblem(const DeclaredPicture& picture) {
  const std::string size = std::to_string(picture.width) + " x " + std::to_string(picture.height);
  if (picture.width <= 0 || picture.height <= 0) {
    return "declares a size of " + size + " pixels, which holds no picture";
  }
  // The limit itself is still allowed, and each side is tested by itself. Empty text means the
  // size is accepted.
  const int64_t limit = picture.sixteenBits ? kLargestSixteenBitSide : kLargestPictureSide;
  if (picture.width <= limit && picture.height <= limit) return {};
  const std::string most = std::to_string(limit) + " x " + std::to_string(limit);
  if (picture.sixteenBits) {
    return "is " + size + " pixels at 16 bits a channel, beyond the limit of " + most +
           " pixels for such pictures (save it with 8 bits a channel, or smaller)";
  }
  return "is " + size + " pixels, beyond the limit of " + most +
         " pixels for a picture (scale it down first: the window shows it far smaller)";
}

// Fills a short PNG palette up to 256 entries with black, so that any 8-bit index finds a colour.
// The bytes come back unchanged when they are not a palette PNG, have no palette chunk that can be
// reached, or have one that is already full or not a whole number of colours.
std::string WithFullPalette(std::string_view png) {
  if (!png.starts_with(kPngSignature) || png.size() < 26 ||
      Byte(png, 25) != kPngPaletteColourType) {
    return std::string(png);
  }
  std::optional<PngChunk> palette;
  // The walk's verdict is ignored here: a palette found before the file breaks off is still filled
  // up.
  WalkPngChunks(png, [&](const PngChunk& chunk) {
    if (chunk.type == "PLTE" && !palette) palette = chunk;
  });
  if (!palette || palette->length >= kFullPaletteBytes || palette->length % 3 != 0) {
    return std::string(png);
  }
  const std::size_t dataEnd = palette->at + 8 + static_cast<std::size_t>(palette->length);
  std::string padded(png.substr(0, palette->at));
  // Writes the chunk's new length, 768, as 00 00 03 00 in place of the old one.
  for (int shift = 24; shift >= 0; shift -= 8) {
    padded += static_cast<char>(kFullPaletteBytes >> shift);
  }
  // Copies the chunk's type and its colours: with 16 colours that is 4 + 48 bytes, followed by 720
  // zero bytes.
  padded.append(png.substr(palette->at + 4, dataEnd - palette->at - 4));
  padded.append(kFullPaletteBytes - palette->length, '\0');
  padded.append(png.substr(dataEnd));  // the old checksum stays: the decoder does not read it
  return padded;
}

}  // namespace tessel::pack
