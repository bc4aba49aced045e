/*
 * Plays the user of an installer under Wine: steps become lists of driver commands, and the
 * driver's answers are compared with expected page data. SetUp must come first, because the paths
 * that StartClean clears are built from the folders it asks for. A scenario then starts the
 * installer and moves through the wizard in page order, since the current page is state of the
 * running installer, not of the fixture. The uninstaller is a separate process with its own
 * message boxes.
 */
#include "InstallerFixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "format/RunJournalFormat.h"

namespace tessel::e2e {
namespace {

const char kWindowClass[] = "TesselForm1";

// ExpectPage asks the driver about the visibility of these names only, so a name in a page's shown
// set that is absent here makes the comparison fail. Label4 and Label5 are left out: their text is
// compared, their visibility is not.
const std::vector<std::string> kPageControls = {
    "Label3",        "Label1",    "Image1",           "Label2",           "Panel3",
    "RichEdit1",     "CheckBox1", "G32_ProgressBar1", "JvDirectoryEdit1", "DirectoryListBox1",
    "JvDriveCombo1", "Edit1",     "JvFileListBox1",   "Button1",          "Button2"};

const char kStartMenuHeading[] = "Select Start Menu Folder";
const char kStartMenuSubheading[] = "Where Should this Application place the programs Shortcuts?";

}  // namespace

std::map<std::string, std::string> TreeOf(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Keys are relative to the root, so trees taken from two different folders can be compared
    // directly: a file b.txt inside a folder a gives the keys a and a/b.txt.
    const std::string name = entry.path().lexically_relative(folder).string();
    tree[name] = entry.is_directory() ? "<folder>" : ReadWholeFile(entry.path().string());
  }
  return tree;
}

std::string SomeBytes(std::size_t size, uint64_t seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The top byte is taken because the low bits of such a generator, modulo 2 to the 64, repeat
    // after short periods. Seed 0 first becomes the added constant, whose top byte is 0x14.
    bytes[i] = static_cast<char>(seed >> 56);
  }
  return bytes;
}

WizardPages PagesOf(const ProductTexts& product) {
  WizardPages pages;
  // The empty texts are not compared: ExpectPage checks the heading and subheading only where
  // Panel3 shows, and the body only where Label2 shows.
  pages.welcome = {"0-welcome", {"Label3", "Label1", "Image1", "Button1", "Button2"}, "", "", "",
                   "Next"};
  pages.licence = {"1-licence",
                   {"Panel3", "RichEdit1", "CheckBox1", "Button1", "Button2"},
                   "Licence Agreement",
                   "Please read the following important information before continuing.",
                   "",
                   "Next"};
  pages.destination = {"2-destination",
                       {"Panel3", "Label2", "JvDirectoryEdit1", "DirectoryListBox1",
                        "JvDriveCombo1", "Button1", "Button2"},
                       "Select Destination Directory",
                       "Where Should this Application be installed?",
                       product.folderScreen,
                       "Next"};
  pages.startMenu = {
      "3-start-menu",       {"Panel3", "Label2", "Edit1", "JvFileListBox1", "Button1", "Button2"},
      kStartMenuHeading,    kStartMenuSubheading,
      product.folderScreen, "Next"};
  // The installation page keeps the Start-menu page's header.
  pages.installation = {
      "4-installation",           {"Panel3", "Label2", "G32_ProgressBar1", "Button1", "Button2"},
      kStartMenuHeading,          kStartMenuSubheading,
      product.installationScreen, "Next"};
  pages.finish = {"5-finish",
                  {"Panel3", "Label2", "G32_ProgressBar1", "Button1", "Button2"},
                  "Installation Progress",
                  "Thank you - Installation has now completed.",
                  product.finishedScreen,
                  "Finish"};
  return pages;
}

std::string OverwriteQuestion(const std::string& folder) {
  return "Are you Sure you want to Overwrite the folder: " + folder + "?";
}

void InstallerFixture::SetUp() {
  TESSEL_SKIP_IF_MISSING(WineSession::MissingEnvironment());
  DriverResult folders = wine_.Drive({"shell-folder", "Desktop", "shell-folder", "Programs",
                                      "shell-folder", "Local AppData", "temp-folder"});
  ASSERT_TRUE(folders.ok) << folders.output;
  desktop_ = folders.Value("shell-folder Desktop") + "\\";
  programs_ = folders.Value("shell-folder Programs") + "\\";
  temp_ = folders.Value("temp-folder");
  localAppData_ = folders.Value("shell-folder Local AppData");
  // StartClean removes a tree below this folder; with an empty value its path would begin at the
  // backslash, outside the user's data.
  ASSERT_FALSE(localAppData_.empty());
  MakeFolders(OutputFolder());
}

void InstallerFixture::StartClean(const std::string& destination,
                                  const std::string& startMenuName) {
  RemoveTree(wine_.UnixPath(destination));
  RemoveTree(wine_.UnixPath(programs_ + startMenuName));
  RemoveTree(wine_.UnixPath(DesktopShortcut()));
  RemoveTree(wine_.UnixPath(localAppData_ + "\\" + format::kRunJournalFolder));
}

void InstallerFixture::StartInstaller(const std::string& path) {
  installer_.Start({path.front() == '/' ? path : WindowsBuildFile(path)});
}

DriverResult InstallerFixture::Drive(std::vector<std::string> commands) {
  // Goes in front of the caller's commands, so a call made straight after StartInstaller first
  // waits for the window.
  commands.insert(commands.begin(), {"wait-window", kWindowClass});
  return wine_.Drive(commands);
}

void InstallerFixture::ExpectPage(const Page& page) {
  SCOPED_TRACE(page.name);
  std::vector<std::string> commands;
  for (const std::string& control : kPageControls) {
    commands.insert(commands.end(), {"visible", control});
  }
  for (const char* control : {"Label4", "Label5", "Label2", "Button1"}) {
    commands.insert(commands.end(), {"text", control});
  }
  std::string bmp = OutputFolder() + "/" + screenshotPrefix_ + page.name + ".bmp";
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

void InstallerFixture::Next() {
  DriverResult result = Drive({"click", "Button1", "expect-no-dialog"});
  // A failed ASSERT returns from this function only; the scenario goes on unless it checks
  // HasFatalFailure itself.
  ASSERT_TRUE(result.ok) << result.output;
}

void InstallerFixture::NextAnswering(const std::string& expectedText, const char* answer) {
  DriverResult result = Drive({"click", "Button1", "answer-dialog", answer});
  ASSERT_TRUE(result.ok) << result.output;
  EXPECT_EQ(result.LinesAfter("dialog "),
            std::vector<std::string>{product_.title + "|" + expectedText});
}

std::vector<std::string> InstallerFixture::ToStartMenuPage(const std::string& destination,
                                                           const std::string& startMenuName,
                                                           const std::string& overwriteAnswer) {
  // The three clicks on Button1 leave the welcome, licence and destination pages in turn. The
  // overwrite question belongs to the third click, so its answer has to stand before Edit1 is
  // filled in.
  std::vector<std::string> commands{"click",     "Button1", "check",  "CheckBox1",
                                    "click",     "Button1", "type",   "JvDirectoryEdit1",
                                    destination, "click",   "Button1"};
  if (!overwriteAnswer.empty()) commands.insert(commands.end(), {"answer-dialog", overwriteAnswer});
  commands.insert(commands.end(), {"type", "Edit1", startMenuName});
  return commands;
}

void InstallerFixture::InstallQuickly(const std::string& destination,
                                      const std::string& startMenuName) {
  std::vector<std::string> commands = ToStartMenuPage(destination, startMenuName);
  // Button1 is expected to read Next on the installation page and Finish on the last one, so
  // waiting for that caption holds the driver until the installation is over.
  commands.insert(commands.end(),
                  {"click", "Button1", "expect-no-dialog", "wait-text", "Button1", "Finish"});
  DriverResult result = Drive(commands);
  ASSERT_TRUE(result.ok) << result.output;
}

void InstallerFixture::EndInstallerWith(const char* button) {
  ASSERT_TRUE(Drive({"click", button}).ok);
  int exitCode = -1;
  ASSERT_TRUE(installer_.WaitForExit(60, &exitCode)) << button << " ends the installer";
  EXPECT_EQ(exitCode, 0);
}

std::string InstallerFixture::Uninstall(const std::string& destination, const char* answer) {
  return UninstallWithTemporaryFolder(destination, answer, "");
}

std::string InstallerFixture::UninstallWithTemporaryFolder(const std::string& destination,
                                                           const char* answer,
                                                           const std::string& temporaryFolder) {
  BackgroundProgram uninstaller;
  std::string program = destination + "\\uninst.exe";
  if (temporaryFolder.empty()) {
    uninstaller.Start({program});
  } else {
    // cmd sets both variables for itself and the uninstaller inherits them. No space stands before
    // &&, because cmd would take it into the value and the folder's name would end in a space.
    uninstaller.Start(
        {"cmd", "/c",
         "set TEMP=" + temporaryFolder + "&& set TMP=" + temporaryFolder + "&& " + program});
  }
  // Goes to wine_ directly: the fixture's Drive would first wait for the wizard's window, which
  // has no part in uninstalling.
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
  // Without a matching dialog the driver's raw output is returned, so a caller's failed comparison
  // shows what came instead.
  return messages.empty() ? done.output : messages[0];
}

std::vector<std::string> InstallerFixture::LogLines(
    const std::string& destination, const std::string& startMenu,
    const std::vector<std::string>& payloadNames) const {
  // Payload lines stand between the two Start-menu shortcuts, so two payload names give six lines.
  // The desktop shortcut is named after the install folder, the Start-menu one after the title.
  std::vector<std::string> lines{startMenu, DesktopShortcut(),
                                 startMenu + "\\" + product_.title + ".lnk"};
  for (const std::string& name : payloadNames) lines.push_back(destination + "\\" + name);
  lines.push_back(startMenu + "\\Uninstall.lnk");
  return lines;
}

std::vector<std::string> InstallerFixture::TemporaryUninstallerCopiesAfterAWhile() const {
  std::string temp = wine_.UnixPath(temp_);
  std::vector<std::string> copies;
  // Looks up to 100 times, 100 ms apart, about ten seconds in all, and stops at the first look
  // that finds no copy. Clearing the list in each round makes the result what the last look found.
  for (int wait = 0; wait < 100; ++wait) {
    copies.clear();
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, which counts as no copies.
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
      if (entry.path().filename().string().rfind("tessel-uninst-", 0) == 0) {
        copies.push_back(entry.path().string());
      }
    }
    if (copies.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return copies;
}

}  // namespace tessel::e2e
