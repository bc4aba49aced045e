// Lenient base64 decoding of package text. Bytes outside the standard alphabet (line breaks,
// blanks, "=", anything else) are skipped; an incomplete last group yields the whole bytes its
// bits allow. The incremental decoder takes text in pieces of any size and keeps an incomplete
// group in a small state that the caller owns; DecodeBase64Text drives it over a whole text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

// 6-bit value of each alphabet character; 255 for every byte to skip.
extern const uint32_t Base64DecodeTable[256];

// Upper bound of the decoded size: ((length + 3) div 4) * 3, in unsigned 32-bit arithmetic.
uint32_t Base64DecodedCapacity(uint32_t length);

// Decodes `count` bytes of `input` into `output`; returns the bytes written (a multiple of 3).
// `pendingBits` starts at 0 and `charsMissing` at 4 for a new decoding.
uint32_t Base64DecodeChunk(const void* input, uint32_t count, void* output, uint32_t& pendingBits,
                           uint32_t& charsMissing);

// Writes the 0, 1 or 2 bytes of an incomplete last group; does not change the state.
uint32_t Base64DecodeFinish(void* output, uint32_t pendingBits, uint32_t charsMissing);

std::string DecodeBase64Text(std::string_view text);

}  // namespace tessel
