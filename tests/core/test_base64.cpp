// Lenient base64 decoding: the decode table, the fixed results of tricky texts, the capacity
// bound, split decoding, and the whole-group fast path checked against a plain byte loop.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "package/Base64.h"

namespace tessel {
namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct State {
  uint32_t pendingBits = 0;
  uint32_t charsMissing = 4;
  bool operator==(const State&) const = default;
};

// The decoder in its plainest form, one byte at a time, for comparison with the real one.
std::string ReferenceChunk(std::string_view text, State& state) {
  std::string out;
  for (unsigned char c : text) {
    const size_t index = kAlphabet.find(static_cast<char>(c));
    if (index == std::string::npos) continue;
    state.pendingBits = (state.pendingBits << 6) | static_cast<uint32_t>(index);
    if (--state.charsMissing == 0) {
      out += static_cast<char>(state.pendingBits >> 16);
      out += static_cast<char>(state.pendingBits >> 8);
      out += static_cast<char>(state.pendingBits);
      state = State{};
    }
  }
  return out;
}

std::string ReferenceDecode(std::string_view text) {
  State state;
  std::string out = ReferenceChunk(text, state);
  if (state.charsMissing == 1) {
    out += static_cast<char>(state.pendingBits >> 10);
    out += static_cast<char>(state.pendingBits >> 2);
  } else if (state.charsMissing == 2) {
    out += static_cast<char>(state.pendingBits >> 4);
  }
  return out;
}

// Decodes `text` cut at the given offsets into several chunk calls sharing one state.
std::string DecodeSplit(std::string_view text, const std::vector<size_t>& cuts) {
  std::string out(Base64DecodedCapacity(static_cast<uint32_t>(text.size())), '\0');
  State state;
  size_t written = 0;
  size_t from = 0;
  std::vector<size_t> bounds = cuts;
  bounds.push_back(text.size());
  for (size_t to : bounds) {
    written += Base64DecodeChunk(text.data() + from, static_cast<uint32_t>(to - from),
                                 out.data() + written, state.pendingBits, state.charsMissing);
    from = to;
  }
  written += Base64DecodeFinish(out.data() + written, state.pendingBits, state.charsMissing);
  out.resize(written);
  return out;
}

// Random text of alphabet bytes with roughly `skippedPercent` of other bytes mixed in ("=",
// blanks, line breaks, NUL, high bytes).
std::string RandomText(std::mt19937& rng, size_t length, int skippedPercent) {
  static const std::string kSkipped("= \t\r\n\x80\xFF-_.\0", 11);  // NUL included
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (percent(rng) < skippedPercent) {
      text += kSkipped[rng() % kSkipped.size()];
    } else {
      text += kAlphabet[rng() % kAlphabet.size()];
    }
  }
  return text;
}

TEST(Base64DecodeTable, HoldsTheAlphabetValuesAndMarksEveryOtherByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const size_t index = kAlphabet.find(static_cast<char>(byte));
    const uint32_t expected = index == std::string::npos ? 255 : static_cast<uint32_t>(index);
    EXPECT_EQ(Base64DecodeTable[byte], expected) << "byte " << byte;
  }
}

TEST(DecodeBase64Text, GivesTheFixedResultOfEachTrickyText) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QQ", "A"},
      {"QUI", "AB"},
      {"Q", ""},
      {"QUJDR", "ABC"},
      {"QU JD\r\n", "ABC"},
      {std::string("Q\tU\0J\x80"
                   "D\xFF",
                   8),
       "ABC"},
      {"QQ==QQ==", "\x41\x04\x10"},
      {"QR==", "A"},
      {"====", ""},
      {"   \r\n\t ", ""},
      {"////", "\xFF\xFF\xFF"},
      {"AAAA", std::string(3, '\0')},
      {"+/+/", "\xFB\xFF\xBF"},
      // Long enough for whole groups at a time, with a skipped byte in the middle of a group.
      {"QUJDREVGR0hJSktMTU5PUFFS\nU1RVVldY", "ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"QUJDREVGR0hJSktMTU5P UFFSU1RVVldYWVo=", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBase64Text(c.text), c.bytes) << "text: " << c.text;
  }
}

TEST(Base64DecodedCapacity, IsTheGroupBoundWithoutWrapAround) {
  const struct {
    uint32_t length;
    uint32_t capacity;
  } cases[] = {
      {0, 0},
      {1, 3},
      {4, 3},
      {5, 6},
      {8, 6},
      {0xFFFFFFFCu, 0xBFFFFFFDu},
      {0xFFFFFFFDu, 0xC0000000u},
      {0xFFFFFFFFu, 0xC0000000u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64DecodedCapacity(c.length), c.capacity) << "length " << c.length;
  }
}

TEST(Base64DecodeChunk, WritesNothingBeyondTheCountItReturns) {
  std::mt19937 rng(7);
  for (size_t length = 0; length < 80; ++length) {
    const std::string text = RandomText(rng, length, length % 3 == 0 ? 0 : 20);
    std::vector<uint8_t> out(Base64DecodedCapacity(static_cast<uint32_t>(length)) + 16, 0xA5);
    State state;
    const uint32_t written = Base64DecodeChunk(text.data(), static_cast<uint32_t>(length),
                                               out.data(), state.pendingBits, state.charsMissing);
    for (size_t i = written; i < out.size(); ++i) {
      ASSERT_EQ(out[i], 0xA5) << "byte " << i << " written, count " << written;
    }
  }
}

TEST(Base64DecodeChunk, EmptyInputLeavesTheStateAlone) {
  State state{0x3FF, 2};
  uint8_t out[4] = {};
  EXPECT_EQ(Base64DecodeChunk("QUJD", 0, out, state.pendingBits, state.charsMissing), 0u);
  EXPECT_EQ(state, (State{0x3FF, 2}));
}

TEST(Base64DecodeChunk, SplitAtEveryPositionEqualsOneCall) {
  std::mt19937 rng(11);
  const std::vector<std::string> texts = {
      "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=",
      "QU JD\r\nRE=VG R0\thJ SktM\nTU5PUFFSU1RVVldYWVo",
      RandomText(rng, 70, 0),
      RandomText(rng, 70, 15),
      RandomText(rng, 67, 50),
  };
  for (const std::string& text : texts) {
    const std::string whole = DecodeBase64Text(text);
    for (size_t first = 0; first <= text.size(); ++first) {
      for (size_t second = first; second <= text.size(); ++second) {
        ASSERT_EQ(DecodeSplit(text, {first, second}), whole)
            << "text " << text << " cut at " << first << " and " << second;
      }
    }
  }
}

TEST(Base64DecodeChunk, MatchesThePlainByteLoopOnRandomMixes) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    const int skippedPercent = std::vector<int>{0, 1, 5, 25, 50, 90}[round % 6];
    const std::string text = RandomText(rng, rng() % 300, skippedPercent);
    // Start from any state that a previous piece can leave, including stray high bits.
    State start{static_cast<uint32_t>(rng()), 1 + static_cast<uint32_t>(rng() % 4)};

    State expectedState = start;
    const std::string expected = ReferenceChunk(text, expectedState);

    State state = start;
    std::string out(Base64DecodedCapacity(static_cast<uint32_t>(text.size())), '\0');
    const uint32_t written = Base64DecodeChunk(text.data(), static_cast<uint32_t>(text.size()),
                                               out.data(), state.pendingBits, state.charsMissing);
    out.resize(written);
    ASSERT_EQ(out, expected) << "text " << text;
    ASSERT_EQ(state, expectedState) << "text " << text;
    ASSERT_EQ(DecodeBase64Text(text), ReferenceDecode(text)) << "text " << text;
  }
}

TEST(Base64DecodeChunk, SkipsEveryNonAlphabetByteWhereverItStands) {
  // Long enough for the widest whole-group step; every byte value is put at every position.
  std::mt19937 rng(17);
  const std::string base = RandomText(rng, 72, 0);
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t position = 0; position < base.size(); ++position) {
      std::string text = base;
      text[position] = static_cast<char>(byte);
      ASSERT_EQ(DecodeBase64Text(text), ReferenceDecode(text))
          << "byte " << byte << " at " << position;
    }
  }
}

TEST(Base64DecodeFinish, WritesTheWholeBytesOfAPartialGroup) {
  const struct {
    State state;
    std::string bytes;
  } cases[] = {
      {{0, 4}, ""},
      {{0x10, 3}, ""},
      {{(16u << 6) | 17u, 2}, "A"},                // QR: the low 4 bits are dropped
      {{(16u << 12) | (20u << 6) | 8u, 1}, "AB"},  // QUI
      {{0x3FFFF, 1}, "\xFF\xFF"},
  };
  for (const auto& c : cases) {
    char out[4] = {};
    const uint32_t written = Base64DecodeFinish(out, c.state.pendingBits, c.state.charsMissing);
    EXPECT_EQ(std::string(out, written), c.bytes) << "bits " << c.state.pendingBits;
  }
}

TEST(DecodeBase64TextInPieces, AnyPieceSizeGivesTheWholeTextResult) {
  std::mt19937 rng(5);
  const std::string text = RandomText(rng, 1000, 10);
  const std::string whole = DecodeBase64Text(text);
  EXPECT_EQ(whole, ReferenceDecode(text));
  for (uint32_t piece : {1u, 2u, 3u, 5u, 7u, 16u, 17u, 999u, 1000u, 4096u}) {
    EXPECT_EQ(DecodeBase64TextInPieces(text, piece), whole) << "piece " << piece;
  }
}

// Parts split anywhere, parts of line breaks alone, a text longer than one piece, and a last group
// left incomplete. Each piece is read only once the next piece of some bytes has come, as a writer
// in the background reads it.
TEST(Base64PieceDecoder, GivesTheWholeTextsBytesInBoundedPiecesThatOutliveTheNext) {
  std::mt19937 rng(7);
  const std::string text =
      RandomText(rng, Base64PieceDecoder::kTextPiece + Base64PieceDecoder::kTextPiece / 3, 0) +
      "QUJDRA";
  ASSERT_NE(text.size() % 4, 0u);
  const std::string whole = DecodeBase64Text(text);
  Base64PieceDecoder decoder;
  for (std::size_t partSize : {text.size(), std::size_t{1} << 20, std::size_t{999'999}}) {
    decoder.Start();
    std::string joined;
    std::string_view held;
    std::size_t pieces = 0;
    const auto take = [&](std::string_view bytes) {
      EXPECT_LE(bytes.size(), Base64PieceDecoder::kPieceBytes);
      if (bytes.empty()) return;
      joined += held;
      held = bytes;
      ++pieces;
    };
    for (std::size_t at = 0; at < text.size(); at += partSize) {
      decoder.Add(std::string_view(text).substr(at, partSize), take);
      decoder.Add("\r\n", take);
    }
    decoder.Finish(take);
    joined += held;
    EXPECT_EQ(joined, whole) << "parts of " << partSize;
    EXPECT_GE(pieces, 3u);
  }
}

TEST(DecodeBase64Text, NeverExceedsTheCapacity) {
  std::mt19937 rng(3);
  for (int round = 0; round < 500; ++round) {
    const std::string text = RandomText(rng, rng() % 64, static_cast<int>(rng() % 100));
    EXPECT_LE(DecodeBase64Text(text).size(), Base64DecodedCapacity(text.size()));
  }
}

TEST(DecodedLengthBound, IsTheGroupBoundOfAnyLength) {
  const struct {
    size_t length;
    size_t bound;
  } cases[] = {
      {0, 0}, {1, 3}, {4, 3}, {5, 6}, {0xFFFFFFFFu, 0xC0000000u}, {size_t{1} << 33, 3ull << 31},
  };
  for (const auto& c : cases) {
    // A view of that length is never read: only its size counts.
    const std::string_view text(kAlphabet.data(), c.length);
    EXPECT_EQ(DecodedLengthBound(text), c.bound) << "length " << c.length;
  }
}

// Each whole-group path the decoder can take, restored to the default afterwards.
class DecodeBase64IntoOnEachPath : public ::testing::TestWithParam<Base64Paths> {
 protected:
  void SetUp() override { SetBase64Paths(GetParam()); }
  void TearDown() override { SetBase64Paths(Base64Paths::Best); }
};

// Decodes into a buffer with guard bytes behind the bound; checks that none was written.
std::string DecodeIntoGuarded(std::string_view text) {
  const size_t bound = DecodedLengthBound(text);
  std::vector<char> out(bound + 40, '\xA5');
  const size_t written = DecodeBase64Into(text, out.data());
  EXPECT_LE(written, bound);
  for (size_t i = written; i < out.size(); ++i) {
    if (out[i] != '\xA5') {
      ADD_FAILURE() << "byte " << i << " written past the length " << written;
      break;
    }
  }
  return std::string(out.data(), written);
}

TEST_P(DecodeBase64IntoOnEachPath, GivesTheBytesOfDecodeBase64TextAtEveryVectorEdge) {
  // Lengths around 16- and 32-byte steps, each clean and with a skipped byte at every position,
  // so that every path meets its first and last step and a break inside each.
  std::mt19937 rng(29);
  for (size_t length : {0, 1, 3, 4, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 96, 100}) {
    const std::string clean = RandomText(rng, length, 0);
    ASSERT_EQ(DecodeIntoGuarded(clean), ReferenceDecode(clean)) << "length " << length;
    for (size_t position = 0; position < length; ++position) {
      std::string text = clean;
      text[position] = position % 2 == 0 ? '\n' : '=';
      ASSERT_EQ(DecodeIntoGuarded(text), ReferenceDecode(text))
          << "length " << length << ", skipped byte at " << position;
    }
  }
}

TEST_P(DecodeBase64IntoOnEachPath, MatchesDecodeBase64TextOnRandomMixes) {
  std::mt19937 rng(41);
  for (int round = 0; round < 600; ++round) {
    const int skippedPercent = std::vector<int>{0, 1, 5, 50}[round % 4];
    const std::string text = RandomText(rng, rng() % 400, skippedPercent);
    const std::string expected = ReferenceDecode(text);
    ASSERT_EQ(DecodeIntoGuarded(text), expected) << "text " << text;
    ASSERT_EQ(DecodeBase64Text(text), expected) << "text " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DecodeBase64IntoOnEachPath,
                         ::testing::Values(Base64Paths::Best, Base64Paths::UpToSsse3,
                                           Base64Paths::ScalarOnly));

}  // namespace
}  // namespace tessel
