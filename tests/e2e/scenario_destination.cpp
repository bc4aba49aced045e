// End-to-end scenarios of the folder pages' refusals and questions: relative destinations and
// characters the code page lacks are refused on the destination page with nothing written
// anywhere, and the Startup folder typed on the Start-menu page is used only after a question.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "InstallerFixture.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

const ProductTexts kDemo{"Tessel Demo & Friends", "Tessel Demo",
                         "Choose the folder that the Tessel Demo is installed into.",
                         "Please wait while the Tessel Demo files are copied.",
                         "The Tessel Demo is installed. Click Finish to start it."};
const char kDemoInstaller[] = "tests/e2e/windows/demo-installer.exe";
const char kExample[] = "C:\\Program Files\\Tessel Demo";

// Every file and folder under the prefix's drive C, outside the Windows folder, which Wine
// itself keeps writing to.
std::set<std::string> DriveCEntries(const std::string& driveC) {
  std::set<std::string> entries;
  for (auto entry = fs::recursive_directory_iterator(driveC);
       entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string relative = entry->path().lexically_relative(driveC).string();
    if (relative == "windows") {
      entry.disable_recursion_pending();
      continue;
    }
    entries.insert(relative);
  }
  return entries;
}

class DestinationScenario : public InstallerFixture {
 protected:
  DestinationScenario() : InstallerFixture(kDemo) { screenshotPrefix_ = "destination-page"; }

  static std::vector<std::string> ToDestinationPage() {
    return {"click", "Button1", "check", "CheckBox1", "click", "Button1"};
  }
};

TEST_F(DestinationScenario, RelativeDestinationsAreRefusedOnThePageWithNothingWritten) {
  const std::string relative =
      std::string(
          "The destination folder must be a full path: one that starts with a drive "
          "letter, a colon and a backslash, such as ") +
      kExample +
      ", or a network folder such as \\\\server\\share\\folder. Anything else would be taken "
      "relative to the folder the installer was started from.";
  const std::string lost =
      std::string(
          "The destination folder contains characters that file names cannot hold on "
          "this computer (its code page lacks them), so they would turn into question "
          "marks. Please type the folder without them, such as ") +
      kExample + ".";
  const std::string driveC = wine_.UnixPath("C:\\");
  StartClean(kExample, kDemo.installFolder);
  StartInstaller(kDemoInstaller);
  DriverResult walk = Drive(ToDestinationPage());
  ASSERT_TRUE(walk.ok) << walk.output;
  const std::set<std::string> before = DriveCEntries(driveC);

  std::vector<std::string> commands;
  for (const char* destination : {"RelProd", "..\\RelProd", "\\RootRel", "C:DriveRel"}) {
    commands.insert(commands.end(), {"type", "JvDirectoryEdit1", destination, "click", "Button1",
                                     "answer-dialog", "ok"});
  }
  // Typed key by key into an emptied box, as a keyboard of another language would: the code
  // page has none of these characters.
  commands.insert(commands.end(),
                  {"type", "JvDirectoryEdit1", "x", "press-keys", "JvDirectoryEdit1",
                   "C:\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\\\xE6\xB5\x8B\xE8\xAF\x95", "click",
                   "Button1", "answer-dialog", "ok"});
  DriverResult refused = Drive(commands);
  ASSERT_TRUE(refused.ok) << refused.output;
  const std::string title = kDemo.title + "|";
  EXPECT_EQ(refused.LinesAfter("dialog "),
            (std::vector<std::string>{title + relative, title + relative, title + relative,
                                      title + relative, title + lost}));
  ExpectPage(pages_.destination);

  EXPECT_EQ(DriveCEntries(driveC), before);
  // Where each relative form would have gone: the installer's working folder (this test's),
  // its parent, the root of its drive, and drive C's own current folder.
  for (const fs::path& path :
       {fs::current_path() / "RelProd", fs::current_path().parent_path() / "RelProd",
        fs::path("/RootRel"), fs::path(driveC) / "DriveRel",
        fs::path(driveC) / "windows" / "DriveRel",
        fs::path(driveC) / "windows" / "system32" / "DriveRel"}) {
    EXPECT_FALSE(fs::exists(path)) << path;
  }
  EXPECT_FALSE(PathExists(wine_.UnixPath(DesktopShortcut())));
  EndInstallerWith("Button2");
}

TEST_F(DestinationScenario, StartUpOnTheStartMenuPageAsksBeforeItIsUsed) {
  const std::string destination = "C:\\TesselE2E\\StartUp";
  const std::string shortcuts[] = {programs_ + "StartUp\\Uninstall.lnk",
                                   programs_ + "StartUp\\" + kDemo.title + ".lnk"};
  StartClean(destination, kDemo.installFolder);
  for (const std::string& shortcut : shortcuts) RemoveTree(wine_.UnixPath(shortcut));
  StartInstaller(kDemoInstaller);
  std::vector<std::string> commands = ToStartMenuPage(destination, "StartUp");
  commands.insert(commands.end(), {"click", "Button1", "answer-dialog", "no"});
  DriverResult asked = Drive(commands);
  ASSERT_TRUE(asked.ok) << asked.output;
  EXPECT_EQ(asked.LinesAfter("dialog "),
            std::vector<std::string>{
                kDemo.title + "|\"" + programs_ +
                "StartUp\" is your Startup folder: the program's shortcut and the uninstaller's, "
                "placed there, would start at every logon.\\r\\n\\r\\nDo you want to use it all "
                "the same? Choose No to type another Start Menu folder name."});
  ExpectPage(pages_.startMenu);
  EXPECT_FALSE(PathExists(wine_.UnixPath(destination)));
  for (const std::string& shortcut : shortcuts) {
    EXPECT_FALSE(PathExists(wine_.UnixPath(shortcut))) << shortcut;
  }
  EndInstallerWith("Button2");
}

}  // namespace
}  // namespace tessel::e2e
