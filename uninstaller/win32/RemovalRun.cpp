/*
 * Carries a plan out and gathers every outcome in one RemovalReport. CarryOutPlan drives a Remover
 * through the files, then the folders, and then takes one of two endings: if the user skipped a
 * file in use, the log is rewritten and the uninstaller stays; otherwise the uninstaller, the log
 * and the empty destination go. OwnFilesLister must run after all of that, because it leaves out
 * paths the report already names as skipped or failed. FinalMessage then turns the finished report
 * into text.
 */
#include "uninstaller/win32/RemovalRun.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "uninstaller/win32/NoFollowRemover.h"
#include "uninstaller/win32/ShortcutTarget.h"
#include "win32/FileHolders.h"
#include "win32/UniqueHandle.h"

namespace tessel {
namespace {

constexpr std::size_t kMostProblemsShown = 15;
// Caps the report itself: further files are only counted. The cap on problems above applies to the
// message alone, and the report keeps them all.
constexpr std::size_t kMostKeptShown = 10;
// Twenty attempts have nineteen pauses between them, so with 250 ms each the wait adds up to at
// most 4.75 seconds.
constexpr int kDeleteAttempts = 20;
constexpr DWORD kDeleteRetryPauseMs = 250;
// The destination's own files are listed once the removal is over; a tree of the user's larger
// than this is only counted so far.
constexpr std::size_t kMostOwnItemsVisited = 10000;

// Windows answers ERROR_ACCESS_DENIED for the file of a running program, so it counts as in use. A
// file the user has no right to delete gives the same code and is therefore offered for retry as
// well.
bool IsInUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

// Reports each problem once: a link on the way is met again by every item below it.
class Remover {
 public:
  Remover(RemovalReport& report, RemovalObserver& observer)
      : report_(report), observer_(observer) {}

  // Offers a file in use again until it goes or the user skips it; false when it was skipped.
  bool RemoveFile(const std::string& folder, const std::string& path, const Vet& vet) {
    for (;;) {
      std::optional<StepProblem> problem = remover_.RemoveFile(folder, path, vet);
      // Only a problem with the file itself is worth asking about. One that names another path,
      // such as a folder on the way, is reported and ends the loop, and the result is still true
      // because the user skipped nothing.
      if (!problem || problem->path != path || !IsInUse(problem->error)) {
        Report(problem);
        return true;
      }
      // The holders are looked up again on each round, since programs may have closed or opened
      // the file while the user was deciding.
      if (!observer_.RetryFileInUse(path, win32::ProgramsHolding(path))) {
        report_.inUse.push_back(path);
        return false;
      }
    }
  }

  void RemoveEmptyFolder(const std::string& folder, const std::string& path) {
    Report(remover_.RemoveEmptyFolder(folder, path));
  }

  // The original program may still be releasing its file for a moment after it has ended.
  void RemoveFileWithRetries(const std::string& folder, const std::string& path) {
    std::optional<StepProblem> problem;
    for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
      if (attempt > 1) Sleep(kDeleteRetryPauseMs);
      problem = remover_.RemoveFile(folder, path);
      // An error of 0 marks a refusal that came from no system call, which waiting would not
      // change. Any other error is tried again, whether or not it means the file is in use.
      if (!problem || problem->error == 0) break;  // done, or left for a reason of its own
    }
    Report(problem);
  }

  void RemoveFileAtRestart(const std::string& folder, const std::string& path) {
    Report(remover_.RemoveFileAtRestart(folder, path));
  }

  void RemoveDestinationIfEmpty(const std::string& folder, bool atRestart) {
    Report(remover_.RemoveAnchorIfEmpty(folder, atRestart));
  }

  void Release() { remover_.ReleaseFolders(); }

  void Problem(const std::string& path, const std::string& what) {
    std::string line = path + ": " + what;
    // The whole line is the key, so one path with two different problems is listed twice, while
    // the same problem met again adds nothing.
    if (reported_.insert(line).second) report_.problems.push_back(std::move(line));
  }

 private:
  void Report(const std::optional<StepProblem>& problem) {
    if (problem) Problem(problem->path, problem->what);
  }

  RemovalReport& report_;
  RemovalObserver& observer_;
  NoFollowRemover remover_;
  std::unordered_set<std::string> reported_;
};

// A shortcut is the installation's own only when it leads into the installation's folder.
Vet ShortcutVet(const UninstallPlan& plan, const NameKey& nameKey) {
  // The vet returns null to let the file go, or the reason to keep it. It holds references to the
  // plan and the name key, so it must not outlive either.
  return [&plan, &nameKey](HANDLE file) -> const char* {
    std::optional<std::string> target = ShortcutTarget(file);
    if (!target) return "not a shortcut that could be read; left in place";
    if (!ShortcutLeadsInside(*target, plan.destinationFolder, nameKey)) {
      return "a shortcut to something outside the installation; left in place";
    }
    return nullptr;
  };
}

// Replaces the log by a new file renamed over it: the rename replaces the name itself, never
// what a link of that name would lead to.
bool WriteKeptLog(const std::string& destination, const std::string& bytes) {
  const std::string log = JoinPath(destination, format::kUninstallLogName);
  const std::string next = log + ".next";
  // Clears what an interrupted run may have left under this name. CREATE_NEW then fails if
  // anything still has the name, so an existing file or link is never written through.
  DeleteFileA(next.c_str());
  win32::UniqueHandle file(CreateFileA(next.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  DWORD written = 0;
  // The bytes must be complete and flushed before the rename, or a crash could leave a damaged log
  // in place of the good one.
  bool complete =
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && FlushFileBuffers(file.Get());
  // The file was opened without sharing, so the rename below would fail while this handle is open.
  file.Reset();
  if (complete &&
      MoveFileExA(next.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  DeleteFileA(next.c_str());
  return false;
}

// Lists what is left in the destination, without entering links, leaving out `known` paths.
class OwnFilesLister {
 public:
  OwnFilesLister(RemovalReport& report, const std::unordered_set<std::string>& known)
      : report_(report), known_(known) {}

  // Calls itself for each real folder. A folder that cannot be searched is passed over silently
  // and adds nothing to the report.
  void List(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      std::string name = found.cFileName;
      // The count runs across all folders and includes the folders themselves. Past the limit,
      // items are neither listed nor counted and no further folder is entered.
      if (name == "." || name == ".." || ++visited_ > kMostOwnItemsVisited) continue;
      std::string path = JoinPath(folder, name);
      bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      bool isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      // A link to a folder is treated like a file: it is listed under its own name, and what it
      // leads to is not looked at.
      if (isFolder && !isLink) {
        List(path);
      } else if (known_.count(path) == 0) {
        if (report_.ownFiles.size() < kMostKeptShown) {
          report_.ownFiles.push_back(path);
        } else {
          ++report_.ownFilesNotListed;
        }
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }

 private:
  RemovalReport& report_;
  const std::unordered_set<std::string>& known_;
  std::size_t visited_ = 0;
};

void ListOwnFiles(const UninstallPlan& plan, RemovalReport& report) {
  std::unordered_set<std::string> known(report.inUse.begin(), report.inUse.end());
  known.insert(JoinPath(plan.destinationFolder, format::kUninstallerName));
  known.insert(JoinPath(plan.destinationFolder, format::kUninstallLogName));
  // The path is what stands before the first colon and space: "C:\App\data: folder not empty"
  // gives "C:\App\data". The drive's colon does not match, as a backslash follows it.
  for (const std::string& problem : report.problems) {
    known.insert(problem.substr(0, problem.find(": ")));
  }
  OwnFilesLister(report, known).List(plan.destinationFolder);
}

void AppendList(std::string& message, const char* heading, const std::vector<std::string>& items,
                std::size_t notListed) {
  // An empty list drops its heading too. No count is lost by this, because items go unlisted only
  // once the list has reached its cap.
  if (items.empty()) return;
  message += std::string("\n") + heading + "\n";
  for (const std::string& item : items) message += item + "\n";
  if (notListed > 0) message += "... and " + std::to_string(notListed) + " more.\n";
}

}  // namespace

RemovalReport CarryOutPlan(const UninstallPlan& plan, std::string_view logBytes,
                           const NameKey& nameKey, OwnExecutable ownExecutable,
                           RemovalObserver& observer) {
  RemovalReport report;
  Remover remover(report, observer);
  // A refused destination ends the run before anything is touched, with this problem as the
  // report's only entry.
  if (!plan.destinationProblem.empty()) {
    remover.Problem(plan.destinationFolder, plan.destinationProblem + "; nothing was removed");
    return report;
  }
  for (const RefusedLogLine& line : plan.refused) {
    report.problems.push_back("log line " + std::to_string(line.lineNumber) + " \"" + line.text +
                              "\": " + line.reason + "; not touched");
  }
  std::vector<std::string> folders;
  std::vector<Anchor> folderAnchors;
  // The folders are collected first because the total number of steps must be known before the
  // first one is shown.
  ForEachFolderToRemove(plan, [&](const std::string& folder, Anchor anchor) {
    folders.push_back(folder);
    folderAnchors.push_back(anchor);
  });
  // The extra step stands for the destination itself. With 3 files and 2 folders the total is 6,
  // and the observer sees 0 to 5 steps done.
  const std::size_t total = plan.files.size() + folders.size() + 1;
  std::size_t done = 0;

  const Vet shortcutVet = ShortcutVet(plan, nameKey);
  std::vector<std::size_t> keptLines;
  for (std::size_t i : RemovalOrder(plan, nameKey)) {
    observer.Removing(done++, total, plan.files[i]);
    // Files anchored anywhere but the destination are taken for shortcuts and must pass the vet.
    // Files in the destination get an empty Vet, which means no check.
    bool isShortcut = plan.fileAnchors[i] != Anchor::Destination;
    if (!remover.RemoveFile(plan.FolderOf(plan.fileAnchors[i]), plan.files[i],
                            isShortcut ? shortcutVet : Vet())) {
      // Remembers the log line of a skipped file, so that the rewritten log can still name it for
      // the next run.
      keptLines.push_back(plan.fileLines[i]);
    }
  }
  // Folders come after all files, since a folder is removed only when it is empty.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    observer.Removing(done++, total, folders[i]);
    remover.RemoveEmptyFolder(plan.FolderOf(folderAnchors[i]), folders[i]);
  }
  observer.Removing(done++, total, plan.destinationFolder);

  const std::string& destination = plan.destinationFolder;
  remover.Release();
  // One skipped file is enough to keep the uninstaller and its log. Other problems do not keep
  // them, as they are only reported.
  if (!report.inUse.empty()) {
    report.keptUninstaller = true;
    if (!WriteKeptLog(destination, KeptLog(logBytes, keptLines))) {
      remover.Problem(JoinPath(destination, format::kUninstallLogName),
                      "could not be updated with the files kept");
    }
  } else {
    std::string ownExecutablePath = JoinPath(destination, format::kUninstallerName);
    // Windows does not delete the file of a running program, so in that case both the uninstaller
    // and the destination folder are left for the restart.
    bool stillRunning = ownExecutable == OwnExecutable::StillRunning;
    if (stillRunning) {
      remover.RemoveFileAtRestart(destination, ownExecutablePath);
    } else {
      remover.RemoveFileWithRetries(destination, ownExecutablePath);
    }
    remover.RemoveFile(destination, JoinPath(destination, format::kUninstallLogName), Vet());
    // This must be the last removal, because the uninstaller and the log lie in this folder and
    // would keep it from being empty.
    remover.RemoveDestinationIfEmpty(destination, stillRunning);
  }
  remover.Release();
  ListOwnFiles(plan, report);
  return report;
}

std::string FinalMessage(const RemovalReport& report) {
  if (report.problems.empty() && report.inUse.empty() && report.ownFiles.empty()) {
    return "Uninstall complete. The application was removed from your computer.";
  }
  std::string message = "Uninstall finished, but some items were kept.\n";
  AppendList(message,
             "In use by another program, and skipped (run the uninstaller again to remove them):",
             report.inUse, 0);
  AppendList(message,
             "Your own files, which the installation did not write (kept with their folders):",
             report.ownFiles, report.ownFilesNotListed);
  // With 20 problems, 15 are shown and the list ends with "... and 5 more."
  std::size_t shown = std::min(report.problems.size(), kMostProblemsShown);
  AppendList(
      message, "These could not be removed:",
      {report.problems.begin(), report.problems.begin() + static_cast<std::ptrdiff_t>(shown)},
      report.problems.size() - shown);
  return message;
}

}  // namespace tessel
