// What the uninstaller may remove, decided from the installer's uninstall log before anything is
// touched. The log ("uninst.ddd" in the destination folder) holds one path a line, each line ending
// CR LF: the Start-menu folder, the desktop shortcut, the Start-menu program shortcut, the payload
// files, and last the uninstaller's own shortcut. Nothing in the log is taken on trust:
// - the destination folder must not be a drive or network root, nor a system folder or a folder
//   that holds one (the Windows side names them in MachineFolders);
// - the Start-menu folder must be the user's Start-menu Programs folder or lie inside it;
// - the desktop shortcut must be a ".lnk" file inside the user's desktop folder, the two
//   Start-menu shortcuts ".lnk" files inside the Start-menu folder, and the payload files must lie
//   inside the destination folder;
// - every path must be absolute, without "." or ".." segments, and no longer than a Windows path.
// An upgrade carries an earlier version's lines into the new log, between the payload files and
// the last line. There a line outside the destination folder is taken as one of those: a ".lnk"
// file inside the user's Programs folder or desktop folder is an earlier shortcut, any other path
// strictly inside the Programs folder an earlier Start-menu folder, removed only when empty.
// Everything else is refused and reported, never removed. Planning takes time and memory in
// proportion to the log's size. Portable: the Windows front end carries the plan out.
//
// Nothing is removed through a link (a symbolic link, a junction, any reparse point). Every path
// is reached from the folder the plan trusts for it (its anchor: the destination, the user's
// Programs folder or desktop folder), and each folder on the way below the anchor, and the path
// itself, is checked before anything is done there (StepEnds); what a check finds decides what is
// done (DecideRemoval). Names are compared as the machine compares them (MachineFolders::nameKey).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/NameCase.h"
#include "format/UninstallLogFormat.h"

namespace tessel {

// The longest path Windows can name at all; no log line from a real installation is longer.
inline constexpr std::size_t kLongestWindowsPath = 32767;

// The key under which the machine tells one file or folder name (no backslash in it) apart from
// another: two names are one exactly when their keys are equal. Windows ignores letter case by its
// own upper-casing table, which depends on the ANSI code page.
using NameKey = std::function<std::string(std::string_view name)>;

// The user's folders that the installer wrote into, and the folders no installation may be.
struct MachineFolders {
  std::string programs;  // the Start-menu Programs folder the installer used
  std::string desktop;   // the desktop folder the installer used
  // Never accepted as the destination, nor is any folder that holds one of them.
  std::vector<std::string> systemFolders;
  // Windows-1252's rule unless the machine gives its own (the Windows build asks the system).
  NameKey nameKey = Windows1252NameKey;
  // The shell's own folders (Startup, Programs, Start Menu, Desktop and the others, the user's and
  // the shared ones): never removed, even when empty.
  std::vector<std::string> shellFolders = {};
};

struct RefusedLogLine {
  int lineNumber = 0;  // counted from 1
  std::string text;    // the line as it stands in the log (cut short when very long)
  std::string reason;
};

// A folder below the destination folder: the first `length` characters of files[fileIndex]. Kept
// this way so that a deep tree costs no more memory than its own log lines.
struct PayloadFolder {
  std::size_t fileIndex = 0;
  std::size_t length = 0;
};

// The folder a planned path is reached from; nothing above it is checked.
enum class Anchor { Destination, Programs, Desktop };

struct UninstallPlan {
  std::string destinationFolder;  // normalised, no trailing backslash
  // Not empty when the destination folder itself is refused: then nothing at all is planned.
  std::string destinationProblem;
  std::string startMenuFolder;  // normalised; empty when the log's first line was refused
  // False when the Start-menu folder is the Programs folder itself, which is never removed.
  bool removeStartMenuFolder = false;
  std::vector<std::string> files;      // shortcuts and payload files, in log order, normalised
  std::vector<Anchor> fileAnchors;     // one for each of `files`
  std::vector<std::size_t> fileLines;  // one for each of `files`: its log line, counted from 0
  std::string programsFolder;  // normalised; the anchor of the Start-menu folder and shortcuts
  std::string desktopFolder;   // normalised; the anchor of the desktop shortcut
  // Parents of the payload files below the destination folder, deepest first, each once.
  std::vector<PayloadFolder> payloadFolders;
  // Start-menu folders of earlier versions, normalised, in log order; removed when empty.
  std::vector<std::string> earlierStartMenuFolders;
  std::vector<RefusedLogLine> refused;

  std::string PathOf(const PayloadFolder& folder) const;
  const std::string& FolderOf(Anchor anchor) const;
};

// Splits the log into its lines: CR LF ends a line (a lone LF is accepted too); a last line
// without an ending still counts.
std::vector<std::string> SplitLogLines(std::string_view logBytes);

// Turns "/" into "\", folds runs of backslashes into one (keeping the two that open a network
// path) and drops a trailing backslash except after a drive ("C:\").
std::string NormalisePath(std::string_view path);

// Empty when the path is an absolute, well-formed Windows path; otherwise why it is not.
std::string ExplainUnsafePath(std::string_view normalisedPath);

// A normalised path's key: the key of each of its names, joined by backslashes.
std::string PathKey(std::string_view normalisedPath, const NameKey& nameKey);

// True when the path lies strictly inside the folder, names compared by `nameKey`.
bool IsInsideFolder(std::string_view normalisedPath, std::string_view normalisedFolder,
                    const NameKey& nameKey = Windows1252NameKey);

// The parent folder of a normalised path; empty for a root.
std::string ParentFolder(std::string_view normalisedPath);

UninstallPlan PlanUninstall(std::string_view logBytes, std::string_view destinationFolder,
                            const MachineFolders& machineFolders);

// Calls `visit` with every folder to remove when empty and the anchor it is reached from, in
// order: the Start-menu folders (this version's when it is to be removed, and earlier ones),
// deepest first, then the payload folders, deepest first.
void ForEachFolderToRemove(const UninstallPlan& plan,
                           const std::function<void(const std::string&, Anchor)>& visit);

// Where each step from `anchorFolder` down to `path` ends, as lengths of `path`: one for every
// folder below the anchor on the way, the last for `path` itself. `path` lies inside the anchor
// (the plan made sure; the steps count names only): empty when it has no more names than the
// anchor. Each step is checked before the next one is taken.
std::vector<std::size_t> StepEnds(std::string_view anchorFolder, std::string_view path);

// What the Windows side found at a step, looking at the name itself without following it.
enum class FoundAs {
  Nothing,  // no such name (or its folder is gone)
  File,
  Folder,
  Link,       // a reparse point (symbolic link, junction) opened as itself
  Elsewhere,  // the name leads to another place than the path names: a link the system follows
};

enum class StepKind {
  FolderOnTheWay,  // a folder between the anchor and the path acted on
  ListedFile,      // a file or shortcut the log lists
  EmptyFolder,     // a folder to remove when empty
};

struct RemovalDecision {
  enum Action {
    GoOn,    // a folder on the way: take the next step
    Remove,  // remove what was found: the file, the empty folder, or the link itself
    Skip,    // nothing there: nothing to do and nothing to report
    Leave,   // left in place and reported with `reason`
  } action;
  const char* reason = "";
};

// The one rule for every step: nothing is ever done through a link. A listed file that is itself
// a link is removed as a link; a folder that is a link is never entered nor removed.
RemovalDecision DecideRemoval(StepKind kind, FoundAs found);

// True when a shortcut's target, as stored in the shortcut and not resolved, names something
// inside the installation's folder: only such a shortcut is the installation's own. A relative or
// malformed target is never inside.
bool ShortcutLeadsInside(std::string_view target, std::string_view destinationFolder,
                         const NameKey& nameKey);

// True when the normalised folder is one of the machine's shell folders.
bool IsShellFolder(std::string_view normalisedFolder, const MachineFolders& machineFolders);

// The order in which to remove the planned files: grouped by anchor and by folder, so that each
// folder on the way is reached and checked once however the log interleaves its files; within a
// folder, log order.
std::vector<std::size_t> RemovalOrder(const UninstallPlan& plan, const NameKey& nameKey);

// The log to keep when some lines could not be removed yet (files in use that the user skipped):
// the log's own bytes with its fixed lines (the Start-menu folder, the two program shortcuts and
// the uninstaller's shortcut) and the kept lines (counted from 0), each with its own line end and
// in the log's order, so that a later uninstall reads it as the installer wrote it.
std::string KeptLog(std::string_view logBytes, const std::vector<std::size_t>& keptLines);

}  // namespace tessel
