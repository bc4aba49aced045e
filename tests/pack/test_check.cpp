// tessel-pack check: the sample installer walked on the in-memory machine gives the folders,
// files, shortcuts and log lines of a real installation; a package that would stop the wizard
// gives the error box's text and exit code 1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "PackTestSupport.h"
#include "pack/commands/Builder.h"
#include "pack/commands/DryRun.h"
#include "pack/pe/PeResources.h"
#include "pack/project/Project.h"

namespace tessel::pack {
namespace {

// Copies the list into a plain vector, so a test can compare it with a vector literal, where
// order, length and duplicates all count.
std::vector<std::string> Strings(const TextList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

constexpr char kDestination[] = "C:\\Program Files\\Tessel Sample";
constexpr char kStartMenu[] =
    "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Tessel Sample";

// gtest makes a new fixture object for each test, so every test starts from its own freshly built
// setup.exe in folder_. The tests never rewrite that file: variants go beside it under other
// names, and setup.exe stays the intact reference that the helpers read again.
class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first, since the build below takes this same stub path as its input.
    TESSEL_SKIP_IF_MISSING(
        test_support::MissingFile(TESSEL_SETUP_STUB, "Windows build of tessel-setup.exe"));
    testing::CopySampleProduct(folder_);
    SilentProgress progress;
    BuildInstaller(testing::SampleProject(folder_, TESSEL_SETUP_STUB), progress);
  }

  // Runs the tool on `installer` with `options`; its exit code, output in `output`, the error
  // stream in `errors_`.
  int Tool(const std::string& installer, const std::string& options, std::string& output) {
    // The shell parses this line. Single quotes keep spaces in the paths together, so no path may
    // itself contain a single quote. `options` goes in unquoted, so that it can hold several
    // arguments; a caller that passes a path there adds its own quotes.
    const std::string command = "'" + std::string(TESSEL_PACK_TOOL) + "' check '" +
                                (folder_ / installer).string() + "' " + options + " >'" +
                                (folder_ / "out.txt").string() + "' 2>'" +
                                (folder_ / "errors.txt").string() + "'";
    const int status = std::system(command.c_str());
    output = ReadBytes(folder_ / "out.txt");
    errors_ = ReadBytes(folder_ / "errors.txt");
    // std::system returns a wait status, not the exit code, so it has to be unpacked. A tool ended
    // by a signal gives -1, which matches none of the codes 0, 1 and 2 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The resource `name` of the packed sample.
  std::string SampleResource(const char* name) {
    const PeImage installer(ReadBytes(folder_ / "setup.exe"), "setup.exe");
    for (const Resource& r : installer.Resources()) {
      // Returns a copy of the bytes because `installer` is gone once the function returns.
      if (r.name == ResourceId::Name(name)) return std::string(r.data.View());
    }
    // An absent resource gives an empty string and no test failure here; it only shows up in what
    // the caller does with the text.
    return std::string();
  }

  // The sample with its packages replaced, as `file`.
  void WriteWithPackages(const std::string& file, const std::string& settings,
                         const std::string& payload) {
    // Reads setup.exe again on each call, so changes made for one case don't carry over into the
    // next.
    const PeImage installer(ReadBytes(folder_ / "setup.exe"), "setup.exe");
    WriteBytes(folder_ / file,
               installer.WithResources(WithPackages(installer.Resources(), settings, payload)));
  }

  ScratchFolder folder_;
  // Overwritten by each Tool call, so check it before running the tool again.
  std::string errors_;
};

// Over an earlier version the report shows the upgrade as the real run makes it: the log lines
// kept from before, the box for a file a program holds, and the shortcut a title gets.
TEST_F(Check, OverAnEarlierVersionShowsKeptLinesHeldFilesAndTheShortcutName) {
  Project project = testing::SampleProject(folder_, TESSEL_SETUP_STUB);
  fs::copy(folder_ / "product", folder_ / "product1", fs::copy_options::recursive);
  // The earlier version is the same product plus this one file. As setup.exe doesn't carry
  // old.txt, its line can only reach the upgrade's log from the earlier installation.
  WriteBytes(folder_ / "product1/old.txt", "only in version 1");
  project.product = folder_ / "product1";
  project.output = folder_ / "setup1.exe";
  SilentProgress progress;
  BuildInstaller(project, progress);

  const DryRunReport upgrade =
      DryRunInstaller(folder_ / "setup.exe", 1252, {folder_ / "setup1.exe", {}});
  ASSERT_TRUE(upgrade.Succeeded()) << upgrade.errors.front();
  EXPECT_EQ(Strings(upgrade.keptLogLines),
            std::vector<std::string>{std::string(kDestination) + "\\old.txt"});
  // Guards the index below: size() is unsigned, so with fewer than two lines size() - 2 would wrap
  // round to a huge number.
  ASSERT_GE(upgrade.logLines.size(), 2u);
  EXPECT_EQ(upgrade.logLines[upgrade.logLines.size() - 2], std::string(kDestination) + "\\old.txt");

  std::string output;
  EXPECT_EQ(Tool("setup.exe",
                 "--over '" + (folder_ / "setup1.exe").string() + "' --in-use sample.exe", output),
            1);
  EXPECT_NE(output.find("error box: Another program is using " + std::string(kDestination) +
                        "\\sample.exe. Close it, then click Retry.\n"),
            std::string::npos)
      << output;
  // The leading newline ties the match to the start of a line, so "file " inside the error box's
  // text or a path doesn't count.
  EXPECT_EQ(output.find("\nfile "), std::string::npos) << "a cancelled run writes nothing";

  project.product = folder_ / "product";
  // Only the title, product and output change, so the start menu folder is still expected under
  // its old name. The title has characters that are special in XML, and < and > are also not
  // allowed in Windows file names: the shortcut gets _ for those two and keeps &, while the window
  // caption shows the title unchanged.
  project.title = "Fish & Chips <Deluxe>";
  project.output = folder_ / "fish.exe";
  BuildInstaller(project, progress);
  EXPECT_EQ(Tool("fish.exe", "", output), 0) << output;
  EXPECT_NE(output.find("log " + std::string(kStartMenu) + "\\Fish & Chips _Deluxe_.lnk\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("(Form1): Fish & Chips <Deluxe>\n"), std::string::npos) << output;
}

TEST_F(Check, SampleShowsEveryPageAndWhatItWouldWrite) {
  const DryRunReport report = DryRunInstaller(folder_ / "setup.exe");
  EXPECT_TRUE(report.Succeeded()) << report.errors.front();
  std::vector<std::string> pages;
  for (const auto& page : report.pages) pages.push_back(page.name);
  EXPECT_EQ(pages, (std::vector<std::string>{"welcome", "licence", "destination", "start menu",
                                             "installation", "finish"}));
  EXPECT_EQ(report.pages[0].texts[1], (DryRunReport::Text{"Label3", "welcome and finish page title",
                                                          "Tessel Sample Viewer"}));
  EXPECT_EQ(report.destination, kDestination);
  EXPECT_EQ(report.startMenuFolder, kStartMenu);
  EXPECT_EQ(report.finishStarts, std::string(kDestination) + "\\sample.exe");

  const std::string destination = kDestination;
  const std::string startMenu = kStartMenu;
  // Compared as a vector, so this also fixes the order of the folders and rules out extra ones.
  EXPECT_EQ(report.folders,
            (std::vector<std::string>{destination, startMenu, destination + "\\data"}));
  // Keyed by path, so the order of the files doesn't matter. operator[] gives 0 for a path that
  // isn't there, which fails the size checks; uninst.ddd has no size check and is therefore looked
  // up with count().
  std::map<std::string, uint64_t> files;
  for (const auto& file : report.files) files[file.path] = file.size;
  EXPECT_EQ(files[destination + "\\sample.exe"], 9u);
  EXPECT_EQ(files[destination + "\\readme.txt"], fs::file_size(folder_ / "product/readme.txt"));
  // The installer carries the uninstaller packed and writes it out whole: that size is shown.
  const fs::path windowsBuild =
      fs::path(TESSEL_SETUP_STUB).parent_path().parent_path().parent_path();
  EXPECT_EQ(files[destination + "\\uninst.exe"],
            fs::file_size(windowsBuild.parent_path() / "uninstaller/uninst.exe"));
  EXPECT_EQ(files.count(destination + "\\uninst.ddd"), 1u);

  // Stops the test here on a wrong count, since the lines below index up to 2. The path of the
  // middle shortcut is covered by the log lines further down.
  ASSERT_EQ(report.shortcuts.size(), 3u);
  const std::string desktop = "C:\\Users\\User\\Desktop\\Tessel Sample.lnk";
  EXPECT_EQ(report.shortcuts[0].path, desktop);
  EXPECT_EQ(report.shortcuts[0].target, destination + "\\sample.exe");
  EXPECT_EQ(report.shortcuts[0].workingFolder, destination);
  EXPECT_EQ(report.shortcuts[2].path, startMenu + "\\Uninstall.lnk");
  EXPECT_EQ(report.shortcuts[2].target, destination + "\\uninst.exe");

  // The exact list also shows what the log leaves out: the destination folder, uninst.exe and
  // uninst.ddd are written but have no line here.
  EXPECT_EQ(
      Strings(report.logLines),
      (std::vector<std::string>{startMenu, desktop, startMenu + "\\Tessel Sample Viewer.lnk",
                                destination + "\\data\\tiles.txt", destination + "\\readme.txt",
                                destination + "\\sample.exe", startMenu + "\\Uninstall.lnk"}));
}

TEST_F(Check, CommandLineExitsZeroAndGivesOneJsonDocument) {
  std::string output;
  ASSERT_EQ(Tool("setup.exe", "", output), 0) << output;
  EXPECT_NE(output.find("\n  welcome and finish page title (Label3): Tessel Sample Viewer\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("shortcut C:\\Users\\User\\Desktop\\Tessel Sample.lnk -> " +
                        std::string(kDestination) + "\\sample.exe"),
            std::string::npos)
      << output;
  ASSERT_EQ(Tool("setup.exe", "--json", output), 0) << output;
  // parse() throws on text before or after the document, so this also proves that nothing else
  // goes to standard output with --json.
  const auto json = nlohmann::json::parse(output);
  EXPECT_TRUE(json.at("succeeded").get<bool>());
  EXPECT_EQ(json.at("destination").get<std::string>(), kDestination);
  // The same seven lines that the sample's log has in the test above.
  EXPECT_EQ(json.at("uninstallLog").size(), 7u);
  // `texts` holds the caption as shown on this page, while `roles` names every use of the button
  // across the wizard.
  EXPECT_EQ(json.at("pages").back().at("texts").at("Button1").get<std::string>(), "Finish");
  EXPECT_EQ(json.at("pages").back().at("roles").at("Button1").get<std::string>(),
            "Next, Install and Finish");
}

TEST_F(Check, PackageThatStopsTheWizardGivesTheErrorBoxAndExitOne) {
  struct Case {
    const char* what;
    const char* settings;  // nullptr: keep the installer's
    const char* payload;
    const char* error;
  };
  // A nullptr payload keeps the installer's own, as with settings. The banner case leaves both
  // null because the loop patches the sample's settings for it.
  const Case cases[] = {
      {"payload without file count", nullptr, "<app><externalfiles></externalfiles></app>",
       "XML: Attribute does not exist.> \"filenum\""},
      // A failed start-up: whatever the window does next, nothing is written.
      {"settings without the title",
       "<app isscreensaver=\"No\"><externalfiles/><exeinstaller installfolder=\"X\">"
       "<topimagedata/><installerimagedata/><tncdata/></exeinstaller></app>",
       nullptr, "XML: Attribute does not exist.> \"title\""},
      {"banner the window cannot load", nullptr, nullptr, "Bitmap image is not valid"},
  };
  for (const Case& c : cases) {
    std::string settings = c.settings ? c.settings : SampleResource("EXFILES");
    // The case is picked by the start of its description, so rewording `what` would leave the
    // banner intact and the package would no longer fail.
    if (std::string_view(c.what).starts_with("banner")) {
      // 14 is the length of "<topimagedata>", so `start` is the first character after the tag.
      // Only the content between the tags is replaced; the XML stays well formed and the failure
      // comes from the image, not the parser.
      const std::size_t start = settings.find("<topimagedata>") + 14;
      settings.replace(start, settings.find("</topimagedata>") - start, "Qk0AAAAA");
    }
    WriteWithPackages("broken.exe", settings, c.payload ? c.payload : SampleResource("EXDFILES"));
    const DryRunReport report = DryRunInstaller(folder_ / "broken.exe");
    // An ASSERT, because front() on the next line needs at least one error. A failure here ends
    // the whole test, so the later cases don't run.
    ASSERT_FALSE(report.Succeeded()) << c.what;
    EXPECT_EQ(report.errors.front(), c.error) << c.what;
    EXPECT_TRUE(report.folders.empty() && report.files.empty() && report.shortcuts.empty() &&
                report.logLines.empty())
        << c.what;
    std::string output;
    EXPECT_EQ(Tool("broken.exe", "", output), 1) << c.what;
    EXPECT_NE(output.find(std::string("error box: ") + c.error), std::string::npos) << output;
  }
}

TEST_F(Check, ProgramWithoutSettingsPackageIsNoInstallerAndExitsTwo) {
  for (const char* program : {TESSEL_SETUP_STUB, TESSEL_PACK_STUB64}) {
    if (!fs::exists(program)) continue;
    // Both programs are copied to the same name; without overwrite_existing the second copy would
    // fail on the file left by the first.
    fs::copy_file(program, folder_ / "other.exe", fs::copy_options::overwrite_existing);
    std::string output;
    EXPECT_EQ(Tool("other.exe", "", output), 2) << program;
    // The refusal goes to the error stream alone, so a script reading standard output gets no
    // partial report.
    EXPECT_EQ(output, "") << program;
    EXPECT_EQ(errors_, "tessel-pack: " + (folder_ / "other.exe").string() +
                           " is not a Tessel installer: it carries no settings package\n");
  }
}

TEST_F(Check, DamagedUninstallerIsNamedAndExitsTwo) {
  const PeImage installer(ReadBytes(folder_ / "setup.exe"), "setup.exe");
  std::vector<Resource> resources = installer.Resources();
  for (Resource& resource : resources) {
    // Swaps only the uninstaller and leaves the settings and payload whole, so the file still
    // counts as an installer. The new bytes begin like a program but aren't in the packed form the
    // installer carries.
    if (resource.name == ResourceId::Name("UNINST")) resource.data = "MZ an unpacked program";
  }
  WriteBytes(folder_ / "plain.exe", installer.WithResources(resources));
  std::string output;
  EXPECT_EQ(Tool("plain.exe", "", output), 2);
  EXPECT_EQ(errors_, "tessel-pack: " + (folder_ / "plain.exe").string() +
                         " carries a damaged uninstaller\n");
}

TEST_F(Check, ControlBytesInTextsAndNamesArePrintedEscaped) {
  std::string settings = SampleResource("EXFILES");
  // The title must be a plain file name, so the control bytes go into the welcome text.
  const std::string welcome = "welcomescreen=\"";
  // Inserts just after the opening quote of the attribute, so the control bytes lead the welcome
  // text and the sample's own text follows them.
  settings.insert(settings.find(welcome) + welcome.size(), "R\x1b[31mRED\x07 ");
  std::string payload = SampleResource("EXDFILES");
  // Takes out the 10 characters of the first "readme.txt" and puts in 11, the extra one being the
  // control byte.
  payload.replace(payload.find("readme.txt"), 10, "read\x01me.txt");
  WriteWithPackages("bytes.exe", settings, payload);
  std::string output;
  Tool("bytes.exe", "", output);
  EXPECT_NE(output.find("(Label1): R\\x1B[31mRED\\x07 "), std::string::npos) << output;
  EXPECT_NE(output.find("read\\x01me.txt"), std::string::npos) << output;
  // Searches for any of the three raw bytes. The escaped forms found above don't rule out a
  // second, unescaped copy elsewhere, which could change a terminal's colours or sound its bell.
  EXPECT_EQ(output.find_first_of(std::string("\x1b\x07\x01", 3)), std::string::npos) << output;
}

TEST_F(Check, TextsHiddenOrCoveredOnAPageAreNotListed) {
  const DryRunReport report = DryRunInstaller(folder_ / "setup.exe");
  ASSERT_GE(report.pages.size(), 3u);
  // A set, as only which controls are listed matters, not their order. Comparing the whole set
  // makes any additional control fail the test.
  std::set<std::string> destination;
  for (const auto& text : report.pages[2].texts) destination.insert(text.control);
  // The folder controls cover the page text, the welcome texts are hidden, the licence is gone.
  EXPECT_EQ(destination, (std::set<std::string>{"Form1", "Label4", "Label5", "JvDirectoryEdit1",
                                                "Button2", "Button1"}));
}

}  // namespace
}  // namespace tessel::pack
