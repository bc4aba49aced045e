// Picking the n-th field of a separated list, at the edges of the forward scan and the backward
// collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "package/ListField.h"

namespace tessel {
namespace {

TEST(ExtractListField, PicksTheFieldOfEachCase) {
  const struct {
    std::string text;
    std::string separator;
    int32_t n;
    std::string field;
  } cases[] = {
      // A comma-terminated file list.
      {"a.exe,b.dat,", ",", 1, "a.exe"},
      {"a.exe,b.dat,", ",", 2, "b.dat"},
      {"a.exe,b.dat,", ",", 3, ""},
      {"a.exe,b.dat,", ",", 1000, ""},
      {"sub\\dir\\x.bin,y.bin,", ",", 1, "sub\\dir\\x.bin"},
      // No separator at the end: past the last one gives the tail.
      {"a,b", ",", 2, "b"},
      {"a,b", ",", 5, "b"},
      {"whole", ",", 1, "whole"},
      // Separators at the start and next to each other.
      {",a,b,", ",", 1, ""},
      {",a,b,", ",", 2, "a"},
      {"a,,b,", ",", 2, ""},
      {"a,,b,", ",", 3, "b"},
      // n = 0 and negative n.
      {"a.exe,b.dat,", ",", 0, ""},
      {",a,b", ",", 0, "b"},
      {",a,b,", ",", 0, ""},
      {"a,b", ",", -1, "b"},
      {"a,b", ",", INT32_MIN, "b"},
      // Empty text.
      {"", ",", 1, ""},
      {"", ",", 0, ""},
      {"", ",", -3, ""},
      // Only a one-byte separator can match.
      {"a,,b,,c", ",,", 1, "a,,b,,c"},
      {"a,,b,,c", ",,", 2, "a,,b,,c"},
      {"a,b,", "", 1, "a,b,"},
      {"a,b,", "", 3, "a,b,"},
      // Exact byte match: blanks belong to the field, case matters, any byte may separate.
      {"a , b,", ",", 1, "a "},
      {"a , b,", ",", 2, " b"},
      {"xAyaz", "a", 1, "xAy"},
      {std::string("p\0q\0", 4), std::string(1, '\0'), 2, "q"},
      {"\xE0\xFF\xE1\xFF", "\xFF", 2, "\xE1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractListField(c.text, c.separator, c.n), c.field)
        << "text \"" << c.text << "\" separator \"" << c.separator << "\" n " << c.n;
  }
}

// The one-pass walk gives, for every field number from 1 to the count, the field that the
// single-field scan gives, on lists with and without a final separator, empty fields and
// separators that cannot match.
TEST(ExtractListFields, AgreesWithTheSingleFieldScan) {
  const struct {
    std::string text;
    std::string separator;
  } lists[] = {{"a.exe,b.dat,", ","}, {"a,b", ","}, {",a,,b,", ","},     {"whole", ","}, {"", ","},
               {"a,,b,,c", ",,"},     {"a,b,", ""}, {"p\\x.bin,q,", ","}};
  for (const auto& list : lists) {
    for (int32_t count : {-1, 0, 1, 2, 3, 6}) {
      std::vector<std::string_view> fields = ExtractListFields(list.text, list.separator, count);
      ASSERT_EQ(fields.size(), static_cast<std::size_t>(std::max(count, 0)));
      for (int32_t n = 1; n <= count; ++n) {
        EXPECT_EQ(fields[static_cast<std::size_t>(n - 1)],
                  ExtractListField(list.text, list.separator, n))
            << "text \"" << list.text << "\" separator \"" << list.separator << "\" n " << n;
      }
    }
  }
}

// The count of names a list holds, the bound the installer holds a package's file count
// against: every field number beyond it gives empty text or the last field again.
TEST(CountListFields, CountsWhatFieldNumbersTellApart) {
  const struct {
    std::string text;
    std::string separator;
    std::size_t count;
  } cases[] = {{"a.exe,b.dat,", ",", 2}, {"a,b", ",", 2},      {",a,,b,", ",", 4},
               {"whole", ",", 1},        {"", ",", 0},         {",", ",", 1},
               {"a,,", ",", 2},          {"a,,b,,c", ",,", 1}, {"", ",,", 0},
               {"a,b,", "", 1}};
  for (const auto& c : cases) {
    const std::size_t count = CountListFields(c.text, c.separator);
    EXPECT_EQ(count, c.count) << "text \"" << c.text << "\" separator \"" << c.separator << "\"";
    const int32_t last = static_cast<int32_t>(count);
    for (int32_t beyond = last + 1; beyond <= last + 2; ++beyond) {
      const std::string field = ExtractListField(c.text, c.separator, beyond);
      EXPECT_TRUE(field.empty() ||
                  (last > 0 && field == ExtractListField(c.text, c.separator, last)))
          << "text \"" << c.text << "\" field " << beyond << " is \"" << field << "\"";
    }
  }
}

// The compact list answers as the functions do on its text, however the text came in pieces.
TEST(ListFields, AnswersAsTheTextItWasMadeFrom) {
  const std::string texts[] = {"",     ",",         ",,",    "a",
                               "a,",   "a,b",       ",a,b,", "dir\\one.txt,dir\\two.txt,x",
                               "a,,b", "long name,"};
  for (const std::string& text : texts) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE(text + " cut at " + std::to_string(cut));
      ListFields list(',');
      list.Append(std::string_view(text).substr(0, cut));
      list.Append(std::string_view(text).substr(cut));
      EXPECT_EQ(list.Text(), text);
      EXPECT_EQ(list.Count(), CountListFields(text, ","));
      for (int32_t n = -1; n <= 6; ++n) {
        EXPECT_EQ(list.Field(n), ExtractListField(text, ",", n)) << n;
      }
      ListFieldCursor expected(text, ",");
      ListFields::Cursor cursor(list);
      for (int field = 0; field < 6; ++field) EXPECT_EQ(cursor.Next(), expected.Next()) << field;
    }
  }
}

}  // namespace
}  // namespace tessel
