// The uninstall log as the installer writes it (UninstallLogFormat.h) reads back line for line in
// the uninstaller, and its named lines are where the uninstaller looks for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/UninstallLogFormat.h"
#include "uninstaller/UninstallPlan.h"

namespace tessel {
namespace {

// Checks that the writing and reading sides of the uninstall log agree. Lists of lines go through
// UninstallLogBytes, and the bytes come back through SplitLogLines or PlanUninstall to be compared
// with what went in. The last test ties each file name to its form with a leading backslash, which
// the lists here append to a folder.
const std::string kDestination = "C:\\Program Files\\Demo";
const std::string kStartMenu = "C:\\Users\\me\\Start Menu\\Programs\\Demo";

TEST(UninstallLogFormat, WrittenLinesReadBackUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {kStartMenu, "C:\\Users\\me\\Desktop\\Demo.lnk", kStartMenu + "\\Demo.lnk",
       kStartMenu + kUninstallShortcutEntry.data()},
      {kStartMenu, "C:\\Users\\me\\Desktop\\Demo & Co.lnk", kStartMenu + "\\Demo & Co.lnk",
       kDestination + "\\read me.txt", kDestination + "\\data\\levels\\level1.dat",
       kStartMenu + kUninstallShortcutEntry.data()},
  };
  for (const std::vector<std::string>& lines : cases) {
    const std::string bytes = UninstallLogBytes(lines);
    // The last line is ended too, not only separated from the one before. Both cases hold text, so
    // there are at least two bytes to cut off.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), kUninstallLogLineEnd);
    EXPECT_EQ(SplitLogLines(bytes), lines);
  }
}

TEST(UninstallLogFormat, NamedLinesAreWhereThePlanReadsThem) {
  const std::vector<std::string> lines = {kStartMenu, "C:\\Users\\me\\Desktop\\Demo.lnk",
                                          kStartMenu + "\\Demo.lnk", kDestination + "\\Demo.exe",
                                          kStartMenu + kUninstallShortcutEntry.data()};
  ASSERT_GE(lines.size(), std::size_t{kShortestUninstallLog});
  const MachineFolders machine{
      "C:\\Users\\me\\Start Menu\\Programs", "C:\\Users\\me\\Desktop", {"C:\\Windows"}};
  const UninstallPlan plan = PlanUninstall(UninstallLogBytes(lines), kDestination, machine);
  EXPECT_TRUE(plan.refused.empty());
  EXPECT_EQ(plan.startMenuFolder, lines[kStartMenuFolderLine]);
  // The start menu folder on the first line is kept apart from the files, so the first file is the
  // desktop shortcut.
  EXPECT_EQ(plan.files.front(), lines[kDesktopShortcutLine]);
  EXPECT_EQ(plan.files.back(), lines.back());
}

TEST(UninstallLogFormat, NamesWithAndWithoutTheLeadingBackslashAgree) {
  const struct {
    const char* name;
    const char* entry;
  } cases[] = {{kUninstallLogName, kUninstallLogEntry.data()},
               {kUninstallerName, kUninstallerEntry.data()},
               {kUninstallShortcutName, kUninstallShortcutEntry.data()}};
  // Both sides become std::string so that the characters are compared, not the pointers.
  for (const auto& c : cases) EXPECT_EQ(std::string(c.entry), std::string("\\") + c.name);
}

}  // namespace
}  // namespace tessel
