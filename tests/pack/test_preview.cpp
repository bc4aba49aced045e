// `tessel-pack preview` before it starts anything: the folder for the pictures and the project are
// checked first, and a refusal leaves every file and folder as it was; which Debian packages it
// asks for when the programs it runs are missing, and that it then stops with that message and
// writes nothing. The preview itself runs under Wine in the end-to-end scenarios
// (scenario_preview.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "PackTestSupport.h"
#include "pack/commands/Preview.h"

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

// The sample project with a stand-in for its program (built from source elsewhere).
fs::path SampleProduct(const ScratchFolder& folder) {
  fs::copy(fs::path(TESSEL_SOURCE_DIR) / "examples/sample/product", folder / "product",
           fs::copy_options::recursive);
  WriteBytes(folder / "product/sample.exe", "MZ sample");
  return folder / "product";
}

// Runs `tessel-pack preview` on the sample; returns its exit status and what it printed.
std::pair<int, std::string> Preview(const ScratchFolder& folder, const fs::path& pictures,
                                    const fs::path& product, const std::string& path) {
  const fs::path log = folder / "log.txt";
  const std::string command = "env PATH='" + path + "' '" + TESSEL_PACK_TOOL +
                              "' preview '" TESSEL_SOURCE_DIR "/examples/sample/sample.toml' '" +
                              pictures.string() + "' --product '" + product.string() +
                              "' --stub '" + testing::kStub64 + "' >'" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(log)};
}

TEST(PreviewPackages, WithoutWineThePreviewSaysWhatToInstallAndWritesNothing) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  const fs::path pictures = folder / "pictures";
  const auto [status, log] =
      Preview(folder, pictures, SampleProduct(folder), (folder / "empty").string());
  EXPECT_EQ(status, 1);
  EXPECT_EQ(log, "tessel-pack: " + MissingPackagesMessage({"wine", "xvfb", "imagemagick"}) + "\n");
  EXPECT_NE(log.find("sudo apt-get install wine xvfb imagemagick"), std::string::npos);
  EXPECT_FALSE(fs::exists(pictures));
}

TEST(PreviewFolder, NamesWhatStandsInTheWayInASentenceAndMakesNothing) {
  ScratchFolder folder;
  WriteBytes(folder / "plain.txt", "a file");
  fs::create_directories(folder / "pictures");
  fs::create_directories(folder / "locked");
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const std::string base = folder.Path().string();
  const bool root = geteuid() == 0;  // permissions do not hold for root
  const std::pair<std::string, std::string> cases[] = {
      {"pictures", ""},
      {"new/deeper/pictures", ""},
      {"plain.txt",
       "preview: " + base + "/plain.txt is a file, not a folder: name a folder for the pictures"},
      {"plain.txt/pictures", "preview: the folder " + base +
                                 "/plain.txt/pictures cannot be made, because " + base +
                                 "/plain.txt is a file, not a folder"},
      {"locked", root ? "" : "preview: the folder " + base + "/locked cannot be written to"},
      {"locked/new/pictures", root ? ""
                                   : "preview: the folder " + base +
                                         "/locked/new/pictures cannot be made, because " + base +
                                         "/locked cannot be written to"},
  };
  for (const auto& [name, problem] : cases) {
    EXPECT_EQ(PreviewFolderProblem(folder / name), problem) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "new"));
}

// Every file and folder below `root` with its bytes.
std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    contents[entry.path().string()] = entry.is_regular_file() ? ReadBytes(entry.path()) : "/";
  }
  return contents;
}

// A preview that cannot start leaves the folder's own files byte for byte, those that bear the
// names of its own results included, and makes no folder; the message names the problem.
TEST(PreviewFolder, ARefusedPreviewLeavesTheFolderAsItWas) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  ScratchFolder folder;
  const fs::path product = SampleProduct(folder);
  const fs::path pictures = folder / "pictures";
  for (const char* name : {"setup.exe", "check.txt", "page3-sketch.png", "page0-welcome-old.png",
                           "page0-welcome.png", "preview-setup.exe"}) {
    WriteBytes(pictures / name, std::string("mine: ") + name);
  }
  WriteBytes(folder / "plain.txt", "a file");
  const auto before = Contents(folder.Path() / "pictures");
  struct Case {
    const char* what;
    fs::path pictures;
    fs::path product;
    std::string message;
  };
  const Case cases[] = {
      {"no product folder", pictures, folder / "gone",
       "The product folder " + (folder / "gone").string() + " does not exist"},
      {"no product folder, pictures in new folders", folder / "new/deeper", folder / "gone",
       "does not exist"},
      {"pictures into a file", folder / "plain.txt", product, "is a file, not a folder"},
  };
  for (const Case& c : cases) {
    const auto [status, log] = Preview(folder, c.pictures, c.product, ::getenv("PATH"));
    EXPECT_EQ(status, 1) << c.what;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
    EXPECT_EQ(log.find("mkdir"), std::string::npos) << log;
    EXPECT_EQ(Contents(folder.Path() / "pictures"), before) << c.what;
  }
  EXPECT_FALSE(fs::exists(folder / "new"));
  EXPECT_EQ(ReadBytes(folder / "plain.txt"), "a file");
}

}  // namespace
}  // namespace tessel::pack
