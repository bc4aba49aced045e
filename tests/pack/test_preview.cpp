// `tessel-pack preview` before it starts anything: which Debian packages it asks for when the
// programs it runs are missing, and that it then stops with that message and writes nothing.
// The preview itself runs under Wine in the end-to-end scenarios (scenario_preview.cpp).
#include <gtest/gtest.h>

#include "PackTestSupport.h"
#include "pack/Preview.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

void MakeProgram(const fs::path& path) {
  WriteBytes(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

TEST(PreviewPackages, NamesThePackageOfEveryMissingProgram) {
  struct Case {
    std::vector<std::string> programs;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      // Every case has a plain file named wine on the path: no program, so it does not count.
      {{}, {"wine", "xvfb", "imagemagick"}},
      {{"wine", "Xvfb", "import", "convert"}, {}},
      {{"wine", "import", "convert"}, {"xvfb"}},
      // ImageMagick brings both programs: one alone is not enough.
      {{"wine", "Xvfb", "convert"}, {"imagemagick"}},
      // Program names are case-sensitive.
      {{"wine", "xvfb", "import", "convert"}, {"xvfb"}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    for (const std::string& program : c.programs) MakeProgram(folder / ("bin/" + program));
    fs::create_directories(folder / "bin");
    WriteBytes(folder / "other/wine", "not a program");
    const std::string path = (folder / "none").string() + "::" + (folder / "other").string() + ":" +
                             (folder / "bin").string();
    EXPECT_EQ(MissingPreviewPackages(path), c.missing) << ::testing::PrintToString(c.programs);
  }
}

TEST(PreviewPackages, WithoutWineThePreviewSaysWhatToInstallAndWritesNothing) {
  ScratchFolder folder;
  const fs::path log = folder / "log.txt";
  const fs::path pictures = folder / "pictures";
  const std::string command = "env PATH='" + (folder / "empty").string() + "' '" +
                              TESSEL_PACK_TOOL +
                              "' preview '" TESSEL_SOURCE_DIR "/examples/sample/sample.toml' '" +
                              pictures.string() + "' >'" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadBytes(log),
            "tessel-pack: " + MissingPackagesMessage({"wine", "xvfb", "imagemagick"}) + "\n");
  EXPECT_NE(ReadBytes(log).find("sudo apt-get install wine xvfb imagemagick"), std::string::npos);
  EXPECT_FALSE(fs::exists(pictures));
}

}  // namespace
}  // namespace tessel::pack
