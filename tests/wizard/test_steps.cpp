// The Next/Finish button: the pages in order, the licence check, the overwrite questions, the
// Finish launch, and clicks that arrive while a run or a launch is going on.
#include "WizardFixture.h"

namespace tessel::testing {
namespace {

// The welcome page shows these as well and adds Label3, Label1 and Image1, so those three must
// disappear on the first Next.
const std::set<std::string> kAlwaysShown = {"Form1",  "Container", "Image2",  "Label4",
                                            "Label5", "Bottom",    "Button2", "Button1"};

// Works on a copy, so the shared set is not changed. The result is compared with everything
// visible, which makes a control left over from the previous page a failure.
std::set<std::string> ShownWith(std::initializer_list<std::string> pageControls) {
  std::set<std::string> names = kAlwaysShown;
  names.insert(pageControls);
  return names;
}

// What one click on Next must lead to. The body text is compared on the licence page too, although
// Label2 is hidden there, because it already holds the text for the page after it.
struct Page {
  int32_t step;
  std::set<std::string> shown;
  const char* heading;
  const char* subheading;
  const char* body;
  ControlColour container;
  const char* button;
};

// Each turn of the loop makes one click and then compares the whole page. The last click, on the
// Start-menu page, performs the installation and returns when it has ended, so the page seen next
// is already the finish page.
TEST_F(WizardTest, NextWalksFromWelcomeToFinishShowingEachPage) {
  settings.isscreensaver = "No";
  Start();
  const Page pages[] = {
      {kLicencePage, ShownWith({"Panel3", "RichEdit1", "CheckBox1"}), "Licence Agreement",
       "Please read the following important information before continuing.",
       "Choose where Moon Clock goes.", ControlColour::ButtonFace, "Next"},
      {kDestinationPage,
       ShownWith({"Panel3", "Label2", "JvDirectoryEdit1", "DirectoryListBox1", "JvDriveCombo1"}),
       "Select Destination Directory", "Where Should this Application be installed?",
       "Choose where Moon Clock goes.", ControlColour::ButtonFace, "Next"},
      {kStartMenuPage, ShownWith({"Panel3", "Label2", "Edit1", "JvFileListBox1"}),
       "Select Start Menu Folder", "Where Should this Application place the programs Shortcuts?",
       "Choose where Moon Clock goes.", ControlColour::ButtonFace, "Next"},
      {kFinishPage, ShownWith({"Panel3", "Label2", "G32_ProgressBar1"}), "Installation Progress",
       "Thank you - Installation has now completed.", "Moon Clock is ready.",
       ControlColour::ButtonFace, "Finish"},
  };
  // The welcome page alone has the white container, and the licence box is still parked far to the
  // left. After the walk the box stands at 32.
  EXPECT_EQ(form->Container.Colour(), ControlColour::White);
  EXPECT_EQ(form->RichEdit1.Left(), -720);
  for (const Page& page : pages) {
    SCOPED_TRACE(page.step);
    // The box is ticked just before leaving the licence page; without it that click would be
    // refused and every later page would be off by one.
    if (page.step == kDestinationPage) form->CheckBox1.ClickedByUser(true);
    Next();
    EXPECT_EQ(state.InstallerStep, page.step);
    EXPECT_EQ(VisibleControls(), page.shown);
    EXPECT_EQ(form->Label4.Text(), page.heading);
    EXPECT_EQ(form->Label5.Text(), page.subheading);
    EXPECT_EQ(form->Label2.Text(), page.body);
    EXPECT_EQ(form->Container.Colour(), page.container);
    EXPECT_EQ(form->Button1.Text(), page.button);
  }
  EXPECT_EQ(form->RichEdit1.Left(), 32);
  EXPECT_TRUE(platform.questions.empty());  // neither folder existed
  EXPECT_TRUE(platform.errors.empty());

  Next();  // Finish with launch "Select...": ends at once, nothing started
  EXPECT_TRUE(platform.terminating);
  // Select... is the value for no program, so the window is not even minimised, unlike in the
  // launch scenario below.
  EXPECT_EQ(platform.minimizeCount, 0);
  EXPECT_TRUE(platform.starts.empty());
}

// The first click reaches the licence page and the next two are refused there. Two messages show
// that the refusal is repeated on each click, and the unchanged set of controls shows that no part
// of the next page was prepared.
TEST_F(WizardTest, LicenceMustBeTickedBeforeGoingOn) {
  Start();
  Next();
  const std::set<std::string> licencePage = VisibleControls();
  Next();
  Next();
  EXPECT_EQ(state.InstallerStep, kLicencePage);
  EXPECT_EQ(VisibleControls(), licencePage);
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[1].text,
            "You must Accept the terms and conditions in order to continue.");
  EXPECT_EQ(platform.messages[1].caption, "Moon Clock");

  // The same page goes on once the box is ticked, so the earlier refusals leave nothing behind
  // that blocks it.
  form->CheckBox1.ClickedByUser(true);
  Next();
  EXPECT_EQ(state.InstallerStep, kDestinationPage);
}

// Covers both folders in one walk: the destination exists as a folder and needs consent, while the
// Start-menu name is taken by a file, which does not count as an existing folder.
TEST_F(WizardTest, NoToAnOverwriteQuestionKeepsThePageAndAsksAgain) {
  platform.AddFolder("C:\\Program Files\\MoonClock");
  platform.AddFile("C:\\Users\\Ann\\Start Menu\\Programs\\MoonClock", "a file, not a folder");
  Start();
  Next();
  form->CheckBox1.ClickedByUser(true);
  Next();

  const std::set<std::string> destinationPage = VisibleControls();
  Next();  // no answer scripted: No
  Next();
  EXPECT_EQ(state.InstallerStep, kDestinationPage);
  EXPECT_EQ(VisibleControls(), destinationPage);
  // Two questions for two clicks: a No is not remembered, and the next click asks afresh.
  ASSERT_EQ(platform.questions.size(), 2u);
  EXPECT_EQ(platform.questions[1].text,
            "Are you Sure you want to Overwrite the folder: C:\\Program Files\\MoonClock?");
  EXPECT_EQ(platform.questions[1].caption, "Moon Clock");

  // Scripted for a single question. If the next page asked one as well, it would get the default
  // No and the walk would stop there.
  platform.answers = {true};
  Next();
  EXPECT_EQ(state.InstallerStep, kStartMenuPage);

  // A file of the Start-menu folder's name raises no question and the run starts.
  Next();
  EXPECT_EQ(platform.questions.size(), 3u);
  // Checks only that the page was left. Where the run ends with a file in the way of its folder is
  // not part of this scenario.
  EXPECT_NE(state.InstallerStep, kStartMenuPage);
}

// An empty name added to the Programs path gives the Programs folder itself. It exists, so the
// overwrite question comes up, with the path's trailing backslash still in its text.
TEST_F(WizardTest, EmptyStartMenuNameAsksAboutTheProgramsFolderItself) {
  Start();
  WalkToStartMenuPage();
  form->Edit1.TypedByUser("");
  const std::set<std::string> startMenuPage = VisibleControls();
  Next();
  EXPECT_EQ(state.InstallerStep, kStartMenuPage);
  EXPECT_EQ(VisibleControls(), startMenuPage);
  ASSERT_EQ(platform.questions.size(), 1u);
  EXPECT_EQ(
      platform.questions[0].text,
      "Are you Sure you want to Overwrite the folder: C:\\Users\\Ann\\Start Menu\\Programs\\?");
  // The destination folder is created by the run and not when its page is left, so a No here
  // leaves the disk without it.
  EXPECT_FALSE(platform.HasFolder("C:\\Program Files\\MoonClock"));
}

// The name is judged before any question is asked or anything is written. Several names break more
// than one rule, and the table fixes which message wins: C:\Windows is refused for its colon, not
// its backslash.
TEST_F(WizardTest, AStartMenuNameThatLeavesProgramsIsRefusedOnItsPage) {
  const std::string outside =
      "Please enter a folder name inside the Start Menu, not a drive or a full path: the name "
      "must not contain a colon (:).";
  const std::string fullPath =
      "Please enter a folder name inside the Start Menu, not a full path: the name must not "
      "begin with a backslash or a slash.";
  const std::string dots =
      "Please enter a folder name inside the Start Menu: \".\", \"..\" and names made only of "
      "dots or blanks are not allowed.";
  const std::string characters =
      "A Start Menu folder name cannot contain any of these characters: < > \" | ? * (nor control "
      "characters).";
  // Dots and device names are checked for each part of the path, with slash and backslash alike as
  // separators. Vendor\com1.txt is refused for its second part, and only that part is quoted. An
  // extension, or a blank before it, does not hide a device name, as CON .log shows.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Windows", outside},
      {"C:Demo", outside},
      {"D:", outside},
      {"Moon Clock:hidden", outside},
      {"\\Windows", fullPath},
      {"/Windows", fullPath},
      {"\\\\server\\share", fullPath},
      {"..", dots},
      {"..\\..\\Documents", dots},
      {"Vendor\\..\\..\\Moon Clock", dots},
      {"Vendor/../../Moon Clock", dots},
      {".", dots},
      {"...", dots},
      {". .", dots},
      {"Moon Clock\\ ", dots},
      {"Moon*Clock", characters},
      {"Moon?Clock", characters},
      {"Moon\tClock", characters},
      {"Moon|Clock", characters},
      {"NUL",
       "\"NUL\" is a name Windows keeps for a device; please choose another Start Menu "
       "folder name."},
      {"Vendor\\com1.txt",
       "\"com1.txt\" is a name Windows keeps for a device; please choose "
       "another Start Menu folder name."},
      {"LPT\xB9",
       "\"LPT\xB9\" is a name Windows keeps for a device; please choose another Start "
       "Menu folder name."},
      {"CON .log",
       "\"CON .log\" is a name Windows keeps for a device; please choose another "
       "Start Menu folder name."},
  };
  Start();
  WalkToStartMenuPage();
  const std::set<std::string> startMenuPage = VisibleControls();
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    // Emptied for each name so that the count of one below belongs to this click. The window stays
    // on the page after each refusal, so a single walk serves the whole table.
    platform.messages.clear();
    form->Edit1.TypedByUser(name);
    Next();
    EXPECT_EQ(state.InstallerStep, kStartMenuPage);
    EXPECT_EQ(VisibleControls(), startMenuPage);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, message);
    EXPECT_EQ(platform.messages[0].caption, "Moon Clock");
  }
  EXPECT_TRUE(platform.questions.empty());
  // No refused name may leave a file anywhere on the drive, inside the Start menu or out of it.
  EXPECT_EQ(platform.FilesUnder("C:\\"), std::vector<std::string>{});
}

TEST_F(WizardTest, AStartMenuNameInsideProgramsGoesOnToTheRun) {
  const std::pair<std::string, std::string> cases[] = {
      {"Moon Clock", "Moon Clock"},
      {"Vendor\\Moon Clock", "Vendor\\Moon Clock"},
      {"Vendor/Moon Clock", "Vendor\\Moon Clock"},
      {"Moon.Clock v1.2", "Moon.Clock v1.2"},
      {"..Moon Clock..", "..Moon Clock.."},
      {"Console", "Console"},
      {"COM10", "COM10"},
      {"Vendor\\\\Moon Clock\\", "Vendor\\Moon Clock"},
  };
  for (const auto& [name, folder] : cases) {
    SCOPED_TRACE(name);
    // A new machine per name matters: three of the spellings lead to the same Vendor\Moon Clock
    // folder, which on a shared machine would exist by the second one and raise an overwrite
    // question answered No.
    ScriptedMachine machine;
    WizardState fresh;
    machine.resources =
        WizardResources(BuildSettingsPackage(settings), BuildPayloadPackage(payload));
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh);
    fresh.InstallerStep = kStartMenuPage;  // the pages before are walked in the other scenarios
    window->Edit1.TypedByUser(name);
    window->NextClicked();
    EXPECT_TRUE(machine.messages.empty());
    EXPECT_EQ(fresh.InstallerStep, kFinishPage);
    EXPECT_TRUE(machine.HasFolder("C:\\Users\\Ann\\Start Menu\\Programs\\" + folder));
  }
}

// Shortcuts in the Startup folder start at every logon: that folder is used only after a
// question, however the name is spelt.
TEST_F(WizardTest, TheStartupFolderIsUsedOnlyAfterAQuestion) {
  const std::string programs = "C:\\Users\\Ann\\Start Menu\\Programs\\";
  // Builds the expected text with the name exactly as typed, so startup. keeps its dot in the
  // question even though it is recognised as the Startup folder.
  const auto question = [&programs](const std::string& name) {
    return "\"" + programs + name +
           "\" is your Startup folder: the program's shortcut and the uninstaller's, placed "
           "there, would start at every logon.\r\n\r\nDo you want to use it all the same? "
           "Choose No to type another Start Menu folder name.";
  };
  Start();
  WalkToStartMenuPage();
  const std::set<std::string> startMenuPage = VisibleControls();
  // A copy of all entries on the disk, to show that a click answered No creates and removes
  // nothing.
  const auto before = platform.Entries();
  // Windows ignores letter case and drops trailing dots and blanks from a name, so each of these
  // opens the same folder. Comparing the typed text as it stands would let them through without
  // the question.
  for (const char* name : {"StartUp", "startup.", "Startup\\", "STARTUP ", "Startup/"}) {
    SCOPED_TRACE(name);
    platform.questions.clear();
    form->Edit1.TypedByUser(name);
    Next();  // answered No
    EXPECT_EQ(state.InstallerStep, kStartMenuPage);
    EXPECT_EQ(VisibleControls(), startMenuPage);
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0].text, question(name));
    EXPECT_EQ(platform.questions[0].caption, "Moon Clock");
    EXPECT_EQ(platform.Entries(), before);
  }

  // A folder inside it is an ordinary one; Yes to both questions installs into Startup itself.
  platform.questions.clear();
  form->Edit1.TypedByUser("Startup\\Moon Clock");
  Next();
  // Neither the Startup question nor the overwrite question comes up, since Startup\Moon Clock
  // does not exist yet.
  EXPECT_TRUE(platform.questions.empty());
  EXPECT_EQ(state.InstallerStep, kFinishPage);
  EXPECT_TRUE(platform.HasFile(programs + "Startup\\Moon Clock\\Moon Clock.lnk"));
}

// Two answers are needed because the folder also exists already. The Startup question comes first
// and the overwrite question second, and each uses up one scripted answer in that order.
TEST_F(WizardTest, YesUsesTheStartupFolderAfterTheOverwriteQuestion) {
  Start();
  WalkToStartMenuPage();
  form->Edit1.TypedByUser("StartUp");
  platform.answers = {true, true};
  Next();
  ASSERT_EQ(platform.questions.size(), 2u);
  EXPECT_NE(platform.questions[0].text.find("would start at every logon"), std::string::npos);
  EXPECT_EQ(platform.questions[1].text,
            "Are you Sure you want to Overwrite the folder: C:\\Users\\Ann\\Start "
            "Menu\\Programs\\StartUp?");
  EXPECT_EQ(state.InstallerStep, kFinishPage);
}

// The pages before this one work without the Programs folder, so the lack of it is reported only
// when a place for the shortcuts is needed.
TEST_F(WizardTest, WithoutAProgramsFolderNoStartMenuNameIsAccepted) {
  platform.knownFolders[KnownFolder::Programs] = "";
  Start();
  WalkToStartMenuPage();
  form->Edit1.TypedByUser("Moon Clock");
  Next();
  EXPECT_EQ(state.InstallerStep, kStartMenuPage);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text,
            "The Start Menu's Programs folder of this computer could not be found, so the "
            "shortcuts have no place to go.");
  // With an empty Programs path the joined name would be the relative Moon Clock, a folder
  // wherever the program happens to run. None may be created.
  EXPECT_FALSE(platform.HasFolder("Moon Clock"));
}

// Each click on Finish minimises the window, starts the program from the destination folder, waits
// while it runs, and ends the installer, even when the start fails.
TEST_F(WizardTest, FinishStartsTheInstalledProgramAndEnds) {
  struct Case {
    const char* what;
    std::string launch;
    ScriptedMachine::ScriptedProgram script;
    std::string program;
    std::vector<std::string> messages;
    int pumps;  // two per turn of the wait
  };
  // Exit code 259 is what Windows reports for a process still running, so 259, 259, 0 makes three
  // turns and 6 pumps. An unreadable code ends the wait after one turn. Only the exact spelling
  // Select... means no program: select... is taken as a file name and started. An empty launch
  // starts the destination folder itself.
  const Case cases[] = {
      {"program runs a while",
       "bin\\MoonClock.exe",
       {true, true, {259, 259, 0}},
       "C:\\Program Files\\MoonClock\\bin\\MoonClock.exe",
       {},
       6},
      {"empty launch", "", {true, true, {0}}, "C:\\Program Files\\MoonClock\\", {}, 2},
      {"exit code unreadable",
       "a.exe",
       {true, true, {}},
       "C:\\Program Files\\MoonClock\\a.exe",
       {},
       2},
      {"lower-case select",
       "select...",
       {true, false, {}},
       "C:\\Program Files\\MoonClock\\select...",
       {},
       0},
      {"start fails",
       "gone.exe",
       {false, false, {}},
       "C:\\Program Files\\MoonClock\\gone.exe",
       {"Error starting program!"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine machine;
    WizardState fresh;
    SettingsPackage package;
    package.Set("launch", c.launch);
    machine.resources =
        WizardResources(BuildSettingsPackage(package), BuildPayloadPackage(payload));
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh);
    fresh.InstallerStep = kFinishPage;  // the pages before are walked in the other scenarios
    machine.programs = {c.script};
    // Earlier steps may pump messages as well, so only the difference across the click is
    // compared.
    const int pumpsBefore = machine.processMessagesCount;

    window->NextClicked();
    EXPECT_EQ(machine.minimizeCount, 1);
    ASSERT_EQ(machine.starts.size(), 1u);
    EXPECT_EQ(machine.starts[0].program, c.program);
    EXPECT_EQ(machine.starts[0].parameters, "");
    EXPECT_EQ(machine.starts[0].showCommand, kShowNormal);
    std::vector<std::string> shown;
    for (const auto& box : machine.messages) shown.push_back(box.text);
    // Comparing the complete list also shows that the cases expecting no message stay silent.
    EXPECT_EQ(shown, c.messages);
    EXPECT_TRUE(machine.terminating);
    // Every process handle taken for the wait must be given back before the program ends.
    EXPECT_TRUE(machine.unreleasedProcesses.empty());
    EXPECT_EQ(machine.processMessagesCount - pumpsBefore, c.pumps);
  }
}

// The wait pumps messages, so clicks can arrive inside it. Pump 2 clicks Finish again, which must
// not start the program a second time. Pump 4 asks to close, which is allowed here, unlike during
// a run.
TEST_F(WizardTest, ClicksDuringTheFinishWaitAreIgnoredAndCloseEndsTheWait) {
  settings.Set("launch", "MoonClock.exe");
  Start();
  state.InstallerStep = kFinishPage;
  platform.programs = {{true, true, {259}}};  // never ends by itself
  int pumps = 0;
  // Set after Start(), so the count covers only the wait that follows.
  platform.onProcessMessages = [&] {
    if (++pumps == 2) form->NextClicked();
    if (pumps == 4) {
      EXPECT_TRUE(form->CanClose());
      form->CloseRequested();
    }
  };
  Next();
  EXPECT_EQ(platform.starts.size(), 1u);
  EXPECT_TRUE(platform.terminating);
  // The close request comes in the second pump of the second turn, and the wait ends with that
  // turn: two turns of two pumps make 4.
  EXPECT_EQ(pumps, 4);
  EXPECT_TRUE(platform.errors.empty());
}

// The run pumps messages too, and every pump here tries a Next click, a Cancel and a close. None
// of them may start a second run or end the program before this one is done.
TEST_F(WizardTest, DuringTheRunClicksAreIgnoredAndCancelOrCloseOnlyAskUntilItEnds) {
  Start();
  WalkToStartMenuPage();
  bool closableDuringRun = true;
  platform.onProcessMessages = [&] {
    // Starts as true and turns false once closing is refused. If the run never pumped messages it
    // would stay true, and the expectation below would fail as well.
    closableDuringRun = closableDuringRun && form->CanClose();
    form->NextClicked();
    form->CancelClicked();  // asked, answered No (no answer scripted)
    form->CloseRequested();
  };
  Next();
  EXPECT_FALSE(closableDuringRun);
  EXPECT_EQ(state.InstallerStep, kFinishPage);
  EXPECT_FALSE(platform.terminating);
  // A second run started from inside the first would have added shortcuts of its own to this
  // count.
  EXPECT_EQ(platform.shortcuts.size(), 3u);  // one run only
  EXPECT_FALSE(platform.questions.empty());
  EXPECT_TRUE(form->CanClose());

  // The hook is taken away first, so that the Cancel below is the only click being tested.
  platform.onProcessMessages = nullptr;
  const std::size_t questions = platform.questions.size();
  form->CancelClicked();
  EXPECT_TRUE(platform.terminating);
  EXPECT_EQ(platform.questions.size(), questions);  // after the run Cancel ends at once
}

// The number of clicks is also the step reached, from 0 for the welcome page to 3 for the
// Start-menu page. A fourth click would start the run, where Cancel has to ask.
TEST_F(WizardTest, CancelEndsTheProgramOnAnyPageWithoutAQuestion) {
  for (int32_t clicks = 0; clicks <= 3; ++clicks) {
    SCOPED_TRACE(clicks);
    ScriptedMachine machine;
    WizardState fresh;
    machine.resources =
        WizardResources(BuildSettingsPackage(settings), BuildPayloadPackage(payload));
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh);
    // Ticked while still on the welcome page, so that the licence check does not hold up the walks
    // of two and three clicks.
    window->CheckBox1.ClickedByUser(true);
    for (int32_t i = 0; i < clicks; ++i) window->NextClicked();
    EXPECT_EQ(fresh.InstallerStep, clicks);
    window->CancelClicked();
    EXPECT_TRUE(machine.terminating);
    EXPECT_TRUE(machine.questions.empty());
    // Walking through the pages writes nothing to the destination, so Cancel has nothing to undo
    // on any of them.
    EXPECT_EQ(machine.FilesUnder("C:\\Program Files"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tessel::testing
