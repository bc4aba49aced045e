// End-to-end scenarios of installations that must not happen: a packed installer with one
// base64 character changed is refused before anything is written, and a run that meets a folder
// where a payload file must go is undone, the file it had replaced put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "InstallerFixture.h"
#include "WineSession.h"
#include "pack/Builder.h"
#include "pack/Inspector.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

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

class QuietProgress final : public pack::ProgressSink {
 public:
  void Start(uint64_t) override {}
  void Advance(uint64_t) override {}
  void Finish() override {}
};

// The demo product packed by tessel-pack; returns the installer's path.
std::string PackedDemo(const fs::path& folder) {
  const fs::path packages = fs::path(TESSEL_E2E_SOURCE_DIR) / "windows/packages";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(packages / "demo", folder / "product", fs::copy_options::recursive);
  fs::copy_file(WindowsBuildFile("tests/e2e/windows/recorder.exe"),
                folder / "product/recorder.exe");
  pack::Project project;
  project.product = folder / "product";
  project.title = kDamaged.title;
  project.installFolder = kDamaged.installFolder;
  project.welcomeScreen = "Welcome to the damaged demo.";
  project.folderScreen = kDamaged.folderScreen;
  project.installationScreen = kDamaged.installationScreen;
  project.finishedScreen = kDamaged.finishedScreen;
  project.launch = "recorder.exe";
  project.banner = packages / "banner.bmp";
  project.sidePicture = packages / "side.bmp";
  project.licence = packages / "licence.rtf";
  project.stub = WindowsBuildFile("src/wizard/win32/tessel-setup.exe");
  project.output = folder / "setup.exe";
  QuietProgress progress;
  pack::BuildInstaller(project, progress);
  return project.output.string();
}

// Changes one base64 character of the second payload file's text, as a bad download might.
void DamageSecondFile(const std::string& installer) {
  std::string bytes = ReadWholeFile(installer);
  const std::size_t element = bytes.find("<file1 ");
  ASSERT_NE(element, std::string::npos);
  const std::size_t text = bytes.find('>', element) + 1;
  char& c = bytes[text + 3];
  c = c == 'A' ? 'B' : 'A';
  WriteWholeFile(installer, bytes);
}

class DamagedInstallerScenario : public InstallerFixture {
 protected:
  DamagedInstallerScenario() : InstallerFixture(kDamaged) { screenshotPrefix_ = "damaged-page"; }
};

TEST_F(DamagedInstallerScenario, OneChangedCharacterIsRefusedWithNothingWritten) {
  const std::string installer = PackedDemo(fs::path(OutputFolder()) / "damaged");
  const std::string damagedName = pack::ReadInstaller(installer).files.at(1).name;
  DamageSecondFile(installer);

  const std::string destination = "C:\\TesselE2E\\Damaged";
  const std::string startMenuName = "Tessel Damaged";
  StartClean(destination, startMenuName);
  StartInstaller(installer);
  DriverResult walk =
      Drive({"click", "Button1", "check", "CheckBox1", "click", "Button1", "type",
             "JvDirectoryEdit1", destination, "click", "Button1", "type", "Edit1", startMenuName});
  ASSERT_TRUE(walk.ok) << walk.output;
  NextAnswering("The payload file \"" + damagedName +
                    "\" is damaged: its bytes do not match the checksum the package gives for "
                    "them. Nothing was installed.",
                "ok");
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
  WriteWholeFile(wine_.UnixPath(destination + "\\readme.txt"), "readme of an earlier version");

  StartInstaller("tests/e2e/windows/demo-installer.exe");
  // One driver run per message box: a click answered by a box reports its end only later.
  DriverResult walk = Drive({"click", "Button1", "check", "CheckBox1", "click", "Button1", "type",
                             "JvDirectoryEdit1", destination});
  ASSERT_TRUE(walk.ok) << walk.output;
  NextAnswering(OverwriteQuestion(destination), "yes");
  DriverResult run =
      Drive({"type", "Edit1", startMenuName, "click", "Button1", "answer-dialog", "ok"});
  ASSERT_TRUE(run.ok) << run.output;
  const std::vector<std::string> dialogs = run.LinesAfter("dialog ");
  ASSERT_EQ(dialogs.size(), 1u) << run.output;
  const std::string prefix = kDemo.title + "|Cannot create file \"" + blocked + "\".";
  EXPECT_EQ(dialogs[0].substr(0, prefix.size()), prefix) << dialogs[0];
  EXPECT_TRUE(dialogs[0].ends_with(kUndone)) << dialogs[0];
  ExpectPage(pages_.installation);

  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(destination + "\\readme.txt")),
            "readme of an earlier version");
  EXPECT_TRUE(fs::is_directory(wine_.UnixPath(blocked)));
  for (const char* name : {"data\\clip.swf", "recorder.exe", "uninst.exe", "uninst.ddd"}) {
    EXPECT_FALSE(PathExists(wine_.UnixPath(destination + "\\" + name))) << name;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(wine_.UnixPath(destination))) {
    left.push_back(entry.path().lexically_relative(wine_.UnixPath(destination)).string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"data", "data/levels", "data/levels/level1.dat",
                                            "readme.txt"}));
  EXPECT_FALSE(PathExists(wine_.UnixPath(programs_ + startMenuName)));
  EXPECT_FALSE(PathExists(wine_.UnixPath(DesktopShortcut())));
  EndInstallerWith("Button2");
  StartClean(destination, startMenuName);
}

}  // namespace
}  // namespace tessel::e2e
