/*
 * Finds the first reason why a destination folder cannot be used and words it as a message for the
 * user; empty text means that no reason was found. The form of the text is judged first, without
 * touching the machine, and MachineProblem then asks the Platform about the drive or share, the
 * existing folders and whether something can be created there. This order is required, since
 * RootOf and the helpers built on it index into the path on the strength of the form checks.
 */
#include "wizard/DestinationName.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "format/FileNameRules.h"
#include "wizard/BoxText.h"
#include "wizard/FileHelpers.h"

namespace tessel {
namespace {

constexpr char kReservedCharacters[] =
    "A folder name cannot contain any of these characters: < > : \" | ? * (nor control "
    "characters), and a colon may only follow the drive letter. Please type the destination "
    "folder without them.";
// Left open at the end: ExplainUnusableDestinationForm appends the example and a full stop.
constexpr char kDeviceForm[] =
    "Paths that begin with \\\\?\\ or \\\\.\\ cannot be used as the destination folder. Please "
    "type an ordinary full path, such as ";
constexpr char kIncompleteNetworkPath[] =
    "A network destination folder needs the name of the server and of the share. Please type it "
    "as \\\\server\\share\\folder.";
constexpr char kCannotCreateHint[] =
    "The drive may be read-only, or you may not be allowed to write there. Please choose another "
    "destination folder.";

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The separator is part of the test because "C:x" is relative to the current folder of drive C.
// The cast is needed since std::isalpha is undefined for negative values other than EOF.
bool IsDrivePath(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         IsSeparator(path[2]);
}

bool IsNetworkPath(std::string_view path) {
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// \\?\ and \\.\ and the native \??\: prefixes that hand the rest to the system unread.
bool IsDeviceNamespace(std::string_view path) {
  // The fourth character decides: "\\.\x" is a device path, but "\\.x\share" is not caught here,
  // as its server name merely begins with a dot.
  if (path.size() >= 3 && IsNetworkPath(path) && (path[2] == '?' || path[2] == '.')) {
    return path.size() == 3 || IsSeparator(path[3]);
  }
  return path.size() >= 4 && IsSeparator(path[0]) && path.substr(1, 2) == "??" &&
         IsSeparator(path[3]);
}

// Splits at both kinds of slash and drops empty parts, so "a\\b/" gives "a" and "b". The results
// are views into `path` and are valid only as long as its text.
std::vector<std::string_view> Parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that a final part without a separator after it is
  // stored too.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool IsReserved(char c) {
  return format::IsReservedNameCharacter(c);
}

std::string Quoted(std::string_view text) {
  return "\"" + PathForBox(text) + "\"";
}

std::string Blank(std::string_view example) {
  return "Please type the folder to install into, such as " + std::string(example) + ".";
}

std::string Relative(std::string_view example) {
  return "The destination folder must be a full path: one that starts with a drive letter, a "
         "colon and a backslash, such as " +
         std::string(example) +
         ", or a network folder such as \\\\server\\share\\folder. Anything else would be taken "
         "relative to the folder the installer was started from.";
}

std::string LostCharacters(std::string_view example) {
  return "The destination folder contains characters that file names cannot hold on this "
         "computer (its code page lacks them), so they would turn into question marks. Please "
         "type the folder without them, such as " +
         std::string(example) + ".";
}

std::string DotParts(std::string_view example) {
  return "The destination folder cannot contain \".\" or \"..\" or a folder name made only of "
         "dots and blanks. Please type the full path of the folder itself, such as " +
         std::string(example) + ".";
}

std::string TrailingDotOrBlank(std::string_view part) {
  return "The folder name " + Quoted(part) +
         " ends with a dot or a blank, which Windows drops, so the product would go into "
         "another folder than the one typed. Please type the name without it.";
}

std::string DeviceName(std::string_view part) {
  return Quoted(part) +
         " is a name Windows keeps for a device, so no folder can have it. Please choose another "
         "name for that folder.";
}

// The problem of one folder name of the path, or empty text.
std::string PartProblem(std::string_view part, std::string_view example) {
  // Must come first: it catches "..", which the next test would report as a mere trailing dot, and
  // it would also catch an empty part, for which back() is undefined.
  if (part.find_first_not_of(". ") == std::string_view::npos) return DotParts(example);
  if (part.back() == '.' || part.back() == ' ') return TrailingDotOrBlank(part);
  if (format::IsDeviceName(part)) return DeviceName(part);
  return {};
}

// Where the folder names below the root begin: after "X:\", or after "\\server\share\"
// (the server and the share are names too, and are checked as such).
std::size_t PartsStart(std::string_view destination) {
  // Skipping the drive prefix keeps its colon out of the search for reserved characters.
  return IsDrivePath(destination) ? 3 : 2;
}

// "X:\" or "\\server\share\": the part of the destination that must exist already.
std::string RootOf(std::string_view destination) {
  // The root is rebuilt with backslashes, so "C:/Prod" gives "C:\". A network path must have at
  // least two parts, which ExplainUnusableDestinationForm has established by the time this runs.
  if (IsDrivePath(destination)) return std::string(destination.substr(0, 2)) + "\\";
  const std::vector<std::string_view> parts = Parts(destination);
  return "\\\\" + std::string(parts[0]) + "\\" + std::string(parts[1]) + "\\";
}

std::string MissingRoot(std::string_view destination, std::string_view example) {
  if (IsDrivePath(destination)) {
    return "There is no drive " + std::string(destination.substr(0, 2)) +
           " on this computer, or it holds no disk. Please type a destination folder on a drive "
           "that is there, such as " +
           std::string(example) + ".";
  }
  return "The network folder " + Quoted(RootOf(destination)) +
         " cannot be reached. Please check the names of the server and the share, or choose a "
         "folder on this computer, such as " +
         std::string(example) + ".";
}

// The longest path the run writes below `destination`, joined as the run joins it.
struct LongestPath {
  std::string name;
  std::size_t length = 0;
};

// With no names the length stays 0, so no destination is refused as too long. Of equally long
// paths the first one is reported.
LongestPath FindLongestPath(const std::string& destination, const TextList& names) {
  LongestPath longest;
  for (const std::string& name : names) {
    const std::size_t length = CollapseBackslashPairs(destination + "\\" + name).size();
    if (length > longest.length) longest = {name, length};
  }
  return longest;
}

std::string TooLong(const std::string& destination, const LongestPath& longest) {
  // Call only when the length exceeds the limit, or this subtraction wraps. A path 10 characters
  // over the limit below a 30-character destination leaves room for 20; when the excess is 30 or
  // more, the room is given as 0.
  const std::size_t excess = longest.length - format::kMaxPathCharacters;
  const std::size_t room = destination.size() > excess ? destination.size() - excess : 0;
  return "The destination folder is too long for this product: its file " + Quoted(longest.name) +
         " would be written as a " + std::to_string(longest.length) +
         "-character path, and Windows paths hold at most " +
         std::to_string(format::kMaxPathCharacters) +
         " characters. Please type a destination folder of at most " + std::to_string(room) +
         " characters.";
}

std::string WithoutTrailingSeparators(std::string_view path, std::size_t rootLength) {
  while (path.size() > rootLength && IsSeparator(path.back())) path.remove_suffix(1);
  return std::string(path);
}

// "C:\A\B" with a root length of 3 gives "C:\A", and that gives "C:\". The result never gets
// shorter than the root, which is where the loop in FindNearestExisting stops.
std::string ParentOf(const std::string& path, std::size_t rootLength) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos || separator < rootLength) {
    return path.substr(0, rootLength);
  }
  return WithoutTrailingSeparators(std::string_view(path).substr(0, separator), rootLength);
}

// The nearest folder on the way to `destination` that exists, or the file that stands where a
// folder must be.
struct Nearest {
  std::string path;
  bool isFile = false;
};

// Climbs from the full destination towards the root. Folders are asked about first, so a path that
// exists but failed that test is taken for a file. The root is returned without a question,
// because MachineProblem has already found it.
Nearest FindNearestExisting(Platform& platform, const std::string& destination) {
  const std::size_t rootLength = RootOf(destination).size();
  std::string path = WithoutTrailingSeparators(destination, rootLength);
  while (path.size() > rootLength) {
    if (platform.FolderExists(path)) return {path, false};
    if (platform.PathExists(path)) return {path, true};
    path = ParentOf(path, rootLength);
  }
  return {RootOf(destination), false};
}

std::string MachineProblem(Platform& platform, const std::string& destination,
                           const DestinationFacts& facts) {
  // The root has to be known to exist before FindNearestExisting relies on it, and the scratch
  // test, the one step that writes, is left until everything else has passed.
  if (!platform.FolderExists(RootOf(destination))) return MissingRoot(destination, facts.example);
  const LongestPath longest = FindLongestPath(destination, facts.namesBelow);
  if (longest.length > format::kMaxPathCharacters) return TooLong(destination, longest);
  const Nearest nearest = FindNearestExisting(platform, destination);
  if (nearest.isFile) {
    return "There is a file, not a folder, at " + Quoted(nearest.path) +
           ", where the destination needs a folder. Please choose another destination folder.";
  }
  const std::size_t rootLength = RootOf(destination).size();
  // Both sides have their trailing separators removed, so "C:\Prod\" still matches the "C:\Prod"
  // that was found.
  const bool exists = nearest.path == WithoutTrailingSeparators(destination, rootLength);
  // Windows grants creating files and creating folders separately, so the test tries the kind
  // needed first. For "C:\Prod\App" with only "C:\Prod" present, that is a folder in "C:\Prod".
  const std::string reason =
      platform.TryCreateScratch(nearest.path, exists ? ScratchKind::File : ScratchKind::Folder);
  if (reason.empty()) return {};
  return "Nothing can be created in the folder " + Quoted(nearest.path) + ": " + reason + ". " +
         kCannotCreateHint;
}

}  // namespace

std::string ExplainUnusableDestinationForm(std::string_view destination, std::string_view example) {
  if (destination.find_first_not_of(' ') == std::string_view::npos) return Blank(example);
  // Must precede the network test, which "\\?\" would pass as well, since it also begins with two
  // separators.
  if (IsDeviceNamespace(destination)) return kDeviceForm + std::string(example) + ".";
  const bool drive = IsDrivePath(destination);
  if (!drive && !IsNetworkPath(destination)) return Relative(example);
  const std::string_view below = destination.substr(PartsStart(destination));
  if (std::any_of(below.begin(), below.end(), IsReserved)) return kReservedCharacters;
  const std::vector<std::string_view> parts = Parts(below);
  // "\\server" alone yields one part. Letting it through would make RootOf read a second part that
  // is not there.
  if (!drive && parts.size() < 2) return kIncompleteNetworkPath;
  // The leftmost bad name decides the message. A bare drive root such as "C:\" has no parts and
  // passes.
  for (std::string_view part : parts) {
    std::string problem = PartProblem(part, example);
    if (!problem.empty()) return problem;
  }
  return {};
}

std::string ExplainRefusedDestination(Platform& platform, const std::string& destination,
                                      const DestinationFacts& facts) {
  // Asked before the text is examined, because the text holds replacements; a message about its
  // form could complain of characters the user never typed.
  if (facts.lostCharacters) return LostCharacters(facts.example);
  std::string problem = ExplainUnusableDestinationForm(destination, facts.example);
  if (!problem.empty()) return problem;
  return MachineProblem(platform, destination, facts);
}

}  // namespace tessel
