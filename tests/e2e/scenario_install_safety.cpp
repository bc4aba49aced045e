// End-to-end scenarios of installations that must not happen: a packed installer with one
// base64 character changed is refused before anything is written, and a run that meets a folder
// where a payload file must go is undone, the file it had replaced put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "InstallerFixture.h"
#include "PackedDemo.h"
#include "WineSession.h"
#include "pack/commands/Inspector.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

// The backslashes are literal: the driver prints a message's line breaks as the characters \r\n,
// which keeps one dialog on one output line.
constexpr char kUndone[] =
    "\\r\\n\\r\\nNothing was installed: the files, shortcuts and folders written so far were "
    "removed, and every file that was replaced was restored.";

const ProductTexts kDamaged{"Damaged Tessel Demo", "Tessel Damaged",
                            "Choose the folder for the damaged demo.", "Copying the damaged demo.",
                            "The damaged demo is installed."};
const ProductTexts kDemo{"Tessel Demo & Friends", "Tessel Demo",
                         "Choose the folder that the Tessel Demo is installed into.",
                         "Please wait while the Tessel Demo files are copied.",
                         "The Tessel Demo is installed. Click Finish to start it."};

// Changes one base64 character of the second payload file's text, as a bad download might.
void DamageSecondFile(const std::string& installer) {
  std::string bytes = ReadWholeFile(installer);
  // Payload elements count from zero, so file1 is the second file, the one files.at(1) names in
  // the test. The space after the name keeps file10 and the like from matching.
  const std::size_t element = bytes.find("<file1 ");
  // A missing element ends the helper here, before the installer is rewritten.
  ASSERT_NE(element, std::string::npos);
  const std::size_t text = bytes.find('>', element) + 1;
  // The fourth character of the base64 text holds the low six bits of the third decoded byte.
  // Swapping it for another base64 letter ('Q' becomes 'A', 'A' becomes 'B') keeps the length and
  // the alphabet valid, so the damage shows in the decoded bytes and is left to the checksum to
  // find.
  char& c = bytes[text + 3];
  c = c == 'A' ? 'B' : 'A';
  WriteWholeFile(installer, bytes);
}

class DamagedInstallerScenario : public InstallerFixture {
 protected:
  DamagedInstallerScenario() : InstallerFixture(kDamaged) { screenshotPrefix_ = "damaged-page"; }
};

TEST_F(DamagedInstallerScenario, OneChangedCharacterIsRefusedWithNothingWritten) {
  const std::string installer = PackDemo(fs::path(OutputFolder()) / "damaged", kDamaged,
                                         "Welcome to the damaged demo.", "setup.exe");
  // Read while the package is still intact, so the expected message does not depend on how the
  // inspector treats a damaged one.
  const std::string damagedName = pack::ReadInstaller(installer).files.at(1).name;
  DamageSecondFile(installer);

  const std::string destination = "C:\\TesselE2E\\Damaged";
  const std::string startMenuName = "Tessel Damaged";
  StartClean(destination, startMenuName);
  StartInstaller(installer);
  DriverResult walk = Drive(ToStartMenuPage(destination, startMenuName));
  ASSERT_TRUE(walk.ok) << walk.output;
  NextAnswering("The payload file \"" + damagedName +
                    "\" is damaged: its bytes do not match the checksum the package gives for "
                    "them. Nothing was installed.",
                "ok");
  // The wizard stays on the installation page, and neither folder nor shortcut exists: the
  // checksum is compared before the first write, not while files are being copied.
  ExpectPage(pages_.installation);
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination)));
  EXPECT_FALSE(PathExists(wine_.UnixPath(programs_ + startMenuName)));
  EXPECT_FALSE(PathExists(wine_.UnixPath(DesktopShortcut())));
  EndInstallerWith("Button2");
}

class BlockedRunScenario : public InstallerFixture {
 protected:
  BlockedRunScenario() : InstallerFixture(kDemo) { screenshotPrefix_ = "blocked-page"; }
};

TEST_F(BlockedRunScenario, FolderWhereAFileMustGoUndoesTheWholeRun) {
  const std::string destination = "C:\\TesselE2E\\Blocked";
  const std::string startMenuName = "Tessel Demo Blocked";
  const std::string blocked = destination + "\\data\\levels\\level1.dat";
  StartClean(destination, startMenuName);
  // The third payload file meets a folder; the first one replaces a file of an earlier version.
  MakeFolders(wine_.UnixPath(blocked));
  // Planted after StartClean and before the installer starts. This file is replaced first and the
  // blocked one comes third, so the failure strikes with one replacement and one new file,
  // clip.swf, to undo.
  WriteWholeFile(wine_.UnixPath(destination + "\\readme.txt"), "readme of an earlier version");

  StartInstaller("tests/e2e/windows/demo-installer.exe");
  // One driver run meets both message boxes: the question about the existing destination and
  // the run's failure.
  std::vector<std::string> commands = ToStartMenuPage(destination, startMenuName, "yes");
  commands.insert(commands.end(), {"click", "Button1", "answer-dialog", "ok"});
  DriverResult run = Drive(commands);
  ASSERT_TRUE(run.ok) << run.output;
  const std::vector<std::string> dialogs = run.LinesAfter("dialog ");
  // Fatal, because both elements are indexed below.
  ASSERT_EQ(dialogs.size(), 2u) << run.output;
  EXPECT_EQ(dialogs[0], kDemo.title + "|" + OverwriteQuestion(destination));
  const std::string prefix = kDemo.title + "|Cannot create file \"" + blocked + "\".";
  // Just the start and the end of the failure message are fixed here; what stands between them is
  // left open. substr accepts a message shorter than the prefix, which then fails the comparison.
  EXPECT_EQ(dialogs[1].substr(0, prefix.size()), prefix) << dialogs[1];
  EXPECT_TRUE(dialogs[1].ends_with(kUndone)) << dialogs[1];
  ExpectPage(pages_.installation);

  // The old text shows that the replaced file came back, not merely that some readme.txt exists.
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(destination + "\\readme.txt")),
            "readme of an earlier version");
  EXPECT_TRUE(fs::is_directory(wine_.UnixPath(blocked)));
  // clip.swf comes before the blocked file in the payload and has to be removed again;
  // recorder.exe comes after it. The uninstaller and its log must not remain either.
  for (const char* name : {"data\\clip.swf", "recorder.exe", "uninst.exe", "uninst.ddd"}) {
    EXPECT_FALSE(PathExists(wine_.UnixPath(destination + "\\" + name))) << name;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(wine_.UnixPath(destination))) {
    left.push_back(entry.path().lexically_relative(wine_.UnixPath(destination)).string());
  }
  // Directory iteration has no fixed order. Comparing the full listing also catches leftovers
  // under names the test does not know, such as a forgotten backup copy.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"data", "data/levels", "data/levels/level1.dat",
                                            "readme.txt"}));
  EXPECT_FALSE(PathExists(wine_.UnixPath(programs_ + startMenuName)));
  EXPECT_FALSE(PathExists(wine_.UnixPath(DesktopShortcut())));
  EndInstallerWith("Button2");
  // The undone run leaves the planted folder and readme in place, so the clean-up is called once
  // more.
  StartClean(destination, startMenuName);
}

}  // namespace
}  // namespace tessel::e2e
