// End-to-end scenarios of a long installation run: the window keeps answering while thousands of
// files and a large one are written, and a run stopped part-way with Cancel leaves the machine
// exactly as it was, the file it had replaced put back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "InstallerFixture.h"
#include "PackedDemo.h"
#include "WineSession.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 3000;
constexpr std::size_t kLargeFileBytes = std::size_t{24} << 20;
constexpr char kStopQuestion[] =
    "Do you want to stop the installation?\\r\\n\\r\\nYes removes everything installed so far, "
    "puts "
    "back any file it replaced, and closes the installer. No carries on with the installation.";

const ProductTexts kLong{"Long Tessel Demo", "Tessel Long", "Choose the folder for the long demo.",
                         "Copying the long demo.", "The long demo is installed."};

std::string SmallFileName(int index) {
  return "data/" + std::to_string(index % 30) + "/file" + std::to_string(index) + ".bin";
}

// A product of many small files and one large one, packed by tessel-pack (once per test
// program, with the stub of this build).
std::string LongProductInstaller() {
  const fs::path folder = fs::path(OutputFolder()) / "long-run";
  const fs::path output = folder / "setup.exe";
  static bool packed = false;
  if (packed) return output.string();
  packed = true;
  fs::remove_all(folder);
  for (int i = 0; i < kSmallFiles; ++i) {
    const fs::path file = folder / "product" / SmallFileName(i);
    fs::create_directories(file.parent_path());
    WriteWholeFile(file.string(), SomeBytes(1000 + static_cast<std::size_t>(i % 7) * 500, i));
  }
  WriteWholeFile((folder / "product/movie.bin").string(), SomeBytes(kLargeFileBytes, 99));
  return PackProduct(folder, kLong, "Welcome to the long demo.", "setup.exe",
                     [](pack::Project& project) { project.program = "movie.bin"; });
}

class LongRunScenario : public InstallerFixture {
 protected:
  LongRunScenario() : InstallerFixture(kLong) { screenshotPrefix_ = "long-page"; }

  // From the welcome page to the Start-menu page, the destination already there.
  void WalkToStartMenuPage(const std::string& destination, const std::string& startMenuName) {
    DriverResult walk = Drive({"click", "Button1", "check", "CheckBox1", "click", "Button1", "type",
                               "JvDirectoryEdit1", destination});
    ASSERT_TRUE(walk.ok) << walk.output;
    NextAnswering(OverwriteQuestion(destination), "yes");
    DriverResult name = Drive({"type", "Edit1", startMenuName});
    ASSERT_TRUE(name.ok) << name.output;
  }
};

TEST_F(LongRunScenario, CancelPartWayAndYesLeavesTheMachineAsItWas) {
  const std::string installer = LongProductInstaller();
  const std::string destination = "C:\\TesselE2E\\Long";
  const std::string startMenuName = "Tessel Long Stopped";
  StartClean(destination, startMenuName);
  // An earlier version of one file: the run replaces it before it is stopped.
  const std::string earlier = destination + "\\data\\1\\file1.bin";
  MakeFolders(wine_.UnixPath(destination + "\\data\\1"));
  WriteWholeFile(wine_.UnixPath(earlier), "file of an earlier version");
  const auto before = TreeOf(wine_.UnixPath(destination));
  const auto menuBefore = TreeOf(wine_.UnixPath(programs_));

  StartInstaller(installer);
  WalkToStartMenuPage(destination, startMenuName);
  DriverResult run = Drive({"press", "Button1", "wait-progress", "G32_ProgressBar1", "600", "click",
                            "Button2", "answer-dialog", "yes", "wait-gone"});
  ASSERT_TRUE(run.ok) << run.output;
  EXPECT_EQ(run.LinesAfter("dialog "), std::vector<std::string>{kLong.title + "|" + kStopQuestion});
  EXPECT_TRUE(installer_.WaitForExit(60));

  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(earlier)), "file of an earlier version");
  EXPECT_TRUE(TreeOf(wine_.UnixPath(destination)) == before) << "the destination changed";
  EXPECT_TRUE(TreeOf(wine_.UnixPath(programs_)) == menuBefore) << "the Start menu changed";
  EXPECT_FALSE(PathExists(wine_.UnixPath(DesktopShortcut())));
  StartClean(destination, startMenuName);
}

TEST_F(LongRunScenario, TheWindowAnswersThroughoutTheRun) {
  const std::string installer = LongProductInstaller();
  const std::string destination = "C:\\TesselE2E\\LongAnswering";
  const std::string startMenuName = "Tessel Long Answering";
  StartClean(destination, startMenuName);
  MakeFolders(wine_.UnixPath(destination));

  StartInstaller(installer);
  WalkToStartMenuPage(destination, startMenuName);
  DriverResult run = Drive({"timed-click", "Button1", "Finish"});
  ASSERT_TRUE(run.ok) << run.output;
  // Windows calls a window "Not Responding" when it leaves a message unanswered for 5 s; before
  // the run paused for its messages, this one went unanswered for the whole run. How fast it
  // answers is the benchmark's figure (run_answer_ms), not this test's.
  constexpr double kNotRespondingMs = 5000.0;
  const double longestAnswerMs = std::atof(run.Value("answer-max-ms").c_str());
  EXPECT_GT(longestAnswerMs, 0.0) << run.output;
  EXPECT_LT(longestAnswerMs, kNotRespondingMs) << run.output;
  ExpectPage(pages_.finish);
  // Written in pieces, each handed to the writer thread: every byte in place and in order.
  EXPECT_TRUE(ReadWholeFile(wine_.UnixPath(destination + "\\movie.bin")) ==
              SomeBytes(kLargeFileBytes, 99));
  EXPECT_TRUE(PathExists(wine_.UnixPath(destination) + "/" + SmallFileName(kSmallFiles - 1)));
  EndInstallerWith("Button1");
  StartClean(destination, startMenuName);
}

}  // namespace
}  // namespace tessel::e2e
