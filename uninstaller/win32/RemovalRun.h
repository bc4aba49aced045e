// Carries out an uninstall plan on the file system: deletes the listed files and shortcuts, then
// the folders that are left empty, then the uninstaller's own files and the destination folder,
// each reached from its anchor and never through a link (NoFollowRemover). Collects what could not
// be removed, and why, instead of stopping at the first problem.
#pragma once

#include <string>
#include <vector>

#include "uninstaller/UninstallPlan.h"

namespace tessel {

enum class OwnExecutable {
  AlreadyExited,  // the running program is a copy: uninst.exe can be deleted now
  StillRunning,   // uninst.exe is this program: it is removed at the next restart
};

struct RemovalReport {
  std::vector<std::string> problems;  // "path: what went wrong", one a line
};

RemovalReport CarryOutPlan(const UninstallPlan& plan, OwnExecutable ownExecutable);

// The message that ends the uninstall: done, plus what was left behind and why.
std::string FinalMessage(const RemovalReport& report);

}  // namespace tessel
