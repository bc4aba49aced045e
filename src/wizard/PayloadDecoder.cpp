/*
 * Decodes the text of one payload file into bytes and hands them to the caller piece by piece,
 * with a way to stop early. DecodeWhile goes through the parts of the text, taking each from
 * memory or through ReadRun, and feeds them to the one decoder that all files share. ReadRun keeps
 * a window of the package, so that neighbouring small texts need few reads.
 */
#include "wizard/PayloadDecoder.h"

#include <algorithm>

namespace tessel {

void PayloadDecoder::Decode(const PayloadFileElement& file,
                            const std::function<void(std::string_view)>& piece) {
  // This function never asks to stop, so the result of DecodeWhile tells nothing here and is
  // dropped.
  DecodeWhile(file, [&piece](std::string_view bytes) {
    piece(bytes);
    return true;
  });
}

bool PayloadDecoder::DecodeWhile(const PayloadFileElement& file,
                                 const std::function<bool(std::string_view)>& piece) {
  bool going = true;
  const Base64PieceDecoder::Piece nonEmpty = [&](std::string_view bytes) {
    // One Add may deliver several pieces, so after a refusal the rest are dropped here rather than
    // passed on.
    if (going && !bytes.empty()) going = piece(bytes);
  };
  decoder_.Start();
  constexpr auto kTextPiece = static_cast<int64_t>(Base64PieceDecoder::kTextPiece);
  const bool whole = file.text.ForEach([&](const PayloadTextPiece& part) {
    if (part.length == 0) {
      decoder_.Add(part.text, nonEmpty);
      return going;
    }
    for (int64_t done = 0; done < part.length && going;) {
      const auto count = static_cast<std::size_t>(std::min(kTextPiece, part.length - done));
      decoder_.Add(ReadRun(part.offset + done, count), nonEmpty);
      done += static_cast<int64_t>(count);
    }
    return going;
  });
  if (!whole) return false;
  decoder_.Finish(nonEmpty);
  // Finish can deliver the last bytes, so the caller may still refuse at this point, and the
  // result must be read after it.
  return going;
}

std::string_view PayloadDecoder::ReadRun(int64_t offset, std::size_t count) {
  const auto end = offset + static_cast<int64_t>(count);
  if (offset >= windowStart_ && end <= windowStart_ + static_cast<int64_t>(window_.size())) {
    return std::string_view(window_).substr(static_cast<std::size_t>(offset - windowStart_), count);
  }
  package_.Seek(offset);
  if (count >= kReadAhead) {
    text_.resize(count);
    package_.ReadExact(text_.data(), count);
    return text_;
  }
  // The texts of small files lie one after another: one read brings in those that follow.
  window_.resize(static_cast<std::size_t>(
      std::max<int64_t>(end - offset, std::min<int64_t>(kReadAhead, package_.Size() - offset))));
  package_.ReadExact(window_.data(), window_.size());
  windowStart_ = offset;
  return std::string_view(window_).substr(0, count);
}

}  // namespace tessel
