// Runs ended from outside, and one run at a time. A run's process is "ended" by copying the
// machine as it stands at that moment (the journal file and every change so far, nothing the
// process would still have done); the next installer started on that copy must put it back
// exactly as it was before the run, with one box saying so. Also: the run locks, and an undo that
// leaves alone what another program changed after the run wrote it.
#include <functional>
#include <optional>

#include "WizardFixture.h"
#include "recovery/RunRecovery.h"

namespace tessel::testing {
namespace {

constexpr char kDestination[] = "C:\\Program Files\\MoonClock";
constexpr char kStartMenu[] = "C:\\Users\\Ann\\Start Menu\\Programs\\MoonClock";
constexpr char kJournalFolder[] = "C:\\Users\\Ann\\AppData\\Local\\Tessel\\Runs";
constexpr char kUndoneBox[] =
    "An earlier installation of Moon Clock into C:\\Program Files\\MoonClock was ended before it "
    "finished. It has been undone: what it had written was removed, and every file it had "
    "replaced was put back as it was.";
// The box opens with the same sentence as kUndoneBox up to "undone", then lists the paths that
// were left alone, one to a line after "\r\n".
constexpr char kExceptFor[] =
    "An earlier installation of Moon Clock into C:\\Program Files\\MoonClock was ended before it "
    "finished. It has been undone, except for:";
// The product's name starts at offset 24, after "Another installation of ", and is 10 characters
// long. ASecondInstallerIsRefusedWhileTheFirstRuns replaces exactly that span, so rewording the
// start of this text means changing the numbers there too.
constexpr char kAnotherRunning[] =
    "Another installation of Moon Clock is running, into this folder or another one. Wait until "
    "it has finished, then click Next again.";

// Joins with one backslash and checks nothing, so `folder` must come without a trailing one.
std::string In(const char* folder, const std::string& name) {
  return std::string(folder) + "\\" + name;
}

// The order matters, because the tests recognise how far a run has come by which of these files is
// there. The first two replace files of version 1 and so need backups; the other three are new,
// two of them in folders that version 1 does not have.
const std::vector<PayloadFile> kVersion2 = {{"MoonClock.exe", "new clock"},
                                            {"data\\a.bin", "aaaa"},
                                            {"data\\deep\\b.bin", "bbbbbb"},
                                            {"skins\\c.bin", "cc"},
                                            {"last.bin", "the last file"}};

// Version 1 as installed: its files, log, uninstaller and shortcuts, and a file of the user's.
void AddVersion1(MemoryMachine& machine) {
  machine.AddFile(In(kDestination, "MoonClock.exe"), "old clock");
  machine.AddFile(In(kDestination, "data\\a.bin"), "old a");
  machine.AddFile(In(kDestination, "notes.txt"), "my notes");
  machine.AddFile(In(kDestination, "uninst.exe"), "old uninstaller");
  machine.AddFile(In(kDestination, "uninst.ddd"), "old log\r\n");
  machine.AddFile("C:\\Users\\Ann\\Desktop\\MoonClock.lnk", "old desktop shortcut");
  machine.AddFile(In(kStartMenu, "Moon Clock.lnk"), "old menu shortcut");
  machine.AddFile(In(kStartMenu, "Uninstall.lnk"), "old uninstall shortcut");
}

// An installer over `machine`, started: recovery runs in its start-up.
struct Installer {
  explicit Installer(MemoryMachine& machine, const SettingsPackage& settings = SettingsPackage())
      : platform(machine) {
    // The packages must be in place before StartWizard, which reads the machine as it starts.
    // Assigning them replaces the resources of any installer started earlier on the same machine.
    platform.resources =
        WizardResources(BuildSettingsPackage(settings), BuildCheckedPayloadPackage(kVersion2));
    form = StartWizard(platform, state);
  }
  // From the Start-menu page on, Yes to the overwrite question.
  void Install(ScriptedMachine& scripted) {
    // Setting the step directly skips the earlier pages, so the destination stays what start-up
    // put there unless a test types another.
    state.InstallerStep = kStartMenuPage;
    form->Edit1.TypedByUser("MoonClock");
    // The answer has to be queued before the click: NextClicked carries the whole run through, and
    // the question comes up inside it.
    scripted.answers.push_back(true);
    form->NextClicked();
  }

  // The machine is borrowed and must outlive the installer. The form works on `state`, so `state`
  // is declared before it and is destroyed after it.
  MemoryMachine& platform;
  WizardState state;
  std::unique_ptr<TForm1> form;
};

// Version 2 installed over version 1, its process ended when `endWhen` first holds at a pause of
// the run (or, with `duringCommit`, as the run removes its first backup).
struct EndedRun {
  // The run's hooks capture `this`, so an EndedRun has to stay where it was built once Run has
  // been called.
  ScriptedMachine machine;
  std::map<std::string, MemoryMachine::Entry> before;
  std::optional<MemoryMachine> left;  // the machine as the ended process left it

  // The original run is not cut short. It goes on to the finish page after the copy is taken,
  // which leaves two machines: `left`, as the ended process would leave it, and `machine`, as the
  // completed run leaves it.
  void Run(const std::function<bool(ScriptedMachine&)>& endWhen, bool duringCommit = false) {
    AddVersion1(machine);
    Installer installer(machine);
    // Taken after the installer has started, so that whatever start-up itself changes does not
    // count as a change of the run.
    before = machine.Entries();
    // `!left` keeps the first moment that fits, since the condition usually still holds at later
    // pauses. Testing `endWhen` itself allows nullptr, because calling an empty std::function
    // throws. The copy takes just the MemoryMachine part of the scripted machine.
    machine.onProcessMessages = [this, endWhen] {
      if (!left && endWhen && endWhen(machine)) left.emplace(machine);
    };
    // Backups are recognised by their suffix. The first removal of one marks the commit: from then
    // on the old files can no longer all be put back.
    machine.onRemoveFile = [this, duringCommit](const std::string& path) {
      if (!left && duringCommit && path.ends_with(".~tsbak")) left.emplace(machine);
    };
    installer.Install(machine);
    // The message is evaluated only when the assertion fails, so errors[0] is never read from an
    // empty list.
    ASSERT_TRUE(machine.errors.empty()) << machine.errors[0].text;
    ASSERT_EQ(installer.state.InstallerStep, kFinishPage);
    ASSERT_TRUE(left.has_value()) << "the run never reached the point";
    // The ended process holds nothing any more; the box of the next start is all that counts.
    left->heldLocks.clear();
    left->messages.clear();
  }

  // Gives "" unless the folder holds exactly one journal, so a missing journal and a second one
  // both show up as a failure in the test that asks.
  std::string JournalPath() {
    const std::vector<std::string> names = left->FileNamesIn(kJournalFolder);
    return names.size() == 1 ? In(kJournalFolder, names[0]) : "";
  }

  // Adds `bytes` as they are. A whole record needs its own "\n" at the end; leaving it off
  // imitates a write that was cut short.
  void Append(const std::string& bytes) {
    const std::string path = JournalPath();
    left->WriteFileBytes(path, left->FileBytes(path) + bytes);
  }
};

// HasFile comes first because the conditions are polled from the start of the run, when the file
// may not be there yet.
bool HasBytes(ScriptedMachine& machine, const std::string& path, const std::string& bytes) {
  return machine.HasFile(path) && machine.FileBytes(path) == bytes;
}

TEST(InterruptedRun, TheNextInstallerPutsBackExactlyTheStateBeforeTheRun) {
  const struct {
    const char* what;
    std::function<bool(ScriptedMachine&)> endWhen;
  } cases[] = {
      {"after the first file",
       [](ScriptedMachine& m) {
         // Version 1 already has a MoonClock.exe, so its presence proves nothing; the new bytes
         // do. The uninstaller below needs the same care, while data\deep\b.bin is new and its
         // presence is enough.
         return HasBytes(m, In(kDestination, "MoonClock.exe"), "new clock");
       }},
      {"halfway",
       [](ScriptedMachine& m) { return m.HasFile(In(kDestination, "data\\deep\\b.bin")); }},
      {"during the final writes",
       [](ScriptedMachine& m) {
         return HasBytes(m, In(kDestination, "uninst.exe"), m.uninstaller);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EndedRun run;
    run.Run(c.endWhen);
    ASSERT_NE(run.JournalPath(), "");
    // Shows that the run had really changed something by then. Without this, the comparison after
    // recovery could pass with nothing to undo.
    EXPECT_FALSE(run.left->Entries() == run.before);

    // Constructing the installer is the whole recovery step; no button is clicked. Comparing all
    // entries afterwards also proves that no backup and no journal stays behind.
    Installer next(*run.left);
    EXPECT_TRUE(run.left->Entries() == run.before) << "not as before the run";
    ASSERT_EQ(run.left->messages.size(), 1u);
    EXPECT_EQ(run.left->messages[0].text, kUndoneBox);
    EXPECT_EQ(run.left->messages[0].caption, "Moon Clock");
    EXPECT_TRUE(run.left->errors.empty());

    // Said once: the journal is gone, and the start after that says nothing.
    run.left->messages.clear();
    Installer third(*run.left);
    EXPECT_TRUE(run.left->messages.empty());
  }
}

// Once backups are being removed, the new version is complete and the old one is partly gone, so
// recovery has to go forward. The expected state is that of `run.machine`, whose run went on to
// its end, and the user is told nothing.
TEST(InterruptedRun, EndedDuringCommitIsFinishedNotUndone) {
  EndedRun run;
  run.Run(nullptr, true);
  Installer next(*run.left);
  EXPECT_TRUE(run.left->Entries() == run.machine.Entries()) << "not as the finished run left it";
  EXPECT_TRUE(run.left->messages.empty());
  // Removing the journal also removes the folders that were made to hold it.
  EXPECT_FALSE(run.left->HasFolder("C:\\Users\\Ann\\AppData\\Local\\Tessel"));
}

TEST(InterruptedRun, ACutOffLastRecordIsIgnored) {
  EndedRun run;
  run.Run([](ScriptedMachine& m) { return m.HasFile(In(kDestination, "data\\deep\\b.bin")); });
  // The process ended inside the write of a record, before the change it would have named.
  run.Append("R\t" + In(kDestination, "notes.txt") + "\t" + In(kDestination, "notes.txt.~tsb"));
  Installer next(*run.left);
  EXPECT_TRUE(run.left->Entries() == run.before);
  ASSERT_EQ(run.left->messages.size(), 1u);
  EXPECT_EQ(run.left->messages[0].text, kUndoneBox);
}

TEST(InterruptedRun, PathsOutsideTheJournalsFoldersAreNeverTouched) {
  EndedRun run;
  run.Run([](ScriptedMachine& m) { return m.HasFile(In(kDestination, "data\\deep\\b.bin")); });
  MemoryMachine& left = *run.left;
  const std::string system = "C:\\Windows\\system32\\kernel32.dll";
  const std::string mine = "C:\\Users\\Ann\\Documents\\mine.txt";
  // These are added to the copy after the run, so that something real is there to be lost if a
  // record were obeyed. The two texts of mine.txt differ, which would make a wrong restore
  // visible.
  left.AddFile(system, "system");
  left.AddFile(mine, "mine now");
  left.AddFile(mine + ".~tsbak", "mine before");
  left.AddFolder("C:\\Users\\Ann\\Empty");
  // As text this path begins with the destination, but the two ".." climb from C:\Program
  // Files\MoonClock to C:\, so it names the same file as `system`. Comparing prefixes without
  // resolving the dots would let it through.
  const std::string sneaky = In(kDestination, "..\\..\\Windows\\system32\\kernel32.dll");
  // An R record carries two paths, the file and its backup, and both must lie inside the folders.
  // The last record has a good file but a backup in C:\Windows, and is refused as a whole.
  run.Append("N\t" + system + "\nR\t" + mine + "\t" + mine + ".~tsbak\nF\tC:\\Users\\Ann\\Empty\n" +
             "N\t" + sneaky + "\nR\t" + In(kDestination, "notes.txt") + "\tC:\\Windows\\notes\n");
  Installer next(left);
  EXPECT_EQ(left.FileBytes(system), "system");
  EXPECT_EQ(left.FileBytes(mine), "mine now");
  EXPECT_EQ(left.FileBytes(mine + ".~tsbak"), "mine before");
  EXPECT_TRUE(left.HasFolder("C:\\Users\\Ann\\Empty"));
  // Refusing the added records must not stop the undo: the run's own records are still carried
  // out, bringing back both replaced files and removing the new one.
  EXPECT_EQ(left.FileBytes(In(kDestination, "notes.txt")), "my notes");
  EXPECT_EQ(left.FileBytes(In(kDestination, "MoonClock.exe")), "old clock");
  EXPECT_EQ(left.FileBytes(In(kDestination, "data\\a.bin")), "old a");
  EXPECT_FALSE(left.HasFile(In(kDestination, "data\\deep\\b.bin")));
  ASSERT_EQ(left.messages.size(), 1u);
  const std::string outside = " (outside the installation's folders: not touched)";
  // The refused paths appear in the order of their records. An R record is listed by its file even
  // when, as for notes.txt, it is the backup that lies outside.
  EXPECT_EQ(left.messages[0].text, std::string(kExceptFor) + "\r\n" + system + outside + "\r\n" +
                                       mine + outside + "\r\nC:\\Users\\Ann\\Empty" + outside +
                                       "\r\n" + sneaky + outside + "\r\n" +
                                       In(kDestination, "notes.txt") + outside);
}

// Journals the installer must leave alone: a live run's, another product's, and one whose
// header names a drive as the destination.
TEST(InterruptedRun, JournalsOfLiveRunsOtherProductsAndForeignHeadersAreLeftAlone) {
  const struct {
    const char* what;
    std::function<void(EndedRun&)> change;
  } cases[] = {
      {"a live run holds its lock",
       [](EndedRun& run) {
         // The lock's name is built from the destination's key, the way a running installer would
         // be known to others. Run had cleared the copied locks; putting this one back makes the
         // same journal count as live.
         run.left->heldLocks.insert(format::DestinationRunLockName(DestinationKey(
             [&](const std::string& text) { return run.left->FileNameKey(text); }, kDestination)));
       }},
      {"another product",
       [](EndedRun& run) {
         const std::string path = run.JournalPath();
         std::string bytes = run.left->FileBytes(path);
         // Only the first occurrence is changed. The lengths differ, 10 characters against 8,
         // which is harmless because the fields are not at fixed positions.
         bytes.replace(bytes.find("Moon Clock"), 10, "Sun Dial");
         run.left->WriteFileBytes(path, bytes);
       }},
      {"a drive as the destination",
       [](EndedRun& run) {
         const std::string path = run.JournalPath();
         std::string bytes = run.left->FileBytes(path);
         bytes.replace(bytes.find(kDestination), std::string(kDestination).size(), "C:\\");
         run.left->WriteFileBytes(path, bytes);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EndedRun run;
    run.Run([](ScriptedMachine& m) { return m.HasFile(In(kDestination, "data\\deep\\b.bin")); });
    c.change(run);
    // Taken after the change to the journal and before the next start, so the edited journal
    // itself must survive too.
    const auto entries = run.left->Entries();
    Installer next(*run.left);
    EXPECT_TRUE(run.left->Entries() == entries) << "something was touched";
    EXPECT_TRUE(run.left->messages.empty());
  }
}

TEST(InterruptedRun, TheJournalGoesWithARunThatEnds) {
  ScriptedMachine machine;
  AddVersion1(machine);
  Installer installer(machine);
  // Remembers whether a journal was there at any pause. Otherwise a run that never wrote one would
  // pass the checks at the end.
  bool journalSeen = false;
  machine.onProcessMessages = [&] {
    journalSeen = journalSeen || !machine.FileNamesIn(kJournalFolder).empty();
  };
  installer.Install(machine);
  EXPECT_EQ(installer.state.InstallerStep, kFinishPage);
  EXPECT_TRUE(journalSeen);
  EXPECT_FALSE(machine.HasFolder("C:\\Users\\Ann\\AppData\\Local\\Tessel"));
  // The clean-up stops at the folder above Tessel, which is not the installer's to remove.
  EXPECT_TRUE(machine.HasFolder("C:\\Users\\Ann\\AppData\\Local"));
}

// A second installer over the same machine while the first one runs, and locks held by other
// processes, for the same destination or the same product.
TEST(OneRunAtATime, ASecondInstallerIsRefusedWhileTheFirstRuns) {
  SettingsPackage otherProduct;
  otherProduct.Set("title", "Sun Dial");
  // The third row shares just the product and the fourth just the folder, so each is shown to be
  // enough for a refusal. The last row shares neither, and both runs finish.
  const struct {
    const char* what;
    SettingsPackage settings;
    std::string destination;
    bool refused;
  } cases[] = {
      {"same product, same folder", SettingsPackage(), kDestination, true},
      {"same product, same folder spelt otherwise", SettingsPackage(),
       "c:\\PROGRAM FILES\\moonclock\\", true},
      {"same product, another folder", SettingsPackage(), "C:\\Apps\\Moon", true},
      {"another product, same folder", otherProduct, kDestination, true},
      {"another product, another folder", otherProduct, "C:\\Apps\\Sun", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine machine;
    Installer first(machine);
    std::optional<Installer> second;
    machine.onProcessMessages = [&] {
      // The hook also fires at later pauses of the first run and, in the row that is not refused,
      // at the pauses of the second. Without this check each of those would start yet another
      // installer.
      if (second) return;
      second.emplace(machine, c.settings);
      second->state.InstallerStep = kStartMenuPage;
      second->form->JvDirectoryEdit1.TypedByUser(c.destination);
      machine.answers.push_back(true);
      // This click runs inside a pause of the first run, so a second run that is allowed begins
      // and ends before the first one continues.
      second->form->NextClicked();
    };
    first.Install(machine);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first.state.InstallerStep, kFinishPage);
    if (c.refused) {
      ASSERT_EQ(machine.messages.size(), 1u);
      // The box names the product of the installer that was refused, not of the one running: in
      // the fourth row Moon Clock is running and the text says Sun Dial.
      EXPECT_EQ(machine.messages[0].text,
                c.settings.attributes == otherProduct.attributes
                    ? std::string(kAnotherRunning).replace(24, 10, "Sun Dial")
                    : kAnotherRunning);
      // A refusal stays on the page, so that Next can be clicked again as the box says.
      EXPECT_EQ(second->state.InstallerStep, kStartMenuPage);
      EXPECT_FALSE(second->form->G32_ProgressBar1.Visible()) << "the run began";
    } else {
      EXPECT_TRUE(machine.messages.empty());
      EXPECT_EQ(second->state.InstallerStep, kFinishPage);
    }
    EXPECT_TRUE(machine.heldLocks.empty()) << "a lock outlived its run";
  }
}

TEST(OneRunAtATime, TheRunStartsOnceTheOtherProcessLetsGo) {
  ScriptedMachine machine;
  Installer installer(machine);
  const std::string productLock = format::ProductRunLockName(machine.FileNameKey("Moon Clock"));
  // A lock put in by hand stands for another process. The destination's lock is free here, so the
  // product's alone must hold the run back.
  machine.heldLocks.insert(productLock);
  const auto entries = machine.Entries();
  installer.Install(machine);
  ASSERT_EQ(machine.messages.size(), 1u);
  EXPECT_EQ(machine.messages[0].text, kAnotherRunning);
  EXPECT_EQ(installer.state.InstallerStep, kStartMenuPage);
  EXPECT_TRUE(machine.Entries() == entries) << "the refused run wrote";

  machine.heldLocks.erase(productLock);
  // Just the click is repeated, as a user would do it: the page and the typed folder name must
  // have survived the refusal.
  installer.form->NextClicked();
  EXPECT_EQ(installer.state.InstallerStep, kFinishPage);
  EXPECT_TRUE(machine.heldLocks.empty());
}

// The undo leaves a file that another program wrote after the run did, and its backup, and says
// so; everything else goes back.
TEST(UndoneRun, LeavesFilesChangedSinceTheRunWroteThem) {
  ScriptedMachine machine;
  AddVersion1(machine);
  Installer installer(machine);
  const auto before = machine.Entries();
  const std::string program = In(kDestination, "MoonClock.exe");
  const std::string face = In(kDestination, "data\\deep\\b.bin");
  bool asked = false;
  machine.onProcessMessages = [&] {
    // skins\c.bin is the fourth file, so by now the run has written both files that are changed
    // below. `asked` is set before anything else happens, so that a pause during the cancelling
    // cannot start it all over.
    if (asked || !machine.HasFile(In(kDestination, "skins\\c.bin"))) return;
    asked = true;
    machine.WriteFileBytes(program, "patched by hand");
    machine.WriteFileBytes(face, "bbbbbx");  // same size, written later
    machine.answers.push_back(true);
    installer.form->CancelClicked();
  };
  installer.Install(machine);
  ASSERT_EQ(machine.errors.size(), 1u);
  const std::string changed = " (changed by another program since this installation wrote it)";
  // The later file comes first: the undo works backwards through what the run wrote.
  EXPECT_EQ(machine.errors[0].text, "The installation was stopped and undone, except for:\r\n" +
                                        face + changed + "\r\n" + program + changed);
  EXPECT_EQ(machine.FileBytes(program), "patched by hand");
  // The backup has to stay, since with the program left as patched it is the last copy of the old
  // one. The other file was new and never had a backup.
  EXPECT_EQ(machine.FileBytes(program + ".~tsbak"), "old clock");
  EXPECT_EQ(machine.FileBytes(face), "bbbbbx");
  EXPECT_EQ(machine.FileBytes(In(kDestination, "data\\a.bin")), "old a");
  EXPECT_EQ(machine.FileBytes(In(kDestination, "uninst.ddd")), "old log\r\n");
  EXPECT_FALSE(machine.HasFile(In(kDestination, "skins\\c.bin")));
  // The machine cannot equal `before` here, with one file patched and a backup kept, so this
  // checks that no path from before the run has gone missing.
  for (const auto& [key, entry] : before) {
    EXPECT_TRUE(machine.PathExists(entry.path)) << entry.path;
  }
}

}  // namespace
}  // namespace tessel::testing
