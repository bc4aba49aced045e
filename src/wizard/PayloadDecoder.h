// Decodes payload files in pieces of a bounded size, reading their text again from the package
// that the walk over it (wizard/PayloadScan.h) located: memory stays small whatever the size of a
// file, and the caller can do other work between two pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Stream.h"
#include "package/Base64.h"
#include "wizard/PayloadScan.h"

namespace tessel {

class PayloadDecoder {
 public:
  // Decoded bytes in one piece at most; a piece decodes and writes in a few milliseconds.
  static constexpr std::size_t kPieceBytes = Base64PieceDecoder::kPieceBytes;
  // Bytes read ahead at once for the texts of small files.
  static constexpr std::size_t kReadAhead = std::size_t{1} << 20;

  // `package` is the stream the walk read; it must outlive the decoder.
  explicit PayloadDecoder(Stream& package) : package_(package) {}

  // Hands the decoded bytes of `file` to `piece`, in order, in pieces of at most kPieceBytes
  // (none for an empty file). A piece's view stays valid until the call for the next piece,
  // of this file or of the next one decoded, has returned: a writer may still be writing one
  // piece while the next one is decoded.
  void Decode(const PayloadFileElement& file, const std::function<void(std::string_view)>& piece);

  // As Decode, while `piece` returns true: once it returns false no further piece comes and this
  // returns false; true when every piece was handed over.
  bool DecodeWhile(const PayloadFileElement& file,
                   const std::function<bool(std::string_view)>& piece);

 private:
  // `count` bytes of the package from `offset`, valid until the next call.
  std::string_view ReadRun(int64_t offset, std::size_t count);

  Stream& package_;
  std::string window_;  // the package's bytes from windowStart_ on
  int64_t windowStart_ = 0;
  std::string text_;
  Base64PieceDecoder decoder_;
};

}  // namespace tessel
