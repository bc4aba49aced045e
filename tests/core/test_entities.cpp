// The entity codec: fixed cases, and agreement with the plain sequence of five replace-all passes
// on random texts made of entity fragments.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "xml/XUtils.h"

namespace tessel {
namespace {

// Each search resumes just past the match in the source text, so inserted text is not scanned
// again: with "&" to "&amp;", the new ampersand is not replaced a second time. `from` must not be
// empty, because an empty match would leave `position` where it is and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  std::string result;
  std::size_t position = 0;
  for (std::size_t found; (found = text.find(from, position)) != std::string::npos;
       position = found + from.size()) {
    result.append(text, position, found - position).append(to);
  }
  return result.append(text, position);
}

using Passes = std::vector<std::pair<std::string, std::string>>;

// Each pass works on the output of the one before, so the order of the pairs decides the result.
std::string RunPasses(std::string text, const Passes& passes) {
  for (const auto& [from, to] : passes) text = ReplaceAll(std::move(text), from, to);
  return text;
}

// The ampersand goes first. Were "<" replaced before it, the "&lt;" just written would become
// "&amp;lt;".
const Passes kEncodePasses = {
    {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
// Here the ampersand goes last, so that "&amp;lt;" gives "&lt;". Decoding it first would leave
// "&lt;" for a later pass to turn into "<", undoing two levels.
const Passes kDecodePasses = {
    {"&apos;", "'"}, {"&quot;", "\""}, {"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}};

// Runs both forms of the encoder on the same text and expects them to agree, so each check of the
// returned value covers the in-place form too.
std::string Encoded(const std::string& text) {
  std::string inPlace = text;
  EncodeEntitiesInPlace(inPlace);
  const std::string copied = EncodeEntities(text);
  EXPECT_EQ(inPlace, copied) << text;
  return copied;
}

std::string Decoded(const std::string& text) {
  std::string inPlace = text;
  DecodeEntitiesInPlace(inPlace);
  const std::string copied = DecodeEntities(text);
  EXPECT_EQ(inPlace, copied) << text;
  return copied;
}

TEST(Entities, Cases) {
  struct Case {
    std::string plain;
    std::string markup;
  };
  // The last row gives its lengths explicitly, since a plain literal would end at the NUL: 6 bytes
  // before encoding, 10 after, as "&" grows from one byte to five.
  const Case kRoundTrips[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
      {"a < b && c > 'd' \"e\"", "a &lt; b &amp;&amp; c &gt; &apos;d&apos; &quot;e&quot;"},
      {std::string("nul\0&\xFF", 6), std::string("nul\0&amp;\xFF", 10)},
  };
  for (const Case& c : kRoundTrips) {
    EXPECT_EQ(Encoded(c.plain), c.markup);
    EXPECT_EQ(Decoded(c.markup), c.plain);
  }

  // Decoding leaves alone everything but the five names, and undoes one level only.
  const Case kDecodeOnly[] = {
      {"&#60;&#x3C;&nbsp;&AMP;&LT;&Quot;", "&#60;&#x3C;&nbsp;&AMP;&LT;&Quot;"},
      {"a & b &", "a & b &"},
      {"&amp", "&amp"},
      {"&lt;", "&amp;lt;"},
      {"&&lt", "&&amp;lt"},
      {"&<", "&&lt;"},
  };
  for (const Case& c : kDecodeOnly) EXPECT_EQ(Decoded(c.markup), c.plain) << c.markup;

  EXPECT_EQ(Encoded(Encoded("<")), "&amp;lt;");
  EXPECT_EQ(Decoded(Encoded(Encoded("<"))), "&lt;");
}

TEST(Entities, AgreeWithTheFivePassesOnRandomTexts) {
  const std::vector<std::string> fragments = {"&", "amp", "lt", "gt", "quot",  "apos", ";",     "<",
                                              ">", "\"",  "'",  "a",  "&amp;", "&lt;", "&apos;"};
  // The seed is fixed so that a failing text turns up again on the next run.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Zero to eleven fragments, so the empty text is among the inputs.
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += fragments[pick(random)];
    ASSERT_EQ(Encoded(text), RunPasses(text, kEncodePasses)) << text;
    ASSERT_EQ(Decoded(text), RunPasses(text, kDecodePasses)) << text;
  }
}

TEST(Entities, InPlaceKeepsTheStorageWhenNothingChanges) {
  std::string text(1 << 20, 'x');
  // Comparing the address later shows that neither call reallocated or swapped the buffer.
  const char* storage = text.data();
  DecodeEntitiesInPlace(text);
  EncodeEntitiesInPlace(text);
  EXPECT_EQ(text.data(), storage);
  // Appending may itself move the buffer, so from here only the content is checked: five bytes
  // become one, which gives 2^20 + 1.
  text += "&amp;";
  DecodeEntitiesInPlace(text);
  EXPECT_EQ(text.size(), (1u << 20) + 1);
  EXPECT_EQ(text.back(), '&');
}

// FindByte takes sixty-four bytes at a time, then sixteen: the byte is put before, on and after
// each edge of a step, among bytes that differ from it only in the top bit, and is missing
// altogether.
TEST(FindByte, FindsTheFirstOccurrenceAtEveryPosition) {
  for (const char wanted : {'&', '<', '\x80', '\xFF', '\0'}) {
    // Flipping the top bit gives '&' (0x26) the neighbour 0xA6 and '\0' the neighbour 0x80, so a
    // comparison that drops that bit would stop too early.
    const char other = static_cast<char>(wanted ^ '\x80');
    for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 70, 127, 128, 129, 200}) {
      const std::string none(length, other);
      // A missing byte is reported as the length of the text, not as npos.
      ASSERT_EQ(FindByte(none, wanted), length) << "length " << length;
      for (std::size_t position = 0; position < length; ++position) {
        std::string text = none;
        text[position] = wanted;
        if (position + 1 < length) text[length - 1] = wanted;  // a later one is not taken
        ASSERT_EQ(FindByte(text, wanted), position) << "length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace tessel
