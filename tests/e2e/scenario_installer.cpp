// End-to-end scenarios of the demo installer under Wine: the real installer window worked by the
// test driver, the real files and shortcuts in the Wine prefix, and the real uninstaller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstallerFixture.h"

namespace tessel::e2e {
namespace {

// These texts must match the ones in the prebuilt demo installer, since window titles, default
// folders and shortcut names are compared with them.
const ProductTexts kDemo{"Tessel Demo & Friends", "Tessel Demo",
                         "Choose the folder that the Tessel Demo is installed into.",
                         "Please wait while the Tessel Demo files are copied.",
                         "The Tessel Demo is installed. Click Finish to start it."};
const char kDemoInstaller[] = "tests/e2e/windows/demo-installer.exe";
const char kBrokenInstaller[] = "tests/e2e/windows/broken-installer.exe";

// The demo payload in the order of its file list; the last one is the product's program.
struct PayloadFile {
  std::string name;    // as listed in the package, relative to the destination
  std::string source;  // Linux path of the bytes that were packed
};
// The order counts: the uninstall log is compared line by line with names taken from here. The
// first three sources lie in the source tree, while recorder.exe comes from the Windows build.
std::vector<PayloadFile> DemoPayload() {
  std::string demo = std::string(TESSEL_E2E_SOURCE_DIR) + "/windows/packages/demo/";
  return {{"readme.txt", demo + "readme.txt"},
          {"data\\clip.swf", demo + "data/clip.swf"},
          {"data\\levels\\level1.dat", demo + "data/levels/level1.dat"},
          {"recorder.exe", WindowsBuildFile("tests/e2e/windows/recorder.exe")}};
}

std::vector<std::string> DemoPayloadNames() {
  std::vector<std::string> names;
  for (const PayloadFile& file : DemoPayload()) names.push_back(file.name);
  return names;
}

class InstallerScenario : public InstallerFixture {
 protected:
  InstallerScenario() : InstallerFixture(kDemo) {}

  // Everything an installation of the demo leaves on disk.
  std::vector<std::string> InstalledPaths(const std::string& destination,
                                          const std::string& startMenu) const {
    // LogLines gives what the uninstall log names; the uninstaller and the log itself are added by
    // hand.
    std::vector<std::string> paths = LogLines(destination, startMenu, DemoPayloadNames());
    paths.push_back(destination + "\\uninst.exe");
    paths.push_back(destination + "\\uninst.ddd");
    return paths;
  }
};

// One long session in which each step relies on the page the previous one reached. Steps that
// later ones cannot do without use ASSERT, the others EXPECT, so one wrong text does not hide the
// rest.
TEST_F(InstallerScenario, WalksEveryPageInstallsTheProductAndLaunchesIt) {
  const std::string destination = "C:\\TesselE2E\\Walk";
  const std::string startMenuName = "Tessel Demo Walk";
  const std::string startMenu = programs_ + startMenuName;
  StartClean(destination, startMenuName);
  // Both folders exist, so both overwrite questions are asked.
  MakeFolders(wine_.UnixPath(destination));
  // Made after StartClean, which prepares the same two paths, and before the installer starts.
  MakeFolders(wine_.UnixPath(startMenu));
  StartInstaller(kDemoInstaller);

  // The driver answers "text Label3" with a line "text Label3=...", which is why the command and
  // its argument together form the key passed to Value.
  DriverResult welcome = Drive({"text", "Label3", "text", "Label1"});
  ASSERT_TRUE(welcome.ok) << welcome.output;
  EXPECT_EQ(welcome.LinesAfter("window "), std::vector<std::string>{kDemo.title});
  EXPECT_EQ(welcome.Value("text Label3"), kDemo.title);
  EXPECT_EQ(welcome.Value("text Label1"),
            "Welcome to the Tessel Demo. This wizard installs a small test product with its files "
            "in sub-folders.");
  ExpectPage(pages_.welcome);

  Next();
  ExpectPage(pages_.licence);
  DriverResult licence = Drive({"text", "RichEdit1", "checked", "CheckBox1"});
  ASSERT_TRUE(licence.ok) << licence.output;
  // rfind with position 0 tries a match at the very start and nowhere else, so it tests how the
  // text begins.
  EXPECT_EQ(licence.Value("text RichEdit1").rfind("TESSEL DEMO LICENCE", 0), 0u)
      << "the package's RTF licence, shown as formatted text: " << licence.Value("text RichEdit1");
  EXPECT_EQ(licence.Value("checked CheckBox1"), "0");
  // The licence is read-only: keys that would erase or add text leave it as it was.
  DriverResult typed = Drive({"press-keys", "RichEdit1", "erased", "text", "RichEdit1"});
  ASSERT_TRUE(typed.ok) << typed.output;
  // Compared with the text read before the keys were pressed, so the test need not hold the whole
  // licence.
  EXPECT_EQ(typed.Value("text RichEdit1"), licence.Value("text RichEdit1"));
  // The second attempt shows that the refusal changes nothing: the same click brings the same
  // message again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    NextAnswering("You must Accept the terms and conditions in order to continue.", "ok");
  }
  ExpectPage(pages_.licence);

  ASSERT_TRUE(Drive({"check", "CheckBox1"}).ok);
  Next();
  ExpectPage(pages_.destination);
  DriverResult defaults = Drive({"text", "JvDirectoryEdit1"});
  EXPECT_EQ(defaults.Value("text JvDirectoryEdit1"), "C:\\Program Files\\" + kDemo.installFolder);
  // The drive selector and its inner combo box report the drive they show (the installer's
  // current drive, C: or Wine's Z:) as the shell names it.
  DriverResult drive = Drive({"text", "JvDriveCombo1", "inner-text", "JvDriveCombo1", "drive-name",
                              "C", "drive-name", "Z"});
  ASSERT_TRUE(drive.ok) << drive.output;
  // Which drive is current depends on where the tests run, so both names are accepted. They are
  // asked from the shell in the same driver run and not written out here.
  EXPECT_THAT(drive.Value("text JvDriveCombo1"),
              testing::AnyOf(drive.Value("drive-name C"), drive.Value("drive-name Z")));
  // The inner combo box is a window of its own, so its text is read separately and must agree with
  // the outer control.
  EXPECT_EQ(drive.Value("inner-text JvDriveCombo1"), drive.Value("text JvDriveCombo1"));

  // Opening a folder in the list puts its path into the destination box.
  DriverResult opened =
      Drive({"double-click-item", "DirectoryListBox1", "Common Files", "text", "JvDirectoryEdit1"});
  ASSERT_TRUE(opened.ok) << opened.output;
  EXPECT_EQ(opened.Value("text JvDirectoryEdit1"), "C:\\Program Files\\Common Files");

  DriverResult typedDestination = Drive({"type", "JvDirectoryEdit1", destination});
  ASSERT_TRUE(typedDestination.ok) << typedDestination.output;
  // The same click is answered twice: "no" must leave the wizard on this page with the typed
  // folder kept, and "yes" must move it on.
  NextAnswering(OverwriteQuestion(destination), "no");
  ExpectPage(pages_.destination);
  NextAnswering(OverwriteQuestion(destination), "yes");
  ExpectPage(pages_.startMenu);
  DriverResult startMenuDefault = Drive({"text", "Edit1"});
  // The default is the product's folder name alone, without the path of the Programs folder. The
  // overwrite question below shows the full path.
  EXPECT_EQ(startMenuDefault.Value("text Edit1"), kDemo.installFolder);

  // A click on an existing Start-menu folder puts its name into the box.
  DriverResult picked = Drive({"click-item", "JvFileListBox1", startMenuName, "text", "Edit1"});
  ASSERT_TRUE(picked.ok) << picked.output;
  EXPECT_EQ(picked.Value("text Edit1"), startMenuName);
  NextAnswering(OverwriteQuestion(programs_ + startMenuName), "no");
  ExpectPage(pages_.startMenu);
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination + "\\readme.txt")))
      << "nothing is installed before the last question is answered yes";

  // This answer starts the installation.
  NextAnswering(OverwriteQuestion(programs_ + startMenuName), "yes");
  // Copying takes time, and the change of the button's text to Finish marks its end. Without the
  // wait the checks below could meet a half-finished installation.
  ASSERT_TRUE(Drive({"wait-text", "Button1", "Finish"}).ok);
  ExpectPage(pages_.finish);
  // The run ends at position N + 1 of N; the native bar keeps its position within its range,
  // so it reads full.
  DriverResult progress = Drive({"progress", "G32_ProgressBar1"});
  // The range is the number of payload files, four in this package.
  EXPECT_EQ(progress.Value("progress G32_ProgressBar1"), "4/4");

  for (const PayloadFile& file : DemoPayload()) {
    SCOPED_TRACE(file.name);
    std::string installed = wine_.UnixPath(destination + "\\" + file.name);
    // Fatal, because ReadWholeFile gives an empty string for a missing file and the comparison
    // would then report a difference in content.
    ASSERT_TRUE(PathExists(installed));
    // EXPECT_TRUE on the comparison, since EXPECT_EQ would print both binary files on a mismatch.
    EXPECT_TRUE(ReadWholeFile(installed) == ReadWholeFile(file.source));
  }
  EXPECT_TRUE(ReadWholeFile(wine_.UnixPath(destination + "\\uninst.exe")) ==
              ReadWholeFile(WindowsBuildFile("uninstaller/uninst.exe")));

  std::string expectedLog;
  for (const std::string& line : LogLines(destination, startMenu, DemoPayloadNames())) {
    // The last line ends in CR LF too.
    expectedLog += line + "\r\n";
  }
  // An exact match fixes the order of the entries as well and rules out extra ones.
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(destination + "\\uninst.ddd")), expectedLog);

  const std::string program = destination + "\\recorder.exe";
  const std::string uninstaller = destination + "\\uninst.exe";
  struct ShortcutExpectation {
    std::string file, target, description;
  };
  const ShortcutExpectation shortcuts[] = {
      {DesktopShortcut(), program, kDemo.installFolder},
      {startMenu + "\\" + kDemo.title + ".lnk", program, kDemo.installFolder},
      {startMenu + "\\Uninstall.lnk", uninstaller, kDemo.title},
  };
  for (const ShortcutExpectation& shortcut : shortcuts) {
    SCOPED_TRACE(shortcut.file);
    DriverResult link = wine_.Drive({"read-shortcut", shortcut.file});
    ASSERT_TRUE(link.ok) << link.output;
    EXPECT_EQ(link.Value("shortcut target"), shortcut.target);
    // An empty value means the driver did report the field; a field it left out would read
    // "<missing shortcut arguments>" and fail.
    EXPECT_EQ(link.Value("shortcut arguments"), "");
    EXPECT_EQ(link.Value("shortcut working-folder"), destination);
    // Both shortcuts to the program carry the folder name, while the uninstaller's carries the
    // product title.
    EXPECT_EQ(link.Value("shortcut description"), shortcut.description);
    // Index 0 is the first icon in the target's own file.
    EXPECT_EQ(link.Value("shortcut icon"), shortcut.target + ",0");
    // The installed program must open its window normally (SW_SHOWNORMAL).
    EXPECT_EQ(link.Value("shortcut show-command"), "1");
    EXPECT_EQ(link.Value("shortcut hot-key"), "0");
  }

  std::string marker = wine_.UnixPath(destination + "\\recorder-ran.txt");
  // The marker must be absent before Finish is clicked, or finding it afterwards would prove
  // nothing.
  ASSERT_FALSE(PathExists(marker));
  EndInstallerWith("Button1");
  std::string recorded = ReadWholeFile(marker);
  // Covers two failures at once: a program that did not run leaves no file, which reads as empty,
  // and one started in another way leaves a text without its name.
  EXPECT_NE(recorded.find("recorder.exe"), std::string::npos)
      << "Finish starts DestinationFolder\\launch: " << recorded;
}

TEST_F(InstallerScenario, RejectedPayloadShowsTheReaderMessageAndTheWizardStaysUsable) {
  const std::string destination = "C:\\TesselE2E\\Broken";
  const std::string startMenuName = "Tessel Demo Broken";
  StartClean(destination, startMenuName);
  StartInstaller(kBrokenInstaller);
  // Without an answer for the overwrite question, because the cleaned destination does not exist
  // and the question is not asked.
  DriverResult walk = Drive(ToStartMenuPage(destination, startMenuName));
  ASSERT_TRUE(walk.ok) << walk.output;

  // The root element's end tag is misspelt: "end tag name does not match the start tag".
  const std::string mismatchedEndTag = Windows1251ToUtf8(
      "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 XML-\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE5: "
      "\xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xE8\xEC\xE5\xED\xE8 "
      "\xE7\xE0\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 \xE8\xEC\xE5\xED\xE8 "
      "\xEE\xF2\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xEC\xF3");
  NextAnswering(mismatchedEndTag, "ok");
  ExpectPage(pages_.installation);
  // Fails if either of the two folders exists.
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination)) ||
               PathExists(wine_.UnixPath(programs_ + startMenuName)))
      << "a refused package leaves no folder behind";
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination + "\\uninst.ddd")));

  // Next repeats the whole run, which fails the same way; the window keeps answering.
  NextAnswering(mismatchedEndTag, "ok");
  EndInstallerWith("Button2");
  StartClean(destination, startMenuName);
}

TEST_F(InstallerScenario, UninstallerAsksOnceThenRemovesEverythingTheInstallationMade) {
  const std::string destination = "C:\\TesselE2E\\Uninstall";
  const std::string startMenuName = "Tessel Demo Uninstall";
  const std::string startMenu = programs_ + startMenuName;
  StartClean(destination, startMenuName);
  StartInstaller(kDemoInstaller);
  InstallQuickly(destination, startMenuName);
  // Ends the session without the Button1 click that launches recorder.exe. Its recorder-ran.txt is
  // not in the log and would keep the destination from becoming empty.
  EndInstallerWith("Button2");
  std::vector<std::string> installed = InstalledPaths(destination, startMenu);
  // Without this check the absence tests at the end would also pass for paths that were not
  // installed at all.
  for (const std::string& path : installed) ASSERT_TRUE(PathExists(wine_.UnixPath(path))) << path;

  // Declining must leave the installation whole, which the next line checks before the real
  // removal.
  Uninstall(destination, "no");
  for (const std::string& path : installed) EXPECT_TRUE(PathExists(wine_.UnixPath(path))) << path;

  EXPECT_EQ(Uninstall(destination, "yes"),
            "Uninstall complete. The application was removed from your computer.");
  for (const std::string& path : installed) EXPECT_FALSE(PathExists(wine_.UnixPath(path))) << path;
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination + "\\data")));
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination)));
  // Bounds the removal from above: folders go up to the destination and no further.
  EXPECT_TRUE(PathExists(wine_.UnixPath("C:\\TesselE2E")))
      << "the folder above the destination was not made by the installation";
  EXPECT_TRUE(PathExists(wine_.UnixPath(programs_)));
  EXPECT_EQ(TemporaryUninstallerCopiesAfterAWhile(), std::vector<std::string>{})
      << "the temporary copy goes when it ends";
}

TEST_F(InstallerScenario, UninstallerKeepsWhatTheLogDoesNotNameAndSaysSo) {
  const std::string destination = "C:\\TesselE2E\\Keep";
  const std::string startMenuName = "Tessel Demo Keep";
  StartClean(destination, startMenuName);
  StartInstaller(kDemoInstaller);
  InstallQuickly(destination, startMenuName);
  EndInstallerWith("Button2");

  // A file of the user's next to the payload, and a log line that points outside.
  const std::string userFile = destination + "\\data\\notes.txt";
  // Lies in data, so neither data nor the destination above it can become empty.
  WriteWholeFile(wine_.UnixPath(userFile), "mine");
  const std::string outsider = "C:\\TesselE2E\\outsider.txt";
  WriteWholeFile(wine_.UnixPath(outsider), "not installed");
  std::string logPath = wine_.UnixPath(destination + "\\uninst.ddd");
  std::string log = ReadWholeFile(logPath);
  std::string uninstallShortcut = programs_ + startMenuName + "\\Uninstall.lnk\r\n";
  // Goes in just before the log's last line, the uninstaller's shortcut, whose length with its CR
  // LF gives the position. Real entries thus stand on both sides of the foreign one. The path
  // begins with the destination's own text, yet its ".." leads to C:\TesselE2E\outsider.txt, so
  // comparing beginnings alone would not reveal it.
  log.insert(log.size() - uninstallShortcut.size(), destination + "\\..\\outsider.txt\r\n");
  WriteWholeFile(logPath, log);

  std::string message = Uninstall(destination, "yes");
  EXPECT_NE(message.find("could not be removed"), std::string::npos) << message;
  // The refused entry is reported as the log spells it, with the ".." unresolved.
  EXPECT_NE(message.find(destination + "\\..\\outsider.txt"), std::string::npos) << message;
  EXPECT_NE(message.find(destination + "\\data: folder not empty"), std::string::npos) << message;
  EXPECT_NE(message.find(destination + ": folder not empty"), std::string::npos) << message;

  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(userFile)), "mine");
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(outsider)), "not installed");
  // data\levels goes although data stays: each folder is judged by its own contents, and the
  // user's file lies one level higher.
  for (const char* gone : {"\\readme.txt", "\\data\\clip.swf", "\\data\\levels", "\\recorder.exe",
                           "\\uninst.exe", "\\uninst.ddd"}) {
    EXPECT_FALSE(PathExists(wine_.UnixPath(destination + gone))) << gone;
  }
  EXPECT_FALSE(PathExists(wine_.UnixPath(programs_ + startMenuName)));
  EXPECT_FALSE(PathExists(wine_.UnixPath(DesktopShortcut())));
}

TEST_F(InstallerScenario, UninstallerThatCannotCopyItselfFinishesAtTheNextRestart) {
  const std::string destination = "C:\\TesselE2E\\Restart";
  const std::string startMenuName = "Tessel Demo Restart";
  StartClean(destination, startMenuName);
  StartInstaller(kDemoInstaller);
  InstallQuickly(destination, startMenuName);
  EndInstallerWith("Button2");

  // Without a usable temporary folder the uninstaller works in place: everything goes but its
  // own file and folder, which are left to the next restart.
  EXPECT_EQ(UninstallWithTemporaryFolder(destination, "yes", "C:\\TesselE2E\\NoSuchFolder"),
            "Uninstall complete. The application was removed from your computer.");
  // Shows that the uninstaller is still there and unchanged; a missing file would read as empty
  // and differ.
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(destination + "\\uninst.exe")),
            ReadWholeFile(WindowsBuildFile("uninstaller/uninst.exe")));
  for (const char* gone : {"\\readme.txt", "\\data", "\\recorder.exe", "\\uninst.ddd"}) {
    EXPECT_FALSE(PathExists(wine_.UnixPath(destination + gone))) << gone;
  }
  EXPECT_FALSE(PathExists(wine_.UnixPath(programs_ + startMenuName)));

  // wineboot --restart plays the part of a Windows restart, at which deletions put off until then
  // are carried out.
  CommandResult restart = wine_.Run({"wineboot", "--restart"});
  ASSERT_EQ(restart.exitCode, 0) << restart.output;
  // The folder can go only once uninst.exe has, so this one check covers both.
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination)));
}

}  // namespace
}  // namespace tessel::e2e
