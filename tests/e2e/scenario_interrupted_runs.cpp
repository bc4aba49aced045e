// End-to-end scenarios of runs that do not end normally and of runs that meet each other: version
// 2 installed over version 1 is ended from outside (TerminateProcess) after its first file,
// halfway and during its last writes; the next start of the installer, or of version 1's
// uninstaller, puts version 1 back exactly, with one box saying so. A second installer for the
// same folder is refused while the first one runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "InstallerFixture.h"
#include "PackedDemo.h"
#include "WineSession.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

// Drives two packed versions of one product through Wine and judges recovery by comparing whole
// folder trees. The fixture installs version 1, snapshots the destination, the Start-menu folder
// and the desktop shortcut into its fields, then kills version 2 at a chosen progress position.
// The tree must differ from the snapshot after the kill and equal it again after the next start,
// so the snapshots have to come first. The refusal test takes no snapshots: it holds one installer
// at a question while a second walks through the same pages.
constexpr int kVersion1Files = 150;
constexpr int kVersion2Files = 600;
constexpr std::size_t kLastFileBytes = std::size_t{32} << 20;
constexpr char kWindowClass[] = "TesselForm1";

const ProductTexts kProduct{"Tessel Journal Demo", "Tessel Journal",
                            "Choose the folder for the journal demo.", "Copying the journal demo.",
                            "The journal demo is installed."};

// The name depends on the index alone, so files 0 to 149 have the same paths in both versions and
// version 2 must replace them, while 150 to 599 are new. Index 150 gives data/10/file150.bin.
std::string FileName(int index) {
  return "data/" + std::to_string(index % 20) + "/file" + std::to_string(index) + ".bin";
}

// Version 1 (a few files and a small movie.bin) or version 2 (many more files, the first ones
// with new bytes, and a large movie.bin written last), packed once per test program.
std::string Installer(int version) {
  const fs::path folder = fs::path(OutputFolder()) / ("journal-v" + std::to_string(version));
  const fs::path output = folder / "setup.exe";
  // Indexed by the version number itself, so slot 0 stays unused and only 1 and 2 are valid
  // arguments.
  static bool packed[3] = {};
  if (packed[version]) return output.string();
  packed[version] = true;
  fs::remove_all(folder);
  const int files = version == 1 ? kVersion1Files : kVersion2Files;
  for (int i = 0; i < files; ++i) {
    const fs::path file = folder / "product" / FileName(i);
    fs::create_directories(file.parent_path());
    // The size depends only on the index (file 3 has 700 + 3 * 300 = 1600 bytes in both versions),
    // but the second argument is 1003 for version 1 and 2003 for version 2. A replaced file
    // therefore keeps its length, and only a comparison of contents can tell the versions apart.
    WriteWholeFile(file.string(),
                   SomeBytes(700 + static_cast<std::size_t>(i % 5) * 300, i + 1000 * version));
  }
  WriteWholeFile((folder / "product/movie.bin").string(),
                 SomeBytes(version == 1 ? 5000 : kLastFileBytes, 7 * version));
  return PackProduct(folder, kProduct, "Welcome to the journal demo.", "setup.exe",
                     [](pack::Project& project) { project.program = "movie.bin"; });
}

class InterruptedRunScenario : public InstallerFixture {
 protected:
  InterruptedRunScenario() : InstallerFixture(kProduct) { screenshotPrefix_ = "journal-page"; }

  // Version 1 installed; what the machine holds of it is kept to compare with.
  void InstallVersion1(const std::string& destination, const std::string& startMenuName) {
    StartClean(destination, startMenuName);
    StartInstaller(Installer(1));
    InstallQuickly(destination, startMenuName);
    EndInstallerWith("Button1");
    destinationBefore_ = TreeOf(wine_.UnixPath(destination));
    menuBefore_ = TreeOf(wine_.UnixPath(programs_ + startMenuName));
    desktopBefore_ = ReadWholeFile(wine_.UnixPath(DesktopShortcut()));
    // Guards the snapshots: if they were empty or incomplete, the later comparisons could pass
    // without proving that anything was restored.
    ASSERT_EQ(destinationBefore_.count("uninst.ddd"), 1u);
    ASSERT_EQ(menuBefore_.size(), 2u);
  }

  // Version 2 over version 1, its process ended once the progress bar reaches `position`.
  void EndVersion2At(const std::string& destination, const std::string& startMenuName,
                     int position) {
    StartInstaller(Installer(2));
    std::vector<std::string> commands = ToStartMenuPage(destination, startMenuName, "yes");
    // The first "yes", passed to ToStartMenuPage, is for the destination that version 1 already
    // occupies; this one answers a further question that comes up after Button1. The kill follows
    // the progress wait directly, so the run gets no chance to finish or clean up.
    commands.insert(commands.end(), {"press", "Button1", "answer-dialog", "yes", "wait-progress",
                                     "G32_ProgressBar1", std::to_string(position), "kill"});
    DriverResult run = Drive(commands);
    ASSERT_TRUE(run.ok) << run.output;
    installer_.WaitForExit(60);
    // Without this check, a run killed before its first write would make ExpectVersion1 pass with
    // nothing to undo.
    EXPECT_TRUE(TreeOf(wine_.UnixPath(destination)) != destinationBefore_)
        << "the run wrote nothing";
  }

  void ExpectVersion1(const std::string& destination, const std::string& startMenuName) {
    // Map equality catches missing, extra and changed files alike. EXPECT_TRUE keeps a failure to
    // one short message, where EXPECT_EQ would print both trees.
    EXPECT_TRUE(TreeOf(wine_.UnixPath(destination)) == destinationBefore_)
        << "the destination is not as version 1 left it";
    EXPECT_TRUE(TreeOf(wine_.UnixPath(programs_ + startMenuName)) == menuBefore_)
        << "the Start-menu folder is not as version 1 left it";
    EXPECT_EQ(ReadWholeFile(wine_.UnixPath(DesktopShortcut())), desktopBefore_);
  }

  // Builds the "caption|text" form in which the driver reports a dialog. The caption differs
  // between installer and uninstaller, but the text names the product in both.
  std::string UndoneBox(const std::string& caption, const std::string& destination) const {
    return caption + "|An earlier installation of " + kProduct.title + " into " + destination +
           " was ended before it finished. It has been undone: what it had written was removed, "
           "and every file it had replaced was put back as it was.";
  }

  // Keyed by path relative to the folder, as the lookup of "uninst.ddd" shows. InstallVersion1
  // refills all three fields, so each round of a loop compares with its own installation.
  std::map<std::string, std::string> destinationBefore_;
  std::map<std::string, std::string> menuBefore_;
  std::string desktopBefore_;
};

TEST_F(InterruptedRunScenario, TheNextInstallerPutsVersion1BackWithOneBox) {
  // The progress position runs one ahead of the files finished: 2 means one file is done. By that
  // count 601 means all 600 numbered files are written and movie.bin is the one in progress.
  const struct {
    const char* what;
    int position;
  } cases[] = {
      {"after the first file", 2},
      {"halfway", kVersion2Files / 2},
      {"during the final writes", kVersion2Files + 1},
  };
  const std::string destination = "C:\\TesselE2E\\Journal";
  const std::string startMenuName = "Tessel Journal Demo";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallVersion1(destination, startMenuName);
    EndVersion2At(destination, startMenuName, c.position);

    StartInstaller(Installer(2));
    // The box is answered before the wizard window is waited for, because the undoing happens at
    // startup. Nothing has been installed again at this point, so ExpectVersion1 below sees the
    // result of the undoing alone.
    DriverResult start = wine_.Drive({"answer-dialog", "ok", "wait-window", kWindowClass,
                                      "expect-no-dialog", "expect-visible", "Button1", "1"});
    ASSERT_TRUE(start.ok) << start.output;
    EXPECT_EQ(start.LinesAfter("dialog "),
              std::vector<std::string>{UndoneBox(kProduct.title, destination)});
    ExpectVersion1(destination, startMenuName);
    EndInstallerWith("Button2");
  }
  StartClean(destination, startMenuName);
}

TEST_F(InterruptedRunScenario, TheUninstallersStartPutsVersion1Back) {
  const std::string destination = "C:\\TesselE2E\\JournalUninst";
  const std::string startMenuName = "Tessel Journal Uninst";
  InstallVersion1(destination, startMenuName);
  EndVersion2At(destination, startMenuName, kVersion2Files / 2);

  BackgroundProgram uninstaller;
  uninstaller.Start({destination + "\\uninst.exe"});
  // "ok" closes the box about the undone run; "no" declines the removal, so version 1 stays in
  // place to be compared once the uninstaller has exited.
  DriverResult start = wine_.Drive({"answer-dialog", "ok", "answer-dialog", "no"});
  ASSERT_TRUE(start.ok) << start.output;
  const std::vector<std::string> dialogs = start.LinesAfter("dialog ");
  ASSERT_EQ(dialogs.size(), 2u) << start.output;
  EXPECT_EQ(dialogs[0], UndoneBox("Uninstall", destination));
  EXPECT_TRUE(dialogs[1].starts_with("Uninstall|Do you want to remove")) << dialogs[1];
  EXPECT_TRUE(uninstaller.WaitForExit(60));
  ExpectVersion1(destination, startMenuName);
  StartClean(destination, startMenuName);
}

TEST_F(InterruptedRunScenario, ASecondInstallerForTheSameFolderIsRefused) {
  const std::string destination = "C:\\TesselE2E\\JournalTwo";
  const std::string startMenuName = "Tessel Journal Two";
  StartClean(destination, startMenuName);
  // The first installer runs, held at its stop question: its run is open and owns the folder.
  StartInstaller(Installer(2));
  std::vector<std::string> first = ToStartMenuPage(destination, startMenuName);
  // Button2 raises the stop question and nothing answers it here, so the run stays open at about
  // position 100 until the "no" near the end of the test.
  first.insert(first.end(), {"press", "Button1", "wait-progress", "G32_ProgressBar1", "100",
                             "click", "Button2"});
  DriverResult held = Drive(first);
  ASSERT_TRUE(held.ok) << held.output;

  BackgroundProgram second;
  second.Start({Installer(2)});
  std::vector<std::string> walk = ToStartMenuPage(destination, startMenuName, "yes");
  // Both installers have the same window class. The first one's window is disabled while its
  // question is open, so waiting for an enabled window picks the second.
  walk.insert(walk.begin(), {"wait-enabled-window", kWindowClass});
  // After the refusal the Start-menu page must still be showing (Edit1 is visible), and Button2
  // must then close the window with no question, since this installer has started no run.
  walk.insert(walk.end(), {"click", "Button1", "answer-dialog", "yes", "answer-dialog", "ok",
                           "expect-visible", "Edit1", "1", "click", "Button2", "wait-gone"});
  DriverResult refused = wine_.Drive(walk);
  ASSERT_TRUE(refused.ok) << refused.output;
  const std::vector<std::string> dialogs = refused.LinesAfter("dialog ");
  ASSERT_EQ(dialogs.size(), 3u) << refused.output;
  EXPECT_EQ(dialogs[2], kProduct.title + "|Another installation of " + kProduct.title +
                            " is running, into this folder or another one. Wait until it has "
                            "finished, then click Next again.");
  EXPECT_TRUE(second.WaitForExit(60));

  // The first one carries on to the end, untouched by the second.
  DriverResult finished =
      Drive({"answer-dialog", "no", "wait-text", "Button1", "Finish", "expect-no-dialog"});
  ASSERT_TRUE(finished.ok) << finished.output;
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(destination + "\\movie.bin")).size(), kLastFileBytes);
  EndInstallerWith("Button1");
  StartClean(destination, startMenuName);
}

}  // namespace
}  // namespace tessel::e2e
