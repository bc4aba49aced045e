// Project-file mistakes and the messages that say how to mend them: every error names the file,
// line and column of its key, an unknown key gets the nearest known one, the program that the
// shortcuts point at is never guessed beyond the product's only .exe or .scr, and a fatal error
// comes first and alone, before any warning.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "pack/commands/Builder.h"
#include "pack/io/Progress.h"
#include "pack/project/ProgramChoice.h"
#include "pack/project/Project.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Turns the outcome of an action into text, so a table row can hold either a message or "accepted"
// and be checked by the same search. Only the project's own Exception becomes text; another
// exception type passes through and fails the test that called this.
std::string RefusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.Message();
  }
  // No error message is part of this word, so a row that expects a refusal fails when the action
  // goes through.
  return "accepted";
}

TEST(ProjectFile, EveryMistakeNamesTheKeysPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"title = \"T\"\nlicense = \"terms.rtf\"\n",
       "project.toml:2:1: unknown key \"license\"; did you mean licence?"},
      {"  install_folder = \"Viewer\"\n",
       "project.toml:1:3: unknown key \"install_folder\"; did you mean installfolder?"},
      {"Titel = \"Viewer\"\n", "project.toml:1:1: unknown key \"Titel\"; did you mean title?"},
      {"sidepictures = \"side.png\"\n",
       "project.toml:1:1: unknown key \"sidepictures\"; did you mean sidepicture?"},
      {"colour = \"red\"\n",
       "project.toml:1:1: unknown key \"colour\"; the keys are product, title, installfolder, "
       "welcomescreen,"},
      {"title = \"T\"\n\nscreensaver = \"yes\"\n",
       "project.toml:3:1: \"screensaver\" must be true or false, not text"},
      {"codepage = \"1252\"\n", "project.toml:1:1: \"codepage\" must be a whole number, not text"},
      {"title = 5\n", "project.toml:1:1: \"title\" must be text, not a whole number"},
      {"launch = [\"a.exe\"]\n", "project.toml:1:1: \"launch\" must be text, not a list"},
      {"[licence]\nfile = \"terms.rtf\"\n",
       "project.toml:1:2: \"licence\" must be text, not a table"},
      {"codepage = 932\n",
       "project.toml:1:1: \"codepage\" = 932 is not a single-byte Windows code page: use 874 or "
       "1250 to 1258"},
      {"codepage = -1252\n", "project.toml:1:1: \"codepage\" = -1252 is not a single-byte"},
      {"title = \"T\"\ntitle = \"open\n", "project.toml:2:"},
  };
  for (const auto& [text, message] : cases) {
    ScratchFolder folder;
    WriteBytes(folder / "project.toml", text);
    const std::string refusal = RefusalOf([&] { LoadProjectFile(folder / "project.toml"); });
    // Joining the scratch folder and the message with a slash gives "<folder>/project.toml:2:1:
    // ...", so the check also demands the full path under which the file was loaded.
    EXPECT_NE(refusal.find(std::string(folder.Path() / message)), std::string::npos) << text << "\n"
                                                                                     << refusal;
  }
}

// A product like a real one: two programs, a DLL and a text file.
class ProjectBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns at once and keeps the test body from running, so no test of this
    // fixture starts without the stub.
    if (!fs::exists(testing::kStub64)) GTEST_SKIP() << "no MinGW-built test stub";
    // Two .exe files leave the choice of program open unless a key names one, and the lower-case
    // winemine.exe is what the rows with other letter case are held against.
    for (const char* name : {"notepad.exe", "winemine.exe", "xinput1_3.dll", "readme.txt"}) {
      WriteBytes(folder_ / "product" / name, "MZ");
    }
    // The explicit length 8 keeps the zero bytes; without it the string would end after the fifth
    // byte. The tail is invalid UTF-8, as \xC3 must be followed by a continuation byte and "(" is
    // none, so the file is neither RTF nor text.
    WriteBytes(folder_ / "terms.docx", std::string("PK\x03\x04\x14\0\x06\0", 8) + "\x90\xC3(");
  }

  // Builds the project file of the three lines every case shares and `lines` (from line 4 on).
  std::string Refusal(const std::string& lines) {
    WriteBytes(folder_ / "project.toml",
               "title = \"Mine\"\ninstallfolder = \"Mine\"\noutput = \"setup.exe\"\n" + lines);
    return RefusalOf([&] {
      // Loading and building share one action, so a refusal from either step comes back the same
      // way. The stub is set on the loaded project rather than in the file, which keeps the line
      // numbers the rows expect.
      Project project = LoadProjectFile(folder_ / "project.toml");
      project.stub = testing::kStub64;
      BuildInstaller(project, progress_);
    });
  }

  // Each test gets a new folder, but the rows of one table share it and rewrite project.toml in
  // turn.
  ScratchFolder folder_;
  SilentProgress progress_;
};

TEST_F(ProjectBuild, EveryRefusalNamesTheKeysPlaceAndTheMend) {
  const std::string product = "product = \"product\"\n";
  const std::pair<std::string, std::string> cases[] = {
      {product + "launch = \"WineMine.exe\"\n",
       "project.toml:5:1: \"launch\" names WineMine.exe, which is no file of the product; the "
       "product has winemine.exe, which differs in letter case: write launch = \"winemine.exe\""},
      {product + "program = 'sub\\WINEMINE.EXE'\n",
       "project.toml:5:1: \"program\" names sub\\WINEMINE.EXE, which is no file of the product"},
      {product,
       "The product holds several programs (notepad.exe, winemine.exe); name the one the desktop "
       "and Start-menu shortcuts point at with \"program\", for example program = "
       "\"notepad.exe\""},
      {product + "launch = \"\"\nprogram = \"\"\n",
       "project.toml:6:1: The product holds several programs (notepad.exe, winemine.exe)"},
      {product + "program = \"winemine.exe\"\nlicence = \"terms.docx\"\n",
       "project.toml:6:1: The licence " + (folder_ / "terms.docx").string() +
           " is neither RTF nor UTF-8 text (a word processor's file or a PDF?): save the licence "
           "as RTF or as plain UTF-8 text"},
      {product + "program = \"winemine.exe\"\nbanner = \"gone.png\"\n",
       "project.toml:6:1: Cannot read banner " + (folder_ / "gone.png").string()},
      {product + "program = \"winemine.exe\"\n", "accepted"},
      {"product = \"gone\"\nlaunch = \"gone.exe\"\n",
       "project.toml:4:1: The product folder " + (folder_ / "gone").string() + " does not exist"},
  };
  for (const auto& [lines, message] : cases) {
    const std::string refusal = Refusal(lines);
    EXPECT_NE(refusal.find(message), std::string::npos) << lines << "\n" << refusal;
  }
}

TEST(ProgramChoice, OnlyTheProductsOnlyProgramIsTakenUnnamed) {
  struct Case {
    std::vector<std::string> names;
    const char* launch;
    const char* program;
    const char* chosen;  // the shortcuts' target, or words of the refusal
  };
  // The rows fix the order of choice: program wins over launch, launch counts when it names a file
  // of the product, and otherwise a sole .exe or .scr is taken, in either letter case. "Select..."
  // names no file, so two programs stay ambiguous. A slash in a key matches a backslash in a
  // product name: sub/x.txt finds sub\x.txt.
  const Case cases[] = {
      {{"readme.txt", "viewer.exe", "xinput1_3.dll"}, "", "", "viewer.exe"},
      {{"a.dll", "bin\\Moon.SCR", "moon.txt"}, "", "", "bin\\Moon.SCR"},
      {{"readme.txt", "xinput1_3.dll"}, "", "", "the product holds no .exe or .scr file"},
      {{"a.exe", "b.dll", "c\\b.exe"}, "", "", "several programs (a.exe, c/b.exe)"},
      {{"a.exe", "b.exe"}, "Select...", "", "several programs"},
      {{"a.exe", "b.exe"}, "", "b.exe", "b.exe"},
      {{"a.exe", "b.exe"}, "a.exe", "", "a.exe"},
      {{"a.exe", "b.exe"}, "a.exe", "b.exe", "b.exe"},
      {{"a.exe", "x.dll"}, "", "x.dll", "x.dll"},  // named by the author
      {{"a.exe", "sub\\x.txt"}, "sub/x.txt", "", "sub\\x.txt"},
      {{"a.exe"}, "", "A.EXE", "the product has a.exe, which differs in letter case"},
  };
  for (const Case& c : cases) {
    Project project;
    project.launch = c.launch;
    project.program = c.program;
    std::string chosen;
    try {
      // The choice works on the list of names alone, so these rows need no files on disk.
      chosen = ChooseProgram(project, c.names).program;
    } catch (const Exception& error) {
      chosen = error.Message();
    }
    EXPECT_NE(chosen.find(c.chosen), std::string::npos) << c.names.front() << ": " << chosen;
  }
}

// The tool itself: the fatal error is the only line on standard error, no warning before it.
TEST_F(ProjectBuild, FatalErrorComesFirstAndAlone) {
  WriteBytes(folder_ / "licence.txt", "Terms\x01\x02");  // a warning when the build goes ahead
  // The tool runs as its own process, so the stub has to be named in the file here. Product comes
  // first, which puts its error at 1:1.
  WriteBytes(folder_ / "project.toml",
             "product = \"missing\"\ntitle = \"Mine\"\ninstallfolder = \"Mine\"\n"
             "launch = \"winemine.exe\"\nlicence = \"licence.txt\"\nwelcomescreen = \"" +
                 std::string(3000, 'w') + "\"\noutput = \"setup.exe\"\nstub = \"" +
                 testing::kStub64 + "\"\n");
  // Changing into the folder first makes the project path relative, so the expected message starts
  // with plain "project.toml". Standard error goes to a file of its own to be compared whole.
  const std::string build = "cd '" + folder_.Path().string() + "' && '" + TESSEL_PACK_TOOL +
                            "' build project.toml -q >out.txt 2>err.txt";
  EXPECT_NE(std::system(build.c_str()), 0);
  EXPECT_EQ(ReadBytes(folder_ / "err.txt"),
            "tessel-pack: project.toml:1:1: The product folder missing does not exist\n");

  // Mended, the same project builds with its two warnings, and --werror refuses it.
  fs::rename(folder_ / "product", folder_ / "missing");
  // The rename gives the unchanged project file the folder it names, so the same command now
  // succeeds; its redirection replaces the earlier err.txt.
  EXPECT_EQ(std::system(build.c_str()), 0) << ReadBytes(folder_ / "err.txt");
  const std::string warnings = ReadBytes(folder_ / "err.txt");
  EXPECT_NE(warnings.find("warning: the licence"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("warning: \"welcomescreen\""), std::string::npos) << warnings;
  // The successful build left this file; if it stayed, the last check could not show that the
  // strict build writes none.
  fs::remove(folder_ / "setup.exe");
  const std::string strict = "cd '" + folder_.Path().string() + "' && '" + TESSEL_PACK_TOOL +
                             "' build project.toml -q --werror 2>err.txt";
  EXPECT_NE(std::system(strict.c_str()), 0);
  EXPECT_NE(ReadBytes(folder_ / "err.txt").find("--werror makes warnings fatal"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "setup.exe"));
}

}  // namespace
}  // namespace tessel::pack
