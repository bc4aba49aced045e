/*
 * Turns the text of an uninstall log into a plan of files and folders to remove, working on
 * strings alone without touching the disk. PlanUninstall settles the destination folder first,
 * then the Start-menu folder from the first line, because later lines are measured against both.
 * In a log of sufficient length each later line is normalised, checked for form, given a role by
 * its position and tested against that role's folder; it lands in the plan's files or in its
 * refusals. Payload folders are derived once the file list is complete. Throughout, a reason
 * returned as empty text means no objection.
 */
#include "uninstaller/UninstallPlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace tessel {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDriveRoot(std::string_view path) {
  return path.size() == 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

bool IsNetworkPath(std::string_view path) {
  return path.size() > 2 && path.substr(0, 2) == "\\\\";
}

std::vector<std::string_view> SplitSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // The `<=` allows one more round after a final backslash, so "a\" gives "a" and an empty
  // segment, and an empty path gives one empty segment. ExplainUnsafeSegments relies on seeing
  // these empty pieces.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// Windows strips trailing dots and blanks from a name, so a segment made only of them would
// resolve to the folder itself or to its parent.
bool IsDotSegment(std::string_view segment) {
  return segment.find_first_not_of(". ") == std::string_view::npos;
}

bool HasForbiddenCharacter(std::string_view segment) {
  return std::any_of(segment.begin(), segment.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
    // letters would count as control characters.
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
  });
}

std::string ExplainUnsafeSegments(const std::vector<std::string_view>& segments,
                                  std::size_t firstSegment) {
  for (std::size_t i = firstSegment; i < segments.size(); ++i) {
    // Must come before the dot test, which is also true of an empty segment and would give the
    // wrong reason.
    if (segments[i].empty()) return "empty name in the path";
    if (IsDotSegment(segments[i])) return "\".\" or \"..\" in the path";
    if (HasForbiddenCharacter(segments[i])) return "character not allowed in a file name";
  }
  return {};
}

constexpr std::size_t kLongestTextShown = 300;

void AddRefusal(UninstallPlan& plan, std::size_t index, std::string_view line, std::string reason) {
  // Bounds what one refused line adds to the plan: a line of 5000 characters is kept as its first
  // 300 and "...".
  std::string shown(line.substr(0, kLongestTextShown));
  if (line.size() > kLongestTextShown) shown += "...";
  plan.refused.push_back({static_cast<int>(index + 1), std::move(shown), std::move(reason)});
}

// True for "C:\" and for "\\server\share", neither of which has a parent. Text without a backslash
// also has none, so callers run ExplainUnsafePath first.
bool IsRoot(std::string_view normalisedPath) {
  return ParentFolder(normalisedPath).empty();
}

// Why a whole path line cannot be trusted, before asking where it lies; empty when it can.
std::string ExplainUnusableLine(std::string_view line, const std::string& normalised) {
  // Measures the line as logged, before normalising shortens it, so runs of backslashes count
  // towards the limit.
  if (line.size() > kLongestWindowsPath) {
    return "longer than the " + std::to_string(kLongestWindowsPath) +
           " characters a Windows path can hold";
  }
  return ExplainUnsafePath(normalised);
}

std::string ExplainRefusedDestination(const std::string& destination,
                                      const MachineFolders& machineFolders) {
  std::string problem = ExplainUnsafePath(destination);
  if (!problem.empty()) return problem;
  if (IsRoot(destination)) return "it is the root of a drive or network share";
  // Windows drops such endings, so "C:\Windows." would name the Windows folder; no real folder's
  // name ends that way.
  for (std::string_view segment : SplitSegments(destination)) {
    // The split also yields empty segments from the two backslashes opening a network path;
    // calling back() on those would be undefined.
    if (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) {
      return "a folder name in it ends with a dot or a blank";
    }
  }
  for (const std::string& systemFolder : machineFolders.systemFolders) {
    std::string folder = NormalisePath(systemFolder);
    if (folder.empty()) continue;
    if (EqualIgnoringAsciiCase(folder, destination)) return "it is a system folder";
    // The arguments are deliberately this way round: the system folder is looked for inside the
    // destination. With "C:\Windows\System32" listed, "C:\Windows" is refused, while a destination
    // below a listed folder passes this test.
    if (IsInsideFolder(folder, destination)) return "it holds the system folder " + folder;
  }
  return {};
}

// The folder a kind of line must lie in, checked once: empty with a reason when unusable.
struct TrustedFolder {
  std::string path;
  std::string problem;
};

// Returns either a path or a problem, never both. The problem text is complete in itself, as it
// becomes the refusal reason of each line that needed this folder.
TrustedFolder CheckUserFolder(std::string_view folder, const char* what) {
  std::string path = NormalisePath(folder);
  if (path.empty()) return {{}, std::string("the ") + what + " folder of this user is not known"};
  std::string problem = ExplainUnsafePath(path);
  if (problem.empty() && IsRoot(path)) problem = "it is the root of a drive or network share";
  if (!problem.empty())
    return {{}, std::string("the ") + what + " folder " + path + ": " + problem};
  return {path, {}};
}

// A folder's text with a hash of its letters folded to lower case, so that the same folder named
// by many payload lines is found again without comparing its whole text each time.
struct FolderKey {
  std::uint64_t hash = 0;
  // Views text owned by the plan's file list, so that list must not grow or change while keys are
  // in use.
  std::string_view path;
};

struct FolderKeyHash {
  std::size_t operator()(const FolderKey& key) const { return static_cast<std::size_t>(key.hash); }
};

struct FolderKeyEqual {
  bool operator()(const FolderKey& a, const FolderKey& b) const {
    // Comparing hashes first spares most text comparisons; the text still decides, since different
    // folders may share a hash. Both sides fold ASCII case alike, as the set needs equal keys to
    // have equal hashes.
    return a.hash == b.hash && EqualIgnoringAsciiCase(a.path, b.path);
  }
};

constexpr std::uint64_t kHashStart = 14695981039346656037ull;  // FNV-1a
constexpr std::uint64_t kHashFactor = 1099511628211ull;

struct FoundFolder {
  PayloadFolder folder;
  std::size_t depth = 0;
};

// The folders between the destination and one payload file, outermost first, each with the hash
// of its text; one pass over the path.
void FoldersOnTheWay(const std::string& path, std::size_t destinationLength,
                     std::vector<FolderKey>& keys) {
  keys.clear();
  std::uint64_t hash = kHashStart;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The backslash at `destinationLength` ends the destination itself and is skipped. For
    // "C:\App\bin\x.exe" with length 6, the one at 6 gives nothing and the one at 10 gives
    // "C:\App\bin".
    if (path[i] == '\\' && i > destinationLength) {
      keys.push_back({hash, std::string_view(path).substr(0, i)});
    }
    // Mixed in after the key is stored, so a key's hash covers exactly the characters before its
    // backslash.
    hash = (hash ^ static_cast<unsigned char>(AsciiLower(path[i]))) * kHashFactor;
  }
}

// Walks up from each file's folder and stops at the first folder already known: every folder
// above a known one is known too, so each folder is visited once over the whole log.
void AddPayloadFolders(UninstallPlan& plan, const std::vector<std::size_t>& payloadFiles) {
  std::unordered_set<FolderKey, FolderKeyHash, FolderKeyEqual> known;
  known.reserve(payloadFiles.size());
  std::vector<FoundFolder> found;
  std::vector<FolderKey> keys;
  for (std::size_t fileIndex : payloadFiles) {
    FoldersOnTheWay(plan.files[fileIndex], plan.destinationFolder.size(), keys);
    // With a\b\x and then a\c\y below the destination, the first file adds a\b and a; the second
    // adds a\c, meets a and stops.
    for (std::size_t depth = keys.size(); depth > 0; --depth) {
      const FolderKey& key = keys[depth - 1];
      if (!known.insert(key).second) break;
      found.push_back({{fileIndex, key.path.size()}, depth});
    }
  }
  // Greater depth comes first, so a folder is emptied of its subfolders before its own turn; the
  // stable sort keeps log order among equals. The example above becomes a\b, a\c, a.
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundFolder& a, const FoundFolder& b) { return a.depth > b.depth; });
  plan.payloadFolders.reserve(found.size());
  for (const FoundFolder& f : found) plan.payloadFolders.push_back(f.folder);
}

enum class LineRole { DesktopShortcut, StartMenuShortcut, PayloadFile };

// Position alone decides the role. The last line is always taken as a Start-menu shortcut, so if a
// log was cut off after a payload line, that line is held to the shortcut rules. Index 0 is
// handled separately and is not passed in.
LineRole RoleOfLine(std::size_t index, std::size_t lineCount) {
  if (index == 1) return LineRole::DesktopShortcut;
  if (index < format::kFirstPayloadLine || index + 1 == lineCount) {
    return LineRole::StartMenuShortcut;
  }
  return LineRole::PayloadFile;
}

// Empty when a normalised, well-formed line may be removed in its role; otherwise why not.
std::string ExplainMisplacedLine(const std::string& path, LineRole role, const UninstallPlan& plan,
                                 const TrustedFolder& desktop,
                                 const std::string& startMenuProblem) {
  bool isShortcut = EndsWithIgnoringAsciiCase(path, ".lnk");
  switch (role) {
    case LineRole::DesktopShortcut:
      if (!desktop.problem.empty()) return desktop.problem;
      if (!isShortcut) return "the desktop line is not a shortcut (.lnk) file";
      if (!IsInsideFolder(path, desktop.path)) return "outside the desktop folder " + desktop.path;
      return {};
    case LineRole::StartMenuShortcut:
      // An empty folder here means AcceptStartMenuFolder refused it, so the shortcuts that depend
      // on it are refused with the same cause.
      if (plan.startMenuFolder.empty())
        return "the Start-menu folder was refused: " + startMenuProblem;
      if (!isShortcut) return "a Start-menu line that is not a shortcut (.lnk) file";
      if (!IsInsideFolder(path, plan.startMenuFolder)) return "outside the Start-menu folder";
      return {};
    case LineRole::PayloadFile:
      if (!IsInsideFolder(path, plan.destinationFolder)) return "outside the installation folder";
      return {};
  }
  return {};
}

// Sets the plan's Start-menu folder when the log's first line may be trusted; otherwise why not.
std::string AcceptStartMenuFolder(UninstallPlan& plan, std::string_view line,
                                  const MachineFolders& machineFolders) {
  std::string startMenu = NormalisePath(line);
  std::string problem = ExplainUnusableLine(line, startMenu);
  if (!problem.empty()) return problem;
  TrustedFolder programs = CheckUserFolder(machineFolders.programs, "Start-menu Programs");
  if (!programs.problem.empty()) return programs.problem;
  bool isPrograms = EqualIgnoringAsciiCase(startMenu, programs.path);
  if (!isPrograms && !IsInsideFolder(startMenu, programs.path)) {
    return "not inside the Start-menu Programs folder " + programs.path;
  }
  // The plan is changed only after every check has passed, so a refusal leaves the folder empty
  // and its removal flag false. Programs itself is accepted because shortcuts may lie directly in
  // it, but it is shared and stays.
  plan.startMenuFolder = startMenu;
  plan.removeStartMenuFolder = !isPrograms;
  return {};
}

}  // namespace

std::vector<std::string> SplitLogLines(std::string_view logBytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < logBytes.size()) {
    std::size_t end = logBytes.find('\n', start);
    if (end == std::string_view::npos) end = logBytes.size();
    std::string_view line = logBytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are kept, because both the line numbers in refusals and the roles depend on
    // position. A final line ending adds no extra empty line.
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string NormalisePath(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  bool network = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (network) result = "\\\\";
  for (std::size_t i = network ? 2 : 0; i < path.size(); ++i) {
    char c = IsSeparator(path[i]) ? '\\' : path[i];
    // "C:/App//bin/" becomes "C:\App\bin" in the end. For a network path the result already holds
    // its two opening backslashes, so further ones are dropped here as well.
    if (c == '\\' && !result.empty() && result.back() == '\\') continue;
    result.push_back(c);
  }
  if (result.size() > 1 && result.back() == '\\' && !IsDriveRoot(result) && result != "\\\\") {
    result.pop_back();
  }
  return result;
}

// Only backslashes separate names here, so the text must have been through NormalisePath.
std::string ExplainUnsafePath(std::string_view path) {
  if (path.empty()) return "empty line";
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
    // Splitting the nothing after "C:\" would give one empty segment and a false complaint.
    if (IsDriveRoot(path)) return {};
    return ExplainUnsafeSegments(SplitSegments(path.substr(3)), 0);
  }
  if (IsNetworkPath(path)) {
    std::vector<std::string_view> segments = SplitSegments(path.substr(2));
    // Server and share are both required: "\\server" alone is incomplete. Device forms such as
    // "\\?\C:\x" fail on their first segment.
    if (segments.size() < 2) return "incomplete network path";
    return ExplainUnsafeSegments(segments, 0);
  }
  return "not an absolute path";
}

bool IsInsideFolder(std::string_view path, std::string_view folder) {
  if (folder.empty() || path.size() <= folder.size()) return false;
  if (!EqualIgnoringAsciiCase(path.substr(0, folder.size()), folder)) return false;
  // The match must end at a separator, or "C:\App2\x" would count as inside "C:\App". A drive root
  // already ends in one.
  return folder.back() == '\\' || path[folder.size()] == '\\';
}

std::string ParentFolder(std::string_view path) {
  if (IsDriveRoot(path)) return {};
  std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos || slash < 2) return {};
  // Keeps the backslash: the parent of "C:\App" is "C:\", as "C:" alone is not an absolute path.
  if (slash == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  std::string parent(path.substr(0, slash));
  // "\\server\share" would leave "\\server", which is no folder, so the share counts as a root.
  if (IsNetworkPath(parent) && parent.find('\\', 2) == std::string::npos) return {};
  return parent;
}

std::string UninstallPlan::PathOf(const PayloadFolder& folder) const {
  // Folders refer to files by index, so the file list must keep its order once the plan is made.
  return files[folder.fileIndex].substr(0, folder.length);
}

UninstallPlan PlanUninstall(std::string_view logBytes, std::string_view destinationFolder,
                            const MachineFolders& machineFolders) {
  UninstallPlan plan;
  plan.destinationFolder = NormalisePath(destinationFolder);
  plan.destinationProblem = ExplainRefusedDestination(plan.destinationFolder, machineFolders);
  if (!plan.destinationProblem.empty()) return plan;

  std::vector<std::string> lines = SplitLogLines(logBytes);
  if (lines.size() < format::kShortestUninstallLog) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      AddRefusal(plan, i, lines[i], "the uninstall log is incomplete");
    }
    return plan;
  }

  const std::string& startMenuLine = lines[format::kStartMenuFolderLine];
  // Has to run before the loop, since shortcut lines are checked against the folder it sets. If it
  // is refused, desktop and payload lines are still considered.
  std::string startMenuProblem = AcceptStartMenuFolder(plan, startMenuLine, machineFolders);
  if (!startMenuProblem.empty()) {
    AddRefusal(plan, format::kStartMenuFolderLine, startMenuLine, startMenuProblem);
  }
  TrustedFolder desktop = CheckUserFolder(machineFolders.desktop, "desktop");

  std::vector<std::size_t> payloadFiles;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string path = NormalisePath(lines[i]);
    LineRole role = RoleOfLine(i, lines.size());
    std::string problem = ExplainUnusableLine(lines[i], path);
    if (problem.empty())
      problem = ExplainMisplacedLine(path, role, plan, desktop, startMenuProblem);
    if (!problem.empty()) {
      AddRefusal(plan, i, lines[i], std::move(problem));
      continue;
    }
    // The size before the push is the index this path is about to get.
    if (role == LineRole::PayloadFile) payloadFiles.push_back(plan.files.size());
    plan.files.push_back(std::move(path));
  }
  // Waits until the list is complete, because growing it could move the strings its keys view.
  AddPayloadFolders(plan, payloadFiles);
  return plan;
}

void ForEachFolderToRemove(const UninstallPlan& plan,
                           const std::function<void(const std::string&)>& visit) {
  // The destination folder is not visited. Payload folders are passed as temporary strings, so
  // `visit` must copy a path it wants to keep.
  if (plan.removeStartMenuFolder) visit(plan.startMenuFolder);
  for (const PayloadFolder& folder : plan.payloadFolders) visit(plan.PathOf(folder));
}

}  // namespace tessel
