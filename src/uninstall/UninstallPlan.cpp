/*
 * Turns the bytes of an uninstall log into a plan of files and folders to remove, with no file
 * access of its own. PlanUninstall judges the destination first, then the Start-menu line, then
 * the other lines by their position; a line that fails ends up in the refusals with a reason, and
 * the payload files that pass yield the folders above them. Well-formedness is judged on
 * normalised text and location on keys, so a path goes through NormalisePath before PathKey. The
 * remaining functions serve the carrying out: RemovalOrder and ForEachFolderToRemove give the
 * sequence, StepEnds and DecideRemoval the check at each step, and KeptLog the log for a later
 * attempt.
 */
#include "uninstall/UninstallPlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "format/FileNameRules.h"

namespace tessel {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Expects a normalised path: "C:/" and a bare "C:" are not recognised.
bool IsDriveRoot(std::string_view path) {
  return path.size() == 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

// The two backslashes alone do not count, since no server name follows them.
bool IsNetworkPath(std::string_view path) {
  return path.size() > 2 && path.substr(0, 2) == "\\\\";
}

// The loop runs while start equals the size too, so a trailing backslash yields a last empty
// segment and an empty path yields one empty segment. ExplainUnsafeSegments refuses such empty
// names, and StepEnds allows for the one after a drive root. The views point into `path`, which
// must outlive them.
std::vector<std::string_view> SplitSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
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
  return std::any_of(segment.begin(), segment.end(), format::IsReservedNameCharacter);
}

std::string ExplainUnsafeSegments(const std::vector<std::string_view>& segments,
                                  std::size_t firstSegment) {
  for (std::size_t i = firstSegment; i < segments.size(); ++i) {
    // Tested before IsDotSegment, which is also true for an empty segment and would give the wrong
    // reason.
    if (segments[i].empty()) return "empty name in the path";
    if (IsDotSegment(segments[i])) return "\".\" or \"..\" in the path";
    if (HasForbiddenCharacter(segments[i])) return "character not allowed in a file name";
  }
  return {};
}

constexpr std::size_t kLongestTextShown = 300;

// `index` counts from 0, as the line vector does; the stored number counts from 1, for people.
void AddRefusal(UninstallPlan& plan, std::size_t index, std::string_view line, std::string reason) {
  std::string shown(line.substr(0, kLongestTextShown));
  if (line.size() > kLongestTextShown) shown += "...";
  plan.refused.push_back({static_cast<int>(index + 1), std::move(shown), std::move(reason)});
}

// Means a root only for a path that ExplainUnsafePath has accepted: ParentFolder also returns
// nothing for text without a backslash.
bool IsRoot(std::string_view normalisedPath) {
  return ParentFolder(normalisedPath).empty();
}

// Why a whole path line cannot be trusted, before asking where it lies; empty when it can.
std::string ExplainUnusableLine(std::string_view line, const std::string& normalised) {
  // The raw line is measured, not the normalised one, so a line padded with repeated separators is
  // refused although its folded form would fit.
  if (line.size() > kLongestWindowsPath) {
    return "longer than the " + std::to_string(kLongestWindowsPath) +
           " characters a Windows path can hold";
  }
  return ExplainUnsafePath(normalised);
}

// Both arguments are keys made with the same NameKey. A matching prefix is not enough: "C:\APPLE"
// begins with "C:\APP", but the next character is "L" and not a backslash, so it is outside. A
// root's key such as "C:\" already ends with the separator, so no further one is looked for. Equal
// keys are not inside, and an empty folder key, which stands for a refused or unknown folder,
// holds nothing.
bool IsKeyInside(std::string_view pathKey, std::string_view folderKey) {
  if (folderKey.empty() || pathKey.size() <= folderKey.size()) return false;
  if (pathKey.substr(0, folderKey.size()) != folderKey) return false;
  return folderKey.back() == '\\' || pathKey[folderKey.size()] == '\\';
}

std::string ExplainRefusedDestination(const std::string& destination,
                                      const MachineFolders& machineFolders) {
  std::string problem = ExplainUnsafePath(destination);
  if (!problem.empty()) return problem;
  if (IsRoot(destination)) return "it is the root of a drive or network share";
  // Windows drops such endings, so "C:\Windows." would name the Windows folder; no real folder's
  // name ends that way.
  for (std::string_view segment : SplitSegments(destination)) {
    // Empty segments come from the two leading backslashes of a network path; calling back() on
    // them would be undefined.
    if (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) {
      return "a folder name in it ends with a dot or a blank";
    }
  }
  const std::string destinationKey = PathKey(destination, machineFolders.nameKey);
  for (const std::string& systemFolder : machineFolders.systemFolders) {
    std::string folder = NormalisePath(systemFolder);
    // A system folder the machine could not name is passed over and refuses nothing.
    if (folder.empty()) continue;
    std::string folderKey = PathKey(folder, machineFolders.nameKey);
    if (folderKey == destinationKey) return "it is a system folder";
    // The test runs from the system folder up to the destination: a destination that is a parent
    // of a system folder is refused, while one that lies below a system folder passes.
    if (IsKeyInside(folderKey, destinationKey)) return "it holds the system folder " + folder;
  }
  return {};
}

// The folder a kind of line must lie in, checked once: empty with a reason when unusable.
struct TrustedFolder {
  std::string path;
  std::string key;
  std::string problem;
};

// Returns either a path with its key and no problem, or a problem with both others empty. An empty
// key makes IsKeyInside false, so a folder that failed here cannot take in a line even where its
// problem is not looked at.
TrustedFolder CheckUserFolder(std::string_view folder, const char* what, const NameKey& nameKey) {
  std::string path = NormalisePath(folder);
  if (path.empty())
    return {{}, {}, std::string("the ") + what + " folder of this user is not known"};
  std::string problem = ExplainUnsafePath(path);
  if (problem.empty() && IsRoot(path)) problem = "it is the root of a drive or network share";
  if (!problem.empty())
    return {{}, {}, std::string("the ") + what + " folder " + path + ": " + problem};
  std::string key = PathKey(path, nameKey);
  return {std::move(path), std::move(key), {}};
}

// A folder's key (a prefix of its file's key) with a hash of it, so that the same folder named by
// many payload lines is found again without comparing its whole key each time.
struct FolderKey {
  std::uint64_t hash = 0;
  // A view into a string of `payloadKeys`; those strings must stay unchanged as long as the set of
  // known folders is in use.
  std::string_view key;
  // Kept apart from the key's length because a NameKey may return a name of another length than it
  // was given.
  std::size_t pathLength = 0;  // of the folder's text in the file's path
};

struct FolderKeyHash {
  std::size_t operator()(const FolderKey& key) const { return static_cast<std::size_t>(key.hash); }
};

struct FolderKeyEqual {
  bool operator()(const FolderKey& a, const FolderKey& b) const {
    // The cheap hash comparison comes first; the keys still decide, so two folders whose hashes
    // collide stay apart.
    return a.hash == b.hash && a.key == b.key;
  }
};

constexpr std::uint64_t kHashStart = 14695981039346656037ull;  // FNV-1a
constexpr std::uint64_t kHashFactor = 1099511628211ull;

struct FoundFolder {
  PayloadFolder folder;
  // How many folders below the destination it lies, 1 for a direct child; AddPayloadFolders sorts
  // by it.
  std::size_t depth = 0;
};

// The folders between the destination and one payload file, outermost first, each with the hash
// of its key; one pass over the path and its key, whose backslashes stand one for one.
void FoldersOnTheWay(const std::string& path, std::string_view pathKey,
                     std::size_t destinationLength, std::vector<FolderKey>& keys) {
  keys.clear();
  std::uint64_t hash = kHashStart;
  std::size_t keyEnd = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '\\') continue;
    std::size_t separator = pathKey.find('\\', keyEnd);
    if (separator == std::string_view::npos) break;  // PathKey keeps every backslash
    for (; keyEnd < separator; ++keyEnd) {
      // The hash runs on from one folder to the next, so a deep path costs one pass and not one
      // for each folder. The cast matters where char is signed: a byte above 127 would otherwise
      // spread its sign over the upper bits.
      hash = (hash ^ static_cast<unsigned char>(pathKey[keyEnd])) * kHashFactor;
    }
    if (i > destinationLength) keys.push_back({hash, pathKey.substr(0, separator), i});
    hash = (hash ^ static_cast<unsigned char>('\\')) * kHashFactor;
    ++keyEnd;
  }
}

// Walks up from each file's folder and stops at the first folder already known: every folder
// above a known one is known too, so each folder is visited once over the whole log.
// `payloadKeys` holds the key of each payload file, in the order of `payloadFiles`.
void AddPayloadFolders(UninstallPlan& plan, const std::vector<std::size_t>& payloadFiles,
                       const std::vector<std::string>& payloadKeys) {
  std::unordered_set<FolderKey, FolderKeyHash, FolderKeyEqual> known;
  known.reserve(payloadFiles.size());
  std::vector<FoundFolder> found;
  std::vector<FolderKey> keys;
  for (std::size_t n = 0; n < payloadFiles.size(); ++n) {
    std::size_t fileIndex = payloadFiles[n];
    FoldersOnTheWay(plan.files[fileIndex], payloadKeys[n], plan.destinationFolder.size(), keys);
    for (std::size_t depth = keys.size(); depth > 0; --depth) {
      const FolderKey& key = keys[depth - 1];
      if (!known.insert(key).second) break;
      found.push_back({{fileIndex, key.pathLength}, depth});
    }
  }
  // A folder can be removed only once its subfolders are gone, hence deepest first. Folders of
  // equal depth cannot hold one another and keep the order in which they were found.
  std::stable_sort(found.begin(), found.end(),
                   [](const FoundFolder& a, const FoundFolder& b) { return a.depth > b.depth; });
  plan.payloadFolders.reserve(found.size());
  for (const FoundFolder& f : found) plan.payloadFolders.push_back(f.folder);
}

enum class LineRole { DesktopShortcut, StartMenuShortcut, PayloadFile };

// The role comes from the position alone, never from the text. In a log of six lines, index 5 is
// the uninstaller's own shortcut and so counts as a Start-menu shortcut. Index 0 is the Start-menu
// folder, which PlanUninstall handles before it asks for roles.
LineRole RoleOfLine(std::size_t index, std::size_t lineCount) {
  if (index == 1) return LineRole::DesktopShortcut;
  if (index < format::kFirstPayloadLine || index + 1 == lineCount) {
    return LineRole::StartMenuShortcut;
  }
  return LineRole::PayloadFile;
}

// The keys a line is compared with, made once for the whole log.
struct FolderKeys {
  std::string destination;
  std::string startMenu;
  // Passed through the NameKey like the paths, so that "APP.LNK" matches where the machine ignores
  // letter case.
  std::string shortcutEnding;  // ".lnk"
};

// Empty when a normalised, well-formed line may be removed in its role; otherwise why not.
std::string ExplainMisplacedLine(std::string_view pathKey, LineRole role, const UninstallPlan& plan,
                                 const TrustedFolder& desktop, const FolderKeys& keys,
                                 const std::string& startMenuProblem) {
  bool isShortcut = pathKey.ends_with(keys.shortcutEnding);
  switch (role) {
    case LineRole::DesktopShortcut:
      if (!desktop.problem.empty()) return desktop.problem;
      if (!isShortcut) return "the desktop line is not a shortcut (.lnk) file";
      if (!IsKeyInside(pathKey, desktop.key)) return "outside the desktop folder " + desktop.path;
      return {};
    case LineRole::StartMenuShortcut:
      // Without an accepted Start-menu folder there is nothing to compare with, so the shortcut is
      // refused with the reason given for the folder.
      if (plan.startMenuFolder.empty())
        return "the Start-menu folder was refused: " + startMenuProblem;
      if (!isShortcut) return "a Start-menu line that is not a shortcut (.lnk) file";
      if (!IsKeyInside(pathKey, keys.startMenu)) return "outside the Start-menu folder";
      return {};
    case LineRole::PayloadFile:
      if (!IsKeyInside(pathKey, keys.destination)) return "outside the installation folder";
      return {};
  }
  return {};
}

// What a line outside the destination, in the payload part of the log, is when an upgrade carried
// it from an earlier version's log; Refused when it is none of those.
enum class EarlierLine { Refused, ProgramsShortcut, DesktopShortcut, StartMenuFolder };

// A path without the shortcut ending can count only inside Programs, as a folder; on the desktop
// it is refused. The Programs folder itself is refused as well, since IsKeyInside asks for a path
// strictly below it. A folder that failed CheckUserFolder takes in nothing.
EarlierLine KindOfEarlierLine(std::string_view pathKey, const TrustedFolder& programs,
                              const TrustedFolder& desktop, const FolderKeys& keys) {
  const bool inPrograms = programs.problem.empty() && IsKeyInside(pathKey, programs.key);
  if (!pathKey.ends_with(keys.shortcutEnding)) {
    return inPrograms ? EarlierLine::StartMenuFolder : EarlierLine::Refused;
  }
  if (inPrograms) return EarlierLine::ProgramsShortcut;
  if (desktop.problem.empty() && IsKeyInside(pathKey, desktop.key)) {
    return EarlierLine::DesktopShortcut;
  }
  return EarlierLine::Refused;
}

Anchor AnchorOfRole(LineRole role) {
  switch (role) {
    case LineRole::DesktopShortcut:
      return Anchor::Desktop;
    case LineRole::StartMenuShortcut:
      // The anchor is Programs and not the Start-menu folder, so that the Start-menu folder is
      // itself one of the steps checked for a link.
      return Anchor::Programs;
    case LineRole::PayloadFile:
      return Anchor::Destination;
  }
  return Anchor::Destination;
}

// Sets the plan's Start-menu folder when the log's first line may be trusted; otherwise why not.
std::string AcceptStartMenuFolder(UninstallPlan& plan, std::string_view line,
                                  const MachineFolders& machineFolders) {
  std::string startMenu = NormalisePath(line);
  std::string problem = ExplainUnusableLine(line, startMenu);
  if (!problem.empty()) return problem;
  TrustedFolder programs =
      CheckUserFolder(machineFolders.programs, "Start-menu Programs", machineFolders.nameKey);
  if (!programs.problem.empty()) return programs.problem;
  std::string startMenuKey = PathKey(startMenu, machineFolders.nameKey);
  bool isPrograms = startMenuKey == programs.key;
  if (!isPrograms && !IsKeyInside(startMenuKey, programs.key)) {
    return "not inside the Start-menu Programs folder " + programs.path;
  }
  plan.startMenuFolder = startMenu;
  plan.programsFolder = programs.path;
  // The Programs folder is accepted as a place for shortcuts but is not removed; the same holds
  // for a shell folder inside it, such as Startup.
  plan.removeStartMenuFolder = !isPrograms && !IsShellFolder(startMenu, machineFolders);
  return {};
}

}  // namespace

// Blank lines are kept, because a line's role depends on its index. A final line end does not open
// another line: "a\r\nb\r\n" gives two lines, and so does "a\r\nb". KeptLog has to split in the
// same way, or its line numbers would mean other lines.
std::vector<std::string> SplitLogLines(std::string_view logBytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < logBytes.size()) {
    std::size_t end = logBytes.find('\n', start);
    if (end == std::string_view::npos) end = logBytes.size();
    std::string_view line = logBytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string NormalisePath(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  // The opening pair is written ahead and skipped in the loop, because the folding below would
  // reduce it to one. "//srv//share/" becomes "\\srv\share".
  bool network = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (network) result = "\\\\";
  for (std::size_t i = network ? 2 : 0; i < path.size(); ++i) {
    char c = IsSeparator(path[i]) ? '\\' : path[i];
    if (c == '\\' && !result.empty() && result.back() == '\\') continue;
    result.push_back(c);
  }
  // "C:\" keeps its backslash: without it, "C:" would mean the current folder of that drive.
  if (result.size() > 1 && result.back() == '\\' && !IsDriveRoot(result) && result != "\\\\") {
    result.pop_back();
  }
  return result;
}

std::string ExplainUnsafePath(std::string_view path) {
  if (path.empty()) return "empty line";
  // The backslash after the colon is required: "C:name" depends on the drive's current folder and
  // falls through to the refusal at the end.
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
    if (IsDriveRoot(path)) return {};
    return ExplainUnsafeSegments(SplitSegments(path.substr(3)), 0);
  }
  if (IsNetworkPath(path)) {
    std::vector<std::string_view> segments = SplitSegments(path.substr(2));
    // A network path needs a server and a share; "\\srv" alone names no folder. Both names then go
    // through the same checks as the rest.
    if (segments.size() < 2) return "incomplete network path";
    return ExplainUnsafeSegments(segments, 0);
  }
  return "not an absolute path";
}

// Names are converted one by one, as a NameKey takes no backslash, and each backslash is copied as
// it stands. The key therefore has as many backslashes as the path, which FoldersOnTheWay needs to
// walk the two side by side even where their lengths differ.
std::string PathKey(std::string_view path, const NameKey& nameKey) {
  std::string key;
  key.reserve(path.size());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) key += nameKey(path.substr(start, end - start));
    if (end < path.size()) key += '\\';
    start = end + 1;
  }
  return key;
}

bool IsInsideFolder(std::string_view path, std::string_view folder, const NameKey& nameKey) {
  return IsKeyInside(PathKey(path, nameKey), PathKey(folder, nameKey));
}

std::string ParentFolder(std::string_view path) {
  if (IsDriveRoot(path)) return {};
  std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos || slash < 2) return {};
  // The parent of "C:\App" is "C:\" with its backslash, the form NormalisePath gives a drive root.
  if (slash == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  std::string parent(path.substr(0, slash));
  // Cutting "\\srv\share" leaves "\\srv", which is no folder, so the share counts as a root.
  if (IsNetworkPath(parent) && parent.find('\\', 2) == std::string::npos) return {};
  return parent;
}

// `folder` must come from this plan's payloadFolders. It refers to a file by index, so reordering
// `files` would make it name another folder; RemovalOrder returns indexes instead of sorting the
// files.
std::string UninstallPlan::PathOf(const PayloadFolder& folder) const {
  return files[folder.fileIndex].substr(0, folder.length);
}

const std::string& UninstallPlan::FolderOf(Anchor anchor) const {
  switch (anchor) {
    case Anchor::Programs:
      return programsFolder;
    case Anchor::Desktop:
      return desktopFolder;
    case Anchor::Destination:
      break;
  }
  return destinationFolder;
}

// Refusing one line does not stop the others; only a refused destination or a log that is too
// short ends the planning early, with no files planned.
UninstallPlan PlanUninstall(std::string_view logBytes, std::string_view destinationFolder,
                            const MachineFolders& machineFolders) {
  UninstallPlan plan;
  plan.destinationFolder = NormalisePath(destinationFolder);
  plan.destinationProblem = ExplainRefusedDestination(plan.destinationFolder, machineFolders);
  // Returns before the log is even split: with a refused destination the log's lines are neither
  // planned nor listed as refused.
  if (!plan.destinationProblem.empty()) return plan;

  std::vector<std::string> lines = SplitLogLines(logBytes);
  // Roles are counted from both ends of the log, so in a log with lines missing they would fall on
  // the wrong lines. All of its lines are refused instead; an empty log gives no refusals either.
  if (lines.size() < format::kShortestUninstallLog) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      AddRefusal(plan, i, lines[i], "the uninstall log is incomplete");
    }
    return plan;
  }

  const std::string& startMenuLine = lines[format::kStartMenuFolderLine];
  // Has to run before the keys are built, because the Start-menu key is taken from the folder this
  // call accepts. After a refusal that key is empty.
  std::string startMenuProblem = AcceptStartMenuFolder(plan, startMenuLine, machineFolders);
  if (!startMenuProblem.empty()) {
    AddRefusal(plan, format::kStartMenuFolderLine, startMenuLine, startMenuProblem);
  }
  const NameKey& nameKey = machineFolders.nameKey;
  TrustedFolder desktop = CheckUserFolder(machineFolders.desktop, "desktop", nameKey);
  plan.desktopFolder = desktop.path;
  const FolderKeys keys{PathKey(plan.destinationFolder, nameKey),
                        PathKey(plan.startMenuFolder, nameKey), nameKey(".lnk")};

  const TrustedFolder programs =
      CheckUserFolder(machineFolders.programs, "Start-menu Programs", nameKey);

  // Kept in step: payloadKeys[n] is the key of the file at plan.files[payloadFiles[n]].
  std::vector<std::size_t> payloadFiles;
  std::vector<std::string> payloadKeys;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string path = NormalisePath(lines[i]);
    LineRole role = RoleOfLine(i, lines.size());
    std::string problem = ExplainUnusableLine(lines[i], path);
    std::string pathKey;
    if (problem.empty()) {
      pathKey = PathKey(path, nameKey);
      problem = ExplainMisplacedLine(pathKey, role, plan, desktop, keys, startMenuProblem);
    }
    // Only a well-formed payload line gets this second look: pathKey stays empty when the line
    // itself was unusable, and the fixed lines have to lie where their role says.
    if (!problem.empty() && !pathKey.empty() && role == LineRole::PayloadFile) {
      const EarlierLine earlier = KindOfEarlierLine(pathKey, programs, desktop, keys);
      if (earlier != EarlierLine::Refused) problem.clear();
      if (earlier == EarlierLine::StartMenuFolder) {
        // Set here as well, because programsFolder is still empty when the log's first line was
        // refused, and FolderOf needs it as the anchor.
        plan.programsFolder = programs.path;
        // An earlier Start-menu folder that is a shell folder (Startup) stays, like today's.
        if (!IsShellFolder(path, machineFolders)) {
          plan.earlierStartMenuFolders.push_back(std::move(path));
        }
        continue;
      }
      if (earlier != EarlierLine::Refused) {
        if (earlier == EarlierLine::ProgramsShortcut) plan.programsFolder = programs.path;
        plan.files.push_back(std::move(path));
        plan.fileAnchors.push_back(earlier == EarlierLine::ProgramsShortcut ? Anchor::Programs
                                                                            : Anchor::Desktop);
        continue;
      }
    }
    if (!problem.empty()) {
      AddRefusal(plan, i, lines[i], std::move(problem));
      continue;
    }
    if (role == LineRole::PayloadFile) {
      // The file's index is the size before it is added, so this stays ahead of the push into
      // `files`. Shortcuts are left out, which keeps Start-menu and desktop folders out of
      // payloadFolders.
      payloadFiles.push_back(plan.files.size());
      payloadKeys.push_back(std::move(pathKey));
    }
    plan.files.push_back(std::move(path));
    plan.fileAnchors.push_back(AnchorOfRole(role));
    plan.fileLines.push_back(i);
  }
  AddPayloadFolders(plan, payloadFiles, payloadKeys);
  if (!machineFolders.shellFolders.empty()) {
    std::unordered_set<std::string> shellKeys;
    for (const std::string& folder : machineFolders.shellFolders) {
      std::string shell = NormalisePath(folder);
      if (!shell.empty()) shellKeys.insert(PathKey(shell, nameKey));
    }
    // A shell folder can lie below the destination; it is dropped from the folders to remove,
    // while the files planned inside it stay. The keys are collected once beforehand, so each
    // folder costs one lookup. Erasing keeps the others deepest first.
    std::erase_if(plan.payloadFolders, [&](const PayloadFolder& folder) {
      return shellKeys.count(PathKey(plan.PathOf(folder), nameKey)) != 0;
    });
  }
  return plan;
}

// Whether a folder is empty is not checked here, and the destination folder itself is not visited.
// A Start-menu folder the log names twice is visited twice, so `visit` must cope with one that is
// already gone. It gets references into the plan and must not change it.
void ForEachFolderToRemove(const UninstallPlan& plan,
                           const std::function<void(const std::string&, Anchor)>& visit) {
  // One Start-menu folder may lie inside another: the deeper one goes first.
  std::vector<const std::string*> startMenuFolders;
  if (plan.removeStartMenuFolder) startMenuFolders.push_back(&plan.startMenuFolder);
  for (const std::string& folder : plan.earlierStartMenuFolders)
    startMenuFolders.push_back(&folder);
  // Counting backslashes is enough, since a folder inside another has at least one more; ties keep
  // this version's folder ahead of the earlier ones.
  const auto depth = [](const std::string* folder) {
    return std::count(folder->begin(), folder->end(), '\\');
  };
  std::stable_sort(startMenuFolders.begin(), startMenuFolders.end(),
                   [&](const std::string* a, const std::string* b) { return depth(a) > depth(b); });
  for (const std::string* folder : startMenuFolders) visit(*folder, Anchor::Programs);
  for (const PayloadFolder& folder : plan.payloadFolders) {
    visit(plan.PathOf(folder), Anchor::Destination);
  }
}

// For the anchor "C:\App" (2 names) and "C:\App\bin\x.dll", names end at 2, 6, 10 and 16; the
// first two belong to the anchor, so the result is 10 and 16. The empty names before a server
// count in both paths and cancel out.
std::vector<std::size_t> StepEnds(std::string_view anchorFolder, std::string_view path) {
  std::size_t anchorNames = SplitSegments(anchorFolder).size();
  // "C:\" splits into "C:" and an empty name. Without this correction the first folder below the
  // root would count as part of the anchor and go unchecked.
  if (anchorFolder.ends_with('\\')) --anchorNames;  // "C:\" is one name
  std::vector<std::size_t> ends;
  std::size_t names = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\') continue;
    if (++names > anchorNames && i > 0) ends.push_back(i);
  }
  return ends;
}

RemovalDecision DecideRemoval(StepKind kind, FoundAs found) {
  using enum RemovalDecision::Action;
  switch (found) {
    case FoundAs::Nothing:
      return {Skip};
    // Left in place for each kind of step, even a listed file, because acting on the name would
    // act on the other place.
    case FoundAs::Elsewhere:
      return {Leave, kind == StepKind::FolderOnTheWay
                         ? "leads to another place (a link); nothing inside it was touched"
                         : "leads to another place (a link); left in place, and so is its target"};
    case FoundAs::Link:
      if (kind == StepKind::ListedFile) return {Remove};  // the link itself, never its target
      return {Leave, kind == StepKind::FolderOnTheWay ? "is a link; nothing inside it was touched"
                                                      : "is a link; left in place"};
    case FoundAs::Folder:
      if (kind == StepKind::ListedFile) return {Leave, "is a folder, not a file; left in place"};
      return {kind == StepKind::FolderOnTheWay ? GoOn : Remove};
    case FoundAs::File:
      // A file where a folder was expected is not the log's to remove, and nothing can lie below
      // it, so the step ends without a report.
      return {kind == StepKind::ListedFile ? Remove : Skip};
  }
  // Reached only by a value outside the enumeration; it leaves things in place.
  return {Leave, "could not be checked"};
}

// A target that is the destination folder itself does not count, as the test is for a path
// strictly inside. The length is checked first, so an oversized target is not copied and
// normalised.
bool ShortcutLeadsInside(std::string_view target, std::string_view destinationFolder,
                         const NameKey& nameKey) {
  if (target.size() > kLongestWindowsPath) return false;
  std::string path = NormalisePath(target);
  if (!ExplainUnsafePath(path).empty()) return false;
  return IsInsideFolder(path, NormalisePath(destinationFolder), nameKey);
}

// The caller passes a normalised folder; the machine's own folders are normalised here, and one
// that is unknown (empty) matches nothing.
bool IsShellFolder(std::string_view folder, const MachineFolders& machineFolders) {
  const std::string folderKey = PathKey(folder, machineFolders.nameKey);
  return std::any_of(machineFolders.shellFolders.begin(), machineFolders.shellFolders.end(),
                     [&](const std::string& shellFolder) {
                       std::string shell = NormalisePath(shellFolder);
                       return !shell.empty() && PathKey(shell, machineFolders.nameKey) == folderKey;
                     });
}

// Returns indexes into plan.files. For files in folders a, b, a under one anchor the order is 0,
// 2, 1: folder a is finished before b begins. Each key is made once here and not in the
// comparison, which the sort calls many times over.
std::vector<std::size_t> RemovalOrder(const UninstallPlan& plan, const NameKey& nameKey) {
  struct Entry {
    Anchor anchor;
    std::string folderKey;
    std::size_t index;
  };
  std::vector<Entry> entries;
  entries.reserve(plan.files.size());
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    Anchor anchor = i < plan.fileAnchors.size() ? plan.fileAnchors[i] : Anchor::Destination;
    entries.push_back({anchor, PathKey(ParentFolder(plan.files[i]), nameKey), i});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.anchor != b.anchor) return a.anchor < b.anchor;
    return a.folderKey < b.folderKey;
  });
  std::vector<std::size_t> order;
  order.reserve(entries.size());
  for (const Entry& entry : entries) order.push_back(entry.index);
  return order;
}

std::string KeptLog(std::string_view logBytes, const std::vector<std::size_t>& keptLines) {
  std::vector<std::string_view> lines;  // each with its own line end
  for (std::size_t start = 0; start < logBytes.size();) {
    std::size_t end = logBytes.find('\n', start);
    end = end == std::string_view::npos ? logBytes.size() : end + 1;
    lines.push_back(logBytes.substr(start, end - start));
    start = end;
  }
  std::unordered_set<std::size_t> kept(keptLines.begin(), keptLines.end());
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // These lines stay even when what they name is already removed, because RoleOfLine goes by
    // position: without them a payload line would be read as a shortcut.
    bool fixed = i < format::kFirstPayloadLine || i + 1 == lines.size();
    if (fixed || kept.count(i) != 0) bytes.append(lines[i]);
  }
  return bytes;
}

}  // namespace tessel
