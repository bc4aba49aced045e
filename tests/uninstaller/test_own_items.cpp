// Which shortcuts and folders the uninstaller treats as the installation's own, the order it
// removes files in, and the log it keeps when files in use were skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uninstall/UninstallPlan.h"

namespace tessel {
namespace {

// Feeds made-up uninstall logs to PlanUninstall and checks what the plan would remove, without
// touching a disk. Log joins the lines, Machine describes the folders of the user and the system,
// and FoldersToRemove flattens the plan's folder walk so it can be compared. Shell folders must
// stay even when the log names them, while the files in them are still planned. RemovalOrder then
// sorts the planned files, and KeptLog cuts a log down to one that PlanUninstall can read again
// later.
const std::string kDestination = "C:\\Program Files\\Demo";
const std::string kPrograms = "C:\\Users\\me\\Start Menu\\Programs";
const std::string kDesktop = "C:\\Users\\me\\Desktop";
const std::string kStartup = kPrograms + "\\Startup";

MachineFolders Machine() {
  // Program Files is a system folder here and the destination lies inside it: being below a system
  // folder is allowed.
  MachineFolders machine{kPrograms, kDesktop, {"C:\\Windows", "C:\\Program Files"}};
  // The entries are spelled unevenly, one with a closing backslash and one empty. An empty entry
  // must not match anything, and letter case must not matter, as the STARTUP case below shows.
  machine.shellFolders = {kPrograms + "\\",
                          kDesktop,
                          kStartup,
                          "C:\\Users\\me\\Start Menu",
                          "C:\\ProgramData\\Start Menu\\Programs\\Startup",
                          ""};
  return machine;
}

// Ends each line with CR LF, the last one too. Position carries meaning in the log, so the order
// of the lines is kept as given.
std::string Log(const std::vector<std::string>& lines) {
  std::string log;
  for (const std::string& line : lines) log += line + "\r\n";
  return log;
}

// Collects the folders in the order in which the plan hands them out, so comparing the result also
// checks the removal order; the anchor is dropped.
std::vector<std::string> FoldersToRemove(const UninstallPlan& plan) {
  std::vector<std::string> folders;
  ForEachFolderToRemove(plan, [&](const std::string& f, Anchor) { folders.push_back(f); });
  return folders;
}

TEST(OwnShortcuts, OnlyAShortcutThatLeadsInsideTheInstallationIsItsOwn) {
  struct Case {
    std::string target;
    bool inside;
  };
  const Case cases[] = {
      {kDestination + "\\Demo.exe", true},
      {kDestination + "\\data\\sub\\x.exe", true},
      {"c:\\PROGRAM FILES\\demo\\demo.EXE", true},
      {"C:/Program Files/Demo//uninst.exe", true},
      {kDestination, false},  // the folder itself is no file of the installation
      {kDestination + "Two\\Demo.exe", false},
      {"C:\\Program Files\\Other\\other.exe", false},
      {kDestination + "\\..\\Other\\other.exe", false},
      {"Demo.exe", false},
      {"%ProgramFiles%\\Demo\\Demo.exe", false},
      {"C:Demo.exe", false},
      {"", false},
      {"\\\\?\\" + kDestination + "\\Demo.exe", false},
      {"C:\\Windows\\System32\\cmd.exe", false},
  };
  for (const Case& c : cases) {
    // The closing backslash makes the prefix end at a folder boundary, so DemoTwo does not pass
    // for Demo. Before the comparison slashes and letter case are evened out, but a path with
    // "..", a variable, a device prefix or no full drive path counts as outside.
    EXPECT_EQ(ShortcutLeadsInside(c.target, kDestination + "\\", Windows1252NameKey), c.inside)
        << c.target;
  }
}

TEST(OwnFolders, ShellFoldersAreNeverRemovedEvenAsTheStartMenuFolder) {
  struct Case {
    std::string startMenu;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {kPrograms + "\\Demo", {kPrograms + "\\Demo"}},
      {kStartup, {}},
      {kPrograms + "\\STARTUP", {}},
      {kPrograms + "\\Startup\\Demo", {kPrograms + "\\Startup\\Demo"}},
      {kPrograms, {}},
  };
  for (const Case& c : cases) {
    UninstallPlan plan =
        PlanUninstall(Log({c.startMenu, kDesktop + "\\Demo.lnk", c.startMenu + "\\Demo.lnk",
                           kDestination + "\\a.txt", c.startMenu + "\\Uninstall.lnk"}),
                      kDestination, Machine());
    // Keeping a shell folder is not a refusal: the line is accepted and only the removal of the
    // folder is dropped. A Demo folder inside Startup is not itself a shell folder and still goes.
    EXPECT_TRUE(plan.refused.empty()) << c.startMenu;
    EXPECT_EQ(FoldersToRemove(plan), c.folders) << c.startMenu;
    // Five log lines give four files, because the first line names a folder.
    EXPECT_EQ(plan.files.size(), 4u) << "the shortcuts are still planned: " << c.startMenu;
  }
}

// An upgrade carries an earlier version's Start-menu folder: the Startup folder is not one to go.
TEST(OwnFolders, AnEarlierStartMenuFolderThatIsAShellFolderStays) {
  UninstallPlan plan = PlanUninstall(
      Log({kPrograms + "\\Demo", kDesktop + "\\Demo.lnk", kPrograms + "\\Demo\\Demo.lnk",
           kDestination + "\\a.txt", kStartup + "\\Demo.lnk", kStartup, kPrograms + "\\Demo 1",
           kPrograms + "\\Demo\\Uninstall.lnk"}),
      kDestination, Machine());
  EXPECT_TRUE(plan.refused.empty());
  // Startup stood in the log as an earlier folder too, but it is left out here already, and
  // without a refusal, so code that uses this list directly does not meet it.
  EXPECT_EQ(plan.earlierStartMenuFolders, std::vector<std::string>{kPrograms + "\\Demo 1"});
  EXPECT_EQ(FoldersToRemove(plan),
            (std::vector<std::string>{kPrograms + "\\Demo", kPrograms + "\\Demo 1"}));
}

TEST(OwnFolders, APayloadFolderThatIsAShellFolderStays) {
  MachineFolders machine = Machine();
  machine.shellFolders.push_back(kDestination + "\\Fonts");
  UninstallPlan plan =
      PlanUninstall(Log({kPrograms + "\\Demo", kDesktop + "\\Demo.lnk",
                         kPrograms + "\\Demo\\Demo.lnk", kDestination + "\\fonts\\a.ttf",
                         kDestination + "\\data\\b.txt", kPrograms + "\\Demo\\Uninstall.lnk"}),
                    kDestination, machine);
  // The shell folder is written Fonts and the log says fonts; they must be taken as the same
  // folder, or it would be planned for removal beside data.
  EXPECT_EQ(FoldersToRemove(plan),
            (std::vector<std::string>{kPrograms + "\\Demo", kDestination + "\\data"}));
}

TEST(RemovalOrder, GroupsFilesByAnchorAndFolderKeepingLogOrderWithin) {
  UninstallPlan plan =
      PlanUninstall(Log({kPrograms + "\\Demo", kDesktop + "\\Demo.lnk",
                         kPrograms + "\\Demo\\Demo.lnk", kDestination + "\\set0\\part0\\f0",
                         kDestination + "\\set1\\part1\\f1", kDestination + "\\SET0\\part0\\f2",
                         kDestination + "\\top.txt", kDestination + "\\set1\\part1\\f3",
                         kDestination + "\\set0\\f4", kPrograms + "\\Demo\\Uninstall.lnk"}),
                    kDestination, Machine());
  ASSERT_TRUE(plan.refused.empty());
  std::vector<std::string> ordered;
  // RemovalOrder returns indexes into plan.files and leaves the plan as it is, so the numbers must
  // be looked up in the same plan.
  for (std::size_t i : RemovalOrder(plan, Windows1252NameKey)) ordered.push_back(plan.files[i]);
  // Destination files come first, then Programs, then the desktop. A folder's own files come
  // before those of its subfolders (top.txt, then set0\f4, then set0\part0), and SET0 counts as
  // set0, so f2 follows f0 although set1\part1\f1 stood between them in the log.
  EXPECT_EQ(ordered, (std::vector<std::string>{
                         kDestination + "\\top.txt",
                         kDestination + "\\set0\\f4",
                         kDestination + "\\set0\\part0\\f0",
                         kDestination + "\\SET0\\part0\\f2",
                         kDestination + "\\set1\\part1\\f1",
                         kDestination + "\\set1\\part1\\f3",
                         kPrograms + "\\Demo\\Demo.lnk",
                         kPrograms + "\\Demo\\Uninstall.lnk",
                         kDesktop + "\\Demo.lnk",
                     }));
  EXPECT_EQ(plan.fileLines, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(KeptLog, KeepsTheFixedLinesAndTheSkippedOnesInTheirOrderAndLayout) {
  const std::string log =
      "C:\\M\\Demo\r\nC:\\D\\Demo.lnk\r\nC:\\M\\Demo\\Demo.lnk\r\n"
      "C:\\P\\Demo\\a.txt\r\nC:\\P\\Demo\\app.exe\nC:\\P\\Demo\\b.txt\r\n"
      "C:\\P\\Demo\\c.dll\r\nC:\\M\\Demo\\Uninstall.lnk\r\n";
  const std::string fixed = "C:\\M\\Demo\r\nC:\\D\\Demo.lnk\r\nC:\\M\\Demo\\Demo.lnk\r\n";
  struct Case {
    std::vector<std::size_t> kept;
    std::string expected;
  };
  // The first three lines and the last are kept whatever is asked for. Asking for 6 and 3 still
  // gives log order, 1 and 7 are not doubled because they stay anyway, and 99 lies past the end
  // and is ignored.
  const Case cases[] = {
      {{}, fixed + "C:\\M\\Demo\\Uninstall.lnk\r\n"},
      {{4}, fixed + "C:\\P\\Demo\\app.exe\nC:\\M\\Demo\\Uninstall.lnk\r\n"},
      {{6, 3},
       fixed + "C:\\P\\Demo\\a.txt\r\nC:\\P\\Demo\\c.dll\r\nC:\\M\\Demo\\Uninstall.lnk\r\n"},
      {{3, 4, 5, 6}, log},
      {{1, 7, 99}, fixed + "C:\\M\\Demo\\Uninstall.lnk\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeptLog(log, c.kept), c.expected);
  EXPECT_EQ(KeptLog("A\r\nB\r\nC\r\nx\r\nD", {3}), "A\r\nB\r\nC\r\nx\r\nD")
      << "a last line without its end stays as it was";

  // What a later uninstall plans from the kept log: the skipped file only, with its folder.
  MachineFolders machine{"C:\\M", "C:\\D", {}};
  // The kept log has the three fixed lines, the skipped file and the uninstall shortcut, which is
  // enough for a full plan: were the fixed lines dropped, the remaining ones would move into their
  // places and be read by the wrong rules.
  UninstallPlan later = PlanUninstall(KeptLog(log, {4}), "C:\\P\\Demo", machine);
  EXPECT_TRUE(later.refused.empty());
  EXPECT_EQ(later.files,
            (std::vector<std::string>{"C:\\D\\Demo.lnk", "C:\\M\\Demo\\Demo.lnk",
                                      "C:\\P\\Demo\\app.exe", "C:\\M\\Demo\\Uninstall.lnk"}));
}

}  // namespace
}  // namespace tessel
