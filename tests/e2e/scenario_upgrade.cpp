// End-to-end scenarios of a product's life on one machine: version 2 installed over version 1 and
// then uninstalled leaves only the user's own file, version 2 stopped part-way leaves version 1 as
// it was, a file another program holds is named before anything is written, and a title that is
// no file name is shown as it is with a safely named shortcut.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "InstallerFixture.h"
#include "PackedDemo.h"
#include "WineSession.h"
#include "pack/commands/Inspector.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

// The backslashes are doubled because the driver's output is read line by line: a box's line
// breaks are expected there as the characters \r\n, not as real breaks that would split the text.
constexpr char kStopQuestion[] =
    "Do you want to stop the installation?\\r\\n\\r\\nYes removes everything installed so far, "
    "puts back any file it replaced, and closes the installer. No carries on with the "
    "installation.";
// At 2000 bytes each these come to 3,000,000 bytes, so the copying lasts long enough to be stopped
// part-way.
constexpr int kManyFiles = 1500;

// The two versions differ in title, so version 1's Start-menu shortcut "Tessel Upgrade 1.lnk" is
// not overwritten by version 2 and has to be carried over in the log.
const ProductTexts kVersion1{"Tessel Upgrade 1", "Tessel Upgrade",
                             "Choose the folder for the upgrade demo.", "Copying the upgrade demo.",
                             "The upgrade demo is installed."};
const ProductTexts kVersion2{"Tessel Upgrade 2", "Tessel Upgrade",
                             "Choose the folder for the upgrade demo.", "Copying the upgrade demo.",
                             "The upgrade demo is installed."};

// Version 1 ships old.txt; version 2 ships new.txt and, to take a while, many small files.
std::string Version1Installer() {
  // Being static, the installer is packed on the first call only; later calls in the same process
  // reuse the result.
  static const std::string installer =
      PackDemo(fs::path(OutputFolder()) / "upgrade-1", kVersion1, "Version 1.", "setup-1.exe",
               [](pack::Project& project) {
                 const fs::path& product = project.product;
                 WriteWholeFile((product / "old.txt").string(), "only in version 1");
               });
  return installer;
}

std::string Version2Installer() {
  static const std::string installer =
      PackDemo(fs::path(OutputFolder()) / "upgrade-2", kVersion2, "Version 2.", "setup-2.exe",
               [](pack::Project& project) {
                 const fs::path& product = project.product;
                 WriteWholeFile((product / "new.txt").string(), "new in version 2");
                 fs::create_directories(product / "many");
                 for (int i = 0; i < kManyFiles; ++i) {
                   // The fill letter cycles through the alphabet: f0 holds a's, f25 z's, and f26
                   // a's again.
                   WriteWholeFile((product / "many" / ("f" + std::to_string(i) + ".bin")).string(),
                                  std::string(2000, static_cast<char>('a' + i % 26)));
                 }
               });
  return installer;
}

// The fixture is set up with version 2's texts, even while version 1 is being installed.
// RunVersion2 needs InstallVersion1 first: the questions it answers are about folders that version
// 1 left.
class UpgradeScenario : public InstallerFixture {
 protected:
  UpgradeScenario() : InstallerFixture(kVersion2) { screenshotPrefix_ = "upgrade-page"; }

  // This also runs after a failed ASSERT in a test, so a half-finished upgrade is not left for the
  // next scenario.
  void TearDown() override { StartClean(kDestination, kStartMenuName); }

  // Version 1 into a clean machine, the installer closed on its finish page.
  void InstallVersion1() {
    StartClean(kDestination, kStartMenuName);
    StartInstaller(Version1Installer());
    InstallQuickly(kDestination, kStartMenuName);
    CloseInstaller();
  }

  void CloseInstaller() {
    // A failed ASSERT returns from here, so the wait for the exit is made only when the wizard was
    // really told to close.
    ASSERT_TRUE(Drive({"close"}).ok);
    EXPECT_TRUE(installer_.WaitForExit(60));
  }

  // Version 2's wizard up to its Next on the Start-menu page, which asks about the folder that
  // version 1 made; `more` follows that answer.
  DriverResult RunVersion2(const std::vector<std::string>& more) {
    StartInstaller(Version2Installer());
    // The "yes" accepts the existing destination. With the Start-menu answer below, two boxes come
    // before any that the caller's commands meet, which matters to tests that count dialogs.
    std::vector<std::string> commands = ToStartMenuPage(kDestination, kStartMenuName, "yes");
    commands.insert(commands.end(), {"click", "Button1", "answer-dialog", "yes"});
    commands.insert(commands.end(), more.begin(), more.end());
    return Drive(commands);
  }

  // What version 1 left: the destination (its log included), its Start-menu folder and the
  // desktop shortcut.
  std::map<std::string, std::string> Installed() const {
    // One map holds both trees, so the prefixes keep equal names apart: the log in the destination
    // becomes "D uninst.ddd", and a Start-menu entry starts with "M ".
    std::map<std::string, std::string> state;
    for (const auto& [name, bytes] : TreeOf(wine_.UnixPath(kDestination)))
      state["D " + name] = bytes;
    for (const auto& [name, bytes] : TreeOf(wine_.UnixPath(programs_ + kStartMenuName))) {
      state["M " + name] = bytes;
    }
    state["desktop"] = ReadWholeFile(wine_.UnixPath(DesktopShortcut()));
    return state;
  }

  const std::string kDestination = "C:\\TesselE2E\\Upgrade";
  const std::string kStartMenuName = "Tessel Upgrade";
};

TEST_F(UpgradeScenario, Version2OverVersion1ThenTheUninstallerLeavesOnlyTheUsersFile) {
  InstallVersion1();
  // Written between the two installations, this file belongs to neither version's payload, so no
  // log names it and the uninstaller must leave it.
  WriteWholeFile(wine_.UnixPath(kDestination + "\\notes.txt"), "the user's own");

  DriverResult run = RunVersion2({"expect-no-dialog", "wait-text", "Button1", "Finish"});
  ASSERT_TRUE(run.ok) << run.output;
  CloseInstaller();

  std::vector<std::string> names;
  // The names come from the packed installer itself, so the expected log covers its many files
  // without a second list to keep in step.
  for (const pack::DecodedFile& file : pack::ReadInstaller(Version2Installer()).files) {
    names.push_back(file.name);
  }
  const std::string startMenu = programs_ + kStartMenuName;
  std::vector<std::string> lines = LogLines(kDestination, startMenu, names);
  // Before the last line: what version 1 wrote that version 2 did not write again.
  lines.insert(lines.end() - 1,
               {startMenu + "\\" + kVersion1.title + ".lnk", kDestination + "\\old.txt"});
  std::string expectedLog;
  for (const std::string& line : lines) expectedLog += line + "\r\n";
  // The whole file is compared, so order counts and a file shipped by both versions may be logged
  // only once. Without version 1's leftovers in it, the uninstaller would not know to remove them.
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(kDestination + "\\uninst.ddd")), expectedLog);
  // The upgrade itself does not delete old.txt; that is left to the uninstaller below.
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(kDestination + "\\old.txt")), "only in version 1");

  Uninstall(kDestination, "yes");
  // The uninstaller removes itself a moment after it ends.
  std::map<std::string, std::string> left;
  // Polls for about 10 seconds (100 times 100 ms). If more than one entry remains, the last tree
  // read is compared below and the failure shows what stayed.
  for (int wait = 0; wait < 100; ++wait) {
    left = TreeOf(wine_.UnixPath(kDestination));
    if (left.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(left, (std::map<std::string, std::string>{{"notes.txt", "the user's own"}}));
  EXPECT_FALSE(PathExists(wine_.UnixPath(startMenu)));
  EXPECT_FALSE(PathExists(wine_.UnixPath(DesktopShortcut())));
}

TEST_F(UpgradeScenario, Version2StoppedPartWayLeavesVersion1ExactlyAsItWas) {
  InstallVersion1();
  const auto before = Installed();
  // Without this check, a first installation that left nothing would equal an equally empty state
  // afterwards and the test would pass.
  ASSERT_EQ(before.count("D uninst.ddd"), 1u);

  // Waiting for the progress bar first makes sure that the stop comes while files are being
  // copied, when there is something to put back.
  DriverResult run = RunVersion2({"wait-progress", "G32_ProgressBar1", "200", "click", "Button2",
                                  "answer-dialog", "yes", "wait-gone"});
  ASSERT_TRUE(run.ok) << run.output;
  const std::vector<std::string> dialogs = run.LinesAfter("dialog ");
  ASSERT_FALSE(dialogs.empty());
  // Only the last box is the stop question; the earlier ones asked about version 1's folders. Each
  // entry is the box's title, a bar and its text.
  EXPECT_EQ(dialogs.back(), kVersion2.title + "|" + kStopQuestion);
  EXPECT_TRUE(installer_.WaitForExit(60));
  // Compared inside EXPECT_TRUE so that a failure does not print the bytes of every installed
  // file.
  EXPECT_TRUE(Installed() == before) << "version 1 changed";
}

TEST_F(UpgradeScenario, AHeldFileIsNamedBeforeAnythingIsWrittenAndRetryInstallsOnceFree) {
  InstallVersion1();
  const std::string held = kDestination + "\\recorder.exe";
  // The flag lies beside the destination, not in it, so Installed() does not see it come and go.
  const std::string flag = "C:\\TesselE2E\\upgrade-held.flag";
  // A flag left by an earlier run would end the wait below before the file is held.
  RemoveTree(wine_.UnixPath(flag));
  BackgroundProgram holder;
  // A separate process holds the file, because the hold must last across several Drive calls.
  holder.Start(
      {WindowsBuildFile("tests/e2e/windows/tessel-driver.exe"), "hold-file-until", held, flag});
  // Waits up to about 30 seconds (600 times 50 ms) for the holder to report by creating the flag.
  for (int wait = 0; wait < 600 && !PathExists(wine_.UnixPath(flag)); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(PathExists(wine_.UnixPath(flag))) << "the file is not held";
  const auto before = Installed();

  // The box names the file (and, where Restart Manager can tell, the program holding it).
  DriverResult asked = RunVersion2({"answer-dialog", "retry", "answer-dialog", "cancel"});
  ASSERT_TRUE(asked.ok) << asked.output;
  const std::vector<std::string> dialogs = asked.LinesAfter("dialog ");
  // Two folder questions, then the box for the held file, and the same box again after Retry:
  // entries 2 and 3 are the ones checked.
  ASSERT_EQ(dialogs.size(), 4u) << asked.output;
  for (std::size_t i : {2u, 3u}) {
    EXPECT_TRUE(dialogs[i].starts_with(kVersion2.title + "|")) << dialogs[i];
    // What stands between the title and " using " is left unchecked, since the holder's name may
    // or may not be known.
    EXPECT_TRUE(dialogs[i].ends_with(" using " + held + ". Close it, then click Retry."))
        << dialogs[i];
  }
  ExpectPage(pages_.installation);
  EXPECT_TRUE(Installed() == before) << "something was written before the box";

  // Cancel left the page as a failed run does: Next runs again, and Retry goes on once free.
  DriverResult retried = Drive({"click", "Button1", "answer-dialog", "retry"});
  ASSERT_TRUE(retried.ok) << retried.output;
  // The flag goes only after Retry has been answered with the file still held. The holder's exit
  // is awaited before the next Retry, which would otherwise race with the release.
  RemoveTree(wine_.UnixPath(flag));
  EXPECT_TRUE(holder.WaitForExit(30));
  DriverResult done = Drive({"answer-dialog", "retry", "wait-text", "Button1", "Finish"});
  ASSERT_TRUE(done.ok) << done.output;
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(kDestination + "\\new.txt")), "new in version 2");
  CloseInstaller();
}

class FishAndChipsScenario : public InstallerFixture {
 protected:
  FishAndChipsScenario() : InstallerFixture(kFish) { screenshotPrefix_ = "fish-page"; }
  // Static, because the base class constructor takes it before any ordinary member of this class
  // would exist.
  static inline const ProductTexts kFish{"Fish & Chips <Deluxe>", "Fish and Chips",
                                         "Choose the folder for Fish & Chips.", "Frying the files.",
                                         "Fish & Chips is installed."};
};

TEST_F(FishAndChipsScenario, TheTitleShowsAsItIsAndItsShortcutIsNamedSafely) {
  const std::string installer =
      PackDemo(fs::path(OutputFolder()) / "fish", kFish, "Welcome to Fish & Chips.", "setup.exe");
  const std::string destination = "C:\\TesselE2E\\Fish";
  const std::string startMenuName = "Fish and Chips";
  // Clears what a run that ended at a failed ASSERT left behind, as the clean-up at the end is
  // then not reached.
  StartClean(destination, startMenuName);
  StartInstaller(installer);
  DriverResult caption = wine_.Drive({"wait-window", kFish.title, "text", "Label3"});
  ASSERT_TRUE(caption.ok) << caption.output;
  EXPECT_EQ(caption.Value("text Label3"), kFish.title);

  InstallQuickly(destination, startMenuName);
  // Windows allows no < or > in a file name, so each becomes an underscore, while the & is allowed
  // and stays.
  const std::string shortcut = programs_ + startMenuName + "\\Fish & Chips _Deluxe_.lnk";
  EXPECT_TRUE(PathExists(wine_.UnixPath(shortcut)));
  DriverResult link = wine_.Drive({"read-shortcut", shortcut});
  ASSERT_TRUE(link.ok) << link.output;
  EXPECT_EQ(link.Value("shortcut target"), destination + "\\recorder.exe");
  const std::string log = ReadWholeFile(wine_.UnixPath(destination + "\\uninst.ddd"));
  // The line breaks on both sides make this match a whole log line, not part of a longer path.
  EXPECT_NE(log.find("\r\n" + shortcut + "\r\n"), std::string::npos) << log;
  EXPECT_TRUE(PathExists(wine_.UnixPath(destination + "\\readme.txt")));
  ASSERT_TRUE(Drive({"close"}).ok);
  EXPECT_TRUE(installer_.WaitForExit(60));
  StartClean(destination, startMenuName);
}

}  // namespace
}  // namespace tessel::e2e
