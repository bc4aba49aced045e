// The destination page: what cannot be a destination is refused on the page with a box that says
// what is wrong and what to type instead, before the overwrite question and with nothing
// written; what can be one goes on to the Start-menu page. The run's own folder failures name
// their cause.
#include <functional>

#include "WizardFixture.h"
#include "wizard/BoxText.h"
#include "wizard/DestinationName.h"

namespace tessel::testing {
namespace {

// The fixture's default destination: the scripted Program Files folder plus the installfolder
// "MoonClock". The messages offer it as their suggestion, and the table of usable destinations
// compares against it to tell which case types nothing.
constexpr char kExample[] = "C:\\Program Files\\MoonClock";

// The message for a destination that is not a full path. The cases with an odd Program Files
// folder expect it with the same example, which pins that the suggestion does not follow the odd
// folder.
std::string Relative(const std::string& example = kExample) {
  return "The destination folder must be a full path: one that starts with a drive letter, a "
         "colon and a backslash, such as " +
         example +
         ", or a network folder such as \\\\server\\share\\folder. Anything else would be taken "
         "relative to the folder the installer was started from.";
}

const std::string kBlank =
    "Please type the folder to install into, such as C:\\Program Files\\MoonClock.";
const std::string kReserved =
    "A folder name cannot contain any of these characters: < > : \" | ? * (nor control "
    "characters), and a colon may only follow the drive letter. Please type the destination "
    "folder without them.";
const std::string kDots =
    "The destination folder cannot contain \".\" or \"..\" or a folder name made only of dots "
    "and blanks. Please type the full path of the folder itself, such as C:\\Program "
    "Files\\MoonClock.";
const std::string kDeviceForm =
    "Paths that begin with \\\\?\\ or \\\\.\\ cannot be used as the destination folder. Please "
    "type an ordinary full path, such as C:\\Program Files\\MoonClock.";
const std::string kCannotCreate =
    ". The drive may be read-only, or you may not be allowed to write there. Please choose "
    "another destination folder.";

// The name is quoted just as it was typed, case and extension included, and without the rest of
// the path: C:\Apps\COM1.txt is refused for "COM1.txt", and C:\Apps\con\x for "con", although that
// is not the last folder.
std::string Device(const std::string& name) {
  return "\"" + name +
         "\" is a name Windows keeps for a device, so no folder can have it. Please choose "
         "another name for that folder.";
}

// The machine of every destination case holds a drive D: and a folder C:\Apps. A table whose cases
// each need a wizard of their own starts one with StartOwnWizard.
class DestinationTest : public WizardTest {
 protected:
  // Prepares only the fixture's own `platform`. A machine that a test declares itself gets the
  // same drive and folder through StartOwnWizard.
  void SetUp() override { AddDriveAndFolder(platform); }

  // Static and given the machine, because it serves both `platform` and the machines local to a
  // table case.
  static void AddDriveAndFolder(ScriptedMachine& machine) {
    machine.AddDrive('D');
    machine.AddFolder("C:\\Apps");
  }

  // A wizard over `machine` (given the drive and the folder) with `fresh` state, started from the
  // fixture's packages.
  std::unique_ptr<TForm1> StartOwnWizard(ScriptedMachine& machine, WizardState& fresh) {
    // The drive and the folder go in before the form starts. Callers declare the machine and the
    // state ahead of the returned form, so both outlive it.
    AddDriveAndFolder(machine);
    // This assignment replaces the whole resource map, unlike WizardTest::Start, whose merge keeps
    // entries that a test placed earlier. Resources that differ from the fixture's packages must
    // therefore be set after this call.
    machine.resources =
        WizardResources(BuildSettingsPackage(settings), BuildPayloadPackage(payload));
    return StartWizard(machine, fresh);
  }
};

// One refused destination: the text typed and the complete box text expected for it. The message
// is compared whole, so a changed wording needs a change here too.
struct Refusal {
  const char* what;
  std::string destination;
  std::string message;
  // Changes the shared machine just before the case is typed; null when nothing needs preparing.
  // What it adds stays for the cases after it, since they all run on one machine.
  std::function<void(ScriptedMachine&)> prepare = nullptr;
  // Tells TypedByUser that characters were lost on the way into the field. It separates two texts
  // that both hold question marks: C:\Apps\what? without the flag is a reserved character, while
  // the case with the flag gets the code page message.
  bool lostCharacters = false;
};

// Every refusal leaves the page as it was, asks nothing and changes nothing on the machine.
TEST_F(DestinationTest, DestinationsThatCannotBeOneAreRefusedOnThePage) {
  // The limit traced: 248 characters, a backslash and the 13 of "MoonClock.exe" make 262, above
  // the 259 allowed. The longest folder that fits is 259 - 14 = 245. The payload's other name,
  // data\face.swf, is 13 characters long too, and the message names the first of the two.
  const std::string deep = "C:\\Apps\\" + std::string(240, 'L');  // 248 characters
  const Refusal cases[] = {
      {"a bare name", "Prod", Relative()},
      {"a parent-relative path", "..\\RelProd", Relative()},
      {"a root-relative path", "\\RootRel", Relative()},
      {"a drive-relative path", "C:DriveRel", Relative()},
      {"a drive alone", "C:", Relative()},
      {"a leading blank", " C:\\Apps", Relative()},
      {"empty text", "", kBlank},
      {"a single blank", " ", kBlank},
      {"a drive that does not exist", "Q:\\Prod",
       "There is no drive Q: on this computer, or it holds no disk. Please type a destination "
       "folder on a drive that is there, such as C:\\Program Files\\MoonClock."},
      {"characters the code page lacks", "C:\\?????????\\????",
       "The destination folder contains characters that file names cannot hold on this "
       "computer (its code page lacks them), so they would turn into question marks. Please "
       "type the folder without them, such as C:\\Program Files\\MoonClock.",
       nullptr, true},
      {"a reserved character", "C:\\Apps\\a<b", kReserved},
      {"a question mark typed", "C:\\Apps\\what?", kReserved},
      {"a colon after the drive", "C:\\Apps\\a:b", kReserved},
      {"a stream", "C:\\Apps\\x::$DATA", kReserved},
      {"a control character", "C:\\Apps\\a\tb", kReserved},
      {"a device name as a folder", "C:\\Apps\\con\\x", Device("con")},
      {"a device name with extension", "C:\\Apps\\COM1.txt", Device("COM1.txt")},
      {"a device name last", "D:\\lpt9", Device("lpt9")},
      {"a \\\\?\\ path", "\\\\?\\C:\\Apps", kDeviceForm},
      {"a \\\\.\\ path", "\\\\.\\C:\\Apps", kDeviceForm},
      {"a native path", "\\??\\C:\\Apps", kDeviceForm},
      {"a network path without share", "\\\\server",
       "A network destination folder needs the name of the server and of the share. Please type "
       "it as \\\\server\\share\\folder."},
      {"a parent folder", "C:\\Apps\\..\\Windows", kDots},
      {"a dots-only name", "C:\\Apps\\. .\\x", kDots},
      {"a trailing dot", "C:\\Apps\\Moon.",
       "The folder name \"Moon.\" ends with a dot or a blank, which Windows drops, so the "
       "product would go into another folder than the one typed. Please type the name without "
       "it."},
      {"a path too long for the product", deep,
       "The destination folder is too long for this product: its file \"MoonClock.exe\" would "
       "be written as a 262-character path, and Windows paths hold at most 259 characters. "
       "Please type a destination folder of at most 245 characters."},
      {"a file in the way", "C:\\Apps\\notes.txt\\Moon",
       "There is a file, not a folder, at \"C:\\Apps\\notes.txt\", where the destination needs "
       "a folder. Please choose another destination folder.",
       [](ScriptedMachine& m) { m.AddFile("C:\\Apps\\notes.txt", "notes"); }},
      {"a read-only medium", "D:\\Moon Clock",
       "Nothing can be created in the folder \"D:\\\": The media is write protected" +
           kCannotCreate,
       [](ScriptedMachine& m) { m.RefuseCreationIn("D:\\", "The media is write protected"); }},
      {"an existing folder without access", "C:\\Locked",
       "Nothing can be created in the folder \"C:\\Locked\": Access is denied" + kCannotCreate,
       [](ScriptedMachine& m) {
         // The folder exists but refuses new entries, so its mere presence must not be enough for
         // the page to accept it.
         m.AddFolder("C:\\Locked");
         m.RefuseCreationIn("C:\\Locked", "Access is denied");
       }},
      {"a folder without access on the way", "C:\\Locked\\Deeper\\Moon",
       "Nothing can be created in the folder \"C:\\Locked\": Access is denied" + kCannotCreate,
       [](ScriptedMachine& m) {
         // Neither Deeper nor Moon exists, so the refusal has to come from the nearest folder that
         // does, and the message names C:\Locked rather than the path typed.
         m.AddFolder("C:\\Locked");
         m.RefuseCreationIn("C:\\Locked", "Access is denied");
       }},
  };
  // A single wizard serves the whole table. That works because a refusal stays on the destination
  // page, so the next case simply types over the last one; a case wrongly accepted would move the
  // wizard on and disturb those after it.
  Start();
  Next();
  form->CheckBox1.ClickedByUser(true);
  Next();
  // Taken before the first refusal, as the picture of the page that each case must leave
  // unchanged.
  const std::set<std::string> destinationPage = VisibleControls();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // The preparation comes before the snapshot; otherwise the files and folders it adds would
    // count as changes made by the wizard.
    if (c.prepare) c.prepare(platform);
    const auto before = platform.Entries();
    // Only the messages are cleared, so that the count of one below belongs to this case. The
    // questions are left to gather, so a question asked by an earlier case would still show.
    platform.messages.clear();
    form->JvDirectoryEdit1.TypedByUser(c.destination, c.lostCharacters);
    Next();
    EXPECT_EQ(state.InstallerStep, kDestinationPage);
    EXPECT_EQ(VisibleControls(), destinationPage);
    // Fatal, because the next lines read the first message and must not run without one.
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, c.message);
    EXPECT_EQ(platform.messages[0].caption, "Moon Clock");
    EXPECT_TRUE(platform.questions.empty());
    // Also shows that trying out whether a folder can be created leaves nothing behind.
    EXPECT_EQ(platform.Entries(), before);
  }
}

TEST_F(DestinationTest, UsableDestinationsGoOnToTheStartMenuPage) {
  // The longest path is the counterpart of the one refused above: 8 + 237 = 245 characters, and
  // with a backslash and a 13-character payload name exactly 259. The drive root and C:\Apps exist
  // already, so these two bring the overwrite question.
  const struct {
    const char* what;
    std::string destination;
    std::size_t questions;  // the overwrite question, for a folder that exists
  } cases[] = {
      {"the default destination", kExample, 0},
      {"a drive root", "D:\\", 1},
      {"slashes", "C:/Apps/Moon Clock", 0},
      {"a trailing backslash", "C:\\Apps\\Moon Clock\\", 0},
      {"an existing folder", "C:\\Apps", 1},
      {"names Windows keeps as they are", "C:\\Apps\\..Moon\\CONSOLE\\COM10\\a..b", 0},
      {"the longest path the product fits", "C:\\Apps\\" + std::string(237, 'L'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine machine;
    WizardState fresh;
    const std::unique_ptr<TForm1> window = StartOwnWizard(machine, fresh);
    // Sets the step directly instead of walking through the welcome and licence pages, which do
    // not matter here.
    fresh.InstallerStep = kDestinationPage;
    // The default case types nothing, so that the text the form itself put into the field is what
    // gets checked.
    if (c.destination != kExample) window->JvDirectoryEdit1.TypedByUser(c.destination);
    const auto before = machine.Entries();
    // One Yes for the overwrite question. Where the folder does not exist the answer is not asked
    // for, and the count of questions below tells the two apart.
    machine.answers = {true};
    window->NextClicked();
    // The message text is read only when the check fails, and then the list is not empty.
    EXPECT_TRUE(machine.messages.empty()) << machine.messages[0].text;
    EXPECT_EQ(machine.questions.size(), c.questions);
    EXPECT_EQ(fresh.InstallerStep, kStartMenuPage);
    EXPECT_EQ(machine.Entries(), before);  // the scratch entry is gone again
  }
}

// The default destination comes from the machine's Program Files folder: when that one is odd,
// the page says so, and the messages suggest a usual destination instead.
TEST_F(DestinationTest, AnOddProgramFilesFolderIsToldOnThePage) {
  // Stands in front of the ordinary refusal when the field still holds the computer's own default.
  // The rest is the same text that a typed destination would get.
  const std::string prefix =
      "The destination that this computer's Program Files folder gives cannot be used.\r\n\r\n";
  // An empty Program Files folder is expected to give the message about full paths, not the one
  // for a blank field.
  const struct {
    const char* what;
    std::string programFiles;
    std::string message;
  } cases[] = {
      {"no Program Files folder", "", prefix + Relative()},
      {"a relative one", "Programs\\", prefix + Relative()},
      {"on a drive that is not there", "Q:\\Programs\\",
       prefix +
           "There is no drive Q: on this computer, or it holds no disk. Please type a destination "
           "folder on a drive that is there, such as C:\\Program Files\\MoonClock."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine machine;
    // Must be set before the form starts, because the default destination is made from it. Nothing
    // is typed into the field afterwards, so the click on Next judges that default.
    machine.knownFolders[KnownFolder::ProgramFiles] = c.programFiles;
    WizardState fresh;
    const std::unique_ptr<TForm1> window = StartOwnWizard(machine, fresh);
    fresh.InstallerStep = kDestinationPage;
    window->NextClicked();
    EXPECT_EQ(fresh.InstallerStep, kDestinationPage);
    ASSERT_EQ(machine.messages.size(), 1u);
    EXPECT_EQ(machine.messages[0].text, c.message);
  }
}

// Tests the check of the form alone, without a machine: an empty result means the text is
// acceptable, anything else is the message to show. Whether the server or the share exists plays
// no part.
TEST(DestinationForm, NetworkFoldersAreFullPaths) {
  // A share with no folder below it is enough, forward slashes count as backslashes, and a share
  // name may hold a dollar sign.
  for (const char* accepted : {"\\\\server\\share", "\\\\server\\share\\Apps\\Moon Clock",
                               "//server/share/Apps", "\\\\10.0.0.2\\d$\\Apps"}) {
    EXPECT_EQ(ExplainUnusableDestinationForm(accepted, kExample), "") << accepted;
  }
  // The first lacks the share, the second lacks server and share, and the third has a reserved
  // character inside the share name. Only the refusal is checked here, not its wording.
  for (const char* refused : {"\\\\server\\", "\\\\", "\\\\server\\sh|are\\x"}) {
    EXPECT_NE(ExplainUnusableDestinationForm(refused, kExample), "") << refused;
  }
}

// A payload list that gives no usable names leaves the length to the run, which refuses the
// package with its own message.
TEST_F(WizardTest, APackageWithoutUsableNamesLeavesTheLengthToTheRun) {
  // The list claims seven files but names one, so its names cannot be relied on for the length
  // check. It has to be placed before Start, whose merge does not replace an entry already there.
  platform.resources["EXDFILES"] = BuildPayloadPackage({{"a.exe", "a"}}, "7");
  Start();
  state.InstallerStep = kDestinationPage;
  // 258 characters; with a backslash and "a.exe" that makes 264. Had the page used the name, it
  // would have refused this path as longer than 259.
  form->JvDirectoryEdit1.TypedByUser("C:\\Apps\\" + std::string(250, 'L'));
  Next();
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(state.InstallerStep, kStartMenuPage);
}

TEST(BoxText, LongPathsBreakAfterBackslashes) {
  EXPECT_EQ(PathForBox("C:\\Program Files\\Moon Clock"), "C:\\Program Files\\Moon Clock");
  // The first line ends after the backslash that follows the first folder, at 54 characters,
  // because the second folder would make it far too long. The break is added after the backslash,
  // so no character of the path is lost.
  const std::string folder(50, 'f');
  EXPECT_EQ(PathForBox("C:\\" + folder + "\\" + folder + "\\x.txt"),
            "C:\\" + folder + "\\\r\n" + folder + "\\x.txt");
  // A name without a backslash to break at is cut into pieces of 60 characters: 130 gives 60, 60
  // and 10, after "C:\" on a line of its own.
  const std::string name(130, 'n');
  EXPECT_EQ(PathForBox("C:\\" + name), "C:\\\r\n" + name.substr(0, 60) + "\r\n" +
                                           name.substr(60, 60) + "\r\n" + name.substr(120));
}

// A folder of the run that cannot be made stops the run with the system's reason, not with the
// failure of the first file written into it; the run is undone.
TEST_F(DestinationTest, TheRunsFolderFailuresNameTheirCause) {
  // The first case fails on the destination folder itself, the second on a folder below a
  // destination that exists. `refusedIn` is the parent in which the creation fails, not the folder
  // that could not be made.
  const struct {
    const char* what;
    std::string destination;
    std::string refusedIn;
    std::string message;
  } cases[] = {
      {"the destination", "D:\\Moon Clock", "D:\\",
       "Cannot create folder \"D:\\Moon Clock\": The media is write protected."},
      {"a folder of the payload", "C:\\Apps\\Moon", "C:\\Apps\\Moon",
       "Cannot create folder \"C:\\Apps\\Moon\\data\": The media is write protected."},
  };
  // The file in the subfolder comes first, so the run needs the folder "data" before it has
  // written any payload file.
  payload = {{"data\\face.swf", "FWS face"}, {"MoonClock.exe", "MZ clock"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMachine machine;
    WizardState fresh;
    const std::unique_ptr<TForm1> window = StartOwnWizard(machine, fresh);
    // The destination changed behind the page's back, as a drive that became read-only would.
    window->JvDirectoryEdit1.TypedByUser(c.destination);
    // The second case needs this folder: with the destination in place, the first creation to fail
    // is that of "data" inside it.
    machine.AddFolder("C:\\Apps\\Moon");
    machine.RefuseCreationIn(c.refusedIn, "The media is write protected");
    // Starts at the page whose Next runs the installation, passing over the destination page,
    // which would have refused these folders itself.
    fresh.InstallerStep = kInstallationPage;
    window->NextClicked();
    ASSERT_EQ(machine.errors.size(), 1u);
    // Only the beginning is compared, since the text goes on after the cause; the next check looks
    // for the sentence on the outcome within the rest.
    EXPECT_EQ(machine.errors[0].text.substr(0, c.message.size()), c.message);
    EXPECT_NE(machine.errors[0].text.find("Nothing was installed"), std::string::npos);
    EXPECT_FALSE(machine.HasFile(c.destination + "\\MoonClock.exe"));
  }
}

}  // namespace
}  // namespace tessel::testing
