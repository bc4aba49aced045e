// Little-endian fields of a PE image, alignment, and the header offsets that reading and writing
// the image's resources share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::pack::pe {

inline constexpr uint32_t kHighBit = 0x80000000u;
inline constexpr uint32_t kResourceDirectory = 2;
inline constexpr uint32_t kSecurityDirectory = 4;
inline constexpr uint32_t kSectionHeaderSize = 40;

// Comparing the offset first keeps the subtraction from wrapping, which offset + length could do.
// With 100 bytes available, offset 90 and length 20 fail because 20 > 10; offset 100 with length 0
// passes.
inline bool Fits(std::size_t available, uint64_t offset, uint64_t length) {
  return offset <= available && length <= available - offset;
}

// Does no bounds check: callers prove the range first, usually with Fits. The unsigned casts stop
// a byte such as 0x80 from spreading its sign over the high bits.
inline uint16_t Get16(std::string_view bytes, std::size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                               static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

inline uint32_t Get32(std::string_view bytes, std::size_t offset) {
  return uint32_t{Get16(bytes, offset)} | uint32_t{Get16(bytes, offset + 2)} << 16;
}

// Overwrites in place and never grows the buffer, so both bytes must already exist.
inline void Put16(char* bytes, std::size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

inline void Put32(char* bytes, std::size_t offset, uint32_t value) {
  Put16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
  Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

inline void Put16(std::string& bytes, std::size_t offset, uint16_t value) {
  Put16(bytes.data(), offset, value);
}

inline void Put32(std::string& bytes, std::size_t offset, uint32_t value) {
  Put32(bytes.data(), offset, value);
}

// Appends the field to `out`, for records built front to back.
inline void Append16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

inline void Append32(std::string& out, uint32_t value) {
  Append16(out, static_cast<uint16_t>(value & 0xFFFF));
  Append16(out, static_cast<uint16_t>(value >> 16));
}

// Zero needs its own test, because 0 & (0 - 1) is also 0.
inline bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The alignment must not be 0. 0x1234 aligned to 0x200 gives 0x1400, and a value already aligned
// is unchanged.
inline uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace tessel::pack::pe
