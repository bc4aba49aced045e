// Lenient base64 decoder. The byte loop below is the definition of the decoder's behaviour; the
// whole-group fast path is only a shortcut for runs of alphabet bytes that start on a group
// boundary and must leave exactly the bytes and state that the byte loop would.
#include "package/Base64.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

// The vector paths are built for x86-64 with GCC or Clang and chosen at run time by what the
// processor offers: 32 bytes at a time with AVX2, 16 with SSSE3. The 32-byte path is not built for
// Windows: MinGW-w64 GCC does not keep 32-byte vectors spilled to the stack aligned there, while
// 16-byte ones are safe on its 16-byte aligned stack.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSEL_BASE64_SSSE3 1
#if !defined(_WIN32)
#define TESSEL_BASE64_AVX2 1
#endif
#include <immintrin.h>
#endif

namespace tessel {

// clang-format off
constexpr uint32_t Base64DecodeTable[256] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x00
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x10
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  62, 255, 255, 255,  63,  // 0x20
     52,  53,  54,  55,  56,  57,  58,  59,  60,  61, 255, 255, 255, 255, 255, 255,  // 0x30
    255,   0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  // 0x40
     15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25, 255, 255, 255, 255, 255,  // 0x50
    255,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  // 0x60
     41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51, 255, 255, 255, 255, 255,  // 0x70
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x80
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0x90
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0xA0
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0xB0
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0xC0
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0xD0
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0xE0
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // 0xF0
};
// clang-format on

namespace {

constexpr uint32_t kSkipped = 255;
constexpr uint32_t kGroupChars = 4;
constexpr uint32_t kGroupBytes = 3;

// Entry i of table k holds the 6-bit value of byte i already moved to its place in a 24-bit
// group (character k of the group); a skipped byte holds bits above the group, so that the OR of
// a group's four entries shows at once whether every byte was in the alphabet.
using ShiftedTable = std::array<uint32_t, 256>;
constexpr uint32_t kOutsideGroup = 0xFF000000u;

constexpr ShiftedTable MakeShiftedTable(int shift) {
  ShiftedTable table{};
  for (int i = 0; i < 256; ++i) {
    const uint32_t value = Base64DecodeTable[i];
    table[i] = value == kSkipped ? kOutsideGroup : value << shift;
  }
  return table;
}

constexpr ShiftedTable kFirstChar = MakeShiftedTable(18);
constexpr ShiftedTable kSecondChar = MakeShiftedTable(12);
constexpr ShiftedTable kThirdChar = MakeShiftedTable(6);
constexpr ShiftedTable kFourthChar = MakeShiftedTable(0);

inline uint32_t GroupBits(const uint8_t* in) {
  return kFirstChar[in[0]] | kSecondChar[in[1]] | kThirdChar[in[2]] | kFourthChar[in[3]];
}

inline void StoreGroup(uint8_t* out, uint32_t group) {
  out[0] = static_cast<uint8_t>(group >> 16);
  out[1] = static_cast<uint8_t>(group >> 8);
  out[2] = static_cast<uint8_t>(group);
}

template <typename T>
inline void StoreBigEndian(uint8_t* out, T value) {
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof(T) == 8) {
      value = __builtin_bswap64(value);
    } else {
      value = __builtin_bswap32(value);
    }
  }
  std::memcpy(out, &value, sizeof value);
}

// Four groups (12 bytes) stored with one 8-byte and one 4-byte write, never past the 12 bytes.
inline void StoreFourGroups(uint8_t* out, uint32_t g0, uint32_t g1, uint32_t g2, uint32_t g3) {
  const uint64_t head = (uint64_t{g0} << 40) | (uint64_t{g1} << 16) | (g2 >> 8);
  const uint32_t tail = (g2 << 24) | g3;
  StoreBigEndian(out, head);
  StoreBigEndian(out + 8, tail);
}

#if TESSEL_BASE64_AVX2
// 32 alphabet bytes (eight groups) at a time: each byte is classified by a lookup on its low and
// on its high four bits, whose AND is non-zero for every byte outside the alphabet; an alphabet
// byte becomes its 6-bit value by adding an offset chosen by its high four bits ("/" apart);
// then the values are packed to 24 bytes, stored with exactly 24 bytes of writes.
__attribute__((target("avx2"))) const uint8_t* DecodeVectors(const uint8_t* in, const uint8_t* end,
                                                             uint8_t*& out) {
  const __m256i lowNibbleClass =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highNibbleClass =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i valueOffset =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
  const __m256i mergePairs = _mm256_set1_epi32(0x01400140);
  const __m256i mergeQuads = _mm256_set1_epi32(0x00011000);
  const __m256i groupBytes =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                       9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i packLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  while (end - in >= 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibbleMask);
    const __m256i low = _mm256_and_si256(text, nibbleMask);
    const __m256i lowClass = _mm256_shuffle_epi8(lowNibbleClass, low);
    const __m256i highClass = _mm256_shuffle_epi8(highNibbleClass, high);
    if (!_mm256_testz_si256(lowClass, highClass)) break;
    const __m256i isSlash = _mm256_cmpeq_epi8(text, slash);
    const __m256i offset = _mm256_shuffle_epi8(valueOffset, _mm256_add_epi8(isSlash, high));
    const __m256i values = _mm256_add_epi8(text, offset);
    const __m256i pairs = _mm256_maddubs_epi16(values, mergePairs);
    const __m256i quads = _mm256_madd_epi16(pairs, mergeQuads);
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, groupBytes), packLanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
    in += 32;
    out += 24;
  }
  return in;
}

#endif

#if TESSEL_BASE64_SSSE3
// The same steps as DecodeVectors on 16 alphabet bytes (four groups) at a time, stored with
// exactly 12 bytes of writes.
__attribute__((target("ssse3"))) const uint8_t* DecodeVectors16(const uint8_t* in,
                                                                const uint8_t* end, uint8_t*& out) {
  const __m128i lowNibbleClass = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                               0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i highNibbleClass = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i valueOffset =
      _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i slash = _mm_set1_epi8(0x2F);
  const __m128i nibbleMask = _mm_set1_epi8(0x0F);
  const __m128i mergePairs = _mm_set1_epi32(0x01400140);
  const __m128i mergeQuads = _mm_set1_epi32(0x00011000);
  const __m128i groupBytes = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);

  while (end - in >= 16) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibbleMask);
    const __m128i low = _mm_and_si128(text, nibbleMask);
    const __m128i outside = _mm_and_si128(_mm_shuffle_epi8(lowNibbleClass, low),
                                          _mm_shuffle_epi8(highNibbleClass, high));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) != 0xFFFF) break;
    const __m128i isSlash = _mm_cmpeq_epi8(text, slash);
    const __m128i offset = _mm_shuffle_epi8(valueOffset, _mm_add_epi8(isSlash, high));
    const __m128i values = _mm_add_epi8(text, offset);
    const __m128i pairs = _mm_maddubs_epi16(values, mergePairs);
    const __m128i quads = _mm_madd_epi16(pairs, mergeQuads);
    const __m128i packed = _mm_shuffle_epi8(quads, groupBytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const auto tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(out + 8, &tail, sizeof tail);
    in += 16;
    out += 12;
  }
  return in;
}
#endif

std::atomic<Base64Paths> allowedPaths{Base64Paths::Best};

#if TESSEL_BASE64_AVX2
bool UsesAvx2() {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2 && allowedPaths.load(std::memory_order_relaxed) == Base64Paths::Best;
}
#endif

#if TESSEL_BASE64_SSSE3
bool UsesSsse3() {
  static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
  return hasSsse3 && allowedPaths.load(std::memory_order_relaxed) != Base64Paths::ScalarOnly;
}
#endif

// Decodes whole groups from `in` while they consist of alphabet bytes only. Stops at the first
// group that holds a byte to skip, or when less than a group is left. Must be called on a group
// boundary.
const uint8_t* DecodeWholeGroups(const uint8_t* in, const uint8_t* end, uint8_t*& out) {
#if TESSEL_BASE64_AVX2
  if (UsesAvx2()) in = DecodeVectors(in, end, out);
#endif
#if TESSEL_BASE64_SSSE3
  if (UsesSsse3()) in = DecodeVectors16(in, end, out);
#endif
  while (end - in >= 16) {
    const uint32_t g0 = GroupBits(in);
    const uint32_t g1 = GroupBits(in + 4);
    const uint32_t g2 = GroupBits(in + 8);
    const uint32_t g3 = GroupBits(in + 12);
    if (((g0 | g1 | g2 | g3) & kOutsideGroup) != 0) break;
    StoreFourGroups(out, g0, g1, g2, g3);
    in += 16;
    out += 12;
  }
  while (end - in >= kGroupChars) {
    const uint32_t group = GroupBits(in);
    if ((group & kOutsideGroup) != 0) break;
    StoreGroup(out, group);
    in += kGroupChars;
    out += kGroupBytes;
  }
  return in;
}

}  // namespace

uint32_t Base64DecodedCapacity(uint32_t length) {
  // Same as ((length + 3) div 4) * 3, but without the wrap-around of length + 3 for the last three
  // 32-bit lengths, which would give a capacity of 0 for a text of nearly 4 GiB.
  return (length / kGroupChars + (length % kGroupChars != 0 ? 1 : 0)) * kGroupBytes;
}

uint32_t Base64DecodeChunk(const void* input, uint32_t count, void* output, uint32_t& pendingBits,
                           uint32_t& charsMissing) {
  if (count == 0) return 0;
  const auto* in = static_cast<const uint8_t*>(input);
  const uint8_t* const end = in + count;
  auto* const outStart = static_cast<uint8_t*>(output);
  uint8_t* out = outStart;
  uint32_t bits = pendingBits;
  uint32_t missing = charsMissing;

  while (in != end) {
    if (missing == kGroupChars) {
      const uint8_t* groupsStart = in;
      in = DecodeWholeGroups(in, end, out);
      // A completed group leaves no pending bits, exactly as in the byte loop.
      if (in != groupsStart) bits = 0;
      if (in == end) break;
    }
    // The exact rule, one byte at a time, until the next group boundary or the end of the input.
    do {
      const uint32_t value = Base64DecodeTable[*in++];
      if (value == kSkipped) continue;
      bits = (bits << 6) | value;
      if (--missing == 0) {
        StoreGroup(out, bits);
        out += kGroupBytes;
        bits = 0;
        missing = kGroupChars;
      }
    } while (in != end && missing != kGroupChars);
  }

  pendingBits = bits;
  charsMissing = missing;
  return static_cast<uint32_t>(out - outStart);
}

uint32_t Base64DecodeFinish(void* output, uint32_t pendingBits, uint32_t charsMissing) {
  auto* out = static_cast<uint8_t*>(output);
  switch (charsMissing) {
    case 1:  // three characters, 18 bits: two bytes, the lowest 2 bits dropped
      out[0] = static_cast<uint8_t>(pendingBits >> 10);
      out[1] = static_cast<uint8_t>(pendingBits >> 2);
      return 2;
    case 2:  // two characters, 12 bits: one byte, the lowest 4 bits dropped
      out[0] = static_cast<uint8_t>(pendingBits >> 4);
      return 1;
    default:  // a lone character or nothing: no whole byte
      return 0;
  }
}

namespace {

constexpr uint32_t kLargestPiece = 0xFFFFFFFFu;

std::size_t DecodeInPieces(std::string_view text, uint32_t pieceSize, char* out) {
  pieceSize = std::max<uint32_t>(pieceSize, 1);
  std::size_t written = 0;
  uint32_t pendingBits = 0;
  uint32_t charsMissing = kGroupChars;
  for (std::size_t offset = 0; offset < text.size(); offset += pieceSize) {
    const auto count =
        static_cast<uint32_t>(std::min<std::size_t>(pieceSize, text.size() - offset));
    written +=
        Base64DecodeChunk(text.data() + offset, count, out + written, pendingBits, charsMissing);
  }
  written += Base64DecodeFinish(out + written, pendingBits, charsMissing);
  return written;
}

}  // namespace

void SetBase64Paths(Base64Paths paths) {
  allowedPaths.store(paths, std::memory_order_relaxed);
}

std::size_t DecodedLengthBound(std::string_view text) {
  // In 64-bit arithmetic: the text may be longer than 4 GiB.
  return (text.size() / kGroupChars + (text.size() % kGroupChars != 0)) * std::size_t{kGroupBytes};
}

std::size_t DecodeBase64Into(std::string_view text, char* out) {
  return DecodeInPieces(text, kLargestPiece, out);
}

std::string DecodeBase64TextInPieces(std::string_view text, uint32_t pieceSize) {
  std::string result;
  if (text.empty()) return result;
  const std::size_t capacity = DecodedLengthBound(text);
  const auto decode = [&](char* out, std::size_t) { return DecodeInPieces(text, pieceSize, out); };
#if defined(__cpp_lib_string_resize_and_overwrite)
  result.resize_and_overwrite(capacity, decode);
#else
  result.resize(capacity);
  result.resize(decode(result.data(), capacity));
#endif
  return result;
}

std::string DecodeBase64Text(std::string_view text) {
  return DecodeBase64TextInPieces(text, kLargestPiece);
}

void Base64PieceDecoder::Start() {
  pendingBits_ = 0;
  charsMissing_ = 4;
}

// A room grows to what the largest part so far needs, never to a whole piece for small files: a
// product of thousands of small files never touches the rest of it.
char* Base64PieceDecoder::NextRoom(std::size_t textChars) {
  std::string& room = rooms_[nextRoom_];
  const std::size_t need = (std::min(kTextPiece, textChars) + 3) / 4 * 3 + 3;
  if (room.size() < need) room.resize(need);
  return room.data();
}

void Base64PieceDecoder::Add(std::string_view part, const Piece& piece) {
  for (std::size_t at = 0; at < part.size(); at += kTextPiece) {
    const std::size_t count = std::min(kTextPiece, part.size() - at);
    char* room = NextRoom(count);
    const uint32_t decoded = Base64DecodeChunk(part.data() + at, static_cast<uint32_t>(count), room,
                                               pendingBits_, charsMissing_);
    if (decoded != 0) nextRoom_ ^= 1;
    piece(std::string_view(room, decoded));
  }
}

void Base64PieceDecoder::Finish(const Piece& piece) {
  char* room = NextRoom(0);
  const uint32_t tail = Base64DecodeFinish(room, pendingBits_, charsMissing_);
  if (tail == 0) return;
  nextRoom_ ^= 1;
  piece(std::string_view(room, tail));
}

}  // namespace tessel
