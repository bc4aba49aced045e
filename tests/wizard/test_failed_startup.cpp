// A start-up that failed installs nothing: the error box and the window stay as they are, and
// the click that would start the installation shows the start-up's message again and writes
// nothing. Settings that would put a shortcut or a folder anywhere but in its place (an install
// folder that is not one plain file name) and a settings package cut short fail the start-up.
#include <map>
#include <memory>
#include <string>

#include "WizardFixture.h"

namespace tessel::testing {
namespace {

constexpr char kNothingInstalled[] =
    "\r\n\r\nThe installer did not start properly, so it installs nothing.";

std::string Cut(const std::string& package, std::size_t length) {
  return package.substr(0, length);
}

// Starts a fresh wizard with `settingsPackage`, walks it to the Start-menu page answering Yes,
// and clicks Next there; the machine must be as it was after the start.
struct FailedStart {
  ScriptedMachine machine;
  WizardState state;
  std::unique_ptr<TForm1> form;
  std::map<std::string, MemoryMachine::Entry> afterStart;

  explicit FailedStart(const std::string& settingsPackage) {
    machine.resources =
        WizardResources(settingsPackage, BuildPayloadPackage({{"MoonClock.exe", "MZ clock"}}));
    form = StartWizard(machine, state);
    afterStart = machine.Entries();
  }

  void TryToInstall() {
    form->NextClicked();
    form->CheckBox1.ClickedByUser(true);
    form->NextClicked();
    machine.answers.assign(2, true);
    form->NextClicked();
    form->NextClicked();
  }
};

TEST(FailedStartUp, InstallFolderThatIsNoPlainFileNameStopsItAndNothingIsInstalled) {
  const auto withSetting = [](const char* name, std::string value) {
    SettingsPackage package;
    package.Set(name, std::move(value));
    return BuildSettingsPackage(package);
  };
  const std::string folderMustBe =
      " names the install folder and the desktop shortcut, so it must be a plain file name, but ";
  const std::string end = ". Nothing can be installed.";
  const struct {
    const char* what;
    std::string settings;
    std::string message;
  } cases[] = {
      {"empty install folder", withSetting("installfolder", ""),
       "The settings package's installfolder \"\"" + folderMustBe + "it is empty" + end},
      {"install folder that is the parent", withSetting("installfolder", ".."),
       "The settings package's installfolder \"..\"" + folderMustBe + "it is \"..\"" + end},
      {"install folder that is a path", withSetting("installfolder", "C:\\Windows"),
       "The settings package's installfolder \"C:\\Windows\"" + folderMustBe +
           "it holds the character :, which Windows does not allow in file names" + end},
      {"install folder that is a port", withSetting("installfolder", "com1"),
       "The settings package's installfolder \"com1\"" + folderMustBe +
           "\"com1\" is a Windows device name" + end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FailedStart start(c.settings);
    ASSERT_EQ(start.machine.errors.size(), 1u);
    EXPECT_EQ(start.machine.errors[0].text, c.message);
    EXPECT_TRUE(start.state.StartupFailed());
    EXPECT_TRUE(start.form->StartupFailed());
    // The window opens with its built-in texts.
    EXPECT_EQ(start.form->Label3.Text(), "My Flash Application Installer");
    EXPECT_EQ(start.state.InstallerStep, kWelcomePage);

    start.TryToInstall();
    ASSERT_EQ(start.machine.errors.size(), 2u);
    EXPECT_EQ(start.machine.errors[1].text, c.message + kNothingInstalled);
    EXPECT_EQ(start.state.InstallerStep, kStartMenuPage);
    EXPECT_TRUE(start.machine.Entries() == start.afterStart) << "the file system changed";
    EXPECT_TRUE(start.machine.shortcuts.empty());
  }
}

// Every failure of the start-up, not only the name rules, keeps the installation from running:
// before, a missing title installed into a folder named after a control.
TEST(FailedStartUp, AnyFailureRefusesTheInstallationWithItsMessage) {
  SettingsPackage withoutTitle;
  withoutTitle.attributes.erase(withoutTitle.attributes.begin() + 2);
  SettingsPackage badBanner;
  badBanner.banner = "GIF89a not a bitmap";
  SettingsPackage longLicence;  // most of the package is its text, so half of it ends there
  longLicence.licence = "{\\rtf1 " + std::string(3000, 'x') + "}";
  const std::string whole = BuildSettingsPackage(longLicence);
  const struct {
    const char* what;
    std::string settings;
    std::string message;
    MessageCodePage codePage;
  } cases[] = {
      {"no title", BuildSettingsPackage(withoutTitle), "XML: Attribute does not exist.> \"title\"",
       MessageCodePage::Windows1251},
      {"banner the window cannot load", BuildSettingsPackage(badBanner),
       "Bitmap image is not valid", MessageCodePage::Ansi},
      {"package cut in half", Cut(whole, whole.size() / 2),
       "The settings package is cut short: it ends inside an element, so the installer is damaged "
       "or incomplete.",
       MessageCodePage::Ansi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FailedStart start(c.settings);
    ASSERT_EQ(start.machine.errors.size(), 1u);
    EXPECT_EQ(start.machine.errors[0].text, c.message);
    start.TryToInstall();
    ASSERT_EQ(start.machine.errors.size(), 2u);
    EXPECT_EQ(start.machine.errors[1].text, c.message + kNothingInstalled);
    EXPECT_EQ(start.machine.errors[1].codePage, c.codePage);
    EXPECT_TRUE(start.machine.Entries() == start.afterStart) << "the file system changed";
    EXPECT_TRUE(start.machine.shortcuts.empty());
    EXPECT_FALSE(start.machine.HasFolder("JvDirectoryEdit1"));
  }
}

// Cut anywhere, the settings package stops the start-up: never a crash, never a start-up that
// goes on with what it read so far.
TEST(FailedStartUp, EveryCutOfTheSettingsPackageIsRefused) {
  SettingsPackage settings;
  settings.banner = SmallBitmap();
  settings.licence = "{\\rtf1 Terms}";
  const std::string package = BuildSettingsPackage(settings);
  for (std::size_t length = 0; length < package.size(); ++length) {
    FailedStart start(Cut(package, length));
    ASSERT_EQ(start.machine.errors.size(), 1u) << "cut at " << length;
    ASSERT_TRUE(start.state.StartupFailed()) << "cut at " << length;
  }
  FailedStart whole(package);
  EXPECT_TRUE(whole.machine.errors.empty());
  EXPECT_FALSE(whole.state.StartupFailed());
}

TEST_F(WizardTest, CommasInTheTitleAndInstallFolderInstall) {
  settings.Set("title", "Mine Field, Deluxe");
  settings.Set("installfolder", "Mine Field, Deluxe");
  Start();
  Install();
  EXPECT_TRUE(platform.errors.empty());
  EXPECT_EQ(state.InstallerStep, kFinishPage);
  EXPECT_TRUE(platform.HasFile("C:\\Program Files\\Mine Field, Deluxe\\MoonClock.exe"));
  EXPECT_TRUE(platform.HasFile(
      "C:\\Users\\Ann\\Start Menu\\Programs\\Mine Field, Deluxe\\Mine Field, Deluxe.lnk"));
}

}  // namespace
}  // namespace tessel::testing
