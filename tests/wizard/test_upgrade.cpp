// A product's later version installed over an earlier one: the uninstall log carries what the
// earlier version left that the uninstaller can still remove, a file another program holds is
// named before anything is written, and a title that is no file name still gets its shortcut.
#include <functional>
#include <string>
#include <vector>

#include "WizardFixture.h"
#include "format/UninstallLogFormat.h"
#include "uninstall/UninstallPlan.h"
#include "wizard/UpgradeLog.h"

namespace tessel::testing {
namespace {

const std::string kDestination = "C:\\Program Files\\MoonClock";
const std::string kPrograms = "C:\\Users\\Ann\\Start Menu\\Programs";
const std::string kStartMenu = kPrograms + "\\MoonClock";
const std::string kDesktop = "C:\\Users\\Ann\\Desktop";

std::string Log(const std::vector<std::string>& lines) {
  return format::UninstallLogBytes(lines);
}

// Walks a fresh wizard of one version over `machine` and installs it, Yes to every question.
void InstallVersion(ScriptedMachine& machine, const SettingsPackage& settings,
                    const std::vector<PayloadFile>& payload,
                    const std::function<void(TForm1&)>& beforeRun = nullptr) {
  machine.resources = WizardResources(BuildSettingsPackage(settings), BuildPayloadPackage(payload));
  WizardState state;
  const std::unique_ptr<TForm1> form = StartWizard(machine, state);
  machine.answers.assign(4, true);
  form->NextClicked();
  form->CheckBox1.ClickedByUser(true);
  form->NextClicked();
  form->NextClicked();
  if (beforeRun) beforeRun(*form);
  form->NextClicked();
  machine.answers.clear();
}

SettingsPackage Version(const std::string& title) {
  SettingsPackage settings;
  settings.Set("title", title);
  return settings;
}

const std::vector<PayloadFile> kVersion1 = {
    {"a.txt", "a 1"}, {"old.txt", "old 1"}, {"sub\\x.txt", "x 1"}, {"clock.exe", "MZ 1"}};
const std::vector<PayloadFile> kVersion2 = {
    {"A.TXT", "a 2"}, {"new.txt", "new 2"}, {"sub\\x.txt", "x 2"}, {"clock.exe", "MZ 2"}};

// The boxes that asked to close a program, in order.
std::vector<MemoryMachine::Box> RetryBoxes(const ScriptedMachine& machine) {
  std::vector<MemoryMachine::Box> boxes;
  for (const auto& box : machine.questions) {
    if (box.text.ends_with("then click Retry.")) boxes.push_back(box);
  }
  return boxes;
}

std::vector<std::string> LogLines(const ScriptedMachine& machine) {
  return format::UninstallLogLines(machine.FileBytes(kDestination + "\\uninst.ddd"));
}

TEST(Upgrade, TheLogKeepsTheRunsOwnOrderAndCarriesWhatTheEarlierVersionLeft) {
  ScriptedMachine machine;
  InstallVersion(machine, Version("Moon Clock 1"), kVersion1);
  machine.AddFile(kDestination + "\\notes.txt", "the user's own");
  InstallVersion(machine, Version("Moon Clock 2"), kVersion2);

  ASSERT_TRUE(machine.errors.empty()) << machine.errors[0].text;
  EXPECT_EQ(LogLines(machine),
            (std::vector<std::string>{
                kStartMenu, kDesktop + "\\MoonClock.lnk", kStartMenu + "\\Moon Clock 2.lnk",
                kDestination + "\\A.TXT", kDestination + "\\new.txt", kDestination + "\\sub\\x.txt",
                kDestination + "\\clock.exe",
                // carried: the earlier title's shortcut and the file version 2 no longer ships
                kStartMenu + "\\Moon Clock 1.lnk", kDestination + "\\old.txt",
                kStartMenu + "\\Uninstall.lnk"}));
  EXPECT_EQ(machine.FileBytes(kDestination + "\\old.txt"), "old 1");
  // The uninstaller takes every line of it: one uninstall removes both versions.
  const UninstallPlan plan =
      PlanUninstall(machine.FileBytes(kDestination + "\\uninst.ddd"), kDestination,
                    {kPrograms + "\\", kDesktop + "\\", {}, Windows1252NameKey});
  EXPECT_TRUE(plan.refused.empty());
  EXPECT_EQ(plan.files.size(), 9u);
}

TEST(Upgrade, ARunUndoneOverAnEarlierVersionPutsItsLogBackByteForByte) {
  ScriptedMachine machine;
  InstallVersion(machine, Version("Moon Clock 1"), kVersion1);
  const auto before = machine.Entries();
  const std::string earlierLog = machine.FileBytes(kDestination + "\\uninst.ddd");
  // The run fails at its very last write, the log's: everything before it is undone too.
  machine.MakeReadOnly(kDestination + "\\uninst.ddd");
  std::vector<PayloadFile> version2 = kVersion2;
  version2[0].name = "a.txt";  // a file put back takes the name the run gave it, letter case too
  InstallVersion(machine, Version("Moon Clock 2"), version2);

  ASSERT_EQ(machine.errors.size(), 1u);
  EXPECT_NE(machine.errors[0].text.find("uninst.ddd"), std::string::npos);
  EXPECT_EQ(machine.FileBytes(kDestination + "\\uninst.ddd"), earlierLog);
  EXPECT_TRUE(machine.Entries() == before) << "the earlier installation changed";
}

// The merge itself, over a machine that holds what the earlier log names.
TEST(Upgrade, MergedLogKeepsDropsAndOrdersTheEarlierLines) {
  ScriptedMachine machine;
  const std::string earlierMenu = kPrograms + "\\Moon Clock 1";
  for (const std::string& file :
       {kDestination + "\\kept.txt", kDestination + "\\again.txt", kDestination + "\\sub\\k.dat",
        earlierMenu + "\\Moon Clock.lnk", earlierMenu + "\\Uninstall.lnk",
        kDesktop + "\\Moon Clock 1.lnk", kDesktop + "\\notes.txt",
        std::string("C:\\Work\\elsewhere.txt")}) {
    machine.AddFile(file, "x");
  }
  const std::vector<std::string> own = {kStartMenu, kDesktop + "\\MoonClock.lnk",
                                        kStartMenu + "\\Moon Clock.lnk",
                                        kDestination + "\\Again.TXT"};
  const std::string last = kStartMenu + "\\Uninstall.lnk";
  const std::vector<std::string> earlier = {
      earlierMenu,                       // kept: the earlier Start-menu folder
      kDesktop + "\\Moon Clock 1.lnk",   // kept: the earlier desktop shortcut
      earlierMenu + "\\Moon Clock.lnk",  // kept
      kDestination + "\\kept.txt",       // kept
      kDestination + "\\gone.txt",       // dropped: missing
      kDestination + "\\AGAIN.txt",      // dropped: written again (letter case aside)
      "C:\\Work\\elsewhere.txt",         // dropped: outside the installation
      kDesktop + "\\notes.txt",          // dropped: refused where it stood (no shortcut)
      kDestination + "\\sub\\k.dat",     // kept
      kDestination + "\\kept.txt",       // dropped: listed twice
      kDestination + "\\sub",            // dropped: a folder where a file was listed
      earlierMenu + "\\Uninstall.lnk"};  // kept
  machine.AddFolder(kStartMenu);

  const std::string merged =
      MergedUninstallLog(machine, kDestination, Log(own), last, Log(earlier));

  std::vector<std::string> expected = own;
  for (int index : {0, 1, 2, 3, 8, 11}) expected.push_back(earlier[index]);
  expected.push_back(last);
  EXPECT_EQ(merged, Log(expected));
  // Nothing earlier, or an earlier log the uninstaller refuses whole: the run's own log, exactly.
  std::vector<std::string> ownWithLast = own;
  ownWithLast.push_back(last);
  EXPECT_EQ(MergedUninstallLog(machine, kDestination, Log(own), last, ""), Log(ownWithLast));
  EXPECT_EQ(MergedUninstallLog(machine, kDestination, Log(own), last, "old log\r\n"),
            Log(ownWithLast));
}

TEST(Upgrade, AnEarlierStartMenuFolderThatIsTheProgramsFolderIsNotCarried) {
  ScriptedMachine machine;
  machine.AddFile(kPrograms + "\\Moon Clock.lnk", "x");
  const std::vector<std::string> own = {kStartMenu, kDesktop + "\\MoonClock.lnk",
                                        kStartMenu + "\\Moon Clock.lnk"};
  const std::string last = kStartMenu + "\\Uninstall.lnk";
  const std::string merged =
      MergedUninstallLog(machine, kDestination, Log(own), last,
                         Log({kPrograms, kDesktop + "\\MoonClock.lnk",
                              kPrograms + "\\Moon Clock.lnk", kPrograms + "\\Uninstall.lnk"}));
  EXPECT_EQ(merged, Log({own[0], own[1], own[2], kPrograms + "\\Moon Clock.lnk", last}));
}

// ---- Files in use, found before the first write ----

TEST(FilesInUse, TheBoxNamesTheFileAndItsProgramsAndCancelWritesNothing) {
  const std::string program = kDestination + "\\clock.exe";
  const struct {
    const char* what;
    std::string path;
    std::vector<std::string> programs;
    std::string box;
  } cases[] = {
      {"program named",
       program,
       {"Moon Clock (clock.exe)"},
       "Moon Clock (clock.exe) is using " + program + ". Close it, then click Retry."},
      {"no program known",
       program,
       {},
       "Another program is using " + program + ". Close it, then click Retry."},
      {"two programs",
       program,
       {"Moon Clock (clock.exe)", "viewer.exe"},
       "Moon Clock (clock.exe) and viewer.exe are using " + program +
           ". Close them, then click Retry."},
      {"the uninstaller",
       kDestination + "\\uninst.exe",
       {"uninst.exe"},
       "uninst.exe is using " + kDestination + "\\uninst.exe. Close it, then click Retry."},
      {"the uninstall log",
       kDestination + "\\uninst.ddd",
       {"notepad.exe"},
       "notepad.exe is using " + kDestination + "\\uninst.ddd. Close it, then click Retry."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine machine;
    InstallVersion(machine, Version("Moon Clock"), kVersion1);
    machine.LockFile(c.path, c.programs);
    const auto before = machine.Entries();
    InstallVersion(machine, Version("Moon Clock"), kVersion2);

    const std::vector<MemoryMachine::Box> boxes = RetryBoxes(machine);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].caption, "Moon Clock");
    EXPECT_TRUE(machine.errors.empty());
    EXPECT_TRUE(machine.Entries() == before) << "something was written";
  }
}

TEST(FilesInUse, RetryChecksAgainAndInstallsOnceTheFileIsFree) {
  ScriptedMachine machine;
  InstallVersion(machine, Version("Moon Clock"), kVersion1);
  const std::string program = kDestination + "\\clock.exe";
  machine.LockFile(program, {"Moon Clock (clock.exe)"});
  machine.retryAnswers = {[] { return true; },  // still held: asked again
                          [&] {
                            machine.UnlockFile(program);
                            return true;
                          }};
  InstallVersion(machine, Version("Moon Clock"), kVersion2);

  EXPECT_EQ(RetryBoxes(machine).size(), 2u);
  EXPECT_TRUE(machine.errors.empty());
  EXPECT_EQ(machine.FileBytes(program), "MZ 2");
}

TEST(FilesInUse, AReadOnlyFileIsNoFileInUseAndFailsTheRunAsBefore) {
  ScriptedMachine machine;
  InstallVersion(machine, Version("Moon Clock"), kVersion1);
  machine.MakeReadOnly(kDestination + "\\a.txt");
  InstallVersion(machine, Version("Moon Clock"), kVersion2);

  EXPECT_TRUE(RetryBoxes(machine).empty());
  ASSERT_EQ(machine.errors.size(), 1u);
  EXPECT_EQ(machine.errors[0].text.rfind("Cannot replace file \"" + kDestination +
                                             "\\A.TXT\": it is read-only or another program is "
                                             "using it.",
                                         0),
            0u)
      << machine.errors[0].text;
}

// ---- Titles that are no file name ----

TEST(TitleShownAsItIs, TheShortcutGetsASafeNameAndTheLogNamesIt) {
  const struct {
    std::string title, shortcut;
  } cases[] = {
      {"Fish & Chips <Deluxe>", "Fish & Chips _Deluxe_.lnk"},
      {"..\\..\\Startup\\evil", ".._.._Startup_evil.lnk"},
      {"Sun/Moon: \"Clock\"?", "Sun_Moon_ _Clock__.lnk"},
      {"NUL.txt", "NUL_.txt.lnk"},
      {"Moon ", "Moon_.lnk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ScriptedMachine machine;
    InstallVersion(machine, Version(c.title), kVersion1, [&](TForm1& form) {
      EXPECT_EQ(form.Form1.Text(), c.title);
      EXPECT_EQ(form.Label3.Text(), c.title);
    });
    EXPECT_TRUE(machine.errors.empty());
    const std::string shortcut = kStartMenu + "\\" + c.shortcut;
    EXPECT_TRUE(machine.HasFile(shortcut));
    const std::vector<std::string> lines = LogLines(machine);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[format::kProgramShortcutLine], shortcut);
    EXPECT_EQ(machine.titles.back(), c.title);
  }
}

}  // namespace
}  // namespace tessel::testing
