// Lenient base64 decoding of package text. Bytes outside the standard alphabet (line breaks,
// blanks, "=", anything else) are skipped; an incomplete last group yields the whole bytes its
// bits allow. The incremental decoder takes text in pieces of any size and keeps an incomplete
// group in a small state that the caller owns; DecodeBase64Text drives it over a whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessel {

// 6-bit value of each alphabet character; 255 for every byte to skip.
extern const uint32_t Base64DecodeTable[256];

// Upper bound of the decoded size: ((length + 3) div 4) * 3. Computed without wrap-around, so the
// lengths just below 4 GiB get their true bound (3 GiB) rather than 0.
uint32_t Base64DecodedCapacity(uint32_t length);

// Decodes `count` bytes of `input` into `output`; returns the bytes written (a multiple of 3).
// `pendingBits` starts at 0 and `charsMissing` at 4 for a new decoding.
uint32_t Base64DecodeChunk(const void* input, uint32_t count, void* output, uint32_t& pendingBits,
                           uint32_t& charsMissing);

// Writes the 0, 1 or 2 bytes of an incomplete last group; does not change the state.
uint32_t Base64DecodeFinish(void* output, uint32_t pendingBits, uint32_t charsMissing);

// Decodes a whole text (of any length, also above 4 GiB) into a result sized once at its bound.
std::string DecodeBase64Text(std::string_view text);

// Upper bound of the bytes that DecodeBase64Into writes for `text`: ((length + 3) div 4) * 3, in
// 64-bit arithmetic.
std::size_t DecodedLengthBound(std::string_view text);
// Decodes a whole text into `out`, which holds at least DecodedLengthBound(text) bytes, and
// returns the decoded length: the same bytes as DecodeBase64Text, without a buffer of its own.
// Nothing is written past the decoded length.
std::size_t DecodeBase64Into(std::string_view text, char* out);

// Which whole-group paths the decoder may take, for measuring and testing them: the fastest the
// processor offers (the default), at most the 16-byte vector path (the one the Windows build
// has), or the scalar loop alone. Every choice gives the same bytes.
enum class Base64Paths { Best, UpToSsse3, ScalarOnly };
void SetBase64Paths(Base64Paths paths);

// The same, feeding the incremental decoder at most `pieceSize` bytes per call; DecodeBase64Text
// uses the largest piece a 32-bit count allows. Any piece size gives the same bytes.
std::string DecodeBase64TextInPieces(std::string_view text, uint32_t pieceSize);

// Decodes a text that arrives in parts of any length and hands its bytes out in pieces of a
// bounded size: memory stays small however long the text, and the caller can do other work
// between two pieces.
class Base64PieceDecoder {
 public:
  // Decoded bytes in one piece at most; a piece decodes in a few milliseconds.
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
  // The text that decodes to one piece: four characters give three bytes.
  static constexpr std::size_t kTextPiece = kPieceBytes / 3 * 4;
  using Piece = std::function<void(std::string_view)>;

  // Starts a new text.
  void Start();
  // Decodes the next part of the text. `piece` gets what every kTextPiece characters decode to,
  // in order, also when that is nothing. The view of a piece of some bytes stays valid until
  // the call for the next piece of some bytes has returned, also across parts and texts: a
  // writer may still be writing one piece while the next one is decoded.
  void Add(std::string_view part, const Piece& piece);
  // Hands an incomplete last group's bytes, if there are any, to `piece`.
  void Finish(const Piece& piece);

 private:
  // The room for the next piece, of at least the bytes that `textChars` characters decode to;
  // the two rooms take turns, one for each piece of some bytes handed out.
  char* NextRoom(std::size_t textChars);

  std::string rooms_[2];
  int nextRoom_ = 0;
  uint32_t pendingBits_ = 0;
  uint32_t charsMissing_ = 4;
};

}  // namespace tessel
