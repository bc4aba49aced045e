// End-to-end scenarios of the demo installer under Wine: the real installer window worked by the
// test driver, the real files and shortcuts in the Wine prefix, and the real uninstaller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WineSession.h"

namespace tessel::e2e {
namespace {

const std::string kTitle = "Tessel Demo & Friends";
const std::string kInstallFolder = "Tessel Demo";
const std::string kWindowClass = "TesselForm1";
const std::string kFolderScreen = "Choose the folder that the Tessel Demo is installed into.";
const std::string kInstallationScreen = "Please wait while the Tessel Demo files are copied.";
const std::string kFinishedScreen = "The Tessel Demo is installed. Click Finish to start it.";

// The demo payload in the order of its file list; the last one is the product's program.
struct PayloadFile {
  std::string name;    // as listed in the package, relative to the destination
  std::string source;  // Linux path of the bytes that were packed
};
std::vector<PayloadFile> DemoPayload() {
  std::string demo = std::string(TESSEL_E2E_SOURCE_DIR) + "/windows/packages/demo/";
  return {{"readme.txt", demo + "readme.txt"},
          {"data\\clip.swf", demo + "data/clip.swf"},
          {"data\\levels\\level1.dat", demo + "data/levels/level1.dat"},
          {"recorder.exe", WindowsBuildFile("tests/e2e/windows/recorder.exe")}};
}

const std::vector<std::string> kPageControls = {
    "Label3",        "Label1",    "Image1",           "Label2",           "Panel3",
    "RichEdit1",     "CheckBox1", "G32_ProgressBar1", "JvDirectoryEdit1", "DirectoryListBox1",
    "JvDriveCombo1", "Edit1",     "JvFileListBox1",   "Button1",          "Button2"};

struct Page {
  const char* name;
  std::set<std::string> shown;  // of kPageControls; all others hidden
  std::string heading;          // Label4 ("" when the band is hidden)
  std::string subheading;       // Label5
  std::string bodyText;         // Label2 ("" when hidden)
  std::string nextCaption;      // Button1
};

const Page kWelcome{"0-welcome", {"Label3", "Label1", "Image1", "Button1", "Button2"}, "", "", "",
                    "Next"};
const Page kLicence{"1-licence",
                    {"Panel3", "RichEdit1", "CheckBox1", "Button1", "Button2"},
                    "Licence Agreement",
                    "Please read the following important information before continuing.",
                    "",
                    "Next"};
const Page kDestination{"2-destination",
                        {"Panel3", "Label2", "JvDirectoryEdit1", "DirectoryListBox1",
                         "JvDriveCombo1", "Button1", "Button2"},
                        "Select Destination Directory",
                        "Where Should this Application be installed?",
                        kFolderScreen,
                        "Next"};
const Page kStartMenu{"3-start-menu",
                      {"Panel3", "Label2", "Edit1", "JvFileListBox1", "Button1", "Button2"},
                      "Select Start Menu Folder",
                      "Where Should this Application place the programs Shortcuts?",
                      kFolderScreen,
                      "Next"};
const Page kInstallation{
    "4-installation",           {"Panel3", "Label2", "G32_ProgressBar1", "Button1", "Button2"},
    "Select Start Menu Folder", "Where Should this Application place the programs Shortcuts?",
    kInstallationScreen,        "Next"};
const Page kFinish{"5-finish",
                   {"Panel3", "Label2", "G32_ProgressBar1", "Button1", "Button2"},
                   "Installation Progress",
                   "Thank you - Installation has now completed.",
                   kFinishedScreen,
                   "Finish"};

std::string Overwrite(const std::string& folder) {
  return "Are you Sure you want to Overwrite the folder: " + folder + "?";
}

class InstallerScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = WineSession::MissingEnvironment();
    if (!missing.empty()) GTEST_SKIP() << missing;
    DriverResult folders = wine_.Drive({"shell-folder", "Desktop", "shell-folder", "Programs"});
    ASSERT_TRUE(folders.ok) << folders.output;
    desktop_ = folders.Value("shell-folder Desktop") + "\\";
    programs_ = folders.Value("shell-folder Programs") + "\\";
    MakeFolders(OutputFolder());
  }

  // Removes what an earlier run may have left: the destination, the Start-menu folder and the
  // desktop shortcut, which every installation of the demo shares.
  void StartClean(const std::string& destination, const std::string& startMenuName) {
    RemoveTree(wine_.UnixPath(destination));
    RemoveTree(wine_.UnixPath(programs_ + startMenuName));
    RemoveTree(wine_.UnixPath(DesktopShortcut()));
  }

  std::string DesktopShortcut() const { return desktop_ + kInstallFolder + ".lnk"; }

  void StartInstaller(const char* name) {
    installer_.Start({WindowsBuildFile("tests/e2e/windows/" + std::string(name))});
  }

  DriverResult Drive(std::vector<std::string> commands) {
    commands.insert(commands.begin(), {"wait-window", kWindowClass});
    return wine_.Drive(commands);
  }

  // Checks which controls show and what the header, body and Next button say; saves a
  // screenshot of the page.
  void ExpectPage(const Page& page) {
    SCOPED_TRACE(page.name);
    std::vector<std::string> commands;
    for (const std::string& control : kPageControls)
      commands.insert(commands.end(), {"visible", control});
    for (const char* control : {"Label4", "Label5", "Label2", "Button1"}) {
      commands.insert(commands.end(), {"text", control});
    }
    std::string bmp = OutputFolder() + "/page" + page.name + ".bmp";
    commands.insert(commands.end(), {"screenshot", WineSession::WindowsPath(bmp)});
    DriverResult result = Drive(commands);
    ASSERT_TRUE(result.ok) << result.output;
    ConvertToPng(bmp);

    std::set<std::string> shown;
    for (const std::string& control : kPageControls) {
      if (result.Value("visible " + control) == "1") shown.insert(control);
    }
    EXPECT_EQ(shown, page.shown);
    if (page.shown.count("Panel3")) {
      EXPECT_EQ(result.Value("text Label4"), page.heading);
      EXPECT_EQ(result.Value("text Label5"), page.subheading);
    }
    if (page.shown.count("Label2")) {
      EXPECT_EQ(result.Value("text Label2"), page.bodyText);
    }
    EXPECT_EQ(result.Value("text Button1"), page.nextCaption);
  }

  // Clicks Next and expects a message box with this text; answers it.
  void NextAnswering(const std::string& expectedText, const char* answer) {
    DriverResult result = Drive({"click", "Button1", "answer-dialog", answer});
    ASSERT_TRUE(result.ok) << result.output;
    EXPECT_EQ(result.LinesAfter("dialog "), std::vector<std::string>{kTitle + "|" + expectedText});
  }

  void Next() {
    DriverResult result = Drive({"click", "Button1", "expect-no-dialog"});
    ASSERT_TRUE(result.ok) << result.output;
  }

  // Walks from the welcome page to a finished installation into folders that do not exist yet.
  void InstallQuickly(const std::string& destination, const std::string& startMenuName) {
    DriverResult result = Drive({"click",
                                 "Button1",
                                 "check",
                                 "CheckBox1",
                                 "click",
                                 "Button1",
                                 "type",
                                 "JvDirectoryEdit1",
                                 destination,
                                 "click",
                                 "Button1",
                                 "type",
                                 "Edit1",
                                 startMenuName,
                                 "click",
                                 "Button1",
                                 "expect-no-dialog",
                                 "wait-text",
                                 "Button1",
                                 "Finish"});
    ASSERT_TRUE(result.ok) << result.output;
  }

  // Starts uninst.exe from the destination and answers its confirmation; returns the text of
  // the final message box when the answer was yes.
  std::string Uninstall(const std::string& destination, const char* answer) {
    BackgroundProgram uninstaller;
    uninstaller.Start({destination + "\\uninst.exe"});
    DriverResult confirm = wine_.Drive({"answer-dialog", answer});
    EXPECT_TRUE(confirm.ok) << confirm.output;
    EXPECT_EQ(
        confirm.LinesAfter("dialog Uninstall|"),
        std::vector<std::string>{"Do you want to remove the application installed in\\n" +
                                 destination + "\\nand all of its shortcuts from your computer?"});
    if (std::string(answer) != "yes") {
      EXPECT_TRUE(uninstaller.WaitForExit(30));
      return {};
    }
    DriverResult done = wine_.Drive({"answer-dialog", "ok"});
    EXPECT_TRUE(done.ok) << done.output;
    EXPECT_TRUE(uninstaller.WaitForExit(30));
    std::vector<std::string> messages = done.LinesAfter("dialog Uninstall|");
    return messages.empty() ? done.output : messages[0];
  }

  std::vector<std::string> InstalledPaths(const std::string& destination,
                                          const std::string& startMenu) const {
    std::vector<std::string> paths{startMenu, DesktopShortcut(),
                                   startMenu + "\\" + kTitle + ".lnk"};
    for (const PayloadFile& file : DemoPayload()) paths.push_back(destination + "\\" + file.name);
    paths.push_back(startMenu + "\\Uninstall.lnk");
    return paths;
  }

  std::vector<std::string> TemporaryUninstallerCopies() const {
    std::vector<std::string> copies;
    std::string temp = wine_.UnixPath(desktop_.substr(0, desktop_.rfind("\\Desktop")) + "\\Temp");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
      if (entry.path().filename().string().rfind("tessel-uninst-", 0) == 0) {
        copies.push_back(entry.path().string());
      }
    }
    return copies;
  }

  WineSession wine_;
  BackgroundProgram installer_;
  std::string desktop_;   // ends with a backslash
  std::string programs_;  // ends with a backslash
};

TEST_F(InstallerScenario, WalksEveryPageInstallsTheProductAndLaunchesIt) {
  const std::string destination = "C:\\TesselE2E\\Walk";
  const std::string startMenuName = "Tessel Demo Walk";
  const std::string startMenu = programs_ + startMenuName;
  StartClean(destination, startMenuName);
  // Both folders exist, so both overwrite questions are asked.
  MakeFolders(wine_.UnixPath(destination));
  MakeFolders(wine_.UnixPath(startMenu));
  StartInstaller("demo-installer.exe");

  DriverResult welcome = Drive({"text", "Label3", "text", "Label1"});
  ASSERT_TRUE(welcome.ok) << welcome.output;
  EXPECT_EQ(welcome.LinesAfter("window "), std::vector<std::string>{kTitle});
  EXPECT_EQ(welcome.Value("text Label3"), kTitle);
  EXPECT_EQ(welcome.Value("text Label1"),
            "Welcome to the Tessel Demo. This wizard installs a small test product with its files "
            "in sub-folders.");
  ExpectPage(kWelcome);

  Next();
  ExpectPage(kLicence);
  DriverResult licence = Drive({"text", "RichEdit1", "checked", "CheckBox1"});
  ASSERT_TRUE(licence.ok) << licence.output;
  EXPECT_EQ(licence.Value("text RichEdit1").rfind("TESSEL DEMO LICENCE", 0), 0u)
      << "the package's RTF licence, shown as formatted text: " << licence.Value("text RichEdit1");
  EXPECT_EQ(licence.Value("checked CheckBox1"), "0");
  for (int attempt = 0; attempt < 2; ++attempt) {
    NextAnswering("You must Accept the terms and conditions in order to continue.", "ok");
  }
  ExpectPage(kLicence);

  ASSERT_TRUE(Drive({"check", "CheckBox1"}).ok);
  Next();
  ExpectPage(kDestination);
  DriverResult defaults = Drive({"text", "JvDirectoryEdit1"});
  EXPECT_EQ(defaults.Value("text JvDirectoryEdit1"), "C:\\Program Files\\" + kInstallFolder);

  ASSERT_TRUE(Drive({"type", "JvDirectoryEdit1", destination}).ok);
  NextAnswering(Overwrite(destination), "no");
  ExpectPage(kDestination);
  NextAnswering(Overwrite(destination), "yes");
  ExpectPage(kStartMenu);
  DriverResult startMenuDefault = Drive({"text", "Edit1"});
  EXPECT_EQ(startMenuDefault.Value("text Edit1"), kInstallFolder);

  ASSERT_TRUE(Drive({"type", "Edit1", startMenuName}).ok);
  NextAnswering(Overwrite(programs_ + startMenuName), "no");
  ExpectPage(kStartMenu);
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination + "\\readme.txt")))
      << "nothing is installed before the last question is answered yes";

  NextAnswering(Overwrite(programs_ + startMenuName), "yes");
  ASSERT_TRUE(Drive({"wait-text", "Button1", "Finish"}).ok);
  ExpectPage(kFinish);
  // The run ends at position N + 1 of N; the native bar keeps its position within its range,
  // so it reads full.
  DriverResult progress = Drive({"progress", "G32_ProgressBar1"});
  EXPECT_EQ(progress.Value("progress G32_ProgressBar1"), "4/4");

  for (const PayloadFile& file : DemoPayload()) {
    SCOPED_TRACE(file.name);
    std::string installed = wine_.UnixPath(destination + "\\" + file.name);
    ASSERT_TRUE(PathExists(installed));
    EXPECT_TRUE(ReadWholeFile(installed) == ReadWholeFile(file.source));
  }
  EXPECT_TRUE(ReadWholeFile(wine_.UnixPath(destination + "\\uninst.exe")) ==
              ReadWholeFile(WindowsBuildFile("uninstaller/uninst.exe")));

  std::string expectedLog;
  for (const std::string& line : InstalledPaths(destination, startMenu)) {
    expectedLog += line + "\r\n";
  }
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(destination + "\\uninst.ddd")), expectedLog);

  const std::string program = destination + "\\recorder.exe";
  const std::string uninstaller = destination + "\\uninst.exe";
  struct ShortcutExpectation {
    std::string file, target, description;
  };
  const ShortcutExpectation shortcuts[] = {
      {DesktopShortcut(), program, kInstallFolder},
      {startMenu + "\\" + kTitle + ".lnk", program, kInstallFolder},
      {startMenu + "\\Uninstall.lnk", uninstaller, kTitle},
  };
  for (const ShortcutExpectation& shortcut : shortcuts) {
    SCOPED_TRACE(shortcut.file);
    DriverResult link = wine_.Drive({"read-shortcut", shortcut.file});
    ASSERT_TRUE(link.ok) << link.output;
    EXPECT_EQ(link.Value("shortcut target"), shortcut.target);
    EXPECT_EQ(link.Value("shortcut arguments"), "");
    EXPECT_EQ(link.Value("shortcut working-folder"), destination);
    EXPECT_EQ(link.Value("shortcut description"), shortcut.description);
    EXPECT_EQ(link.Value("shortcut icon"), shortcut.target + ",0");
    // Saved with show command 0; Wine's shell link service writes 0 as SW_SHOWNORMAL (1).
    EXPECT_THAT(link.Value("shortcut show-command"), ::testing::AnyOf("0", "1"));
    EXPECT_EQ(link.Value("shortcut hot-key"), "0");
  }

  std::string marker = wine_.UnixPath(destination + "\\recorder-ran.txt");
  ASSERT_FALSE(PathExists(marker));
  ASSERT_TRUE(Drive({"click", "Button1"}).ok);
  int exitCode = -1;
  ASSERT_TRUE(installer_.WaitForExit(60, &exitCode)) << "Finish ends the installer";
  EXPECT_EQ(exitCode, 0);
  std::string recorded = ReadWholeFile(marker);
  EXPECT_NE(recorded.find("recorder.exe"), std::string::npos)
      << "Finish starts DestinationFolder\\launch: " << recorded;
}

TEST_F(InstallerScenario, RejectedPayloadShowsTheReaderMessageAndTheWizardStaysUsable) {
  const std::string destination = "C:\\TesselE2E\\Broken";
  StartClean(destination, "Tessel Demo Broken");
  StartInstaller("broken-installer.exe");
  DriverResult walk = Drive({"click", "Button1", "check", "CheckBox1", "click", "Button1", "type",
                             "JvDirectoryEdit1", destination, "click", "Button1", "type", "Edit1",
                             "Tessel Demo Broken"});
  ASSERT_TRUE(walk.ok) << walk.output;

  // The root element's end tag is misspelt: "end tag name does not match the start tag".
  const std::string mismatchedEndTag = Windows1251ToUtf8(
      "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 XML-\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE5: "
      "\xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xE8\xEC\xE5\xED\xE8 "
      "\xE7\xE0\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 \xE8\xEC\xE5\xED\xE8 "
      "\xEE\xF2\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xEC\xF3");
  NextAnswering(mismatchedEndTag, "ok");
  ExpectPage(kInstallation);
  EXPECT_TRUE(PathExists(wine_.UnixPath(destination)))
      << "the folders are made before the package is read";
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination + "\\uninst.ddd")));

  // Next repeats the whole run, which fails the same way; the window keeps answering.
  NextAnswering(mismatchedEndTag, "ok");
  ASSERT_TRUE(Drive({"click", "Button2"}).ok);
  int exitCode = -1;
  EXPECT_TRUE(installer_.WaitForExit(30, &exitCode)) << "Cancel ends the installer";
}

TEST_F(InstallerScenario, UninstallerAsksOnceThenRemovesEverythingTheInstallationMade) {
  const std::string destination = "C:\\TesselE2E\\Uninstall";
  const std::string startMenuName = "Tessel Demo Uninstall";
  const std::string startMenu = programs_ + startMenuName;
  StartClean(destination, startMenuName);
  StartInstaller("demo-installer.exe");
  InstallQuickly(destination, startMenuName);
  ASSERT_TRUE(Drive({"click", "Button2"}).ok);
  ASSERT_TRUE(installer_.WaitForExit(30));
  std::vector<std::string> installed = InstalledPaths(destination, startMenu);
  installed.push_back(destination + "\\uninst.exe");
  installed.push_back(destination + "\\uninst.ddd");
  for (const std::string& path : installed) ASSERT_TRUE(PathExists(wine_.UnixPath(path))) << path;

  Uninstall(destination, "no");
  for (const std::string& path : installed) EXPECT_TRUE(PathExists(wine_.UnixPath(path))) << path;

  EXPECT_EQ(Uninstall(destination, "yes"),
            "Uninstall complete. The application was removed from your computer.");
  for (const std::string& path : installed) EXPECT_FALSE(PathExists(wine_.UnixPath(path))) << path;
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination + "\\data")));
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination)));
  EXPECT_TRUE(PathExists(wine_.UnixPath("C:\\TesselE2E")))
      << "the folder above the destination was not made by the installation";
  EXPECT_TRUE(PathExists(wine_.UnixPath(programs_)));
  // The temporary copy goes once its process has ended, which may take a moment.
  for (int wait = 0; wait < 100 && !TemporaryUninstallerCopies().empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(TemporaryUninstallerCopies(), std::vector<std::string>{});
}

TEST_F(InstallerScenario, UninstallerKeepsWhatTheLogDoesNotNameAndSaysSo) {
  const std::string destination = "C:\\TesselE2E\\Keep";
  const std::string startMenuName = "Tessel Demo Keep";
  StartClean(destination, startMenuName);
  StartInstaller("demo-installer.exe");
  InstallQuickly(destination, startMenuName);
  ASSERT_TRUE(Drive({"click", "Button2"}).ok);
  ASSERT_TRUE(installer_.WaitForExit(30));

  // A file of the user's next to the payload, and a log line that points outside.
  const std::string userFile = destination + "\\data\\notes.txt";
  WriteWholeFile(wine_.UnixPath(userFile), "mine");
  const std::string outsider = "C:\\TesselE2E\\outsider.txt";
  WriteWholeFile(wine_.UnixPath(outsider), "not installed");
  std::string logPath = wine_.UnixPath(destination + "\\uninst.ddd");
  std::string log = ReadWholeFile(logPath);
  std::string uninstallShortcut = programs_ + startMenuName + "\\Uninstall.lnk\r\n";
  log.insert(log.size() - uninstallShortcut.size(), destination + "\\..\\outsider.txt\r\n");
  WriteWholeFile(logPath, log);

  std::string message = Uninstall(destination, "yes");
  EXPECT_NE(message.find("could not be removed"), std::string::npos) << message;
  EXPECT_NE(message.find(destination + "\\..\\outsider.txt"), std::string::npos) << message;
  EXPECT_NE(message.find(destination + "\\data: folder not empty"), std::string::npos) << message;
  EXPECT_NE(message.find(destination + ": folder not empty"), std::string::npos) << message;

  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(userFile)), "mine");
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(outsider)), "not installed");
  for (const char* gone : {"\\readme.txt", "\\data\\clip.swf", "\\data\\levels", "\\recorder.exe",
                           "\\uninst.exe", "\\uninst.ddd"}) {
    EXPECT_FALSE(PathExists(wine_.UnixPath(destination + gone))) << gone;
  }
  EXPECT_FALSE(PathExists(wine_.UnixPath(programs_ + startMenuName)));
  EXPECT_FALSE(PathExists(wine_.UnixPath(DesktopShortcut())));
}

}  // namespace
}  // namespace tessel::e2e
