// Carries out an uninstall plan on the file system: deletes the listed files and shortcuts, then
// the folders that are left empty, then the uninstaller's own files and the destination folder,
// each reached from its anchor and never through a link (NoFollowRemover). A shortcut goes only
// when it leads into the installation. A file that another program holds is offered again until
// the user skips it; then it stays, and so do the uninstaller and a log of what is left, so that
// a later uninstall can finish the job. Collects what was kept and why instead of stopping at the
// first problem.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "uninstall/UninstallPlan.h"

namespace tessel {

enum class OwnExecutable {
  AlreadyExited,  // the running program is a copy: uninst.exe can be deleted now
  StillRunning,   // uninst.exe is this program: it is removed at the next restart
};

// What the removal shows and asks while it runs; called on the removal's own thread.
class RemovalObserver {
 public:
  virtual ~RemovalObserver() = default;
  // Before each step: `done` of `total` steps are over, and `path` is the one now taken.
  virtual void Removing(std::size_t done, std::size_t total, const std::string& path) = 0;
  // `path` is held by another program (`holders` names them when known): true to try again,
  // false to skip it.
  virtual bool RetryFileInUse(const std::string& path, const std::string& holders) = 0;
};

struct RemovalReport {
  std::vector<std::string> problems;  // "path: what went wrong", one a line
  std::vector<std::string> inUse;     // files skipped while in use
  std::vector<std::string> ownFiles;  // left in the destination, not named by the log
  std::size_t ownFilesNotListed = 0;  // beyond those in `ownFiles`
  bool keptUninstaller = false;       // uninst.exe and the rewritten log stay for a later run
};

RemovalReport CarryOutPlan(const UninstallPlan& plan, std::string_view logBytes,
                           const NameKey& nameKey, OwnExecutable ownExecutable,
                           RemovalObserver& observer);

// The message that ends the uninstall: done, or what was kept and why.
std::string FinalMessage(const RemovalReport& report);

}  // namespace tessel
