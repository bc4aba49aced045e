// The real uninstaller under Wine at work: a file held open by another program (Retry once it is
// released; Skip keeps the file, the log and the uninstaller, and a later uninstall finishes),
// shortcuts and Start-menu folders that are not its own (the Startup folder, another product's),
// a destination of 248 characters, and its progress window, which answers throughout a removal
// of 20,000 files. Each installation is laid out as the installer leaves it: payload files, the
// uninstaller, real shortcuts and the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "InstallerFixture.h"
#include "format/UninstallLogFormat.h"

namespace tessel::e2e {
namespace {

const ProductTexts kProduct{"Tessel Run", "Tessel Run", "", "", ""};
const char kComplete[] = "Uninstall complete. The application was removed from your computer.";

class UninstallRunScenario : public InstallerFixture {
 protected:
  UninstallRunScenario() : InstallerFixture(kProduct) {}

  std::string Unix(const std::string& windowsPath) const { return wine_.UnixPath(windowsPath); }

  void Write(const std::string& windowsPath, const std::string& bytes) const {
    MakeFolders(std::filesystem::path(Unix(windowsPath)).parent_path().string());
    WriteWholeFile(Unix(windowsPath), bytes);
  }

  // The shortcuts go through the shell link service, as the installer writes them.
  void Shortcuts(const std::vector<std::pair<std::string, std::string>>& pathsAndTargets) const {
    std::vector<std::string> commands;
    for (const auto& [path, target] : pathsAndTargets) {
      MakeFolders(std::filesystem::path(Unix(path)).parent_path().string());
      commands.insert(commands.end(), {"write-shortcut", path, target});
    }
    DriverResult result = wine_.Drive(commands);
    ASSERT_TRUE(result.ok) << result.output;
  }

  // What an installation of `payload` into `destination` leaves, with `startMenu` its folder.
  void LayOut(const std::string& destination, const std::string& startMenu,
              const std::vector<std::string>& payload) {
    for (const std::string& name : payload) Write(destination + "\\" + name, "bytes of " + name);
    std::filesystem::copy_file(WindowsBuildFile("uninstaller/uninst.exe"),
                               Unix(destination + "\\uninst.exe"),
                               std::filesystem::copy_options::overwrite_existing);
    const std::string program = destination + "\\" + payload.back();
    Shortcuts({{DesktopShortcut(), program},
               {startMenu + "\\" + product_.title + ".lnk", program},
               {startMenu + "\\Uninstall.lnk", destination + "\\uninst.exe"}});
    Write(destination + "\\uninst.ddd",
          format::UninstallLogBytes(LogLines(destination, startMenu, payload)));
  }

  void Clean(const std::string& destination, const std::string& startMenu) {
    RemoveTree(Unix(destination));
    RemoveTree(Unix(startMenu));
    RemoveTree(Unix(DesktopShortcut()));
  }
};

TEST_F(UninstallRunScenario, AFileInUseIsNamedAndRemovedOnRetryOnceReleased) {
  const std::string destination = "C:\\TesselE2E\\InUse";
  const std::string startMenu = programs_ + "Tessel Run";
  Clean(destination, startMenu);
  LayOut(destination, startMenu, {"readme.txt", "data\\clip.swf", "app.exe"});
  const std::string held = destination + "\\app.exe";

  BackgroundProgram uninstaller;
  uninstaller.Start({destination + "\\uninst.exe"});
  // Retry while it is still held brings the box back; released, the next Retry removes it.
  DriverResult result = wine_.Drive({"hold-file", held, "answer-dialog", "yes", "answer-dialog",
                                     "retry", "timed-wait-dialog", "release-file", held,
                                     "answer-dialog", "retry", "answer-dialog", "ok"});
  ASSERT_TRUE(result.ok) << result.output;
  EXPECT_TRUE(uninstaller.WaitForExit(60));
  std::vector<std::string> boxes = result.LinesAfter("dialog Uninstall|");
  ASSERT_EQ(boxes.size(), 4u) << result.output;
  for (int box : {1, 2}) {
    // Wine's Restart Manager may or may not name the driver as the program that holds it.
    EXPECT_NE(boxes[box].find(held), std::string::npos) << boxes[box];
    EXPECT_NE(boxes[box].find("Close "), std::string::npos) << boxes[box];
    EXPECT_NE(boxes[box].find("then click Retry."), std::string::npos) << boxes[box];
    EXPECT_NE(boxes[box].find("Cancel skips this file"), std::string::npos) << boxes[box];
  }
  EXPECT_EQ(boxes[3], kComplete);
  EXPECT_FALSE(PathExists(Unix(destination)));
  EXPECT_FALSE(PathExists(Unix(startMenu)));
  EXPECT_FALSE(PathExists(Unix(DesktopShortcut())));
}

TEST_F(UninstallRunScenario, SkippingAFileInUseKeepsItsLogAndTheUninstallerForALaterRun) {
  const std::string destination = "C:\\TesselE2E\\Skip";
  const std::string startMenu = programs_ + "Tessel Run";
  Clean(destination, startMenu);
  const std::vector<std::string> payload = {"readme.txt", "data\\clip.swf", "app.exe"};
  LayOut(destination, startMenu, payload);
  Write(destination + "\\data\\notes.txt", "mine");
  const std::string held = destination + "\\app.exe";

  BackgroundProgram uninstaller;
  uninstaller.Start({destination + "\\uninst.exe"});
  DriverResult result = wine_.Drive({"hold-file", held, "answer-dialog", "yes", "answer-dialog",
                                     "cancel", "answer-dialog", "ok"});
  ASSERT_TRUE(result.ok) << result.output;
  EXPECT_TRUE(uninstaller.WaitForExit(60));
  std::vector<std::string> boxes = result.LinesAfter("dialog Uninstall|");
  ASSERT_EQ(boxes.size(), 3u) << result.output;
  const std::string& closing = boxes[2];
  EXPECT_NE(closing.find("In use by another program, and skipped"), std::string::npos) << closing;
  EXPECT_NE(closing.find(held), std::string::npos) << closing;
  EXPECT_NE(closing.find("Your own files"), std::string::npos) << closing;
  EXPECT_NE(closing.find(destination + "\\data\\notes.txt"), std::string::npos) << closing;

  // The skipped file, the user's file, the uninstaller and a log of what is left stay.
  EXPECT_TRUE(PathExists(Unix(held)));
  EXPECT_EQ(ReadWholeFile(Unix(destination + "\\data\\notes.txt")), "mine");
  EXPECT_TRUE(PathExists(Unix(destination + "\\uninst.exe")));
  std::vector<std::string> lines = LogLines(destination, startMenu, {"app.exe"});
  EXPECT_EQ(ReadWholeFile(Unix(destination + "\\uninst.ddd")), format::UninstallLogBytes(lines));
  for (const char* gone : {"\\readme.txt", "\\data\\clip.swf"}) {
    EXPECT_FALSE(PathExists(Unix(destination + gone))) << gone;
  }
  EXPECT_FALSE(PathExists(Unix(startMenu)));

  // Once the program has let go, a later uninstall finishes the job and keeps the user's file.
  std::string message = Uninstall(destination, "yes");
  EXPECT_EQ(message.find("In use"), std::string::npos) << message;
  EXPECT_NE(message.find(destination + "\\data\\notes.txt"), std::string::npos) << message;
  for (const char* gone : {"\\app.exe", "\\uninst.exe", "\\uninst.ddd"}) {
    EXPECT_FALSE(PathExists(Unix(destination + gone))) << gone;
  }
  EXPECT_EQ(ReadWholeFile(Unix(destination + "\\data\\notes.txt")), "mine");
  Clean(destination, startMenu);
}

TEST_F(UninstallRunScenario, TheStartupFolderAndAnotherProductsShortcutsStay) {
  const std::string destination = "C:\\TesselE2E\\Startup";
  const std::string startup = programs_ + "StartUp";
  const std::string other = programs_ + "Other Product";
  const std::string otherDesktop = desktop_ + "Other Product.lnk";
  Clean(destination, startup + "\\Tessel Run.lnk");
  RemoveTree(Unix(startup + "\\Uninstall.lnk"));
  RemoveTree(Unix(other));
  RemoveTree(Unix(otherDesktop));
  MakeFolders(Unix(startup));
  LayOut(destination, startup, {"readme.txt", "app.exe"});
  // Another product's Start-menu folder and desktop shortcut, named by a log line each.
  Shortcuts({{other + "\\Other Product.lnk", "C:\\Other\\other.exe"},
             {other + "\\Uninstall.lnk", "C:\\Other\\uninst.exe"},
             {otherDesktop, "C:\\Other\\other.exe"}});
  Write(destination + "\\uninst.ddd",
        format::UninstallLogBytes({other, otherDesktop, other + "\\Other Product.lnk",
                                   destination + "\\readme.txt", destination + "\\app.exe",
                                   other + "\\Uninstall.lnk"}));

  std::string message = Uninstall(destination, "yes");
  EXPECT_NE(message.find(otherDesktop + ": a shortcut to something outside the installation"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find(other + "\\Other Product.lnk: a shortcut to something outside"),
            std::string::npos)
      << message;
  for (const char* name : {"\\Other Product.lnk", "\\Uninstall.lnk"}) {
    EXPECT_TRUE(PathExists(Unix(other + name))) << name;
  }
  EXPECT_TRUE(PathExists(Unix(otherDesktop)));
  EXPECT_FALSE(PathExists(Unix(destination)));

  // The same with the Startup folder as the Start-menu folder: its own shortcuts go, the folder
  // stays even when empty.
  LayOut(destination, startup, {"readme.txt", "app.exe"});
  EXPECT_EQ(Uninstall(destination, "yes"), kComplete);
  EXPECT_FALSE(PathExists(Unix(startup + "\\Tessel Run.lnk")));
  EXPECT_FALSE(PathExists(Unix(startup + "\\Uninstall.lnk")));
  EXPECT_TRUE(std::filesystem::is_directory(Unix(startup)));
  EXPECT_FALSE(PathExists(Unix(destination)));
  RemoveTree(Unix(other));
  RemoveTree(Unix(otherDesktop));
}

TEST_F(UninstallRunScenario, ADestinationOf248CharactersUninstallsCompletely) {
  const std::string root = "C:\\TesselE2E\\";
  const std::string destination = root + std::string(248 - root.size(), 'L');
  ASSERT_EQ(destination.size(), 248u);
  const std::string startMenu = programs_ + "Tessel Run";
  Clean(destination, startMenu);
  // "\readme.txt" brings a payload path to 259 characters, the longest Windows takes.
  LayOut(destination, startMenu, {"readme.txt", "a.exe"});
  EXPECT_EQ(Uninstall(destination, "yes"), kComplete);
  EXPECT_FALSE(PathExists(Unix(destination)));
  EXPECT_FALSE(PathExists(Unix(startMenu)));
}

TEST_F(UninstallRunScenario, ItsWindowAnswersThroughoutARemovalOf20000Files) {
  const std::string destination = "C:\\TesselE2E\\Many";
  const std::string startMenu = programs_ + "Tessel Run";
  Clean(destination, startMenu);
  std::vector<std::string> payload;
  for (int file = 0; file < 20000; ++file) {
    int folder = file % 200;
    payload.push_back("set" + std::to_string(folder % 10) + "\\part" + std::to_string(folder) +
                      "\\file" + std::to_string(file) + ".bin");
  }
  payload.push_back("app.exe");
  LayOut(destination, startMenu, payload);

  BackgroundProgram uninstaller;
  uninstaller.Start({destination + "\\uninst.exe"});
  DriverResult result =
      wine_.Drive({"answer-dialog", "yes", "wait-window", "TesselUninstallProgress",
                   "watch-answers", "answer-dialog", "ok"});
  ASSERT_TRUE(result.ok) << result.output;
  EXPECT_TRUE(uninstaller.WaitForExit(60));
  std::vector<std::string> answers = result.LinesAfter("answer-max-ms=");
  ASSERT_EQ(answers.size(), 1u) << result.output;
  // Windows calls a window that leaves input unanswered for 5 seconds "Not Responding".
  EXPECT_LT(std::stod(answers[0]), 5000.0) << result.output;
  std::cout << "longest answer " << answers[0] << " ms while watched for "
            << result.LinesAfter("watched-ms=").front() << " ms\n";
  EXPECT_EQ(result.LinesAfter("dialog Uninstall|").back(), kComplete);
  EXPECT_FALSE(PathExists(Unix(destination)));
}

}  // namespace
}  // namespace tessel::e2e
