// The compact list of a payload's file elements: every element comes back exactly as it went in,
// whatever its shape, from a walk or from any index, and the list keeps the first element of each
// number in order when a package lists them out of order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wizard/PayloadFiles.h"

namespace tessel {
namespace {

struct Shape {
  std::vector<PayloadTextPiece> text;
  std::optional<std::string> size;
  std::optional<std::string> checksum;
};

PayloadFileElement Element(uint32_t number, const Shape& shape) {
  PayloadFileElement file;
  file.number = number;
  for (const PayloadTextPiece& piece : shape.text) file.text.Add(piece);
  if (shape.size) file.size = PayloadStatedValue(*shape.size);
  if (shape.checksum) file.checksum = PayloadStatedValue(*shape.checksum);
  return file;
}

void ExpectSame(const PayloadFileElement& found, const PayloadFileElement& want) {
  EXPECT_EQ(found.number, want.number);
  EXPECT_EQ(found.size.Text(), want.size.Text());
  EXPECT_EQ(found.checksum.Text(), want.checksum.Text());
  ASSERT_EQ(found.text.size(), want.text.size());
  for (std::size_t piece = 0; piece < want.text.size(); ++piece) {
    EXPECT_EQ(found.text[piece].offset, want.text[piece].offset);
    EXPECT_EQ(found.text[piece].length, want.text[piece].length);
    EXPECT_EQ(found.text[piece].text, want.text[piece].text);
  }
}

std::vector<uint32_t> Numbers(const PayloadFileList& list) {
  std::vector<uint32_t> numbers;
  for (const PayloadFileElement& file : list) numbers.push_back(file.number);
  return numbers;
}

TEST(PayloadFileList, GivesBackEveryShapeFromAWalkAndFromAnyIndex) {
  const std::string hex = "0123456789abcdef";
  const std::vector<Shape> shapes = {
      {{{100, 8, {}}}, "5", hex},                                    // what a writer makes
      {{{150, 4, {}}}, "3", hex},                                    // the same checksum again
      {{}, "0", "00000000000000ff"},                                 // an empty file
      {{{40, 12, {}}}, "9", "ffffffffffffffff"},                     // a text before the one before
      {{{1LL << 40, 1LL << 33, {}}}, "18446744073709551615", "12"},  // far, huge, decimal
      {{}, std::nullopt, std::nullopt},                              // no attributes
      {{{0, 0, "QQ=="}}, "1", hex},              // a text of its own: kept whole
      {{{10, 4, {}}, {20, 4, {}}}, "6", hex},    // two runs: kept whole
      {{{30, 4, {}}}, "+6", hex},                // a size that is no plain number
      {{{34, 4, {}}}, "6", "0123456789ABCDEF"},  // upper-case digits
      {{{38, 4, {}}}, "0000000000000003", "7"},  // a size in 16 digits
  };
  std::vector<PayloadFileElement> added;
  PayloadFileList list;
  // Numbers with gaps, over several groups of elements.
  for (uint32_t index = 0; index < 300; ++index) {
    added.push_back(Element(index * 3 + (index % 7 == 0 ? 1 : 0), shapes[index % shapes.size()]));
    list.Add(added.back());
  }
  ASSERT_EQ(list.size(), added.size());
  std::size_t index = 0;
  for (const PayloadFileElement& file : list) {
    SCOPED_TRACE(index);
    ExpectSame(file, added[index++]);
  }
  EXPECT_EQ(index, added.size());
  for (const std::size_t at : {299u, 0u, 64u, 63u, 128u, 200u, 1u}) {
    SCOPED_TRACE(at);
    ExpectSame(list[at], added[at]);
  }
}

TEST(PayloadFileList, AnElementKeptWholeCanStillBeChanged) {
  PayloadFileList list;
  EXPECT_EQ(list.Add(Element(0, {{{5, 4, {}}}, "3", std::nullopt})), nullptr);
  PayloadFileElement* kept = list.Add(Element(1, {{{9, 4, {}}}, "3", std::nullopt}), true);
  ASSERT_NE(kept, nullptr);
  kept->text.Replace(0, {0, 0, "QUJD"});
  list.Add(Element(2, {{{13, 4, {}}}, "3", std::nullopt}));
  EXPECT_EQ(list[1].text[0].text, "QUJD");
  EXPECT_EQ(list[2].text[0].offset, 13);
}

TEST(PayloadFileList, KeepsTheFirstOfEachNumberBelowTheLimitInOrder) {
  struct Case {
    std::vector<uint32_t> numbers;
    uint64_t limit;
    std::vector<uint32_t> kept;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2}, 3, {0, 1, 2}},
      {{0, 1, 2}, 2, {0, 1}},
      {{2, 0, 1}, 3, {0, 1, 2}},
      {{1, 1, 0, 5, 1}, 3, {0, 1}},
      {{}, 0, {}},
  };
  for (const Case& c : cases) {
    PayloadFileList list;
    for (std::size_t index = 0; index < c.numbers.size(); ++index) {
      // The size tells the elements of one number apart.
      list.Add(Element(c.numbers[index], {{}, std::to_string(index), std::nullopt}));
    }
    list.KeepFirstOfEachNumber(c.limit);
    EXPECT_EQ(Numbers(list), c.kept);
    std::vector<std::string> sizes;
    for (const PayloadFileElement& file : list) sizes.push_back(*file.size.Text());
    if (c.numbers == std::vector<uint32_t>{1, 1, 0, 5, 1}) {
      EXPECT_EQ(sizes, (std::vector<std::string>{"2", "0"}));
    }
  }
}

}  // namespace
}  // namespace tessel
