// Removes files, links and empty folders that lie below an anchor folder without ever acting
// through a link (symbolic link, junction, any reparse point).
//
// Every folder on the way below the anchor is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and
// stays open, without delete sharing, while the steps below it are taken: it can be neither
// renamed nor replaced by a link in the meantime. Each one is checked not to be a reparse point,
// by its handle and by its name (Wine shows a Linux symbolic link to a folder only there), and to
// be where its path says: its final path must be its parent's final path and its own name (Wine
// follows a link even when asked to open it as itself, and shows a link to a file in no other
// way). The item acted on is opened and checked the same way and removed through that handle, so
// what was checked is what is removed. What each check found is judged by DecideRemoval.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uninstall/UninstallPlan.h"
#include "win32/UniqueHandle.h"

namespace tessel {

struct StepProblem {
  std::string path;  // what was left (a link on the way, or the item itself)
  std::string what;  // why
  DWORD error = 0;   // the system's error, when one stopped the step
};

// Looks at a listed file that is about to be removed, through the handle it was opened and checked
// with: nullptr lets the removal go on, a reason leaves the file in place.
using Vet = std::function<const char*(HANDLE file)>;

class NoFollowRemover {
 public:
  // Each returns the problem that left something in place, or nothing when the item was removed
  // or was not there at all. `path` lies below `anchorFolder`; both are normalised.
  std::optional<StepProblem> RemoveFile(const std::string& anchorFolder, const std::string& path);
  // The same, with the file opened for reading too and looked at by `vet` before it goes.
  std::optional<StepProblem> RemoveFile(const std::string& anchorFolder, const std::string& path,
                                        const Vet& vet);
  std::optional<StepProblem> RemoveEmptyFolder(const std::string& anchorFolder,
                                               const std::string& path);
  // Checks the file as RemoveFile does, then leaves its removal to the next restart.
  std::optional<StepProblem> RemoveFileAtRestart(const std::string& anchorFolder,
                                                 const std::string& path);
  // The anchor itself, when it is empty and not a link; `atRestart` leaves it to the next restart.
  std::optional<StepProblem> RemoveAnchorIfEmpty(const std::string& folder, bool atRestart);
  // Closes every folder held open.
  void ReleaseFolders() { held_.clear(); }

 private:
  struct HeldFolder {
    std::string path;
    win32::UniqueHandle handle;
    std::string finalPath;  // where the system says it is
  };
  struct Opened {
    win32::UniqueHandle handle;
    FoundAs found = FoundAs::Nothing;
    DWORD attributes = 0;
    DWORD error = 0;  // set when the item could not be opened or checked
  };

  // Holds every folder between the anchor and the last step of `path` (not the last step itself).
  std::optional<StepProblem> HoldFoldersOnTheWay(const std::string& anchorFolder,
                                                 const std::string& path, bool& nothingThere);
  // Opens and judges the last step of `path`; `act` tells whether the decision is to remove it.
  std::optional<StepProblem> OpenLastStep(const std::string& anchorFolder, const std::string& path,
                                          StepKind kind, DWORD access, Opened& opened, bool& act);

  std::vector<HeldFolder> held_;  // the anchor first, then each folder below it on the way
};

}  // namespace tessel
