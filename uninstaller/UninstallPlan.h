// What the uninstaller may remove, decided from the installer's uninstall log before anything is
// touched. The log ("uninst.ddd" in the destination folder) holds one path a line, each line ending
// CR LF: the Start-menu folder, the desktop shortcut, the Start-menu program shortcut, the payload
// files, and last the uninstaller's own shortcut. A line is only trusted when it is an absolute
// path without "." or ".." segments that lies inside the destination folder or the Start-menu
// folder; the desktop shortcut is trusted by its own name (a ".lnk" file). Everything else is
// refused and reported, never removed. Portable: the Windows front end carries the plan out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package/UninstallLogFormat.h"

namespace tessel {

struct RefusedLogLine {
  int lineNumber = 0;  // counted from 1
  std::string text;    // the line as it stands in the log
  std::string reason;
};

struct UninstallPlan {
  std::string destinationFolder;   // normalised, no trailing backslash (except a drive root)
  std::string startMenuFolder;     // normalised; empty when the log's first line was refused
  std::vector<std::string> files;  // shortcuts and payload files, in log order, normalised
  // Folders to remove when empty, in this order: the Start-menu folder, then the parents of the
  // payload files below the destination folder, deepest first.
  std::vector<std::string> folders;
  std::vector<RefusedLogLine> refused;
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

UninstallPlan PlanUninstall(std::string_view logBytes, std::string_view destinationFolder);

}  // namespace tessel
