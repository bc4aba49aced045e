// The installation run on bad days: a damaged or inconsistent payload package is refused before
// anything is written, a run that fails while writing puts the machine back exactly as it was,
// files it replaced included, and so does a run that the user stops.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "WizardFixture.h"

namespace tessel::testing {
namespace {

// Drives the whole installation page of the wizard against a scripted machine and compares the
// machine before and after. A test picks a payload package, may first put earlier files on the
// machine, and hands both to `Installation::RunWith`, which starts the wizard, applies the test's
// own disturbance, takes a snapshot of all entries and then clicks Next. The run happens inside
// that click, so locks, Cancel clicks and repeated Next clicks reach it through
// `onProcessMessages`, the hook called at its pauses. Failed and stopped runs are judged against
// the snapshot, completed ones by the bytes of the installed files. Earlier files must be added
// before `RunWith`, or the snapshot lacks them.
constexpr char kDestination[] = "C:\\Program Files\\MoonClock\\";
// Follows the failure's own message when the run had begun to write. Refusals made before that end
// without it, so an exact match on the text also tells how far the run got.
constexpr char kUndone[] =
    "\r\n\r\nNothing was installed: the files, shortcuts and folders written so far were "
    "removed, and every file that was replaced was restored.";

// The lengths count: the first text is 33 bytes and the second 32, and the damage cases below
// search for or expect those very numbers. Change a text and they must change with it.
const std::vector<PayloadFile> kProduct = {{"MoonClock.exe", "MZ clock program bytes 0123456789"},
                                           {"data\\face.swf", "FWS face of the clock, version 2"},
                                           {"readme.txt", "Read me first."}};

// Position of the first byte of file `index`'s text in a package.
std::size_t FileTextStart(const std::string& package, int index) {
  // The digit keeps the search away from `<filenames>` and `<filedata>`, which begin with the same
  // letters. Elements are numbered from 0, so index 1 is the second file.
  std::size_t element = package.find("<file" + std::to_string(index));
  // Going on to the closing bracket skips whatever attributes the tag carries. The element must be
  // in the package.
  return package.find('>', element) + 1;
}

// Damages the second file without changing its length, so the size still agrees and only the
// checksum can tell.
std::string ChangeOneCharacter(std::string package) {
  char& c = package[FileTextStart(package, 1) + 5];
  // The new character always differs from the old one, an A becoming B and anything else A, and
  // both are valid Base64 letters, so the text still decodes.
  c = c == 'A' ? 'B' : 'A';
  return package;
}

// Takes out one whole Base64 group of four characters, so the rest still decodes cleanly. The 32
// bytes of the second file take 44 characters; 40 are left, which give 30 bytes less one for the
// padding: the 29 in the expected message.
std::string CutFileText(std::string package) {
  return package.erase(FileTextStart(package, 1) + 4, 4);
}

// Removes the second file's data but leaves its name and the file count, so the package
// contradicts itself. The 8 is the length of the closing tag, which has to go too.
std::string DropFileElement(std::string package) {
  std::size_t start = package.find("<file1");
  std::size_t end = package.find("</file1>") + 8;
  return package.erase(start, end - start);
}

// `from` must occur in the text: otherwise `find` gives `npos` and `replace` throws. Only the
// first match changes, which for the size and checksum attributes is that of the first file,
// MoonClock.exe.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// One wizard over its own fake machine, run from the installation page with a given payload.
struct Installation {
  // The form works on this machine and this state, so both are declared before it: members are
  // destroyed in reverse order, and the form goes first.
  ScriptedMachine platform;
  WizardState state;
  std::unique_ptr<TForm1> form;
  // The entries just before the click on Next, the yardstick for "nothing changed".
  std::map<std::string, ScriptedMachine::Entry> before;

  // `spoil` changes the machine after the wizard started, before the run.
  void RunWith(const std::string& package,
               const std::function<void(ScriptedMachine&)>& spoil = nullptr) {
    platform.resources = WizardResources(BuildSettingsPackage(SettingsPackage()), package);
    form = StartWizard(platform, state);
    if (spoil) spoil(platform);
    state.InstallerStep = kInstallationPage;
    // Taken after `spoil`, so a folder or read-only file the test put in the way counts as part of
    // the machine and must still be there afterwards. Taken any earlier, a perfect undo would look
    // like a change.
    before = platform.Entries();
    // Returns when the run has finished, failed or been stopped, so callers can check the outcome
    // on the next line.
    form->NextClicked();
  }

  // Serves runs refused before writing and runs undone after it: in both, the wizard stays on the
  // installation page and one error is shown.
  void ExpectRefusedWithNothingChanged(const std::string& message) const {
    // Guards `errors[0]` below. A failed ASSERT leaves only this function, not the test that
    // called it, so a loop over cases goes on to the next one.
    ASSERT_EQ(platform.errors.size(), 1u);
    EXPECT_EQ(platform.errors[0].text, message);
    EXPECT_EQ(state.InstallerStep, kInstallationPage);
    EXPECT_TRUE(platform.Entries() == before) << "the file system changed";
    // Checked apart from the snapshot, since a temporary file left before the snapshot was taken
    // would be in both sets of entries and go unnoticed there.
    EXPECT_EQ(platform.FilesUnder("C:\\Temp"), std::vector<std::string>{});
  }
};

TEST(DamagedPayload, IsRefusedBeforeAnyWrite) {
  // The checked package gives a size and an `xxh3` checksum for its files, which the edits below
  // rely on. The plain builder serves the last case, where its second argument declares four files
  // for three names.
  const std::string checked = BuildCheckedPayloadPackage(kProduct);
  const std::string face = "\"data\\face.swf\"";
  // Each package has one fault, so the message shows which check caught it. The oversized number
  // is 2^64 + 5: a parser that wrapped around would read it as 5 and complain of a wrong length
  // instead.
  const struct {
    const char* what;
    std::string package;
    // The whole text, compared exactly. For the long checksum it quotes 17 digits: the added 0 and
    // the 16 the package had.
    std::string message;
  } cases[] = {
      {"one character changed", ChangeOneCharacter(checked),
       "The payload file " + face +
           " is damaged: its bytes do not match the checksum the package gives for them. "
           "Nothing was installed."},
      {"text cut short", CutFileText(checked),
       "The payload file " + face +
           " is damaged: it decodes to 29 bytes where the package says 32. Nothing was installed."},
      {"package cut short", checked.substr(0, FileTextStart(checked, 2) + 6),
       "The payload package is cut short: it ends inside an element, so its last files are "
       "incomplete. Nothing was installed."},
      {"file element missing", DropFileElement(checked),
       "The payload package lacks the element \"file1\" in \"filedata\"."},
      {"size not a number", ReplaceFirst(checked, "size=\"33\"", "size=\"3x3\""),
       "The payload package gives the file \"MoonClock.exe\" a size that is not a number: \"3x3\". "
       "Nothing was installed."},
      {"size beyond 64 bits", ReplaceFirst(checked, "size=\"33\"", "size=\"18446744073709551621\""),
       "The payload package gives the file \"MoonClock.exe\" the size 18446744073709551621, too "
       "large for any file: sizes go up to 18446744073709551615 bytes. Nothing was installed."},
      {"checksum too short", ReplaceFirst(checked, "xxh3=\"", "xxh3=\"0"),
       "The payload package gives the file \"MoonClock.exe\" a checksum that is not 16 hexadecimal "
       "digits: \"0" +
           checked.substr(checked.find("xxh3=\"") + 6, 16) + "\". Nothing was installed."},
      {"fewer names than files", BuildPayloadPackage(kProduct, "4"),
       "The payload package has no name for file 4 of 4. Nothing was installed from it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation test;
    test.RunWith(c.package);
    test.ExpectRefusedWithNothingChanged(c.message);
  }
}

// Names Windows refuses, names of the installer's own files, paths too long for Windows and file
// counts beyond the names listed: refused at once, before anything is written.
TEST(PayloadNames, WindowsAndTheInstallersOwnFilesRuleThem) {
  const std::string longName = std::string(229, 'n') + ".txt";  // 26 + 1 + 233 characters
  // Case and extension make no difference to the name rules: `con.txt` is refused like `aux`, and
  // `UnInst.EXE` like `uninst.exe`. The two huge counts must fail at file 4, the first one without
  // a name, since `kProduct` lists three. The handwritten package has its three names but data for
  // only one, so it gets past the names and fails on `file1`.
  const struct {
    const char* what;
    std::string package;
    // The long name is expected in lines of 60, 60, 60 and 53 characters, 233 together.
    std::string message;
  } cases[] = {
      {"a device name", BuildPayloadPackage({{"MoonClock.exe", "x"}, {"con.txt", "y"}}),
       "The payload file \"con.txt\" cannot be created on Windows: \"con.txt\" is a Windows "
       "device name. Nothing was installed."},
      {"a device name without extension", BuildPayloadPackage({{"aux", "y"}}),
       "The payload file \"aux\" cannot be created on Windows: \"aux\" is a Windows device name. "
       "Nothing was installed."},
      {"a device name as a folder", BuildPayloadPackage({{"LPT1\\x.dat", "y"}}),
       "The payload file \"LPT1\\x.dat\" cannot be created on Windows: its part \"LPT1\": "
       "\"LPT1\" is a Windows device name. Nothing was installed."},
      {"a reserved character", BuildPayloadPackage({{"a|b.txt", "y"}}),
       "The payload file \"a|b.txt\" cannot be created on Windows: it holds the character |, "
       "which Windows does not allow in file names. Nothing was installed."},
      {"a trailing dot", BuildPayloadPackage({{"data.\\x.txt", "y"}}),
       "The payload file \"data.\\x.txt\" cannot be created on Windows: its part \"data.\": it "
       "ends with a dot or a blank. Nothing was installed."},
      {"the uninstaller", BuildPayloadPackage({{"MoonClock.exe", "x"}, {"UnInst.EXE", "y"}}),
       "The payload package names a file \"UnInst.EXE\" at the top of the destination folder, "
       "where the installer writes its own \"uninst.exe\". Nothing was installed."},
      {"the uninstall log", BuildPayloadPackage({{"uninst.ddd", "y"}}),
       "The payload package names a file \"uninst.ddd\" at the top of the destination folder, "
       "where the installer writes its own \"uninst.ddd\". Nothing was installed."},
      // The name in lines of 60 characters: the box stays narrower than the screen.
      {"a path longer than Windows takes", BuildPayloadPackage({{longName, "y"}}),
       "The payload file \"" + longName.substr(0, 60) + "\r\n" + longName.substr(60, 60) + "\r\n" +
           longName.substr(120, 60) + "\r\n" + longName.substr(180) +
           "\" would be written as a 260-character path, and Windows paths hold at most 259 "
           "characters. Please choose a shorter destination folder. Nothing was installed."},
      {"a file count far beyond the names", BuildPayloadPackage(kProduct, "200000000"),
       "The payload package has no name for file 4 of 200000000. Nothing was installed from it."},
      {"the largest file count", BuildPayloadPackage(kProduct, "2147483647"),
       "The payload package has no name for file 4 of 2147483647. Nothing was installed from it."},
      {"names but too few elements",
       "<app><externalfiles filenum=\"3\"><filenames>a,b,c,</filenames><fullpaths/><filedata>"
       "<file0>QQ==</file0></filedata></externalfiles></app>",
       "The payload package lacks the element \"file1\" in \"filedata\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation test;
    test.RunWith(c.package);
    test.ExpectRefusedWithNothingChanged(c.message);
  }

  // One character less fits, and so does the same name in a sub-folder of another's name.
  Installation fits;
  fits.RunWith(BuildPayloadPackage({{longName.substr(1), "y"}, {"sub\\uninst.exe", "z"}}));
  EXPECT_TRUE(fits.platform.errors.empty());
  EXPECT_EQ(fits.platform.FileBytes(kDestination + longName.substr(1)), "y");
  EXPECT_EQ(fits.platform.FileBytes(std::string(kDestination) + "sub\\uninst.exe"), "z");
}

// Names are compared without regard to case, and a file that is also a folder is found whichever
// of the two comes first. In Windows-1252 é and É lie 0x20 apart (E9 and C9), but ÿ is FF and its
// capital 9F; taking 0x20 from FF would give DF, which is ß. The last case fails if capitals are
// worked out by that distance.
TEST(CollidingNames, AreRefusedBeforeAnyWrite) {
  const struct {
    std::vector<std::string> names;
    std::string message;
  } cases[] = {
      {{"a.txt", "a.txt"},
       "The payload package names the same file twice: \"a.txt\" and \"a.txt\". Nothing was "
       "installed."},
      {{"Face.swf", "x.bin", "FACE.SWF"},
       "The payload package names the same file twice: \"Face.swf\" and \"FACE.SWF\". Nothing "
       "was installed."},
      // Names Windows would read as another one never reach the comparison: they are refused.
      {{"a.txt", "a.txt. "},
       "The payload file \"a.txt. \" cannot be created on Windows: it ends with a dot or a "
       "blank. Nothing was installed."},
      {{"data/x.txt", "data\\\\X.txt"},
       "The payload file \"data/x.txt\" cannot be created on Windows: it holds the character /, "
       "which Windows does not allow in file names. Nothing was installed."},
      {{"data", "DATA\\x.txt"},
       "The payload package uses \"data\" both as a file and as the folder of \"DATA\\x.txt\". "
       "Nothing was installed."},
      {{"Data\\x\\y.txt", "data\\X"},
       "The payload package uses \"data\\X\" both as a file and as the folder of "
       "\"Data\\x\\y.txt\". Nothing was installed."},
      // Letters beyond ASCII in Windows-1252: é and É, ÿ and Ÿ.
      {{"\xE9t\xE9.txt", "\xC9T\xC9.txt"},
       "The payload package names the same file twice: \"\xE9t\xE9.txt\" and \"\xC9T\xC9.txt\". "
       "Nothing was installed."},
      {{"\xFF\\a.txt", "\x9F"},
       "The payload package uses \"\x9F\" both as a file and as the folder of \"\xFF\\a.txt\". "
       "Nothing was installed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.back());
    std::vector<PayloadFile> files;
    // Contents differ from name to name, so it is the names alone that collide.
    for (const std::string& name : c.names) files.push_back({name, "bytes of " + name});
    Installation test;
    test.RunWith(BuildCheckedPayloadPackage(files));
    test.ExpectRefusedWithNothingChanged(c.message);
  }
}

// The opposite risk: folding too much would refuse a good package. The literal with ß is split in
// two because a hex escape takes every hex digit after it, and the following e would be read as
// part of the number.
TEST(CollidingNames, NamesWindowsTellsApartAreBothInstalled) {
  // ß has no one-letter capital, so Windows keeps "straße" and "STRASSE" apart; so are é and E.
  const std::vector<std::string> names = {
      "stra\xDF"
      "e.txt",
      "STRASSE.txt", "\xE9.txt", "E.txt"};
  std::vector<PayloadFile> files;
  for (const std::string& name : names) files.push_back({name, "bytes of " + name});
  Installation test;
  test.RunWith(BuildCheckedPayloadPackage(files));
  EXPECT_TRUE(test.platform.errors.empty());
  for (const std::string& name : names) {
    // Each file has its own bytes, so two names that ended up as one file would fail here even
    // though the run reported no error.
    EXPECT_EQ(test.platform.FileBytes(kDestination + name), "bytes of " + name) << name;
  }
}

// A machine with an earlier installation in part: files the run replaces (the program, the
// desktop shortcut, the uninstaller and its log), a file of the user's own in the destination,
// and no Start-menu folder yet.
void AddEarlierInstallation(ScriptedMachine& machine) {
  machine.AddFile(std::string(kDestination) + "MoonClock.exe", "old clock");
  // Not in the payload, so it shows that neither a finished nor an undone run touches files it did
  // not write.
  machine.AddFile(std::string(kDestination) + "notes.txt", "my notes");
  machine.AddFile(std::string(kDestination) + "uninst.exe", "old uninstaller");
  machine.AddFile(std::string(kDestination) + "uninst.ddd", "old log\r\n");
  machine.AddFile("C:\\Users\\Ann\\Desktop\\MoonClock.lnk", "old shortcut");
}

// Another program takes the file once the run has started writing, after the check for files in
// use: the run meets it late and is undone.
std::function<void(ScriptedMachine&)> LockedOnceWriting(std::string path) {
  // `path` is copied into the hook, which outlives this call; the machine is held by reference and
  // must live as long as the hook does.
  return [path](ScriptedMachine& m) {
    m.onProcessMessages = [&m, path] {
      // The earlier installation has no such folder, so its appearance means that the run has
      // begun to write. Locking from the start would be met by the check for files in use, before
      // any write.
      if (m.HasFolder("C:\\Users\\Ann\\Start Menu\\Programs\\MoonClock")) m.LockFile(path);
    };
  };
}

// The order matters: cases wait for `data\a.bin` as the sign that two files are written, and
// `data\deep\b.bin` is the one the full disk stops. The sizes enter the count of free bytes.
const std::vector<PayloadFile> kFiveFiles = {{"MoonClock.exe", "new clock"},
                                             {"data\\a.bin", "aaaa"},
                                             {"data\\deep\\b.bin", "bbbbbb"},
                                             {"skins\\c.bin", "cc"},
                                             {"last.bin", "the last file"}};

TEST(FailedRun, LeavesTheMachineExactlyAsItWas) {
  const std::string destination = kDestination;
  // What the two program shortcuts take on the fake disk, before the first file.
  const int64_t shortcuts =
      2 * static_cast<int64_t>(std::string("shortcut to ").size() + destination.size() + 8);
  // The failures come at different depths, from the first file to the uninstall log, so the undo
  // has from little to nearly everything to take back, replaced files and new folders included.
  const struct {
    const char* what;
    std::function<void(ScriptedMachine&)> spoil;
    std::string message;
  } cases[] = {
      {"first file in use once writing", LockedOnceWriting(destination + "MoonClock.exe"),
       "Cannot replace file \"" + destination +
           "MoonClock.exe\": it is read-only or another program is using it."},
      {"first file read-only",
       [&](ScriptedMachine& m) { m.MakeReadOnly(destination + "MoonClock.exe"); },
       "Cannot replace file \"" + destination +
           "MoonClock.exe\": it is read-only or another program is using it."},
      {"a folder where a middle file goes",
       [&](ScriptedMachine& m) { m.AddFolder(destination + "data\\deep\\b.bin"); },
       "Cannot create file \"" + destination + "data\\deep\\b.bin\". Access is denied"},
      // The folder's own failure, not the "path not found" of the file that would go into it.
      {"a file where a middle folder goes",
       [&](ScriptedMachine& m) { m.AddFile(destination + "skins", "a file"); },
       "Cannot create folder \"" + destination +
           "skins\": Cannot create a file when that file already exists."},
      // Counted without the run journal, whose writes would take from the same bytes.
      {"disk full in a middle file",
       [&](ScriptedMachine& m) {
         m.knownFolders[KnownFolder::LocalAppData] = "";
         // Each shortcut takes 12 + 27 + 8 = 47 bytes, two of them 94. With 9 for `new clock` and
         // 4 for `aaaa`, the 3 left hold half of the 6 bytes of `b.bin`, so the disk fills in the
         // middle of that file: 110 bytes in all.
         m.freeSpace = shortcuts + 9 + 4 + 3;
       },
       "Cannot write file \"" + destination +
           "data\\deep\\b.bin\". There is not enough space on the disk"},
      {"a folder where the last file goes",
       [&](ScriptedMachine& m) { m.AddFolder(destination + "last.bin"); },
       "Cannot create file \"" + destination + "last.bin\". Access is denied"},
      {"uninstall log in use once writing", LockedOnceWriting(destination + "uninst.ddd"),
       "Cannot replace file \"" + destination +
           "uninst.ddd\": it is read-only or another program is using it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation test;
    AddEarlierInstallation(test.platform);
    test.RunWith(BuildCheckedPayloadPackage(kFiveFiles), c.spoil);
    // The added text proves the failure came after writing had begun, where an unchanged machine
    // means a working undo and not just an early refusal.
    test.ExpectRefusedWithNothingChanged(c.message + kUndone);
    EXPECT_FALSE(test.platform.HasFolder("C:\\Users\\Ann\\Start Menu\\Programs\\MoonClock"));
  }
}

TEST(UndoneRun, NextInstallsOverTheEarlierFilesAndLeavesNoBackups) {
  Installation test;
  ScriptedMachine& platform = test.platform;
  AddEarlierInstallation(platform);
  // Stands where the last file goes, so the first run fails with the other four already written.
  platform.AddFolder(std::string(kDestination) + "last.bin");
  test.RunWith(BuildCheckedPayloadPackage(kFiveFiles));
  ASSERT_EQ(platform.errors.size(), 1u);

  // Succeeds only if the undo left the folder in place and empty. The second click then uses the
  // same form, so the wizard must be fit for another run.
  ASSERT_TRUE(platform.RemoveEmptyFolder(std::string(kDestination) + "last.bin"));
  test.form->NextClicked();
  // Errors add up over both runs: still one means the second run had none.
  EXPECT_EQ(platform.errors.size(), 1u);
  EXPECT_EQ(test.state.InstallerStep, kFinishPage);
  for (const PayloadFile& file : kFiveFiles) {
    EXPECT_EQ(platform.FileBytes(kDestination + file.name), file.bytes);
  }
  EXPECT_EQ(platform.FileBytes(std::string(kDestination) + "notes.txt"), "my notes");
  EXPECT_EQ(platform.FileBytes(std::string(kDestination) + "uninst.exe"), platform.uninstaller);
  // The old shortcut's name, now leading to the last payload file.
  EXPECT_EQ(platform.FileBytes("C:\\Users\\Ann\\Desktop\\MoonClock.lnk"),
            "shortcut to " + std::string(kDestination) + "last.bin");
  const std::string log = platform.FileBytes(std::string(kDestination) + "uninst.ddd");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4 + 5);
  // Looks through the whole machine and not just the destination, because the replaced desktop
  // shortcut lies outside it.
  for (const std::string& path : platform.Files()) {
    EXPECT_EQ(path.find("~tsbak"), std::string::npos) << "backup left: " << path;
  }
}

constexpr char kStopQuestion[] =
    "Do you want to stop the installation?\r\n\r\nYes removes everything installed so far, puts "
    "back any file it replaced, and closes the installer. No carries on with the installation.";

// Runs `act` once, at the first pause of the run at which `ready` holds.
std::function<void()> OnceWhen(std::function<bool()> ready, std::function<void()> act) {
  // Shared, because `std::function` copies its target: every copy must see that the act is done.
  // It also lets the lambda, whose own captures are const, change the flag.
  auto done = std::make_shared<bool>(false);
  return [=] {
    // The flag is set before `act` runs, so a pause that comes while `act` is still at work, such
    // as during the question, does not start it again.
    if (*done || !ready()) return;
    *done = true;
    act();
  };
}

TEST(StoppedRun, YesUndoesEverythingAndEndsTheProgramNoCarriesOn) {
  const std::string destination = kDestination;
  const struct {
    const char* what;
    bool closeWindow;  // else Cancel
    bool yes;
    // A condition that is true at once acts at the first pause. `data\a.bin` is new to the
    // machine, so its existence is enough; `uninst.exe` was there before, so that case must
    // compare its bytes with the new uninstaller.
    std::function<bool(ScriptedMachine&)> ready;
  } cases[] = {
      {"Cancel while checking, Yes", false, true, [](ScriptedMachine&) { return true; }},
      {"Cancel after two files, Yes", false, true,
       [&](ScriptedMachine& m) { return m.HasFile(destination + "data\\a.bin"); }},
      {"close after two files, Yes", true, true,
       [&](ScriptedMachine& m) { return m.HasFile(destination + "data\\a.bin"); }},
      {"Cancel before the uninstall log, Yes", false, true,
       [&](ScriptedMachine& m) {
         return m.FileBytes(destination + "uninst.exe") == m.uninstaller;
       }},
      {"Cancel after two files, No", false, false,
       [&](ScriptedMachine& m) { return m.HasFile(destination + "data\\a.bin"); }},
      {"close while checking, No", true, false, [](ScriptedMachine&) { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation test;
    ScriptedMachine& platform = test.platform;
    AddEarlierInstallation(platform);
    test.RunWith(BuildCheckedPayloadPackage(kFiveFiles), [&](ScriptedMachine& m) {
      m.onProcessMessages = OnceWhen([&] { return c.ready(platform); },
                                     [&] {
                                       // Queued before the click, so that the answer is waiting
                                       // when the click leads to the question.
                                       platform.answers.push_back(c.yes);
                                       if (c.closeWindow) {
                                         test.form->CloseRequested();
                                       } else {
                                         test.form->CancelClicked();
                                       }
                                     });
    });
    // Shows both that the awaited moment came and that the user was asked only once. If the run
    // failed before that, its error text is printed.
    ASSERT_EQ(platform.questions.size(), 1u)
        << (platform.errors.empty() ? "" : platform.errors[0].text);
    EXPECT_EQ(platform.questions[0].text, kStopQuestion);
    EXPECT_EQ(platform.questions[0].caption, "Moon Clock");
    // A stop the user chose is not reported as a failure, even though the run is undone in the
    // same way.
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_EQ(platform.terminating, c.yes);
    if (c.yes) {
      EXPECT_TRUE(platform.Entries() == test.before) << "the file system changed";
      EXPECT_EQ(test.state.InstallerStep, kInstallationPage);
    } else {
      EXPECT_EQ(test.state.InstallerStep, kFinishPage);
      for (const PayloadFile& file : kFiveFiles) {
        EXPECT_EQ(platform.FileBytes(destination + file.name), file.bytes);
      }
    }
  }
}

// The small file comes first, so the undo has a complete file and a partial one to remove.
TEST(StoppedRun, ALargeFileIsWrittenInPiecesAndAStopBetweenThemRemovesIt) {
  std::string large(7 << 20, '\0');
  // Repeats every 251 bytes, starting 0, 131, 11, so neighbouring bytes differ.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
  const std::string path = std::string(kDestination) + "movie.bin";
  Installation test;
  ScriptedMachine& platform = test.platform;
  bool sawPart = false;
  test.RunWith(BuildCheckedPayloadPackage({{"small.txt", "small"}, {"movie.bin", large}}),
               [&](ScriptedMachine& m) {
                 m.onProcessMessages = OnceWhen(
                     [&] {
                       // True only between two pieces: the file exists, holds something and is not
                       // yet whole. Written in one go it would never qualify, nobody would cancel,
                       // and `sawPart` would stay false.
                       return platform.HasFile(path) && !platform.FileBytes(path).empty() &&
                              platform.FileBytes(path).size() < large.size();
                     },
                     [&] {
                       sawPart = true;
                       platform.answers.push_back(true);
                       test.form->CancelClicked();
                     });
               });
  EXPECT_TRUE(sawPart) << "the file was written in one piece";
  EXPECT_TRUE(platform.terminating);
  EXPECT_TRUE(platform.Entries() == test.before) << "the file system changed";
}

TEST(RunningInstallation, NextAtEveryPauseDoesNothing) {
  Installation test;
  ScriptedMachine& platform = test.platform;
  int pumps = 0;
  test.RunWith(BuildCheckedPayloadPackage(kFiveFiles), [&](ScriptedMachine& m) {
    m.onProcessMessages = [&] {
      ++pumps;
      // Clicks from inside the running installation. If the form took the click, a second run
      // would start within the first and pause here in turn.
      test.form->NextClicked();
    };
  });
  // Without enough pauses the test would prove nothing, as Next would hardly have been clicked
  // during the run.
  EXPECT_GT(pumps, static_cast<int>(kFiveFiles.size()));  // at least one pause a file
  EXPECT_EQ(test.state.InstallerStep, kFinishPage);
  EXPECT_EQ(platform.shortcuts.size(), 3u);  // one run only
  EXPECT_TRUE(platform.questions.empty());
  EXPECT_FALSE(platform.terminating);
  EXPECT_TRUE(platform.errors.empty());
}

}  // namespace
}  // namespace tessel::testing
