// The buffered text reader: block edges, the one-block read-ahead, its starting position, NUL
// bytes, bulk consumption, and read failures of the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Exception.h"
#include "base/Stream.h"
#include "short_stream.h"
#include "xml/XUtils.h"

namespace tessel {
namespace {

using testing::ShortStream;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// Reads everything with ReadChar and checks that AtEnd turns true right after the last byte.
void ExpectReadsExactly(const std::string& bytes, uint16_t bufferSize) {
  MemoryStream stream(bytes);
  TTextReader reader(stream, bufferSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_FALSE(reader.AtEnd()) << "before byte " << i;
    ASSERT_EQ(reader.ReadChar(), bytes[i]) << "byte " << i;
  }
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadChar(), '\0');
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, BlockEdgesAndReadAhead) {
  for (std::size_t size : {0, 1, 4095, 4096, 4097, 8192, 8193, 10000}) {
    SCOPED_TRACE(size);
    ExpectReadsExactly(Pattern(size), 4096);
  }
  ExpectReadsExactly(Pattern(100), 1);
  ExpectReadsExactly(Pattern(100), 7);
}

TEST(TextReader, ReadsOneBlockAheadOfTheCaller) {
  MemoryStream stream(Pattern(4097));
  TTextReader reader(stream, 4096);
  EXPECT_EQ(stream.Position(), 4096);  // the first block is read during construction
  for (int i = 0; i < 4095; ++i) reader.ReadChar();
  EXPECT_EQ(stream.Position(), 4096);
  reader.ReadChar();  // the last byte of the block brings in the second one
  EXPECT_EQ(stream.Position(), 4097);
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadChar(), Pattern(4097).back());
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, StartsAtTheStreamPositionAndLeavesTheStreamOpen) {
  MemoryStream stream("0123456789");
  stream.Seek(7);
  {
    TTextReader reader(stream, 4096);
    EXPECT_EQ(reader.ReadChar(), '7');
    EXPECT_EQ(reader.ReadChar(), '8');
  }
  stream.Seek(0);
  char first = 0;
  stream.ReadExact(&first, 1);
  EXPECT_EQ(first, '0');

  stream.Seek(10);
  TTextReader atEnd(stream, 4096);
  EXPECT_TRUE(atEnd.AtEnd());
  EXPECT_EQ(atEnd.ReadChar(), '\0');
}

TEST(TextReader, NulByteIsDataNotTheEnd) {
  MemoryStream stream(std::string("a\0b", 3));
  TTextReader reader(stream, 4096);
  reader.ReadChar();
  EXPECT_EQ(reader.ReadChar(), '\0');
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadChar(), 'b');
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, ConsumeMatchesReadCharAcrossBlocks) {
  const std::string bytes = Pattern(10000);
  MemoryStream stream(bytes);
  TTextReader reader(stream, 4096);
  std::string collected;
  // Take the blocks in uneven bites, including whole blocks and empty takes.
  for (std::size_t bite : {0, 1, 4094, 1, 0, 4096, 3}) {
    const std::string_view buffered = reader.Buffered();
    ASSERT_LE(bite, buffered.size());
    collected.append(buffered.substr(0, bite));
    reader.Consume(bite);
  }
  while (!reader.AtEnd()) collected.push_back(reader.ReadChar());
  EXPECT_EQ(collected, bytes);
  EXPECT_TRUE(reader.Buffered().empty());
}

TEST(TextReader, ShortReadsPassThrough) {
  // The first block is missing: construction fails.
  ShortStream missingFirst("abc", 10);
  EXPECT_THROW(TTextReader(missingFirst, 4096), Exception);

  // The second block is missing: the read that hands out the last byte of the first one fails,
  // and the reader is at its end afterwards rather than over stale bytes.
  ShortStream missingSecond(Pattern(4096), 5000);
  TTextReader reader(missingSecond, 4096);
  for (int i = 0; i < 4095; ++i) reader.ReadChar();
  try {
    reader.ReadChar();
    FAIL() << "no read error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "short read");
  }
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReader, StreamPositionedPastItsEndReadsNothing) {
  ShortStream stream("abc", 3);
  stream.Seek(5);
  TTextReader reader(stream, 4096);
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace tessel
