// tessel-pack init: a project file next to the product folder, with the values the folder tells,
// that builds as it is; an existing project file is never overwritten.
#include <gtest/gtest.h>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "pack/Builder.h"
#include "pack/Inspector.h"
#include "pack/Project.h"
#include "pack/ProjectInit.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

TEST(TitleFromFolderName, WordsFromTheFolderName) {
  const std::pair<const char*, const char*> cases[] = {
      {"product", "Product"},       {"moon-clock", "Moon Clock"}, {"my_cool--app", "My Cool App"},
      {"Viewer 2.0", "Viewer 2 0"}, {"---", "Product"},           {"aBC", "ABC"}};
  for (const auto& [name, title] : cases) EXPECT_EQ(TitleFromFolderName(name), title) << name;
}

TEST(Init, SampleProductFolderGivesAProjectThatBuilds) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  fs::copy(fs::path(TESSEL_SOURCE_DIR) / "examples/sample/product", folder / "product",
           fs::copy_options::recursive);
  WriteBytes(folder / "product/sample.exe", "MZ sample");

  EXPECT_EQ(InitProject(folder / "product"), folder / "product.toml");
  Project project = LoadProjectFile(folder / "product.toml");  // every key is known and typed
  EXPECT_EQ(project.title, "Product");
  EXPECT_EQ(project.installFolder, "Product");
  EXPECT_EQ(project.launch, "sample.exe");
  EXPECT_FALSE(project.screensaver);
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
  const Case cases[] = {{{"moon.scr", "moon.txt"}, "moon.scr", true},
                        {{"bin/Viewer.EXE", "readme.txt"}, "bin/Viewer.EXE", false},
                        {{"a.exe", "b.exe"}, "", false},
                        {{"readme.txt"}, "", false}};
  for (const Case& c : cases) {
    ScratchFolder folder;
    for (const char* file : c.files) WriteBytes(folder / "moon-clock" / file, "x");
    const Project project = LoadProjectFile(InitProject(folder / "moon-clock"));
    EXPECT_EQ(project.title, "Moon Clock");
    EXPECT_EQ(project.launch, c.launch) << c.files.front();
    EXPECT_EQ(project.screensaver, c.screensaver) << c.files.front();
  }
}

TEST(Init, RefusesToOverwriteAndMissingFolders) {
  ScratchFolder folder;
  WriteBytes(folder / "product/a.exe", "x");
  WriteBytes(folder / "product.toml", "mine");
  EXPECT_THROW(InitProject(folder / "product"), Exception);
  EXPECT_EQ(ReadBytes(folder / "product.toml"), "mine");
  EXPECT_THROW(InitProject(folder / "gone"), Exception);
  EXPECT_FALSE(fs::exists(folder / "gone.toml"));
}

}  // namespace
}  // namespace tessel::pack
