// Start-up of the window from the settings package, its failures, and the folder controls.
#include <functional>

#include "WizardFixture.h"

namespace tessel::testing {
namespace {

// Written as byte escapes so that the encoding of this source cannot change it. The failure
// scenario below compares it byte for byte and expects the Windows-1251 code page with it.
constexpr char kMismatchedEndTag[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 XML-\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE5: "
    "\xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xE8\xEC\xE5\xED\xE8 "
    "\xE7\xE0\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 \xE8\xEC\xE5\xED\xE8 "
    "\xEE\xF2\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xEC\xF3";

// The package is altered before Start(), which reads it. The title is made different from the Moon
// Clock of the other texts, so a label filled from the wrong setting shows up.
TEST_F(WizardTest, StartUpShowsTheProductOnTheWelcomePage) {
  settings.Set("title", "Sun & Moon's Clock");
  Start();

  EXPECT_TRUE(platform.errors.empty());
  // The window carries the built-in title until the package has been read, so both titles are
  // expected, in this order.
  EXPECT_EQ(platform.titles, (std::vector<std::string>{"Brenlow Glintwick Active Desktop Installer",
                                                       "Sun & Moon's Clock"}));
  EXPECT_EQ(state.ApplicationTitle, "Sun & Moon's Clock");
  EXPECT_EQ(state.InstallerStep, kWelcomePage);
  const TInstallerSettings& read = state.InstallerSettings;
  EXPECT_EQ(read.installfolder, "MoonClock");
  EXPECT_EQ(read.folderscreen, "Choose where Moon Clock goes.");
  EXPECT_EQ(read.installationscreen, "Installing Moon Clock...");
  EXPECT_EQ(read.finishedscreen, "Moon Clock is ready.");
  EXPECT_EQ(read.launch, "Select...");

  EXPECT_EQ(form->Form1.Text(), "Sun & Moon's Clock");
  EXPECT_EQ(form->Label3.Text(), "Sun & Moon's Clock");
  EXPECT_EQ(form->Label1.Text(), "Welcome to Moon Clock.");
  EXPECT_EQ(form->Label2.Text(), "Choose where Moon Clock goes.");
  // One setting feeds two places: installfolder is the suggested Start-menu name and also the last
  // part of the destination. The folder list opens at Program Files itself, one level above that
  // destination.
  EXPECT_EQ(form->Edit1.Text(), "MoonClock");
  EXPECT_EQ(form->JvDirectoryEdit1.Text(), "C:\\Program Files\\MoonClock");
  EXPECT_EQ(form->DirectoryListBox1.Directory(), "C:\\Program Files");
  EXPECT_EQ(form->JvFileListBox1.Directory(), "C:\\Users\\Ann\\Start Menu\\Programs");
  // The whole set is compared, so a control that is wrongly visible fails the test just as a
  // missing one does.
  EXPECT_EQ(VisibleControls(),
            (std::set<std::string>{"Form1", "Container", "Label3", "Label1", "Image1", "Image2",
                                   "Label4", "Label5", "Bottom", "Button2", "Button1"}));

  // No artwork in the package: built-in pictures, default licence.
  EXPECT_EQ(form->Image1.Picture(), "");
  EXPECT_EQ(form->Image2.Picture(), "");
  EXPECT_EQ(form->RichEdit1.Content(), kDefaultLicence);
  EXPECT_EQ(form->RichEdit1.Format(), RichTextFormat::Rtf);
  // Start-up writes scratch files in the Temp folder and has to remove them before it returns.
  EXPECT_TRUE(platform.FilesUnder("C:\\Temp").empty());
}

// The banner belongs in Image2 and the side picture in Image1, so the numbers run against the
// order of the fields. A licence that starts with {\rtf1 is expected as rich text, the other one
// as plain text.
TEST_F(WizardTest, ArtworkAndLicenceComeFromThePackage) {
  struct Case {
    const char* what;
    std::string banner, side, licence;
    std::string expectedLicence;
    RichTextFormat expectedFormat;
  };
  const std::string bitmap = SmallBitmap();
  // The extra bytes tell the two pictures apart, so swapped images would be noticed, and they show
  // that data after the pixels does not make a bitmap invalid.
  const std::string otherBitmap = SmallBitmap() + "trailing";
  const Case cases[] = {
      {"rich text licence", bitmap, otherBitmap, "{\\rtf1 Our terms}", "{\\rtf1 Our terms}",
       RichTextFormat::Rtf},
      {"plain text licence", "", bitmap, "Plain terms\r\n", "Plain terms\r\n",
       RichTextFormat::PlainText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own machine and state in place of the fixture's, so nothing read for one
    // licence can linger into the next.
    ScriptedMachine machine;
    WizardState fresh;
    SettingsPackage package;
    package.banner = c.banner;
    package.sidePicture = c.side;
    package.licence = c.licence;
    machine.resources =
        WizardResources(BuildSettingsPackage(package), BuildPayloadPackage(payload));
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh);
    EXPECT_TRUE(machine.errors.empty());
    EXPECT_EQ(window->Image2.Picture(), c.banner);
    EXPECT_EQ(window->Image1.Picture(), c.side);
    EXPECT_EQ(window->RichEdit1.Content(), c.expectedLicence);
    EXPECT_EQ(window->RichEdit1.Format(), c.expectedFormat);
    EXPECT_TRUE(machine.FilesUnder("C:\\Temp").empty());
  }
}

// A file holds one scratch name and a folder the other, and both count as taken. The next try adds
// a digit, so ~ex0 becomes ~ex01.
TEST_F(WizardTest, LeftoverScratchNamesArePassedOver) {
  platform.AddFile("C:\\Temp\\~ex0.tmp", "left over");
  platform.AddFolder("C:\\Temp\\~ex0.bmp");
  Start();

  EXPECT_TRUE(platform.errors.empty());
  EXPECT_EQ(platform.writtenFiles[1], "C:\\Temp\\~ex01.tmp");
  EXPECT_EQ(platform.writtenFiles[2], "C:\\Temp\\~ex01.bmp");
  // Only the program's own scratch files may be deleted: the leftover file and folder are still
  // there afterwards.
  EXPECT_EQ(platform.FilesUnder("C:\\Temp"), (std::vector<std::string>{"C:\\Temp\\~ex0.tmp"}));
  EXPECT_TRUE(platform.HasFolder("C:\\Temp\\~ex0.bmp"));
}

// A failure ends the start-up where it happens; the window keeps what was set before it.
TEST_F(WizardTest, StartUpFailuresShowTheirMessageAndStopTheRest) {
  using Spoil = std::function<void(ScriptedMachine&)>;
  // Swaps in an edited settings package and leaves the other resources alone. The edit is captured
  // by value because the returned function runs long after the parameter is gone.
  const auto packageWith = [](std::function<void(SettingsPackage&)> edit) -> Spoil {
    return [edit](ScriptedMachine& machine) {
      SettingsPackage package;
      edit(package);
      machine.resources["EXFILES"] = BuildSettingsPackage(package);
    };
  };
  // installfolderRead records how far the reading got before the failure: empty when it stopped
  // before that attribute, MoonClock when it stopped later.
  struct Case {
    const char* what;
    Spoil spoil;
    std::string message;
    MessageCodePage codePage;
    std::string installfolderRead;
  };
  // A bad bitmap leaves installfolder empty, so the pictures are dealt with before the attributes
  // are read. With Title in place of title, installfolder has already been read when the lookup
  // fails, which also shows that attribute names are case-sensitive. In the 12-byte case, offset
  // 14 is where the size of the bitmap's info header starts, right after the 14-byte file header.
  const Case cases[] = {
      {"no settings resource", [](ScriptedMachine& m) { m.resources.erase("EXFILES"); },
       "Resource EXFILES not found", MessageCodePage::Ansi, ""},
      {"no default licence", [](ScriptedMachine& m) { m.resources.erase("RTFDA"); },
       "Resource RTFDA not found", MessageCodePage::Ansi, ""},
      {"malformed package",
       [](ScriptedMachine& m) { m.resources["EXFILES"] = "<app><exeinstaller></app>"; },
       kMismatchedEndTag, MessageCodePage::Windows1251, ""},
      {"attribute spelt Title",
       packageWith([](SettingsPackage& p) { p.attributes[2].first = "Title"; }),
       "XML: Attribute does not exist.> \"title\"", MessageCodePage::Windows1251, "MoonClock"},
      {"no exeinstaller element",
       packageWith([](SettingsPackage& p) { p.withInstallerElement = false; }),
       "The settings package lacks the element \"exeinstaller\" in \"app\".", MessageCodePage::Ansi,
       ""},
      {"banner that is no bitmap",
       packageWith([](SettingsPackage& p) { p.banner = "GIF89a not a bitmap"; }),
       "Bitmap image is not valid", MessageCodePage::Ansi, ""},
      // The window would refuse these bitmaps and keep its old picture: the model refuses them.
      {"banner with the old 12-byte header",
       packageWith([](SettingsPackage& p) { p.banner = SmallBitmap().replace(14, 1, "\x0C"); }),
       "Bitmap image is not valid", MessageCodePage::Ansi, ""},
      {"side picture with its pixels cut short",
       packageWith([](SettingsPackage& p) { p.sidePicture = SmallBitmap().substr(0, 58); }),
       "Bitmap image is not valid", MessageCodePage::Ansi, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine machine;
    WizardState fresh;
    machine.resources =
        WizardResources(BuildSettingsPackage(SettingsPackage()), BuildPayloadPackage(payload));
    // Spoiling comes after a complete set of resources is in place, so each case differs from a
    // working start-up in one respect.
    c.spoil(machine);
    const std::unique_ptr<TForm1> window = StartWizard(machine, fresh);

    // Exactly one message: a failure must not set off a second one further on. ASSERT guards the
    // indexing below.
    ASSERT_EQ(machine.errors.size(), 1u);
    EXPECT_EQ(machine.errors[0].text, c.message);
    EXPECT_EQ(machine.errors[0].codePage, c.codePage);
    EXPECT_EQ(machine.errors[0].caption, "Brenlow Glintwick Active Desktop Installer");
    EXPECT_EQ(fresh.InstallerSettings.installfolder, c.installfolderRead);
    EXPECT_EQ(fresh.InstallerSettings.title, "");
    EXPECT_EQ(fresh.ApplicationTitle, "Brenlow Glintwick Active Desktop Installer");
    EXPECT_EQ(fresh.InstallerStep, kWelcomePage);
    // These are the texts the controls have before any setting is applied, so finding them shows
    // that no later step touched the window.
    EXPECT_EQ(window->Label3.Text(), "My Flash Application Installer");
    EXPECT_EQ(window->JvDirectoryEdit1.Text(), "JvDirectoryEdit1");
    // The scratch files have to go on the failing paths too, including those where a picture is
    // refused.
    EXPECT_TRUE(machine.FilesUnder("C:\\Temp").empty());
  }
}

// An empty string stands for a folder the system cannot name. The destination is then the bare
// MoonClock, without a leading backslash that would make it a path from the drive's root.
TEST_F(WizardTest, UnknownProgramFilesLeavesTheInstallFolderAloneAsDestination) {
  platform.knownFolders[KnownFolder::ProgramFiles] = "";
  platform.knownFolders[KnownFolder::Programs] = "";
  Start();
  EXPECT_EQ(form->JvDirectoryEdit1.Text(), "MoonClock");
  EXPECT_EQ(form->DirectoryListBox1.Directory(), "");
  EXPECT_EQ(form->JvFileListBox1.Directory(), "");
}

// Opening a folder updates the destination text; choosing a drive moves both the folder list and
// the text. E: goes to its current folder, losing the trailing backslash, while D:, given no
// current folder here, goes to its root and keeps it.
TEST_F(WizardTest, FolderListAndDriveSelectorKeepTheDestinationInStep) {
  platform.AddDrive('E');
  platform.driveFolders['E'] = "E:\\Music\\";
  Start();

  form->FolderOpened("C:\\Games");
  EXPECT_EQ(form->JvDirectoryEdit1.Text(), "C:\\Games");

  form->DriveChosen('E');
  EXPECT_EQ(form->DirectoryListBox1.Directory(), "E:\\Music");
  EXPECT_EQ(form->JvDirectoryEdit1.Text(), "E:\\Music");

  form->DriveChosen('D');
  EXPECT_EQ(form->JvDirectoryEdit1.Text(), "D:\\");
  EXPECT_EQ(form->DirectoryListBox1.Drive(), 'D');
}

TEST_F(WizardTest, StartMenuClickTakesTheDisplayNameAfterTheProgramsFolder) {
  struct Case {
    const char* what;
    std::string programs, listFolder, entry, expected;
  };
  const Case cases[] = {
      {"display name", "C:\\Users\\Ann\\Start Menu\\Programs\\",
       "C:\\Users\\Ann\\Start Menu\\Programs", " Games & Fun", "Games & Fun"},
      {"letter case differs", "C:\\Users\\Ann\\Start Menu\\Programs\\",
       "c:\\users\\ann\\start menu\\PROGRAMS", " Tools", "Tools"},
      {"only the first occurrence", "C:\\P\\", "C:\\P\\x\\C:\\P", " y", "\\C:\\P\\ y"},
      {"list elsewhere", "C:\\Users\\Ann\\Start Menu\\Programs\\", "D:\\Other", " Tools",
       ":\\Other\\ Tools"},
      {"Programs unknown", "", "D:\\Other", " Tools", ":\\Other\\ Tools"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is changed after start-up, so the click has to look it up again and cannot use a
    // value kept from Start().
    platform.knownFolders[KnownFolder::Programs] = c.programs;
    form->JvFileListBox1.SetDirectory(c.listFolder);
    form->StartMenuEntryClicked(c.entry);
    EXPECT_EQ(form->Edit1.Text(), c.expected);
  }
}

}  // namespace
}  // namespace tessel::testing
