// tessel-pack init: a project file next to the product folder, with the values the folder tells,
// that builds as it is; an existing project file is never overwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "pack/commands/Builder.h"
#include "pack/commands/Inspector.h"
#include "pack/project/Project.h"
#include "pack/project/ProjectInit.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// A run of separators, the dot among them, becomes one blank, and the first letter of each word is
// raised while the rest stay as they are, so "aBC" gives "ABC". A name with no word in it falls
// back to "Product".
TEST(TitleFromFolderName, WordsFromTheFolderName) {
  const std::pair<const char*, const char*> cases[] = {
      {"product", "Product"},       {"moon-clock", "Moon Clock"}, {"my_cool--app", "My Cool App"},
      {"Viewer 2.0", "Viewer 2 0"}, {"---", "Product"},           {"aBC", "ABC"}};
  for (const auto& [name, title] : cases) EXPECT_EQ(TitleFromFolderName(name), title) << name;
}

TEST(Init, SampleProductFolderGivesAProjectThatBuilds) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  testing::CopySampleProduct(folder);

  // The project file goes beside the product folder and not into it, so it never becomes part of
  // the product.
  EXPECT_EQ(InitProject(folder / "product"), folder / "product.toml");
  Project project = LoadProjectFile(folder / "product.toml");  // every key is known and typed
  EXPECT_EQ(project.title, "Product");
  EXPECT_EQ(project.installFolder, "Product");
  EXPECT_EQ(project.launch, "sample.exe");
  EXPECT_FALSE(project.screensaver);
  // The stub is set on the loaded project, so this test and the later ones build with the test
  // stub whatever the project file says.
  project.stub = testing::kStub64;
  SilentProgress progress;
  BuildInstaller(project, progress);
  const InstallerContent content = ReadInstaller(folder / "product-setup.exe");
  EXPECT_EQ(content.files.back().name, "sample.exe");  // the program goes last
}

TEST(Init, GuessesLaunchAndScreensaverFromTheProgramsFound) {
  struct Case {
    std::vector<const char*> files;
    const char* launch;
    bool screensaver;
  };
  // A single program becomes the launch target, with its subfolder and its own spelling, and a
  // .scr also sets the screensaver flag. The extension counts in either case. With two programs or
  // none the key stays empty rather than guessed.
  const Case cases[] = {{{"moon.scr", "moon.txt"}, "moon.scr", true},
                        {{"bin/Viewer.EXE", "readme.txt"}, "bin/Viewer.EXE", false},
                        {{"a.exe", "b.exe"}, "", false},
                        {{"readme.txt"}, "", false}};
  for (const Case& c : cases) {
    ScratchFolder folder;
    // One byte of content is enough, because the guess goes by file names and does not look for a
    // real program inside.
    for (const char* file : c.files) WriteBytes(folder / "moon-clock" / file, "x");
    const Project project = LoadProjectFile(InitProject(folder / "moon-clock"));
    EXPECT_EQ(project.title, "Moon Clock");
    EXPECT_EQ(project.launch, c.launch) << c.files.front();
    EXPECT_EQ(project.screensaver, c.screensaver) << c.files.front();
  }
}

// Whatever a folder is called, build reads back what init wrote; names that a project file cannot
// hold are refused before anything is written.
TEST(Init, WritesEveryFolderNameSoThatBuildReadsItBack) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  // These names hold what a quoted TOML string must escape or could end on: quotes, backslashes,
  // control characters and both triple quotes. In titles a control character separates words,
  // while apostrophes stay.
  const std::pair<std::string, const char*> cases[] = {
      {"quo\"te", "Quo Te"},
      {"new\nline", "New Line"},
      {"\nleading line", "Leading Line"},
      {"back\\slash", "Back Slash"},
      {"it's '''literal'''", "It's '''literal'''"},
      {"three \"\"\" quotes", "Three Quotes"},
      {"tab\tand\x7F delete", "Tab And Delete"},
      {"caf\xC3\xA9 \xE2\x98\x95", "Caf\xC3\xA9 \xE2\x98\x95"},
  };
  for (const auto& [name, title] : cases) {
    ScratchFolder folder;
    WriteBytes(folder / name / "viewer.exe", "MZ");
    Project project = LoadProjectFile(InitProject(folder / name));
    // The paths must come back byte for byte, although the title made from the same name is
    // tidied.
    EXPECT_EQ(project.product, folder / name);
    EXPECT_EQ(project.output, folder / (name + "-setup.exe"));
    EXPECT_EQ(project.title, title);
    EXPECT_EQ(project.welcomeScreen,
              "Welcome to the setup of " + std::string(title) + ".\n\nClick Next to continue.");
    project.stub = testing::kStub64;
    SilentProgress progress;
    // Of these names only the one with the cup holds the byte E2, so just that build is left out;
    // the é before it does fit code page 1252.
    if (name.find('\xE2') == std::string::npos) {  // the cup has no place in code page 1252
      EXPECT_NO_THROW(BuildInstaller(project, progress)) << name;
    }
  }

  ScratchFolder folder;
  // A lone E9 is é in Latin-1 but an unfinished sequence in UTF-8.
  WriteBytes(folder / "caf\xE9" / "viewer.exe", "MZ");
  try {
    InitProject(folder / "caf\xE9");
    ADD_FAILURE() << "a folder name that is not UTF-8 accepted";
  } catch (const Exception& error) {
    EXPECT_NE(error.Message().find("caf\\xE9 is not UTF-8 text, which a project file cannot hold"),
              std::string::npos)
        << error.Message();
  }
  // The refusal has to come before the file is created, so no half-written project is left behind.
  EXPECT_FALSE(fs::exists(folder / "caf\xE9.toml"));
}

// Several programs: init lists them (in comments that read back whatever the names hold) and build
// refuses until one is chosen.
TEST(Init, SeveralProgramsAreListedAndBuildAsksUntilOneIsChosen) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  // The last name holds a quote and a line break. Written raw into a comment, the break would end
  // it and leave the rest as a broken line of the project file. The DLL must not be offered as a
  // program.
  for (const char* name : {"notepad.exe", "winemine.exe", "xinput1_3.dll", "bin/quo\"te\n.EXE"}) {
    WriteBytes(folder / "mine" / name, "MZ");
  }
  const fs::path file = InitProject(folder / "mine");
  const std::string text = ReadBytes(file);
  for (const char* line :
       {"\n# program = \"bin/quo\\\"te\\n.EXE\"\n", "\n# program = \"notepad.exe\"\n",
        "\n# program = \"winemine.exe\"\n", "\nprogram = \"\"\n", "\nlaunch = \"\"\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
  }
  EXPECT_EQ(text.find("xinput1_3.dll"), std::string::npos);
  // Loading proves that the commented list does no harm to the file, whatever the names in it
  // hold.
  Project project = LoadProjectFile(file);
  project.stub = testing::kStub64;
  SilentProgress progress;
  fs::remove_all(folder / "mine/bin");  // a name that Windows cannot hold
  try {
    BuildInstaller(project, progress);
    ADD_FAILURE() << "built without a chosen program";
  } catch (const Exception& error) {
    const auto line = std::count(text.begin(), text.begin() + text.find("\nprogram = "), '\n') + 2;
    EXPECT_NE(error.Message().find(file.string() + ":" + std::to_string(line) +
                                   ":1: The product holds several programs"),
              std::string::npos)
        << error.Message();
  }
  // Choosing a program is all it takes: the same project now builds, and the chosen file goes last
  // in the installer.
  project.program = "winemine.exe";
  BuildInstaller(project, progress);
  EXPECT_EQ(ReadInstaller(project.output).files.back().name, "winemine.exe");
}

// The identity lines come commented, each .ico of the product offered; uncommented, they build.
TEST(Init, OffersTheProductsIconsAndVersionLinesCommented) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  WriteBytes(folder / "moon/moon.exe", "MZ moon");
  WriteBytes(folder / "moon/art/Moon.ICO",
             ReadBytes(fs::path(TESSEL_SOURCE_DIR) / "resources/tessel.ico"));
  WriteBytes(folder / "moon/b.ico", "not read by init");
  const fs::path file = InitProject(folder / "moon");
  const std::string text = ReadBytes(file);
  // Both icons stand in one string, so their order and their being adjacent are checked too. The
  // paths include the product folder because they are relative to the project file beside it.
  for (const char* line : {"\n# icon = \"moon/art/Moon.ICO\"\n# icon = \"moon/b.ico\"\n",
                           "\n# version = \"1.0\"\n", "\n# publisher = \"Your Name\"\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  Project project = LoadProjectFile(file);
  // As comments, the offered lines must have no effect until someone uncomments them.
  EXPECT_TRUE(project.icon.empty());
  EXPECT_TRUE(project.version.empty());

  std::string edited = text;
  for (const char* key : {"# icon = \"moon/art", "# version", "# publisher"}) {
    // Removes the "# " in front of the key. Should init stop writing one of these lines, find
    // gives npos and replace throws, so the test fails here and not later.
    edited.replace(edited.find(key), 2, "");
  }
  WriteBytes(file, edited);
  project = LoadProjectFile(file);
  project.stub = testing::kStub64;
  SilentProgress progress;
  BuildInstaller(project, progress);
  const InstallerContent content = ReadInstaller(folder / "moon-setup.exe");
  // One entry for each image in the .ico that was copied into the product.
  EXPECT_EQ(content.identity.icon.size(), 3u);
  ASSERT_TRUE(content.identity.record.has_value());
  EXPECT_EQ(*content.identity.record->Find("CompanyName"), "Your Name");
}

TEST(Init, RefusesToOverwriteAndMissingFolders) {
  ScratchFolder folder;
  WriteBytes(folder / "product/a.exe", "x");
  WriteBytes(folder / "product.toml", "mine");
  EXPECT_THROW(InitProject(folder / "product"), Exception);
  // The earlier content is compared as well, since an exception alone would not show that the file
  // was left alone.
  EXPECT_EQ(ReadBytes(folder / "product.toml"), "mine");
  // The tool says so in one line, with nothing on standard output.
  const std::string init = "cd '" + folder.Path().string() + "' && '" + TESSEL_PACK_TOOL +
                           "' init product >out.txt 2>err.txt";
  EXPECT_NE(std::system(init.c_str()), 0);
  EXPECT_EQ(ReadBytes(folder / "out.txt"), "");
  EXPECT_EQ(ReadBytes(folder / "err.txt"), "tessel-pack: The project file " +
                                               (folder / "product.toml").string() +
                                               " exists already; it is left as it is\n");
  // A folder that does not exist is refused too, and no project file is left for it.
  EXPECT_THROW(InitProject(folder / "gone"), Exception);
  EXPECT_FALSE(fs::exists(folder / "gone.toml"));
}

}  // namespace
}  // namespace tessel::pack
