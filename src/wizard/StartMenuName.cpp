/*
 * Judges the Start-menu name by its text and returns messages rather than showing them; an empty
 * string means there is nothing to show. The wizard page first asks for a refusal, and only an
 * accepted name, joined to the Programs folder, goes on to the Startup folder question. Both steps
 * cut the text into names with the same splitter, and no state is kept between calls.
 */
#include "wizard/StartMenuName.h"

#include <algorithm>
#include <vector>

#include "format/FileNameRules.h"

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
// Starts with a blank because the quoted folder path is put in front of it.
constexpr char kStartupQuestion[] =
    " is your Startup folder: the program's shortcut and the uninstaller's, placed there, would "
    "start at every logon.\r\n\r\nDo you want to use it all the same? Choose No to type "
    "another Start Menu folder name.";
constexpr char kCharacters[] =
    "A Start Menu folder name cannot contain any of these characters: < > \" | ? * (nor control "
    "characters).";

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The views point into `name`, so its text must outlive them. Empty pieces are dropped: "a\\b/"
// gives "a" and "b".
std::vector<std::string_view> Segments(std::string_view name) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // Runs one step past the last character so that a final name with no separator after it is still
  // added.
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
  // A colon is refused before this, with a message of its own.
  return std::any_of(name.begin(), name.end(), format::IsReservedNameCharacter);
}

// The path as Windows reads it, one key per name: "C:\A.\\b" and "c:/a/B" give the same.
std::string PathKey(std::string_view path,
                    const std::function<std::string(const std::string&)>& nameKey) {
  std::string key;
  for (std::string_view segment : Segments(path)) {
    // A name of only dots ends up empty and is skipped, so ".." is dropped, not resolved; the name
    // check has to refuse it beforehand.
    while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) {
      segment.remove_suffix(1);
    }
    if (segment.empty()) continue;
    if (!key.empty()) key += '\\';
    key += nameKey(std::string(segment));
  }
  return key;
}

}  // namespace

std::string StartupFolderQuestion(std::string_view startMenuFolder, std::string_view startupFolder,
                                  const std::function<std::string(const std::string&)>& nameKey) {
  if (startupFolder.empty()) return {};
  if (PathKey(startMenuFolder, nameKey) != PathKey(startupFolder, nameKey)) return {};
  return "\"" + std::string(startMenuFolder) + "\"" + kStartupQuestion;
}

std::string ExplainRefusedStartMenuName(std::string_view programsFolder, std::string_view name) {
  if (programsFolder.empty()) return kProgramsUnknown;
  // Tested on the whole name, since splitting drops a leading separator and "\Tools" would pass as
  // "Tools".
  if (!name.empty() && IsSeparator(name.front())) return kFullPath;
  if (name.find(':') != std::string_view::npos) return kColon;
  if (HasForbiddenCharacter(name)) return kCharacters;
  // Every level is judged, so "Tools\.." is refused at its second segment. An empty name has no
  // segments and is accepted.
  for (std::string_view segment : Segments(name)) {
    if (IsMadeOfDotsAndBlanks(segment)) return kDots;
    if (format::IsDeviceName(segment)) {
      return "\"" + std::string(segment) +
             "\" is a name Windows keeps for a device; please choose another Start Menu folder "
             "name.";
    }
  }
  return {};
}

}  // namespace tessel
