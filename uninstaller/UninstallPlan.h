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
// Everything else is refused and reported, never removed. Planning takes time and memory in
// proportion to the log's size. Portable: the Windows front end carries the plan out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "format/UninstallLogFormat.h"

namespace tessel {

// The longest path Windows can name at all; no log line from a real installation is longer.
inline constexpr std::size_t kLongestWindowsPath = 32767;

// The user's folders that the installer wrote into, and the folders no installation may be.
struct MachineFolders {
  std::string programs;  // the Start-menu Programs folder the installer used
  std::string desktop;   // the desktop folder the installer used
  // Never accepted as the destination, nor is any folder that holds one of them.
  std::vector<std::string> systemFolders;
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

struct UninstallPlan {
  std::string destinationFolder;  // normalised, no trailing backslash
  // Not empty when the destination folder itself is refused: then nothing at all is planned.
  std::string destinationProblem;
  std::string startMenuFolder;  // normalised; empty when the log's first line was refused
  // False when the Start-menu folder is the Programs folder itself, which is never removed.
  bool removeStartMenuFolder = false;
  std::vector<std::string> files;  // shortcuts and payload files, in log order, normalised
  // Parents of the payload files below the destination folder, deepest first, each once.
  std::vector<PayloadFolder> payloadFolders;
  std::vector<RefusedLogLine> refused;

  std::string PathOf(const PayloadFolder& folder) const;
};

// Splits the log into its lines: CR LF ends a line (a lone LF is accepted too); a last line
// without an ending still counts.
std::vector<std::string> SplitLogLines(std::string_view logBytes);

// Turns "/" into "\", folds runs of backslashes into one (keeping the two that open a network
// path) and drops a trailing backslash except after a drive ("C:\").
std::string NormalisePath(std::string_view path);

// Empty when the path is an absolute, well-formed Windows path; otherwise why it is not.
std::string ExplainUnsafePath(std::string_view normalisedPath);

// True when the path lies strictly inside the folder (letter case ignored, ASCII only).
bool IsInsideFolder(std::string_view normalisedPath, std::string_view normalisedFolder);

// The parent folder of a normalised path; empty for a root.
std::string ParentFolder(std::string_view normalisedPath);

UninstallPlan PlanUninstall(std::string_view logBytes, std::string_view destinationFolder,
                            const MachineFolders& machineFolders);

// Calls `visit` with every folder to remove when empty, in order: the Start-menu folder (when it
// is to be removed), then the payload folders, deepest first.
void ForEachFolderToRemove(const UninstallPlan& plan,
                           const std::function<void(const std::string&)>& visit);

}  // namespace tessel
