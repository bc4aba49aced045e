// The compact list of texts: each text comes back whole and in order, empty ones and embedded
// NUL bytes included, however many share the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/TextList.h"

namespace tessel::testing {
namespace {

TEST(TextList, GivesBackEveryTextAsAdded) {
  const std::vector<std::string> texts = {"C:\\Program Files\\Moon\\a.txt", "",
                                          std::string("x\0y", 3), "",
                                          "C:\\Program Files\\Moon\\b.txt"};
  TextList list;
  EXPECT_TRUE(list.empty());
  for (const std::string& text : texts) list.Add(text);

  ASSERT_EQ(list.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(list[i], texts[i]) << i;
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), texts);
  EXPECT_EQ(list.back(), texts.back());

  list.Clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  list.Add("again");
  EXPECT_EQ(list[0], "again");
}

// Enough texts to fill several blocks, and one text larger than a block among them.
TEST(TextList, ManyTextsStayApartAcrossBlocks) {
  const std::string large(3 << 20, 'x');
  TextList list;
  for (int i = 0; i < 200000; ++i) {
    list.Add(i == 100000 ? large : "file" + std::to_string(i) + ".txt");
  }
  ASSERT_EQ(list.size(), 200000u);
  EXPECT_EQ(list[0], "file0.txt");
  EXPECT_EQ(list[54321], "file54321.txt");
  EXPECT_EQ(list[99999], "file99999.txt");
  EXPECT_EQ(list[100000], large);
  EXPECT_EQ(list[100001], "file100001.txt");
  EXPECT_EQ(list[199999], "file199999.txt");

  TextList same;
  for (const std::string_view text : list) same.Add(text);
  EXPECT_TRUE(same == list);
  same.Add("");
  EXPECT_FALSE(same == list);
}

}  // namespace
}  // namespace tessel::testing
