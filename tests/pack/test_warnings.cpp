// Warnings that do not stop a build: each appears for the project fault it names and not for a
// clean project, and --werror turns them into a failed build that writes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "PackTestSupport.h"
#include "pack/pictures/Pictures.h"
#include "pack/project/Warnings.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Starts from a project that gives no warning and breaks one thing at a time. SetUp writes the
// licence and banner into a scratch folder and points the project at them; the table test then
// applies one change per case and expects exactly one warning from ProjectWarnings. The text
// estimate is tested directly through TextFitWarning, without the fixture. The last test runs the
// real pack tool through the shell in the same scratch folder and looks at its exit status,
// messages and output file.
class Warnings : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(folder_ / "licence.txt", "Licence\r\n\tTerms\n");
    // The pixels are passed as width * height * 3 bytes, here 504 * 57 * 3 = 86184, so the string
    // must change with the dimensions, as it does for the square banner.
    WriteBytes(folder_ / "banner.bmp", WriteBitmap24(504, 57, std::string(504 * 57 * 3, 'x')));
    project_ = testing::ViewerProject(folder_);
    project_.welcomeScreen = "Welcome. Click Next to continue.";
    project_.licence = folder_ / "licence.txt";
    project_.banner = folder_ / "banner.bmp";
  }
  ScratchFolder folder_;
  Project project_;
};

TEST_F(Warnings, EachFaultIsNamed) {
  // The untouched project must be silent, or the count of one expected for each case below would
  // not show that the case's own change caused the warning.
  EXPECT_EQ(ProjectWarnings(project_), std::vector<std::string>{});
  struct Case {
    const char* what;
    // Receives both the project and its folder, so a case can alter a setting or overwrite a file
    // that SetUp has just written.
    std::function<void(Project&, const fs::path&)> change;
    const char* words;
  };
  const Case cases[] = {
      {"name outside ASCII",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/caf\xC3\xA9.txt", ""); },
       "caf\xC3\xA9.txt has a name outside ASCII"},
      {"licence neither RTF nor text",
       [](Project&, const fs::path& f) { WriteBytes(f / "licence.txt", "%PDF\x01\x02"); },
       "neither RTF nor plain UTF-8 text: the licence page would show it as unreadable text; save "
       "the licence as RTF or as plain UTF-8 text"},
      {"square banner",
       [](Project&, const fs::path& f) {
         WriteBytes(f / "banner.bmp", WriteBitmap24(57, 57, std::string(57 * 57 * 3, 'x')));
       },
       "57 x 57"},
      {"long welcome text",
       [](Project& p, const fs::path&) { p.welcomeScreen = std::string(2000, 'w'); },
       "\"welcomescreen\" probably does not fit"},
      {"title of many lines",
       [](Project& p, const fs::path&) {
         p.title = "An Extraordinarily Long Product Title That Surely Needs Three Lines";
       },
       "\"title\" probably does not fit"},
      {"title that is no file name",
       [](Project& p, const fs::path&) { p.title = "Fish & Chips <Deluxe>"; },
       "\"title\" (Fish & Chips <Deluxe>) is not a usable file name (it holds the character <, "
       "which Windows does not allow in file names): the installer names its Start-menu shortcut "
       "\"Fish & Chips _Deluxe_.lnk\""},
  };
  for (const Case& c : cases) {
    // The framework has already run this once for the test; calling it again for each case
    // restores the project fields and files that the case before changed.
    SetUp();
    c.change(project_, folder_.Path());
    const std::vector<std::string> warnings = ProjectWarnings(project_);
    // Stops the test on any other count, which keeps warnings[0] valid and shows that one change
    // does not set off a second warning.
    ASSERT_EQ(warnings.size(), 1u) << c.what;
    EXPECT_NE(warnings[0].find(c.words), std::string::npos) << c.what << ": " << warnings[0];
    // SetUp overwrites its own files but would leave behind a file that a case added, such as the
    // one with the accented name, and that would add a warning to the next case. The folder is
    // made again because SetUp writes into it.
    fs::remove_all(folder_.Path());
    fs::create_directories(folder_.Path());
  }
}

TEST(TextFit, EstimateFromLabelSizeAndAverageCharacterWidth) {
  struct Case {
    std::string text;
    int width, height;
    bool fits;
  };
  // 273 x 184 with the 11-pixel window font: 54 characters a line, 14 lines.
  const Case cases[] = {
      {std::string(54, 'x'), 273, 184, true},
      {std::string(14 * 54, 'x'), 273, 184, true},
      {std::string(14 * 54 + 1, 'x'), 273, 184, false},
      {std::string(13, '\n'), 273, 184, true},
      {std::string(14, '\n'), 273, 184, false},
      {"short words wrap at blanks and not inside them", 60, 26, false},
      {"short", 60, 13, true},
  };
  // Filling 14 lines takes 14 * 54 = 756 characters, so 757 is too long; 13 line breaks make 14
  // lines and 14 make 15. At the same scale, about 5 by 13 pixels a character, 60 x 26 holds two
  // lines of about 12 characters, too little for the 46-character sentence.
  for (const Case& c : cases) {
    const std::string warning = TextFitWarning("text", c.text, c.width, c.height, 11, false);
    EXPECT_EQ(warning.empty(), c.fits) << c.text.size() << " chars: " << warning;
    if (!c.fits) {
      EXPECT_NE(warning.find("an estimate"), std::string::npos);
    }
  }
}

TEST_F(Warnings, WerrorStopsTheBuildBeforeAnythingIsWritten) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  project_.launch = "";
  WriteBytes(folder_ / "product/caf\xC3\xA9.txt", "");
  // The command changes into the scratch folder first, so the relative product folder, setup.exe
  // and err.txt all lie there. Paths are in single quotes because the shell would split them at
  // blanks.
  const std::string command = "cd '" + folder_.Path().string() + "' && '" + TESSEL_PACK_TOOL +
                              "' build --product product --title T --installfolder T --stub '" +
                              testing::kStub64 + "' -o setup.exe -q";
  ASSERT_NE(std::system((command + " --werror 2>err.txt").c_str()), 0);
  // The search text stops before the accented letter, so it does not depend on how that letter is
  // printed. The file must be read here, since the second run overwrites it.
  EXPECT_NE(ReadBytes(folder_ / "err.txt").find("warning: the product file caf"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "setup.exe"));
  // The same command without --werror succeeds, which ties the failure above to that option and
  // not to the project.
  ASSERT_EQ(std::system((command + " 2>err.txt >/dev/null").c_str()), 0);
  EXPECT_TRUE(fs::exists(folder_ / "setup.exe"));
}

}  // namespace
}  // namespace tessel::pack
