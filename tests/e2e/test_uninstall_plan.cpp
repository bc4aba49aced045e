// What the uninstaller agrees to remove from an uninstall log, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uninstaller/UninstallPlan.h"

namespace tessel {
namespace {

// Builds uninstall logs in memory and checks the plan PlanUninstall makes of them: files, folders
// and refused lines. Most tests start from GoodLines, spoil one entry by its index, join the lines
// with Log and look at what changed in the plan. The last two tests call SplitLogLines and
// NormalisePath directly. Nothing is read from or removed on disk.
const std::string kDestination = "C:\\Program Files\\Demo";
const std::string kStartMenu = "C:\\Users\\me\\Start Menu\\Programs\\Demo";

// The order matters, as the tests replace entries by index: 0 is the start menu folder, 1 the
// desktop shortcut, 2 the program's shortcut, 3 to 6 the payload and 7 the uninstaller's shortcut.
std::vector<std::string> GoodLines() {
  return {kStartMenu,
          "C:\\Users\\me\\Desktop\\Demo.lnk",
          kStartMenu + "\\Demo Title.lnk",
          kDestination + "\\readme.txt",
          kDestination + "\\data\\sub\\x.swf",
          kDestination + "\\data\\y.swf",
          kDestination + "\\Demo.exe",
          kStartMenu + "\\Uninstall.lnk"};
}

// Ends the last line as well, so an empty entry still becomes a line of its own and the lines
// after it keep their numbers.
std::string Log(const std::vector<std::string>& lines) {
  std::string log;
  for (const std::string& line : lines) log += line + "\r\n";
  return log;
}

TEST(UninstallPlan, AcceptsEveryLineOfAnInstallersLogAndOrdersFoldersDeepestFirst) {
  std::vector<std::string> lines = GoodLines();
  lines[4] = kDestination + "\\\\data\\sub//x.swf";  // doubled and forward slashes are normalised
  // The destination's closing backslash must not survive into the plan or spoil the comparison
  // with the payload lines.
  UninstallPlan plan = PlanUninstall(Log(lines), kDestination + "\\");

  EXPECT_TRUE(plan.refused.empty());
  EXPECT_EQ(plan.destinationFolder, kDestination);
  EXPECT_EQ(plan.startMenuFolder, kStartMenu);
  // Taken from a fresh GoodLines, not from the altered lines, so the plan has to hold the
  // normalised path. The first entry goes because it is a folder.
  std::vector<std::string> expectedFiles = GoodLines();
  expectedFiles.erase(expectedFiles.begin());
  EXPECT_EQ(plan.files, expectedFiles);
  // A folder can only be removed once it is empty, so data\sub has to come before data.
  EXPECT_EQ(plan.folders, (std::vector<std::string>{kStartMenu, kDestination + "\\data\\sub",
                                                    kDestination + "\\data"}));
}

TEST(UninstallPlan, RefusesPayloadLinesThatCouldReachOutsideTheInstallation) {
  struct Case {
    const char* line;
    const char* why;
  };
  const Case cases[] = {
      {"readme.txt", "relative"},
      {"Demo\\readme.txt", "relative with a folder"},
      {"C:readme.txt", "relative to the drive's current folder"},
      {"", "empty"},
      {"C:\\Program Files\\Demo\\..\\Other\\x.dll", "parent segment"},
      {"C:\\Program Files\\Demo\\data\\..\\..\\x.dll", "parent segments deeper down"},
      {"C:\\Program Files\\Demo\\. \\x.dll", "dot segment with a blank"},
      {"C:\\Program Files\\Demo\\...\\x.dll", "three dots"},
      {"C:\\Windows\\System32\\kernel32.dll", "another folder"},
      {"C:\\Program Files\\DemoTwo\\a.txt", "folder whose name only starts like the destination"},
      {"C:\\Program Files\\Demo", "the destination itself"},
      {"C:\\Program Files\\Demo\\a.txt:secret", "alternate data stream"},
      {"\\\\?\\C:\\Program Files\\Demo\\a.txt", "device path"},
      {"C:\\Program Files\\Demo\\a\r.txt", "control character"},
      {"C:\\Users\\me\\Desktop\\Demo.lnk", "desktop shortcut name in a payload line"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = GoodLines();
    lines[3] = c.line;
    UninstallPlan plan = PlanUninstall(Log(lines), kDestination);
    ASSERT_EQ(plan.refused.size(), 1u) << c.why;
    EXPECT_EQ(plan.refused[0].lineNumber, 4) << c.why;
    // The text is reported as the log has it. For the control character case this also shows that
    // a carriage return without a line feed does not split the line.
    EXPECT_EQ(plan.refused[0].text, c.line) << c.why;
    EXPECT_FALSE(plan.refused[0].reason.empty()) << c.why;
    // Of 8 lines, the folder line and the refused one are missing, which leaves 6 files: one bad
    // line does not stop the rest.
    EXPECT_EQ(plan.files.size(), GoodLines().size() - 2) << c.why;
  }
}

TEST(UninstallPlan, TrustsTheDesktopLineOnlyAsAShortcut) {
  std::vector<std::string> lines = GoodLines();
  // The right folder is not enough, the name must also end as a shortcut's does. The second half
  // tries the reverse, a shortcut name on a relative path.
  lines[1] = "C:\\Users\\me\\Desktop\\notes.txt";
  UninstallPlan plan = PlanUninstall(Log(lines), kDestination);
  ASSERT_EQ(plan.refused.size(), 1u);
  EXPECT_EQ(plan.refused[0].lineNumber, 2);

  lines[1] = "..\\Desktop\\Demo.lnk";
  EXPECT_EQ(PlanUninstall(Log(lines), kDestination).refused.size(), 1u);
}

TEST(UninstallPlan, AStartMenuFolderThatIsRefusedTakesItsShortcutsWithIt) {
  for (const char* startMenu : {"Programs\\Demo", "C:\\", "C:\\Users\\..\\Demo"}) {
    std::vector<std::string> lines = GoodLines();
    lines[0] = startMenu;
    UninstallPlan plan = PlanUninstall(Log(lines), kDestination);
    EXPECT_TRUE(plan.startMenuFolder.empty()) << startMenu;
    std::vector<int> refusedLines;
    for (const RefusedLogLine& line : plan.refused) refusedLines.push_back(line.lineNumber);
    EXPECT_EQ(refusedLines, (std::vector<int>{1, 3, 8})) << startMenu;
    EXPECT_EQ(plan.folders,
              (std::vector<std::string>{kDestination + "\\data\\sub", kDestination + "\\data"}))
        << startMenu;
  }
}

TEST(UninstallPlan, IncompleteLogRemovesNothing) {
  std::vector<std::string> lines = GoodLines();
  // The three lines left are good ones, yet each is refused because the log as a whole is too
  // short.
  lines.resize(3);
  UninstallPlan plan = PlanUninstall(Log(lines), kDestination);
  EXPECT_TRUE(plan.files.empty());
  EXPECT_TRUE(plan.folders.empty());
  EXPECT_EQ(plan.refused.size(), 3u);
  EXPECT_TRUE(PlanUninstall("", kDestination).files.empty());
}

TEST(UninstallPlan, ComparesFoldersWithoutLetterCaseAndAcceptsADriveRootDestination) {
  std::vector<std::string> lines = GoodLines();
  lines[3] = "c:\\PROGRAM FILES\\demo\\ReadMe.txt";
  EXPECT_TRUE(PlanUninstall(Log(lines), kDestination).refused.empty());

  lines = {kStartMenu,
           "C:\\Users\\me\\Desktop\\Demo.lnk",
           kStartMenu + "\\Demo.lnk",
           "D:\\\\Demo.exe",
           "D:\\\\tools\\t.dll",
           kStartMenu + "\\Uninstall.lnk"};
  UninstallPlan plan = PlanUninstall(Log(lines), "D:\\");
  EXPECT_TRUE(plan.refused.empty());
  EXPECT_EQ(plan.files[2], "D:\\Demo.exe");
  EXPECT_EQ(plan.folders, (std::vector<std::string>{kStartMenu, "D:\\tools"}));
}

TEST(UninstallPlan, SplitsLinesOnCrLfLfAndAnUnendedLastLine) {
  EXPECT_EQ(SplitLogLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // An empty line in the middle is kept, while the final line end adds no empty line after it.
  EXPECT_EQ(SplitLogLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitLogLines("").empty());
}

TEST(UninstallPlan, NormalisesSeparators) {
  // A drive root keeps its backslash, since C: alone means the drive's current folder, and a
  // network path keeps its two leading ones.
  const std::pair<const char*, const char*> cases[] = {
      {"C:/a//b\\\\", "C:\\a\\b"},
      {"C:\\", "C:\\"},
      {"C:\\\\", "C:\\"},
      {"\\\\server\\\\share\\", "\\\\server\\share"},
      {"//server/share/x", "\\\\server\\share\\x"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(NormalisePath(input), expected) << input;
}

}  // namespace
}  // namespace tessel
