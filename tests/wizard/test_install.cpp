// The installation run: files, shortcuts, uninstaller and log, progress, screensaver, failures,
// payload names that would leave the destination, and the repeat after a failure.
#include <functional>

#include "WizardFixture.h"

namespace tessel::testing {
namespace {

constexpr char kDestination[] = "C:\\Program Files\\MoonClock";
// The folder is named after installfolder, "MoonClock", while the program's shortcut inside it
// carries the title, "Moon Clock".
constexpr char kStartMenu[] = "C:\\Users\\Ann\\Start Menu\\Programs\\MoonClock";

// The last line gets its line end as well, as the uninstall log is expected to have it.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Follows a complete run through the pages and compares what it leaves: the full list of files,
// their bytes, the log, the shortcuts and the progress reported.
TEST_F(WizardTest, InstallationWritesEveryFileShortcutAndTheUninstallLog) {
  // The second name holds doubled backslashes, which must become single ones in the path written
  // and in the log. The third file is empty and must be created all the same.
  payload = {{"MoonClock.exe", std::string("MZ\0\x90\xFF clock", 10)},
             {"data\\\\skins\\\\dark.skn", std::string("\x00\x01\x02", 3)},
             {"data\\face.swf", ""}};
  Start();
  Install();

  EXPECT_TRUE(platform.errors.empty());
  EXPECT_EQ(state.InstallerStep, kFinishPage);
  // The last file of the payload is the one the shortcuts start, whatever its kind. The order of
  // the package therefore decides what the program is.
  const std::string programPath = "C:\\Program Files\\MoonClock\\data\\face.swf";
  // Sorted by path, not in the order written: face.swf is packed last but stands before dark.skn.
  // As the whole list is compared, a stray scratch file would fail the test.
  EXPECT_EQ(platform.Files(), (std::vector<std::string>{
                                  "C:\\Program Files\\MoonClock\\MoonClock.exe",
                                  "C:\\Program Files\\MoonClock\\data\\face.swf",
                                  "C:\\Program Files\\MoonClock\\data\\skins\\dark.skn",
                                  "C:\\Program Files\\MoonClock\\uninst.ddd",
                                  "C:\\Program Files\\MoonClock\\uninst.exe",
                                  "C:\\Users\\Ann\\Desktop\\MoonClock.lnk",
                                  "C:\\Users\\Ann\\Start Menu\\Programs\\MoonClock\\Moon Clock.lnk",
                                  "C:\\Users\\Ann\\Start Menu\\Programs\\MoonClock\\Uninstall.lnk",
                              }));
  EXPECT_EQ(platform.FileBytes("C:\\Program Files\\MoonClock\\MoonClock.exe"), payload[0].bytes);
  EXPECT_EQ(platform.FileBytes("C:\\Program Files\\MoonClock\\data\\skins\\dark.skn"),
            payload[1].bytes);
  EXPECT_EQ(platform.FileBytes(programPath), "");
  EXPECT_EQ(platform.FileBytes("C:\\Program Files\\MoonClock\\uninst.exe"), platform.uninstaller);
  // The log has a fixed order: the Start-menu folder, the desktop and program shortcuts, the
  // payload files in package order, and the uninstall shortcut last. The uninstaller and the log
  // itself are not listed.
  EXPECT_EQ(platform.FileBytes("C:\\Program Files\\MoonClock\\uninst.ddd"),
            Lines({kStartMenu, "C:\\Users\\Ann\\Desktop\\MoonClock.lnk",
                   std::string(kStartMenu) + "\\Moon Clock.lnk",
                   "C:\\Program Files\\MoonClock\\MoonClock.exe",
                   "C:\\Program Files\\MoonClock\\data\\skins\\dark.skn", programPath,
                   std::string(kStartMenu) + "\\Uninstall.lnk"}));

  // Fatal, because the loop below indexes three shortcuts.
  ASSERT_EQ(platform.shortcuts.size(), 3u);
  const std::string uninstaller = std::string(kDestination) + "\\uninst.exe";
  // The two program shortcuts are described by the install folder's name, the uninstall shortcut
  // by the title.
  const struct {
    std::string path, target, description;
  } expected[] = {
      {"C:\\Users\\Ann\\Desktop\\MoonClock.lnk", programPath, "MoonClock"},
      {std::string(kStartMenu) + "\\Moon Clock.lnk", programPath, "MoonClock"},
      {std::string(kStartMenu) + "\\Uninstall.lnk", uninstaller, "Moon Clock"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TShellLink& link = platform.shortcuts[i].link;
    EXPECT_EQ(platform.shortcuts[i].path, expected[i].path);
    EXPECT_EQ(link.Target, expected[i].target);
    EXPECT_EQ(link.IconLocation, expected[i].target);
    EXPECT_EQ(link.Description, expected[i].description);
    EXPECT_EQ(link.WorkingDirectory, kDestination);
    EXPECT_EQ(link.Arguments, "");
    EXPECT_EQ(link.ShowCmd, kShowNormal);
    EXPECT_EQ(link.IconIndex, 0);
    EXPECT_EQ(link.HotKey, 0);
  }

  // The maximum is announced once, with the number of files, and the position then moves by one
  // for each file.
  EXPECT_EQ(progress.maximums, std::vector<int>{3});
  EXPECT_EQ(progress.positions, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(form->G32_ProgressBar1.Position(), 3);
  EXPECT_TRUE(platform.starts.empty());  // not a screensaver
  EXPECT_EQ(VisibleControls().count("G32_ProgressBar1"), 1u);
}

TEST_F(WizardTest, FileCountDrivesProgressLogAndProgramPath) {
  struct Case {
    int count;
    std::vector<int> positions;
    std::string programPath;
  };
  // With no files there is no last name to add, so the program path stays the destination with its
  // closing backslash. Otherwise it ends in the highest-numbered file, f2.bin for three.
  const Case cases[] = {
      {0, {}, "C:\\Program Files\\MoonClock\\"},
      {1, {1}, "C:\\Program Files\\MoonClock\\f0.bin"},
      {3, {1, 2, 3}, "C:\\Program Files\\MoonClock\\f2.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ScriptedMachine machine;
    WizardState fresh;
    std::vector<PayloadFile> files;
    for (int i = 0; i < c.count; ++i) files.push_back({"f" + std::to_string(i) + ".bin", "x"});
    machine.resources = WizardResources(BuildSettingsPackage(settings), BuildPayloadPackage(files));
    ProgressRecorder bar;
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh, &bar);
    // Goes straight to the installation with the default destination, so no page has to be walked
    // and no question answered.
    fresh.InstallerStep = kInstallationPage;
    window->NextClicked();

    EXPECT_TRUE(machine.errors.empty());
    EXPECT_EQ(bar.maximums, std::vector<int>{c.count});
    EXPECT_EQ(bar.positions, c.positions);
    EXPECT_EQ(machine.shortcuts[0].link.Target, c.programPath);
    const std::string log = machine.FileBytes("C:\\Program Files\\MoonClock\\uninst.ddd");
    // Four lines do not depend on the payload: the Start-menu folder and the three shortcuts.
    // Three files thus give seven lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4 + c.count);
    // The two extra files are uninst.exe and uninst.ddd.
    EXPECT_EQ(machine.FilesUnder("C:\\Program Files\\MoonClock").size(), 2u + c.count);
  }
}

TEST_F(WizardTest, DestinationEndingInABackslashGetsSingleBackslashJoins) {
  platform.AddDrive('D');
  payload = {{"MoonClock.exe", "clock"}};
  Start();
  WalkToStartMenuPage();
  // Typed only after the destination page has been passed, so the next click installs to the drive
  // root without asking the overwrite question.
  form->JvDirectoryEdit1.TypedByUser("D:\\");
  Next();

  EXPECT_TRUE(platform.errors.empty());
  EXPECT_EQ(platform.FileBytes("D:\\MoonClock.exe"), "clock");
  EXPECT_EQ(platform.shortcuts[0].link.Target, "D:\\MoonClock.exe");
  EXPECT_EQ(platform.shortcuts[2].link.Target, "D:\\\\uninst.exe");
  EXPECT_TRUE(platform.HasFile("D:\\uninst.exe"));
  const std::string log = platform.FileBytes("D:\\uninst.ddd");
  // The line ends on both sides show that the path is a whole line of the log, with a single
  // backslash after the drive.
  EXPECT_NE(log.find("\r\nD:\\MoonClock.exe\r\n"), std::string::npos);
}

// The comparison is exact, so "yes" in small letters registers nothing. A loader that does not
// start only brings a message box: the run still counts as successful, writes its log and reaches
// the finish page.
TEST_F(WizardTest, ScreensaverIsRegisteredOnlyForAnExactYes) {
  struct Case {
    std::string isscreensaver;
    bool starts;
    bool registered;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"Yes", true, true, {}},
      {"yes", true, false, {}},
      {"No", true, false, {}},
      {"Yes", false, true, {"Error starting program!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isscreensaver + (c.starts ? "" : ", loader fails"));
    ScriptedMachine machine;
    WizardState fresh;
    SettingsPackage package;
    package.isscreensaver = c.isscreensaver;
    machine.resources = WizardResources(BuildSettingsPackage(package),
                                        BuildPayloadPackage({{"Moon Clock.scr", "scr"}}));
    // The first value scripts whether starting the loader succeeds.
    machine.programs = {{c.starts, true, {259, 0}}};
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh);
    fresh.InstallerStep = kInstallationPage;
    window->NextClicked();

    EXPECT_TRUE(machine.errors.empty());
    EXPECT_EQ(fresh.InstallerStep, kFinishPage);
    // An attempt that fails is recorded too, so the count follows `registered` and not `starts`.
    ASSERT_EQ(machine.starts.size(), c.registered ? 1u : 0u);
    if (c.registered) {
      EXPECT_EQ(machine.starts[0].program, "C:\\Windows\\system32\\\\rundll32.exe");
      EXPECT_EQ(machine.starts[0].parameters,
                "C:\\Windows\\system32\\\\desk.cpl,InstallScreenSaver "
                "\"C:\\Program Files\\MoonClock\\Moon Clock.scr\"");
      EXPECT_EQ(machine.starts[0].showCommand, kShowHidden);
    }
    std::vector<std::string> shown;
    // The loader's failure is expected among the messages; the list of errors stays empty in all
    // cases.
    for (const auto& box : machine.messages) shown.push_back(box.text);
    EXPECT_EQ(shown, c.messages);
    EXPECT_TRUE(machine.HasFile("C:\\Program Files\\MoonClock\\uninst.ddd"));
    // A process that was started must also be released, or its handle would remain on this list.
    EXPECT_TRUE(machine.unreleasedProcesses.empty());
  }
}

// Every failure stops the run with its message; the step stays 4 when it came before the
// finish page, and no scratch file is left behind.
TEST_F(WizardTest, RunFailuresShowTheirMessage) {
  // Written as byte escapes so that the text does not depend on the encoding of the source file.
  // The case that uses it also expects the box to be marked as Windows-1251.
  const std::string mismatched =
      "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 XML-\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE5: "
      "\xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xE8\xEC\xE5\xED\xE8 "
      "\xE7\xE0\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 \xE8\xEC\xE5\xED\xE8 "
      "\xEE\xF2\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xEC\xF3";
  // One failing run: what to spoil, the full message with its code page, and the step the wizard
  // is left at.
  struct Case {
    const char* what;
    // Runs after the good packages are in place and before the form starts, so it can replace or
    // remove single resources. Null leaves the machine as it is.
    std::function<void(ScriptedMachine&)> spoilMachine;
    std::string message;
    MessageCodePage codePage;
    int32_t step;
    // Runs on the form once it has started, because the start fills in the destination and would
    // overwrite an earlier change.
    std::function<void(TForm1&)> spoilPage = nullptr;
  };
  const Case cases[] = {
      {"no payload resource", [](ScriptedMachine& m) { m.resources.erase("EXDFILES"); },
       "Resource EXDFILES not found", MessageCodePage::Ansi, kInstallationPage},
      {"malformed payload",
       [](ScriptedMachine& m) { m.resources["EXDFILES"] = "<app><externalfiles></app>"; },
       mismatched, MessageCodePage::Windows1251, kInstallationPage},
      {"no filenum",
       [](ScriptedMachine& m) {
         m.resources["EXDFILES"] =
             "<app><externalfiles><filenames></filenames></externalfiles></app>";
       },
       "XML: Attribute does not exist.> \"filenum\"", MessageCodePage::Windows1251,
       kInstallationPage},
      {"filenum not a number",
       [](ScriptedMachine& m) {
         m.resources["EXDFILES"] = BuildPayloadPackage({{"a.exe", "a"}}, "1x");
       },
       "'1x' is not a valid integer value", MessageCodePage::Ansi, kInstallationPage},
      {"no externalfiles", [](ScriptedMachine& m) { m.resources["EXDFILES"] = "<app></app>"; },
       "The payload package lacks the element \"externalfiles\" in \"app\".", MessageCodePage::Ansi,
       kInstallationPage},
      {"no file element",
       [](ScriptedMachine& m) {
         // Two files are announced and named, but data is there for the first only. The elements
         // are counted from zero, so the missing one is "file1".
         m.resources["EXDFILES"] =
             "<app><externalfiles filenum=\"2\"><filenames>a.exe,b.exe,</filenames>"
             "<fullpaths></fullpaths><filedata><file0>YQ==</file0></filedata></externalfiles>"
             "</app>";
       },
       "The payload package lacks the element \"file1\" in \"filedata\".", MessageCodePage::Ansi,
       kInstallationPage},
      {"fewer names than files",
       [](ScriptedMachine& m) {
         // The count says two while one name is given. The message counts from one, so the missing
         // name is that of "file 2 of 2".
         m.resources["EXDFILES"] = BuildPayloadPackage({{"a.exe", "a"}}, "2");
       },
       "The payload package has no name for file 2 of 2. Nothing was installed from it.",
       MessageCodePage::Ansi, kInstallationPage},
      {"empty destination", nullptr, "Unable to create directory: the folder name is empty.",
       MessageCodePage::Ansi, kInstallationPage,
       [](TForm1& w) { w.JvDirectoryEdit1.TypedByUser(""); }},
      {"no isscreensaver",
       [](ScriptedMachine& m) {
         // The only case that fails late: isscreensaver is needed only after the files and the log
         // are written, so the step is already the finish page and the log stays.
         m.resources["EXFILES"] =
             "<app><exeinstaller title=\"t\" installfolder=\"MoonClock\" welcomescreen=\"w\" "
             "folderscreen=\"f\" installationscreen=\"i\" finishedscreen=\"d\" launch=\"x\">"
             "<topimagedata></topimagedata><installerimagedata></installerimagedata>"
             "<tncdata></tncdata></exeinstaller></app>";
       },
       "XML: Attribute does not exist.> \"isscreensaver\"", MessageCodePage::Windows1251,
       kFinishPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine machine;
    WizardState fresh;
    machine.resources =
        WizardResources(BuildSettingsPackage(settings), BuildPayloadPackage(payload));
    if (c.spoilMachine) c.spoilMachine(machine);
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh);
    if (c.spoilPage) c.spoilPage(*window);
    fresh.InstallerStep = kInstallationPage;
    window->NextClicked();

    ASSERT_EQ(machine.errors.size(), 1u);
    EXPECT_EQ(machine.errors[0].text, c.message);
    EXPECT_EQ(machine.errors[0].codePage, c.codePage);
    EXPECT_EQ(machine.errors[0].caption, fresh.ApplicationTitle);
    EXPECT_EQ(fresh.InstallerStep, c.step);
    EXPECT_TRUE(machine.FilesUnder("C:\\Temp").empty());
    // The log tells the two kinds of failure apart: it exists only when the run had got as far as
    // the finish page.
    EXPECT_EQ(machine.HasFile("C:\\Program Files\\MoonClock\\uninst.ddd"), c.step == kFinishPage);
    if (c.step == kInstallationPage) {
      EXPECT_FALSE(machine.HasFile("C:\\Program Files\\MoonClock\\MoonClock.exe"));
    }
  }
}

// An ordinary file stands first in each package, and even that one must not be written. The names
// therefore have to be checked as a whole before the first file is created, not one by one while
// writing.
TEST_F(WizardTest, PayloadNamesThatLeaveTheDestinationStopTheRunBeforeAnyFile) {
  const char* escapes[] = {
      "..\\evil.exe",     "sub\\..\\..\\evil.exe", "C:\\evil.exe",  "D:evil.exe",     "\\evil.exe",
      "a/../../evil.exe", ".. \\evil.exe",         "...\\evil.exe", "file.txt:stream"};
  for (const char* escape : escapes) {
    SCOPED_TRACE(escape);
    ScriptedMachine machine;
    WizardState fresh;
    machine.resources =
        WizardResources(BuildSettingsPackage(settings),
                        BuildPayloadPackage({{"MoonClock.exe", "ok"}, {escape, "evil"}}));
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh);
    fresh.InstallerStep = kInstallationPage;
    window->NextClicked();

    ASSERT_EQ(machine.errors.size(), 1u);
    // The name is quoted as the package holds it, before any change to its slashes or dots.
    EXPECT_EQ(machine.errors[0].text,
              std::string("The payload package names a file outside the destination folder: \"") +
                  escape + "\". Nothing was installed from it.");
    EXPECT_EQ(fresh.InstallerStep, kInstallationPage);
    EXPECT_TRUE(machine.FilesUnder("C:\\Program Files").empty());
    EXPECT_TRUE(machine.shortcuts.empty());
    // Looks at the whole machine, not only the destination, since an escaping name could land
    // anywhere, and a scratch file would show here too.
    EXPECT_EQ(machine.Files(), std::vector<std::string>{});
  }
}

TEST_F(WizardTest, NextAfterAFailedRunRepeatsTheWholeRun) {
  // Set before Start, whose merge then keeps this broken package instead of the fixture's good
  // one.
  platform.resources["EXDFILES"] = "<app><externalfiles></app>";
  // An older copy of a payload file makes the destination an existing folder and shows later that
  // the repeat overwrites what it finds.
  platform.AddFile("C:\\Program Files\\MoonClock\\data\\face.swf", "old face");
  Start();
  Install();
  ASSERT_EQ(platform.errors.size(), 1u);
  // The failed run must leave the step here, because that is what makes the next click run the
  // installation again.
  ASSERT_EQ(state.InstallerStep, kInstallationPage);

  // Replaced while the form is open: the payload package is read anew on each run, so no restart
  // is needed.
  platform.resources["EXDFILES"] = BuildPayloadPackage(payload);
  Next();
  // Still the one error of the first run, so the repeat added none.
  EXPECT_EQ(platform.errors.size(), 1u);
  EXPECT_EQ(state.InstallerStep, kFinishPage);
  EXPECT_EQ(platform.FileBytes("C:\\Program Files\\MoonClock\\data\\face.swf"), "FWS face");
  EXPECT_EQ(platform.shortcuts.size(), 3u);
  EXPECT_TRUE(platform.HasFile("C:\\Program Files\\MoonClock\\uninst.ddd"));
  EXPECT_TRUE(platform.FilesUnder("C:\\Temp").empty());
}

}  // namespace
}  // namespace tessel::testing
