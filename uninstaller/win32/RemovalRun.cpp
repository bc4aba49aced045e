#include "uninstaller/win32/RemovalRun.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "uninstaller/win32/NoFollowRemover.h"

namespace tessel {
namespace {

constexpr std::size_t kMostProblemsShown = 15;
constexpr int kDeleteAttempts = 20;
constexpr DWORD kDeleteRetryPauseMs = 250;

// Reports each problem once: a link on the way is met again by every item below it.
class Remover {
 public:
  explicit Remover(RemovalReport& report) : report_(report) {}

  void RemoveFile(const UninstallPlan& plan, Anchor anchor, const std::string& path) {
    Report(remover_.RemoveFile(plan.FolderOf(anchor), path));
  }

  void RemoveEmptyFolder(const UninstallPlan& plan, Anchor anchor, const std::string& path) {
    Report(remover_.RemoveEmptyFolder(plan.FolderOf(anchor), path));
  }

  // The original program may still be releasing its file for a moment after it has ended.
  void RemoveFileWithRetries(const std::string& folder, const std::string& path) {
    std::optional<StepProblem> problem;
    for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
      if (attempt > 1) Sleep(kDeleteRetryPauseMs);
      problem = remover_.RemoveFile(folder, path);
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

  void Problem(const std::string& path, const std::string& what) {
    std::string line = path + ": " + what;
    if (reported_.insert(line).second) report_.problems.push_back(std::move(line));
  }

 private:
  void Report(const std::optional<StepProblem>& problem) {
    if (problem) Problem(problem->path, problem->what);
  }

  RemovalReport& report_;
  NoFollowRemover remover_;
  std::unordered_set<std::string> reported_;
};

std::string JoinPath(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

}  // namespace

RemovalReport CarryOutPlan(const UninstallPlan& plan, OwnExecutable ownExecutable) {
  RemovalReport report;
  Remover remover(report);
  if (!plan.destinationProblem.empty()) {
    remover.Problem(plan.destinationFolder, plan.destinationProblem + "; nothing was removed");
    return report;
  }
  for (const RefusedLogLine& line : plan.refused) {
    report.problems.push_back("log line " + std::to_string(line.lineNumber) + " \"" + line.text +
                              "\": " + line.reason + "; not touched");
  }
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    remover.RemoveFile(plan, plan.fileAnchors[i], plan.files[i]);
  }
  ForEachFolderToRemove(plan, [&](const std::string& folder, Anchor anchor) {
    remover.RemoveEmptyFolder(plan, anchor, folder);
  });

  const std::string& destination = plan.destinationFolder;
  std::string ownExecutablePath = JoinPath(destination, format::kUninstallerName);
  bool stillRunning = ownExecutable == OwnExecutable::StillRunning;
  if (stillRunning) {
    remover.RemoveFileAtRestart(destination, ownExecutablePath);
  } else {
    remover.RemoveFileWithRetries(destination, ownExecutablePath);
  }
  remover.RemoveFile(plan, Anchor::Destination, JoinPath(destination, format::kUninstallLogName));
  remover.RemoveDestinationIfEmpty(destination, stillRunning);
  return report;
}

std::string FinalMessage(const RemovalReport& report) {
  if (report.problems.empty()) {
    return "Uninstall complete. The application was removed from your computer.";
  }
  std::string message = "Uninstall finished, but some items could not be removed:\n\n";
  std::size_t shown = std::min(report.problems.size(), kMostProblemsShown);
  for (std::size_t i = 0; i < shown; ++i) message += report.problems[i] + "\n";
  if (report.problems.size() > shown) {
    message += "... and " + std::to_string(report.problems.size() - shown) + " more.\n";
  }
  return message;
}

}  // namespace tessel
