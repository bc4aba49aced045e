// The buffered text reader and the codec for the five predefined XML entities.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "xml/XUtils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel {

TTextReader::TTextReader(Stream& source, uint16_t bufferSize)
    // One spare byte keeps the "one past the start" sentinel below inside the allocation when
    // the buffer size is 0.
    : source_(&source),
      buffer_(new char[std::max<std::size_t>(bufferSize, 1)]()),
      bufferSize_(bufferSize) {
  // Cursor one short of the end: the first Advance refills at once, so the first block is read
  // here, from the stream's current position.
  bufferStart_ = buffer_.get();
  bufferEnd_ = bufferStart_ + 1;
  cursor_ = bufferStart_;
  Advance();
}

TTextReader::TTextReader(std::string_view bytes)
    : bufferStart_(bytes.data()), bufferEnd_(bytes.data() + bytes.size()), cursor_(bytes.data()) {}

TTextReader::~TTextReader() = default;

bool TTextReader::Unread(std::string_view bytes) {
  if (!IsInPlace() || static_cast<std::size_t>(cursor_ - bufferStart_) < bytes.size()) {
    return false;
  }
  if (std::memcmp(cursor_ - bytes.size(), bytes.data(), bytes.size()) != 0) return false;
  cursor_ -= bytes.size();
  return true;
}

void TTextReader::Refill() {
  // Bytes in memory are one block: its end is the end of the input.
  if (source_ == nullptr) return;
  const int64_t remaining = std::max<int64_t>(source_->Size() - source_->Position(), 0);
  const int64_t count = std::min<int64_t>(bufferSize_, remaining);
  char* const start = buffer_.get();
  try {
    source_->ReadExact(start, static_cast<std::size_t>(count));
  } catch (...) {
    // The block is not there: leave the reader at its end rather than over stale bytes.
    bufferEnd_ = cursor_ = start;
    throw;
  }
  bufferEnd_ = start + count;
  cursor_ = start;
}

std::size_t FindByte(std::string_view text, char byte) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* cursor = begin;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  // Four blocks a round with one test for all of them: long texts (a file's base64) are mostly
  // scanned here, at the speed of memory rather than of the branch.
  while (end - cursor >= 64) {
    const auto matches = [&](int offset) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor + offset)),
                            wanted);
    };
    const __m128i any =
        _mm_or_si128(_mm_or_si128(matches(0), matches(16)), _mm_or_si128(matches(32), matches(48)));
    if (_mm_movemask_epi8(any) != 0) break;  // the 16-byte loop below finds the first one
    cursor += 64;
  }
  while (end - cursor >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursor));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted));
    if (hits != 0)
      return static_cast<std::size_t>(cursor - begin) +
             std::countr_zero(static_cast<unsigned>(hits));
    cursor += 16;
  }
#endif
  while (cursor != end && *cursor != byte) ++cursor;
  return static_cast<std::size_t>(cursor - begin);
}

// Each direction is defined as five replace-all passes, but the passes never interact. Encoding:
// the replacement texts hold only "&", letters and ";", which no later pass replaces. Decoding:
// every reference starts with its only "&", so two matches never overlap, and the character that
// replaces one appears in no reference, so no later match can span it. One left-to-right scan
// that replaces each match as it goes therefore gives exactly the result of the passes.
namespace {

struct Entity {
  char character;
  std::string_view reference;
};

// In the order of the decoding passes.
constexpr Entity kEntities[] = {
    {'\'', "&apos;"}, {'"', "&quot;"}, {'>', "&gt;"}, {'<', "&lt;"}, {'&', "&amp;"},
};

std::string_view ReferenceFor(char character) {
  for (const Entity& entity : kEntities) {
    if (entity.character == character) return entity.reference;
  }
  return {};
}

// Bytes added by encoding each byte value: 0 for the bytes that stay as they are.
constexpr std::array<uint8_t, 256> MakeGrowthTable() {
  std::array<uint8_t, 256> table{};
  for (const Entity& entity : kEntities) {
    table[static_cast<uint8_t>(entity.character)] =
        static_cast<uint8_t>(entity.reference.size() - 1);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kEncodingGrowth = MakeGrowthTable();

bool NeedsEncoding(char character) {
  return kEncodingGrowth[static_cast<uint8_t>(character)] != 0;
}

// The entity that starts `text` (which starts with "&"), or null.
const Entity* EntityAtStart(std::string_view text) {
  for (const Entity& entity : kEntities) {
    if (text.starts_with(entity.reference)) return &entity;
  }
  return nullptr;
}

std::size_t EncodedSize(std::string_view text) {
  std::size_t size = text.size();
  for (char character : text) size += kEncodingGrowth[static_cast<uint8_t>(character)];
  return size;
}

// Encodes `text` into `out`, which holds at least EncodedSize(text) bytes and may not overlap
// `text` ahead of the write position.
void EncodeInto(std::string_view text, char* out) {
  for (char character : text) {
    if (!NeedsEncoding(character)) {
      *out++ = character;
    } else {
      const std::string_view reference = ReferenceFor(character);
      out = std::copy(reference.begin(), reference.end(), out);
    }
  }
}

// Decodes `text` into `out`; the output never runs ahead of the input, so `out` may be the start
// of `text` itself. Returns the decoded size.
std::size_t DecodeInto(std::string_view text, char* out) {
  char* const start = out;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t plainEnd = position + FindByte(text.substr(position), '&');
    std::memmove(out, text.data() + position, plainEnd - position);
    out += plainEnd - position;
    position = plainEnd;
    if (position == text.size()) break;
    const Entity* entity = EntityAtStart(text.substr(position));
    if (entity == nullptr) {
      *out++ = '&';
      ++position;
    } else {
      *out++ = entity->character;
      position += entity->reference.size();
    }
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace

std::string EncodeEntities(std::string_view text) {
  std::string result(EncodedSize(text), '\0');
  EncodeInto(text, result.data());
  return result;
}

std::string DecodeEntities(std::string_view text) {
  std::string result(text);
  DecodeEntitiesInPlace(result);
  return result;
}

void EncodeEntitiesInPlace(std::string& text) {
  const std::size_t size = EncodedSize(text);
  if (size == text.size()) return;
  std::string result(size, '\0');
  EncodeInto(text, result.data());
  text = std::move(result);
}

void DecodeEntitiesInPlace(std::string& text) {
  const std::size_t first = FindByte(text, '&');
  if (first == text.size()) return;
  const std::size_t size =
      first + DecodeInto(std::string_view(text).substr(first), text.data() + first);
  text.resize(size);
}

}  // namespace tessel
