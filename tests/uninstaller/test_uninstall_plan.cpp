// What the uninstaller agrees to remove from an uninstall log, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "uninstall/UninstallPlan.h"

namespace tessel {
namespace {

// Drives PlanUninstall with a sound eight-line log in which each test changes a few lines, and
// checks which lines are refused and what is left to remove. Plan joins the lines with Log and
// adds a default destination and machine, so a test states only what differs. A refused line drops
// out alone, but a bad destination or an incomplete log empties the whole plan. The tests at the
// end cover the pieces used on the way: SplitLogLines, NormalisePath, StepEnds, which cuts a path
// into the steps to check, and DecideRemoval, which judges each step.
const std::string kDestination = "C:\\Program Files\\Demo";
const std::string kPrograms = "C:\\Users\\me\\Start Menu\\Programs";
const std::string kStartMenu = kPrograms + "\\Demo";
const std::string kDesktop = "C:\\Users\\me\\Desktop";

// Programs and Desktop are given with a closing backslash, which FolderOf must not show. The same
// two folders also stand among the system folders: shortcuts in them may be removed, but neither
// may serve as the destination.
MachineFolders Machine() {
  return {kPrograms + "\\",
          kDesktop + "\\",
          {"C:\\Windows", "C:\\Windows\\System32", "C:\\Program Files", "C:\\Users\\me",
           "C:\\Users\\me\\Documents", kDesktop, kPrograms}};
}

// Tests overwrite these lines by index, so the positions matter: 0 is the Start-menu folder, 1 the
// desktop shortcut, 2 the program shortcut, 3 to 6 the payload and 7 the uninstall shortcut. Extra
// lines are inserted before the last one to keep it last.
std::vector<std::string> GoodLines() {
  return {kStartMenu,
          kDesktop + "\\Demo.lnk",
          kStartMenu + "\\Demo Title.lnk",
          kDestination + "\\readme.txt",
          kDestination + "\\data\\sub\\x.swf",
          kDestination + "\\data\\y.swf",
          kDestination + "\\Demo.exe",
          kStartMenu + "\\Uninstall.lnk"};
}

// Adds the line end after each line, so an empty string becomes a blank line in the log and still
// counts as a line.
std::string Log(const std::vector<std::string>& lines) {
  std::string log;
  for (const std::string& line : lines) log += line + "\r\n";
  return log;
}

// Passes the destination and machine on as given. The defaults suit GoodLines, with which nothing
// is refused.
UninstallPlan Plan(const std::vector<std::string>& lines,
                   const std::string& destination = kDestination,
                   const MachineFolders& machine = Machine()) {
  return PlanUninstall(Log(lines), destination, machine);
}

// Keeps the order of the walk, which is the order in which folders would be removed; a folder must
// come after the folders inside it, since it can only go when empty.
std::vector<std::string> FoldersToRemove(const UninstallPlan& plan) {
  std::vector<std::string> folders;
  ForEachFolderToRemove(plan,
                        [&](const std::string& folder, Anchor) { folders.push_back(folder); });
  return folders;
}

// The numbers count from one, so the line at index 3 of the test's vector shows up as 4.
std::vector<int> RefusedLineNumbers(const UninstallPlan& plan) {
  std::vector<int> numbers;
  for (const RefusedLogLine& line : plan.refused) numbers.push_back(line.lineNumber);
  return numbers;
}

// Each level adds two characters, so Deep(3) is "\d\d\d" with six. Tests use this to reach a
// wanted path length from a number of levels.
std::string Deep(std::size_t levels) {
  std::string path;
  for (std::size_t i = 0; i < levels; ++i) path += "\\d";
  return path;
}

TEST(UninstallPlan, AcceptsEveryLineOfAnInstallersLogAndOrdersFoldersDeepestFirst) {
  std::vector<std::string> lines = GoodLines();
  lines[4] = kDestination + "\\\\data\\sub//x.swf";  // doubled and forward slashes are normalised
  // The destination gets a closing backslash that the plan must drop, or no payload line would
  // match and destinationFolder would differ.
  UninstallPlan plan = Plan(lines, kDestination + "\\");

  EXPECT_TRUE(plan.refused.empty());
  EXPECT_TRUE(plan.destinationProblem.empty());
  EXPECT_EQ(plan.destinationFolder, kDestination);
  EXPECT_EQ(plan.startMenuFolder, kStartMenu);
  std::vector<std::string> expectedFiles = GoodLines();
  // The first line names a folder and is no file. The rest must equal the sound log even though
  // one line was written with mixed slashes, so the plan holds normalised paths and not the text
  // of the log.
  expectedFiles.erase(expectedFiles.begin());
  EXPECT_EQ(plan.files, expectedFiles);
  // The anchors run parallel to plan.files: entry i tells below which of the three base folders
  // file i lies.
  EXPECT_EQ(plan.fileAnchors,
            (std::vector<Anchor>{Anchor::Desktop, Anchor::Programs, Anchor::Destination,
                                 Anchor::Destination, Anchor::Destination, Anchor::Destination,
                                 Anchor::Programs}));
  EXPECT_EQ(plan.FolderOf(Anchor::Programs), kPrograms);
  EXPECT_EQ(plan.FolderOf(Anchor::Desktop), kDesktop);
  EXPECT_EQ(plan.FolderOf(Anchor::Destination), kDestination);
  // data\sub comes before data, which can be empty only once sub has gone. The destination itself
  // is not in this list, although two files lie directly in it.
  EXPECT_EQ(FoldersToRemove(plan),
            (std::vector<std::string>{kStartMenu, kDestination + "\\data\\sub",
                                      kDestination + "\\data"}));
  std::vector<Anchor> folderAnchors;
  ForEachFolderToRemove(plan, [&](const std::string&, Anchor a) { folderAnchors.push_back(a); });
  EXPECT_EQ(folderAnchors,
            (std::vector<Anchor>{Anchor::Programs, Anchor::Destination, Anchor::Destination}));
}

TEST(UninstallPlan, RefusesPayloadLinesThatCouldReachOutsideTheInstallation) {
  struct Case {
    std::string line;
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
      {"\\\\.\\C:\\Program Files\\Demo\\a.txt", "device path with a dot"},
      {"\\\\server\\share\\Program Files\\Demo\\a.txt", "network path"},
      {"C:\\Program Files\\Demo\\a\r.txt", "control character"},
      {kDesktop + "\\notes.txt", "desktop file that is no shortcut"},
      {"C:\\Users\\me\\Documents\\Demo.lnk", "shortcut outside Programs and the desktop"},
      {kPrograms, "the Programs folder itself"},
      {kDestination + Deep(kLongestWindowsPath / 2), "longer than any Windows path"},
  };
  // Each text takes the place of one payload line, while the other seven stay sound, so a refusal
  // can only come from the case's own line.
  for (const Case& c : cases) {
    std::vector<std::string> lines = GoodLines();
    lines[3] = c.line;
    UninstallPlan plan = Plan(lines);
    // One bad line must not bring down others, and the test stops on any other count because the
    // checks below read refused[0].
    ASSERT_EQ(plan.refused.size(), 1u) << c.why;
    EXPECT_EQ(plan.refused[0].lineNumber, 4) << c.why;
    // The reported text is cut to 300 characters with three dots added. The overlong path is the
    // case meant to reach this, as it has two characters for each of kLongestWindowsPath / 2
    // levels after the destination.
    EXPECT_EQ(plan.refused[0].text, c.line.substr(0, 300) + (c.line.size() > 300 ? "..." : ""))
        << c.why;
    EXPECT_FALSE(plan.refused[0].reason.empty()) << c.why;
    // Eight lines less the Start-menu folder and less the refused line leave six files.
    EXPECT_EQ(plan.files.size(), GoodLines().size() - 2) << c.why;
  }
}

// An upgrade carries an earlier version's shortcuts and Start-menu folder in before the last line.
TEST(UninstallPlan, TakesEarlierVersionsShortcutsAndStartMenuFoldersBeforeTheLastLine) {
  const std::string earlierMenu = kPrograms + "\\Demo 1";
  std::vector<std::string> lines = GoodLines();
  const std::vector<std::string> earlier = {
      kStartMenu + "\\Demo 1.lnk",    // a shortcut of another title in this Start-menu folder
      earlierMenu + "\\Demo.lnk",     // one in another Start-menu folder
      earlierMenu,                    // that folder
      kDesktop + "\\Demo One.lnk",    // a desktop shortcut of another name
      earlierMenu + "\\Old\\Deeper",  // a folder inside it, which goes first
      kDestination + "\\old.lnk",     // a payload file, even as a shortcut
  };
  // Inserting before the last line keeps the uninstall shortcut last. Appending instead would make
  // the old shortcut the last line and move the real one in among the payload.
  lines.insert(lines.end() - 1, earlier.begin(), earlier.end());
  const UninstallPlan plan = Plan(lines);

  // The message reads refused[0], but the framework evaluates it only when the check fails, and
  // then the vector has an entry.
  EXPECT_TRUE(plan.refused.empty()) << plan.refused[0].text << ": " << plan.refused[0].reason;
  // Four of the six added lines are files. They stand just before the uninstall shortcut, so the
  // range starts five from the end and stops one short of it; the two folders are kept elsewhere.
  const std::vector<std::string> files(plan.files.end() - 5, plan.files.end() - 1);
  EXPECT_EQ(files, (std::vector<std::string>{earlier[0], earlier[1], earlier[3], earlier[5]}));
  const std::vector<Anchor> anchors(plan.fileAnchors.end() - 5, plan.fileAnchors.end() - 1);
  EXPECT_EQ(anchors, (std::vector<Anchor>{Anchor::Programs, Anchor::Programs, Anchor::Desktop,
                                          Anchor::Destination}));
  // This list keeps log order, the outer folder first. The order of removal is worked out later,
  // in the folder walk checked next.
  EXPECT_EQ(plan.earlierStartMenuFolders, (std::vector<std::string>{earlierMenu, earlier[4]}));
  const std::vector<std::string> folders = FoldersToRemove(plan);
  ASSERT_GE(folders.size(), 3u);
  // The deeper folder goes first, although the log names it after its parent. Of the two folders
  // at the same depth, the current Start-menu folder comes before the earlier one.
  EXPECT_EQ(std::vector<std::string>(folders.begin(), folders.begin() + 3),
            (std::vector<std::string>{earlier[4], kStartMenu, earlierMenu}));

  // The first three lines keep their own rules: another folder's shortcut is no program shortcut.
  lines[2] = earlierMenu + "\\Demo.lnk";
  EXPECT_EQ(RefusedLineNumbers(Plan(lines)), std::vector<int>{3});
}

TEST(UninstallPlan, RefusesADestinationThatIsARootOrASystemFolderAndPlansNothing) {
  struct Case {
    const char* destination;
    const char* reasonHolds;
  };
  // The reason must tell three things apart: a root, a folder on the system list and a folder that
  // merely holds one, as C:\Users holds C:\Users\me. The names ending in a dot or a blank are
  // refused because Windows drops such endings, so "C:\Windows." would open C:\Windows.
  const Case cases[] = {
      {"C:\\", "root"},
      {"D:", "not an absolute path"},
      {"\\\\server\\share", "root"},
      {"\\\\server\\share\\", "root"},
      {"C:\\Windows", "system folder"},
      {"c:\\WINDOWS\\system32\\", "system folder"},
      {"C:\\Program Files", "system folder"},
      {"C:\\Users", "holds the system folder C:\\Users\\me"},
      {"C:\\Users\\me", "system folder"},
      {"C:\\Users\\me\\Desktop", "system folder"},
      {"C:\\Users\\me\\Start Menu", "holds the system folder"},
      {"C:\\Windows\\..", "\"..\""},
      {"C:\\Windows.", "ends with a dot or a blank"},
      {"C:\\Program Files \\Demo", "ends with a dot or a blank"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = GoodLines();
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
      lines[i] = std::string(c.destination) + "\\x" + std::to_string(i);
    }
    UninstallPlan plan = Plan(lines, c.destination);
    EXPECT_NE(plan.destinationProblem.find(c.reasonHolds), std::string::npos)
        << c.destination << ": " << plan.destinationProblem;
    // Even the desktop and Start-menu shortcuts, which do not lie in the destination, are not
    // planned.
    EXPECT_TRUE(plan.files.empty()) << c.destination;
    EXPECT_TRUE(FoldersToRemove(plan).empty()) << c.destination;
  }
}

TEST(UninstallPlan, AStartMenuFolderOutsideProgramsIsRefusedWithItsShortcuts) {
  // The cases cover a relative path, folders above or beside Programs, "..", network and device
  // paths, another drive and too great a length. ProgramsX shows that the match must end at a
  // folder boundary, and Demo\.. would lead back to Programs itself.
  const std::string cases[] = {
      "Programs\\Demo",
      "C:\\",
      "C:\\Windows",
      "C:\\Users",
      "C:\\Users\\me\\Start Menu",
      "C:\\Users\\me\\Start Menu\\ProgramsX\\Demo",
      "C:\\Users\\..\\Demo",
      kPrograms + "\\..\\..\\Documents",
      kPrograms + "\\Demo\\..",
      "\\\\server\\share\\Start Menu\\Programs\\Demo",
      "\\\\?\\" + kStartMenu,
      "\\\\.\\" + kStartMenu,
      "D:\\Users\\me\\Start Menu\\Programs\\Demo",
      kPrograms + Deep(kLongestWindowsPath / 2),
  };
  for (const std::string& startMenu : cases) {
    std::vector<std::string> lines = GoodLines();
    lines[0] = startMenu;
    // The two shortcuts move along with the folder, as they would in a real log. They are then
    // refused because no accepted Start-menu folder is left for them to lie in.
    lines[2] = startMenu + "\\Demo Title.lnk";
    lines[7] = startMenu + "\\Uninstall.lnk";
    UninstallPlan plan = Plan(lines);
    EXPECT_TRUE(plan.startMenuFolder.empty()) << startMenu;
    EXPECT_EQ(RefusedLineNumbers(plan), (std::vector<int>{1, 3, 8})) << startMenu;
    for (const RefusedLogLine& line : plan.refused) EXPECT_FALSE(line.reason.empty());
    // With no Start-menu folder the walk gives just the payload folders and no empty entry in its
    // place.
    EXPECT_EQ(FoldersToRemove(plan),
              (std::vector<std::string>{kDestination + "\\data\\sub", kDestination + "\\data"}))
        << startMenu;
  }
}

TEST(UninstallPlan, LogsNamingSystemFoldersRemoveNothingOutsideTheirFolders) {
  const std::vector<std::string> systemLog = {
      "C:\\Windows", kDesktop + "\\Demo.lnk", "C:\\Windows\\Demo.lnk",
      "C:\\Windows\\System32\\kernel32.dll", "C:\\Windows\\Uninstall.lnk"};
  UninstallPlan plan = Plan(systemLog);
  EXPECT_EQ(RefusedLineNumbers(plan), (std::vector<int>{1, 3, 4, 5}));
  EXPECT_EQ(plan.files, (std::vector<std::string>{kDesktop + "\\Demo.lnk"}));
  EXPECT_TRUE(FoldersToRemove(plan).empty());

  const std::vector<std::string> usersLog = {
      "C:\\Users", kDesktop + "\\Demo.lnk", "C:\\Users\\Demo.lnk",
      "C:\\Users\\me\\Documents\\thesis.doc", "C:\\Users\\Uninstall.lnk"};
  plan = Plan(usersLog);
  // The same shape with C:\Users, which is not on the system list itself but contains folders that
  // are, and is not inside Programs either.
  EXPECT_EQ(RefusedLineNumbers(plan), (std::vector<int>{1, 3, 4, 5}));
  EXPECT_TRUE(FoldersToRemove(plan).empty());
}

TEST(UninstallPlan, TrustsTheDesktopLineOnlyAsAShortcutInTheDesktopFolder) {
  // The last case, Desktop.lnk, begins with the desktop's full path and has the right ending, yet
  // lies beside the folder, in C:\Users\me. A bare prefix check without the separator would accept
  // it.
  const std::string cases[] = {
      kDesktop + "\\notes.txt",
      "..\\Desktop\\Demo.lnk",
      "C:\\Users\\me\\Documents\\Demo.lnk",
      "C:\\Users\\me\\Start Menu\\Programs\\Startup\\Other.lnk",
      kDesktop + ".lnk",
  };
  for (const std::string& desktopLine : cases) {
    std::vector<std::string> lines = GoodLines();
    lines[1] = desktopLine;
    EXPECT_EQ(RefusedLineNumbers(Plan(lines)), (std::vector<int>{2})) << desktopLine;
  }
}

TEST(UninstallPlan, StartMenuShortcutsMustBeShortcuts) {
  std::vector<std::string> lines = GoodLines();
  lines[2] = kStartMenu + "\\notes.txt";
  lines[7] = kStartMenu + "\\Uninstall.exe";
  EXPECT_EQ(RefusedLineNumbers(Plan(lines)), (std::vector<int>{3, 8}));
}

TEST(UninstallPlan, UnknownUserFoldersRefuseTheLinesThatLieInThem) {
  MachineFolders machine = Machine();
  // An empty Programs path stands for a folder that could not be determined. It must match
  // nothing, since as an empty prefix it would match every path.
  machine.programs.clear();
  // A drive root is treated like an unknown folder. Accepting it would let a shortcut anywhere on
  // the drive pass as one on the desktop.
  machine.desktop = "C:\\";
  UninstallPlan plan = Plan(GoodLines(), kDestination, machine);
  EXPECT_EQ(RefusedLineNumbers(plan), (std::vector<int>{1, 2, 3, 8}));
  EXPECT_EQ(plan.files.size(), 4u);
}

TEST(UninstallPlan, AnEmptyStartMenuNameKeepsTheProgramsFolderButRemovesItsShortcuts) {
  // The installer joins the Programs folder and an empty name: shortcuts sit in Programs itself.
  std::vector<std::string> lines = GoodLines();
  lines[0] = kPrograms + "\\";
  // The folder already ends with a backslash, so joining gives two in a row; normalising makes one
  // of them before the comparison.
  lines[2] = kPrograms + "\\\\Demo Title.lnk";
  lines[7] = kPrograms + "\\\\Uninstall.lnk";
  UninstallPlan plan = Plan(lines);
  EXPECT_TRUE(plan.refused.empty());
  // The folder is accepted and its shortcuts go, but Programs belongs to the user and not to this
  // installation, so this flag keeps it out of the folder walk.
  EXPECT_FALSE(plan.removeStartMenuFolder);
  // Index 1 is the program shortcut: the folder line gives no file and the desktop shortcut is
  // file 0.
  EXPECT_EQ(plan.files[1], kPrograms + "\\Demo Title.lnk");
  EXPECT_EQ(FoldersToRemove(plan),
            (std::vector<std::string>{kDestination + "\\data\\sub", kDestination + "\\data"}));
}

TEST(UninstallPlan, IncompleteLogRemovesNothing) {
  std::vector<std::string> lines = GoodLines();
  // Three lines stop before the last fixed line, the uninstall shortcut, so no line can be given
  // its role with certainty. All three are refused, the first two included, which are sound in a
  // full log.
  lines.resize(3);
  UninstallPlan plan = Plan(lines);
  EXPECT_TRUE(plan.files.empty());
  EXPECT_TRUE(FoldersToRemove(plan).empty());
  EXPECT_EQ(plan.refused.size(), 3u);
  // An empty log gives no lines at all, and so an empty plan and no failure.
  EXPECT_TRUE(PlanUninstall("", kDestination, Machine()).files.empty());
}

TEST(UninstallPlan, ComparesFoldersWithoutLetterCaseAndListsEachFolderOnce) {
  std::vector<std::string> lines = GoodLines();
  lines[3] = "c:\\PROGRAM FILES\\demo\\ReadMe.txt";
  // DATA\Sub is the folder data\sub already met in GoodLines, so it must not be listed a second
  // time; the spelling seen first is the one kept.
  lines.insert(lines.end() - 1, kDestination + "\\DATA\\Sub\\z.swf");
  lines.insert(lines.end() - 1, kDestination + "\\data\\other\\w.swf");
  UninstallPlan plan = Plan(lines);
  EXPECT_TRUE(plan.refused.empty());
  // sub and other are equally deep and keep the order in which the log first named them. data
  // follows both, although y.swf directly in it came before other.
  EXPECT_EQ(FoldersToRemove(plan),
            (std::vector<std::string>{kStartMenu, kDestination + "\\data\\sub",
                                      kDestination + "\\data\\other", kDestination + "\\data"}));
}

// Letter case is ignored as Windows ignores it in code page 1252: beyond ASCII too, but ß is not
// SS and an accent is never dropped.
TEST(UninstallPlan, ComparesNamesAsWindowsDoesBeyondAscii) {
  // The names are bytes in code page 1252, where E9 is the small accented letter and C9 its
  // capital. They are not UTF-8, so each letter is a single byte.
  const std::string destination = "C:\\Program Files\\D\xE9mo";  // Démo
  struct Case {
    std::string line;
    bool inside;
  };
  const Case cases[] = {
      {"C:\\Program Files\\D\xC9MO\\a.txt", true},  // DÉMO
      {"c:\\PROGRAM FILES\\d\xE9mo\\a.txt", true},
      {"C:\\Program Files\\Demo\\a.txt", false},
      {"C:\\Program Files\\DEMO\\a.txt", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = GoodLines();
    lines.insert(lines.end() - 1, c.line);
    UninstallPlan plan = Plan(lines, destination);
    // The count looks for the added line alone. The payload lines of GoodLines lie under plain
    // Demo, outside this destination, and are refused in each case, so the number of refusals
    // would say nothing here.
    EXPECT_EQ(std::count(plan.files.begin(), plan.files.end(), c.line), c.inside ? 1 : 0) << c.line;
  }

  // The literal is split because e is a hexadecimal digit: written in one piece, the escape would
  // take it in as part of the byte value.
  const std::string folder =
      "C:\\Program Files\\Demo\\Stra\xDF"
      "e";
  std::vector<std::string> lines = GoodLines();
  // This line comes first, so its small-letter spelling is the one the folder list must show for
  // both this file and the next.
  lines.insert(lines.end() - 1, folder + "\\\xE9t\xE9\\a.txt");
  lines.insert(lines.end() - 1, folder + "\\\xC9T\xC9\\b.txt");              // the same folder
  lines.insert(lines.end() - 1, "C:\\Program Files\\Demo\\STRASSE\\c.txt");  // another one
  UninstallPlan plan = Plan(lines);
  EXPECT_TRUE(plan.refused.empty());
  std::vector<std::string> folders = FoldersToRemove(plan);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), folder + "\\\xE9t\xE9"), 1);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), folder + "\\\xC9T\xC9"), 0);
  // The parent of the accented folder is listed once as well, though it holds no file directly;
  // folders on the way to a file count as the installation's own.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), folder), 1);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), kDestination + "\\STRASSE"), 1);
}

TEST(UninstallPlan, TakesTheMachinesOwnRuleForNames) {
  MachineFolders machine = Machine();
  // A machine that tells every letter case apart refuses a line whose case differs.
  machine.nameKey = [](std::string_view name) { return std::string(name); };
  std::vector<std::string> lines = GoodLines();
  lines[3] = "C:\\PROGRAM FILES\\Demo\\readme.txt";
  EXPECT_EQ(RefusedLineNumbers(Plan(lines, kDestination, machine)), std::vector<int>{4});
}

TEST(UninstallPlan, PlansEveryFolderOfADeepPathOnceDeepestFirst) {
  // A level costs two characters, so dividing the room left after the destination by two gives the
  // levels that fit. Taking off 8 frees 16 characters, enough for the six of "\f.txt", so the path
  // stays below the limit.
  const std::size_t levels = (kLongestWindowsPath - kDestination.size()) / 2 - 8;
  std::vector<std::string> lines = GoodLines();
  lines[3] = kDestination + Deep(levels) + "\\f.txt";
  // This file lies in a folder that the longer path already passes through, so it must add
  // nothing. It also replaces the data\sub line, which leaves data as the one other folder.
  lines[4] = kDestination + Deep(levels / 2) + "\\g.txt";
  UninstallPlan plan = Plan(lines);
  ASSERT_TRUE(plan.refused.empty());
  // d, d\d, ... each once, and data from the remaining payload line.
  ASSERT_EQ(plan.payloadFolders.size(), levels + 1);
  EXPECT_EQ(plan.PathOf(plan.payloadFolders.front()), kDestination + Deep(levels));
  // The chain of d folders fills entries 0 to levels - 1 from the deepest up, so entry levels - 1
  // is the one directly in the destination. data is just as deep but was met later and comes after
  // it.
  EXPECT_EQ(plan.PathOf(plan.payloadFolders[levels - 1]), kDestination + "\\d");
  EXPECT_EQ(plan.PathOf(plan.payloadFolders.back()), kDestination + "\\data");
}

TEST(UninstallPlan, SplitsLinesOnCrLfLfAndAnUnendedLastLine) {
  EXPECT_EQ(SplitLogLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // A blank line in the middle is kept as an empty string, which keeps later line numbers right
  // and lets the plan refuse it. The line end at the close of the log does not start another line.
  EXPECT_EQ(SplitLogLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitLogLines("").empty());
}

TEST(UninstallPlan, NormalisesSeparators) {
  // Runs of separators become one backslash and a closing one is dropped, with two exceptions: a
  // drive root keeps its backslash, since "C:" alone means the drive's current folder, and the two
  // that open a network path stay.
  const std::pair<const char*, const char*> cases[] = {
      {"C:/a//b\\\\", "C:\\a\\b"},
      {"C:\\", "C:\\"},
      {"C:\\\\", "C:\\"},
      {"\\\\server\\\\share\\", "\\\\server\\share"},
      {"//server/share/x", "\\\\server\\share\\x"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(NormalisePath(input), expected) << input;
}

TEST(UninstallSteps, EndAtEveryFolderBelowTheAnchorAndAtThePath) {
  struct Case {
    std::string anchor;
    std::string path;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {kDestination, kDestination + "\\a.txt", {kDestination + "\\a.txt"}},
      {kDestination,
       kDestination + "\\link\\victim.txt",
       {kDestination + "\\link", kDestination + "\\link\\victim.txt"}},
      {kDestination,
       "c:\\program files\\demo\\A\\B\\c",  // letter case does not move the anchor
       {"c:\\program files\\demo\\A", "c:\\program files\\demo\\A\\B",
        "c:\\program files\\demo\\A\\B\\c"}},
      {kPrograms, kStartMenu + "\\Uninstall.lnk", {kStartMenu, kStartMenu + "\\Uninstall.lnk"}},
      {"C:\\", "C:\\a\\b", {"C:\\a", "C:\\a\\b"}},
      {"\\\\server\\share",
       "\\\\server\\share\\x\\y",
       {"\\\\server\\share\\x", "\\\\server\\share\\x\\y"}},
      {kDestination, kDestination, {}},
      {kDestination, "C:\\Program Files", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> steps;
    // StepEnds gives lengths into the path, not strings. For Demo\link\victim.txt below the
    // 21-character destination they are 26 and 37, so each prefix names one thing to look at
    // before going deeper. The anchor itself is no step, and a path equal to it or outside it
    // gives none.
    for (std::size_t end : StepEnds(c.anchor, c.path)) steps.push_back(c.path.substr(0, end));
    EXPECT_EQ(steps, c.steps) << c.anchor << " | " << c.path;
  }
}

TEST(UninstallSteps, NothingIsEverDoneThroughALink) {
  using enum RemovalDecision::Action;
  struct Case {
    StepKind kind;
    FoundAs found;
    RemovalDecision::Action action;
    const char* why;
  };
  // The rows cover all fifteen pairs of the three step kinds and five findings. Leave means
  // something is there that must not be touched, Skip that there is nothing to do. A link in the
  // place of a listed file may be removed because that deletes the link and not its target; as a
  // folder it is left alone.
  const Case cases[] = {
      {StepKind::FolderOnTheWay, FoundAs::Folder, GoOn, "a real folder is entered"},
      {StepKind::FolderOnTheWay, FoundAs::Link, Leave, "a link is never entered"},
      {StepKind::FolderOnTheWay, FoundAs::Elsewhere, Leave, "nor a name that leads elsewhere"},
      {StepKind::FolderOnTheWay, FoundAs::Nothing, Skip, "a missing folder holds nothing"},
      {StepKind::FolderOnTheWay, FoundAs::File, Skip, "a file holds nothing"},
      {StepKind::ListedFile, FoundAs::File, Remove, "the listed file"},
      {StepKind::ListedFile, FoundAs::Link, Remove, "a listed link goes as a link"},
      {StepKind::ListedFile, FoundAs::Elsewhere, Leave, "a link the system follows stays"},
      {StepKind::ListedFile, FoundAs::Folder, Leave, "a folder is no listed file"},
      {StepKind::ListedFile, FoundAs::Nothing, Skip, "already gone"},
      {StepKind::EmptyFolder, FoundAs::Folder, Remove, "a real folder, when empty"},
      {StepKind::EmptyFolder, FoundAs::Link, Leave, "a link is no folder of ours"},
      {StepKind::EmptyFolder, FoundAs::Elsewhere, Leave, "nor a name that leads elsewhere"},
      {StepKind::EmptyFolder, FoundAs::Nothing, Skip, "already gone"},
      {StepKind::EmptyFolder, FoundAs::File, Skip, "a file is not removed as a folder"},
  };
  for (const Case& c : cases) {
    RemovalDecision decision = DecideRemoval(c.kind, c.found);
    EXPECT_EQ(decision.action, c.action) << c.why;
    // A reason is given exactly when something is left in place; for the other actions the text is
    // empty, but it must still be a valid string to build from.
    EXPECT_EQ(std::string(decision.reason).empty(), c.action != Leave) << c.why;
  }
}

}  // namespace
}  // namespace tessel
