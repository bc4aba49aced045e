// Unsigned numbers in as few bytes as they need, seven bits a byte, low bits first: what the
// compact lists that grow with a product's files use to keep lengths and small steps.
#pragma once

#include <cstdint>
#include <string>

namespace tessel {

inline void AppendVarInt(std::string& bytes, uint64_t value) {
  while (value >= 0x80) {
    bytes += static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  bytes += static_cast<char>(value);
}

// Reads the number at `at` and moves `at` past it. The bytes must hold a whole number.
inline uint64_t ReadVarInt(const char*& at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<uint8_t>(*at++);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

}  // namespace tessel
