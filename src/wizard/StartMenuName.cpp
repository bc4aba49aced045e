#include "wizard/StartMenuName.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tessel {
namespace {

constexpr char kProgramsUnknown[] =
    "The Start Menu's Programs folder of this computer could not be found, so the shortcuts "
    "have no place to go.";
constexpr char kFullPath[] =
    "Please enter a folder name inside the Start Menu, not a full path: the name must not begin "
    "with a backslash or a slash.";
constexpr char kColon[] =
    "Please enter a folder name inside the Start Menu, not a drive or a full path: the name must "
    "not contain a colon (:).";
constexpr char kDots[] =
    "Please enter a folder name inside the Start Menu: \".\", \"..\" and names made only of dots "
    "or blanks are not allowed.";
constexpr char kCharacters[] =
    "A Start Menu folder name cannot contain any of these characters: < > \" | ? * (nor control "
    "characters).";

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::vector<std::string_view> Segments(std::string_view name) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (i > start) segments.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return segments;
}

bool IsMadeOfDotsAndBlanks(std::string_view segment) {
  return segment.find_first_not_of(". ") == std::string_view::npos;
}

bool HasForbiddenCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("<>\"|?*").find(c) != std::string_view::npos;
  });
}

// Windows reads these names as devices whatever folder they are in and whatever extension
// follows; the digits include the superscripts 1, 2 and 3 of the Windows-1252 code page.
bool IsDeviceName(std::string_view segment) {
  std::string base(segment.substr(0, segment.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), AsciiUpper);
  constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                        "NUL", "CONIN$", "CONOUT$"};
  if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) return true;
  if (base.size() != 4 || (base.substr(0, 3) != "COM" && base.substr(0, 3) != "LPT")) return false;
  char digit = base[3];
  return (digit >= '0' && digit <= '9') || digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
}

}  // namespace

std::string ExplainRefusedStartMenuName(std::string_view programsFolder, std::string_view name) {
  if (programsFolder.empty()) return kProgramsUnknown;
  if (!name.empty() && IsSeparator(name.front())) return kFullPath;
  if (name.find(':') != std::string_view::npos) return kColon;
  if (HasForbiddenCharacter(name)) return kCharacters;
  for (std::string_view segment : Segments(name)) {
    if (IsMadeOfDotsAndBlanks(segment)) return kDots;
    if (IsDeviceName(segment)) {
      return "\"" + std::string(segment) +
             "\" is a name Windows keeps for a device; please choose another Start Menu folder "
             "name.";
    }
  }
  return {};
}

}  // namespace tessel
