// Decodes the input as base64 text several ways: in one chunk call, in two chunk calls cut at a
// point taken from the input, with a plain byte loop, and with DecodeBase64Into on each
// whole-group path. Aborts when they disagree or when the decoder writes past the bound (the
// output areas are exactly that large, so the address sanitizer sees any write beyond it).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "package/Base64.h"

namespace {

// Checks the base64 decoders against each other on one input, whose first two bytes choose a cut
// and whose remainder is the text. DecodeByteByByte is the plain reference, written without the
// decoder's own functions except for its capacity. The chunk calls, whole and split, must match
// it, and then DecodeBase64Text and DecodeBase64Into must match the whole result. The path choice
// is shared state, so it is set before each DecodeBase64Into call and put back at the end.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Decoded {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
};

// Needs cut <= length. pendingBits and charsMissing carry an unfinished group of four from one
// chunk call to the next, so a cut inside a group must not change the result; the finish call
// writes what the last partial group still holds.
Decoded DecodeInPieces(const uint8_t* text, uint32_t length, uint32_t cut) {
  const uint32_t capacity = tessel::Base64DecodedCapacity(length);
  Decoded result{std::make_unique<uint8_t[]>(capacity), 0};
  uint32_t pendingBits = 0;
  uint32_t charsMissing = 4;
  uint8_t* out = result.bytes.get();
  result.size += tessel::Base64DecodeChunk(text, cut, out, pendingBits, charsMissing);
  result.size += tessel::Base64DecodeChunk(text + cut, length - cut, out + result.size, pendingBits,
                                           charsMissing);
  result.size += tessel::Base64DecodeFinish(out + result.size, pendingBits, charsMissing);
  if (result.size > capacity) std::abort();
  return result;
}

Decoded DecodeByteByByte(const uint8_t* text, uint32_t length) {
  Decoded result{std::make_unique<uint8_t[]>(tessel::Base64DecodedCapacity(length) + 2), 0};
  uint32_t bits = 0;
  uint32_t held = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const size_t value = kAlphabet.find(static_cast<char>(text[i]));
    // Characters outside the alphabet, '=' included, are skipped and do not end a group.
    if (value == std::string_view::npos) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++held == 4) {
      // Four characters give 24 bits, taken from the top byte down: TWFu becomes the bytes 77, 97,
      // 110.
      for (int shift : {16, 8, 0})
        result.bytes[result.size++] = static_cast<uint8_t>(bits >> shift);
      bits = 0;
      held = 0;
    }
  }
  // Three leftover characters hold 18 bits: two bytes, and the lowest 2 bits are dropped. Two hold
  // 12 bits: one byte, 4 bits dropped. A single one holds too few for a byte and adds nothing.
  if (held == 3) {
    result.bytes[result.size++] = static_cast<uint8_t>(bits >> 10);
    result.bytes[result.size++] = static_cast<uint8_t>(bits >> 2);
  } else if (held == 2) {
    result.bytes[result.size++] = static_cast<uint8_t>(bits >> 4);
  }
  return result;
}

bool Same(const Decoded& a, const Decoded& b) {
  return a.size == b.size &&
         (a.size == 0 || std::memcmp(a.bytes.get(), b.bytes.get(), a.size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t cutSeed = data[0] | (uint32_t{data[1]} << 8);
  const uint8_t* text = data + 2;
  const auto length = static_cast<uint32_t>(size - 2);
  // The cut runs from 0 to length inclusive, so either chunk may be empty: seed 25 with length 10
  // gives 25 % 11 = 3.
  const uint32_t cut = cutSeed % (length + 1);

  const Decoded whole = DecodeInPieces(text, length, length);
  const Decoded split = DecodeInPieces(text, length, cut);
  const Decoded plain = DecodeByteByByte(text, length);
  if (!Same(whole, split) || !Same(whole, plain)) std::abort();

  const std::string decoded =
      tessel::DecodeBase64Text(std::string_view(reinterpret_cast<const char*>(text), length));
  if (decoded.size() != whole.size ||
      (whole.size != 0 && std::memcmp(decoded.data(), whole.bytes.get(), whole.size) != 0)) {
    std::abort();
  }

  const std::string_view view(reinterpret_cast<const char*>(text), length);
  for (tessel::Base64Paths paths : {tessel::Base64Paths::Best, tessel::Base64Paths::UpToSsse3,
                                    tessel::Base64Paths::ScalarOnly}) {
    tessel::SetBase64Paths(paths);
    // Sized to exactly the bound, with no spare byte, so that a write past it leaves the
    // allocation.
    Decoded into{std::make_unique<uint8_t[]>(tessel::DecodedLengthBound(view)), 0};
    into.size = static_cast<uint32_t>(
        tessel::DecodeBase64Into(view, reinterpret_cast<char*>(into.bytes.get())));
    if (!Same(into, whole)) std::abort();
  }
  tessel::SetBase64Paths(tessel::Base64Paths::Best);
  return 0;
}
