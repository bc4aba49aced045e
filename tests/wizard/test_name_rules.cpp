// The name rules that the installer and the authoring tool share: one plain file name for the
// title and the install folder, payload names Windows can create, the installer's own files, and
// the count of names a payload's list holds.
#include <gtest/gtest.h>

#include <string>

#include "format/FileNameRules.h"
#include "package/ListField.h"

namespace tessel {
namespace {

// Folds only a to z and leaves bytes from 0x80 up as they are, so it depends on no locale or code
// page. The InstallerOwnFiles test hands it to InstallerFileReplacedBy as the folding to compare
// names with.
std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

TEST(FileNameRule, TitleAndInstallFolderAreOnePlainName) {
  // Near misses of the refusals below. CONSOLE and COMA merely begin like a device name, LPT10 has
  // a second digit after the port, and dots count against a name only at its end. The single byte
  // \xE9 passes as well as the UTF-8 pair \xC3\xA9, so a name need not be valid UTF-8.
  const char* accepted[] = {
      "Moon Clock", "Mine Field, Deluxe", ",", "R&D's", "CONSOLE", "COMA", "LPT10", "..a", "a..b",
      "\xE9t\xE9",  "Caf\xC3\xA9 Viewer"};
  for (const char* name : accepted) {
    EXPECT_EQ(format::FileNameProblem(name), "") << name;
  }
  // Each problem is a part of the expected message, so a row may give just the tail that the
  // device names share. The name is a std::string because "n\0l" has to keep its zero byte, which
  // a plain C string would end at. "CON .txt" shows that blanks before the first dot do not hide a
  // device name.
  const struct {
    std::string name;
    const char* problem;
  } refused[] = {
      {"", "it is empty"},
      {".", "it is \".\""},
      {"..", "it is \"..\""},
      {"..\\..\\Startup\\evil", "it holds the character \\, which Windows does not allow"},
      {"A/B", "it holds the character /"},
      {"C:x", "it holds the character :"},
      {"a<b", "it holds the character <"},
      {"a>b", "it holds the character >"},
      {"a\"b", "it holds the character \""},
      {"a|b", "it holds the character |"},
      {"a?b", "it holds the character ?"},
      {"a*b", "it holds the character *"},
      {"R\x1B[31mRED", "it holds a control character"},
      {std::string("n\0l", 3), "it holds a control character"},
      {"trail.", "it ends with a dot or a blank"},
      {"trail ", "it ends with a dot or a blank"},
      {"CON", "\"CON\" is a Windows device name"},
      {"con.txt", "\"con.txt\" is a Windows device name"},
      {"Nul", "is a Windows device name"},
      {"aux.a.b", "is a Windows device name"},
      {"CON .txt", "is a Windows device name"},
      {"conout$", "is a Windows device name"},
      {"COM1", "is a Windows device name"},
      {"lpt9.log", "is a Windows device name"},
      {"COM0", "is a Windows device name"},
      {"COM\xC2\xB9", "is a Windows device name"},
      {"LPT\xB3.txt", "is a Windows device name"},
  };
  for (const auto& c : refused) {
    // An accepted name gives an empty message, in which none of these parts is found, so a refusal
    // that goes missing fails here too.
    EXPECT_NE(format::FileNameProblem(c.name).find(c.problem), std::string::npos)
        << c.name << ": " << format::FileNameProblem(c.name);
  }
}

// The Start-menu shortcut is named after the title made safe: the result is always one usable
// name, and a usable title keeps its spelling.
TEST(SafeFileName, ReplacesWhatWindowsWouldNotTakeWithUnderscores) {
  // One underscore takes the place of each refused character, so "Moon . " loses its last three
  // characters to "___". Dots are replaced only where they end the name: "..\\..\\Startup\\evil"
  // keeps its pairs of dots. A device name gets its underscore before the first dot, as in
  // "nul_.txt", because "nul.txt_" would still name the device.
  const struct {
    std::string name, safe;
  } cases[] = {
      {"Moon Clock", "Moon Clock"},
      {"Mine Field, Deluxe", "Mine Field, Deluxe"},
      {"Caf\xC3\xA9 & R&D's", "Caf\xC3\xA9 & R&D's"},
      {"..a", "..a"},
      {"CONSOLE", "CONSOLE"},
      {"Fish & Chips <Deluxe>", "Fish & Chips _Deluxe_"},
      {"a:b\"c|d?e*f", "a_b_c_d_e_f"},
      {"..\\..\\Startup\\evil", ".._.._Startup_evil"},
      {"A/B", "A_B"},
      {"R\x1B[31m", "R_[31m"},
      {std::string("n\0l", 3), "n_l"},
      {".", "_"},
      {"..", "__"},
      {"", "_"},
      {"Moon.", "Moon_"},
      {"Moon . ", "Moon___"},
      {"CON", "CON_"},
      {"nul.txt", "nul_.txt"},
      {"CON .txt", "CON _.txt"},
      {"com1", "com1_"},
      {"LPT\xC2\xB9", "LPT\xC2\xB9_"},
  };
  for (const auto& c : cases) {
    const std::string safe = format::SafeFileName(c.name);
    EXPECT_EQ(safe, c.safe) << c.name;
    // The result has to pass the very rule that refuses titles, so the two functions cannot drift
    // apart unnoticed.
    EXPECT_EQ(format::FileNameProblem(safe), "") << c.name;
  }
}

TEST(PayloadNameRule, AcceptsOrdinaryNamesAndRefusesUnsafeOnes) {
  // A payload name may hold backslashes, and its parts are judged one by one. The last name is
  // split into two literals because "\xB94" would be read as one hexadecimal escape; the digit
  // after the superscript makes it no port name.
  const char* accepted[] = {"app.exe",
                            "data\\x.swf",
                            "a\\b\\c d.txt",
                            "CONSOLE.txt",
                            "COMA",
                            "LPT10",
                            "\xE9t\xE9.txt",
                            "..a",
                            "a..b",
                            "sub\\uninst.exe",
                            "COM\xB9"
                            "4"};
  for (const char* name : accepted) EXPECT_EQ(format::PayloadNameProblem(name), "") << name;

  // A comma is refused here though a title may hold one, since commas separate the names in a
  // package's list. Empty parts are refused as well: a leading, doubled or trailing backslash each
  // leaves one.
  const std::string refused[] = {
      "", "\\abs.exe", "..", "..\\x", "a\\..\\b", "a\\.\\b", "a\\\\b", "a\\", "C:x", "a/b", "a<b",
      "a>b", "a\"b", "a|b", "a?b", "a*b", "tab\tname", "trail.", "trail ", "dir.\\x", "CON",
      "con.txt", "Nul", "aux.a.b", "LPT1.dat", "com9", "a,b", "sub\\a,b", std::string("n\0l", 3),
      // port 0 and the superscript ports, in UTF-8 and in code page 1252
      "COM0.log", "lpt0", "COM\xC2\xB9.txt", "LPT\xC2\xB3", "com\xB2.txt", "COM\xB3"};
  for (const std::string& name : refused) {
    EXPECT_NE(format::PayloadNameProblem(name), "") << name;
  }
  // A part's fault names the part.
  EXPECT_EQ(format::PayloadNameProblem("data\\CON.txt"),
            "its part \"CON.txt\": \"CON.txt\" is a Windows device name");
}

TEST(InstallerOwnFiles, OnlyTheTopOfTheDestinationCounts) {
  // A null own stands for a name that replaces nothing. The whole name has to match, so "uninst"
  // and "uninst.exe.txt" are free, and so is the same name inside a folder.
  const struct {
    const char* name;
    const char* own;
  } cases[] = {
      {"uninst.exe", "uninst.exe"}, {"UNINST.EXE", "uninst.exe"}, {"Uninst.Ddd", "uninst.ddd"},
      {"uninst.ddd", "uninst.ddd"}, {"sub\\uninst.exe", nullptr}, {"uninst.exe.txt", nullptr},
      {"uninst", nullptr},          {"Uninstall.lnk", nullptr},
  };
  for (const auto& c : cases) {
    const char* own = format::InstallerFileReplacedBy(c.name, AsciiUpper);
    // Null becomes "none" on both sides, because a std::string cannot be made from a null pointer.
    EXPECT_EQ(own == nullptr ? "none" : own, std::string(c.own == nullptr ? "none" : c.own))
        << c.name;
  }
}

TEST(PayloadPathRule, MeasuresBelowTheDefaultDestination) {
  EXPECT_EQ(format::ReferencePayloadPath("Moon Clock", "data\\face.swf"),
            "C:\\Program Files\\Moon Clock\\data\\face.swf");
  // Windows' classic limit of 260 characters includes the terminating zero, which leaves 259 for
  // the path itself.
  EXPECT_EQ(format::kMaxPathCharacters, 259u);
}

}  // namespace
}  // namespace tessel
