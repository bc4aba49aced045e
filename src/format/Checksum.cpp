/*
 * Computes a 64-bit XXH3 checksum, in one call or over pieces, and turns it into fixed-width
 * hexadecimal text and back.
 */
#include "format/Checksum.h"

// The whole implementation is inlined here (static functions), so that the Windows build needs
// the header alone and no library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tessel::format {

uint64_t PayloadChecksum(std::string_view bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

struct PayloadChecksumStream::State {
  XXH3_state_t xxh;
};

PayloadChecksumStream::PayloadChecksumStream() : state_(std::make_unique<State>()) {
  Reset();
}

// Defined here because the unique_ptr needs the whole State to delete it, and the header only
// declares that type.
PayloadChecksumStream::~PayloadChecksumStream() = default;

void PayloadChecksumStream::Reset() {
  XXH3_64bits_reset(&state_->xxh);
}

void PayloadChecksumStream::Add(std::string_view bytes) {
  XXH3_64bits_update(&state_->xxh, bytes.data(), bytes.size());
}

// Taking the digest leaves the state as it was, so more bytes can be added afterwards.
uint64_t PayloadChecksumStream::Value() const {
  return XXH3_64bits_digest(&state_->xxh);
}

std::string PayloadChecksumText(uint64_t checksum) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the last digit back and keeps leading zeros: 0x2f gives fourteen zeros, then 2f.
  for (int i = 15; i >= 0; --i, checksum >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[checksum & 15];
  return text;
}

bool ParsePayloadChecksum(std::string_view text, uint64_t& checksum) {
  if (text.size() != 16) return false;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  // Set only after all 16 digits have passed, so a refused text leaves the caller's value alone.
  checksum = value;
  return true;
}

}  // namespace tessel::format
