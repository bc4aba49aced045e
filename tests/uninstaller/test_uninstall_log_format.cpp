// The uninstall log as the installer writes it (UninstallLogFormat.h) reads back line for line in
// the uninstaller, and its named lines are where the uninstaller looks for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/UninstallLogFormat.h"
#include "uninstall/UninstallPlan.h"

namespace tessel {
namespace {

// Ties the code that writes the log to the code that plans from it. Lines go through
// UninstallLogBytes and must come back equal from both readers, the format's UninstallLogLines and
// the uninstaller's SplitLogLines. The same bytes then go to PlanUninstall, to show that the line
// indexes of the format point at what the plan took from those places.
const std::string kDestination = "C:\\Program Files\\Demo";
const std::string kPrograms = "C:\\Users\\me\\Start Menu\\Programs";
const std::string kStartMenu = kPrograms + "\\Demo";

TEST(UninstallLogFormat, WrittenLinesReadBackUnchanged) {
  // The first log has no payload line at all, only the four others; the second adds blanks, an
  // ampersand and nested folders, none of which may be escaped or split.
  const std::vector<std::vector<std::string>> cases = {
      {kStartMenu, "C:\\Users\\me\\Desktop\\Demo.lnk", kStartMenu + "\\Demo.lnk",
       kStartMenu + format::kUninstallShortcutEntry.data()},
      {kStartMenu, "C:\\Users\\me\\Desktop\\Demo & Co.lnk", kStartMenu + "\\Demo & Co.lnk",
       kDestination + "\\read me.txt", kDestination + "\\data\\levels\\level1.dat",
       kStartMenu + format::kUninstallShortcutEntry.data()},
  };
  for (const std::vector<std::string>& lines : cases) {
    const std::string bytes = format::UninstallLogBytes(lines);
    // The line end is two characters long and also closes the last line. An empty result would
    // make substr throw, so it could not pass unnoticed.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), format::kUninstallLogLineEnd);
    EXPECT_EQ(SplitLogLines(bytes), lines);
    EXPECT_EQ(format::UninstallLogLines(bytes), lines);
  }
}

TEST(UninstallLogFormat, NamedLinesAreWhereThePlanReadsThem) {
  const std::vector<std::string> lines = {kStartMenu, "C:\\Users\\me\\Desktop\\Demo.lnk",
                                          kStartMenu + "\\Demo.lnk", kDestination + "\\Demo.exe",
                                          kStartMenu + format::kUninstallShortcutEntry.data()};
  // The indexes used below are only meaningful in a log of at least this length, so the test stops
  // here if the sample is too short.
  ASSERT_GE(lines.size(), std::size_t{format::kShortestUninstallLog});
  // Both user folders end with a backslash here, while the log lines lie below them without a
  // doubled one; the plan must match them all the same.
  const MachineFolders machine{kPrograms + "\\", "C:\\Users\\me\\Desktop\\", {"C:\\Windows"}};
  const UninstallPlan plan = PlanUninstall(format::UninstallLogBytes(lines), kDestination, machine);
  EXPECT_TRUE(plan.refused.empty());
  EXPECT_EQ(plan.startMenuFolder, lines[format::kStartMenuFolderLine]);
  EXPECT_EQ(plan.files.front(), lines[format::kDesktopShortcutLine]);
  EXPECT_EQ(plan.files.back(), lines.back());
}

TEST(UninstallLogFormat, NamesWithAndWithoutTheLeadingBackslashAgree) {
  const struct {
    const char* name;
    const char* entry;
  } cases[] = {{format::kUninstallLogName, format::kUninstallLogEntry.data()},
               {format::kUninstallerName, format::kUninstallerEntry.data()},
               {format::kUninstallShortcutName, format::kUninstallShortcutEntry.data()}};
  // Both sides become std::string because comparing the char pointers would compare addresses. The
  // entry is read through data(), so its characters must end with a zero.
  for (const auto& c : cases) EXPECT_EQ(std::string(c.entry), std::string("\\") + c.name);
}

}  // namespace
}  // namespace tessel
