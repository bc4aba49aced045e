// Path rules of the installation: backslash pairs, names that must stay inside the destination,
// and scratch file names.
#include <gtest/gtest.h>

#include "ScriptedMachine.h"
#include "wizard/FileHelpers.h"

namespace tessel::testing {
namespace {

// One pass from left to right, where a backslash that has been used in a pair is not paired again.
// Three backslashes become two (one pair and one left over), and so do four. The two that open a
// network path also shrink to one.
TEST(FileHelpers, BackslashPairsCollapseLeftToRightWithoutOverlap) {
  const struct {
    std::string path, expected;
  } cases[] = {
      {"C:\\a\\b", "C:\\a\\b"},
      {"C:\\\\a", "C:\\a"},
      {"C:\\\\\\a", "C:\\\\a"},
      {"C:\\\\\\\\a", "C:\\\\a"},
      {"\\\\server\\share", "\\server\\share"},
      {"a\\\\", "a\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CollapseBackslashPairs(c.path), c.expected) << c.path;
}

// Parts made of dots and blanks, such as "..." and ".. ", count as "..", while dots within a
// longer name are harmless. "a\.." is refused although it does not climb above the folder. A colon
// is refused anywhere, whether for a drive or a stream.
TEST(FileHelpers, OnlyNamesInsideTheDestinationPass) {
  const struct {
    const char* name;
    bool inside;
  } cases[] = {
      {"clock.exe", true},     {"data\\face.swf", true},
      {"a..b.txt", true},      {"..hidden\\x", true},
      {".\\x.txt", true},      {"sub dir\\file name.txt", true},
      {"data\\\\x", true},     {"", false},
      {"..", false},           {"..\\x", false},
      {"a\\..\\..\\x", false}, {"a/../x", false},
      {"\\x", false},          {"/x", false},
      {"C:\\x", false},        {"C:x", false},
      {"x:stream", false},     {".. \\x", false},
      {"...\\x", false},       {"a\\..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNameInsideFolder(c.name), c.inside) << c.name;
}

// The plain name is tried first, then 1, 2 and so on. ~EX.TMP blocks ~ex.tmp because case is
// ignored, the folder blocks ~ex1.tmp, and the search stops at the gap before ~ex3.tmp.
TEST(FileHelpers, FirstFreeFileNameSkipsFilesAndFolders) {
  ScriptedMachine machine;
  EXPECT_EQ(FirstFreeFileName(machine, "C:\\Temp\\~ex", "tmp"), "C:\\Temp\\~ex.tmp");
  machine.AddFile("C:\\Temp\\~EX.TMP", "");
  machine.AddFolder("C:\\Temp\\~ex1.tmp");
  machine.AddFile("C:\\Temp\\~ex3.tmp", "");
  EXPECT_EQ(FirstFreeFileName(machine, "C:\\Temp\\~ex", "tmp"), "C:\\Temp\\~ex2.tmp");
}

// The length is given explicitly because the bytes start with a zero, which would otherwise end
// the string. Writing an empty text afterwards must leave none of the old bytes, and reading a
// missing file throws instead of returning an empty text.
TEST(FileHelpers, WholeFilesRoundTripAllBytes) {
  ScriptedMachine machine;
  const std::string bytes("\0\r\n\xFF\x1A tail", 9);
  WriteWholeFile(machine, "C:\\Work\\f.bin", bytes);
  EXPECT_EQ(ReadWholeFile(machine, "C:\\Work\\f.bin"), bytes);
  WriteWholeFile(machine, "C:\\Work\\f.bin", "");
  EXPECT_EQ(ReadWholeFile(machine, "C:\\Work\\f.bin"), "");
  EXPECT_THROW(ReadWholeFile(machine, "C:\\Work\\missing.bin"), Exception);
}

}  // namespace
}  // namespace tessel::testing
