#include "uninstaller/win32/RemovalRun.h"

#include <windows.h>

#include <algorithm>

#include "win32/SystemError.h"

namespace tessel {
namespace {

using win32::SystemErrorText;

constexpr std::size_t kMostProblemsShown = 15;
constexpr int kDeleteAttempts = 20;
constexpr DWORD kDeleteRetryPauseMs = 250;

bool IsGone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

class Remover {
 public:
  explicit Remover(RemovalReport& report) : report_(report) {}

  void DeleteListedFile(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      if (!IsGone(error)) Problem(path, SystemErrorText(error));
      return;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      Problem(path, "is a folder, not a file; left in place");
      return;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (!DeleteFileA(path.c_str()) && !IsGone(GetLastError())) {
      Problem(path, SystemErrorText(GetLastError()));
    }
  }

  // The original program may still be releasing its file for a moment after it has ended.
  void DeleteFileWithRetries(const std::string& path) {
    for (int attempt = 1;; ++attempt) {
      if (DeleteFileA(path.c_str()) || IsGone(GetLastError())) return;
      if (attempt == kDeleteAttempts) break;
      Sleep(kDeleteRetryPauseMs);
    }
    Problem(path, SystemErrorText(GetLastError()));
  }

  void ScheduleDeletionAtRestart(const std::string& path) {
    if (!MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      Problem(path, "could not be removed while running; please delete it by hand");
    }
  }

  void RemoveFolderIfEmpty(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (RemoveDirectoryA(path.c_str())) return;
    DWORD error = GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY) {
      Problem(path, "folder not empty; left in place");
    } else if (!IsGone(error)) {
      Problem(path, SystemErrorText(error));
    }
  }

  void Problem(const std::string& path, const std::string& what) {
    report_.problems.push_back(path + ": " + what);
  }

 private:
  RemovalReport& report_;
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
  for (const std::string& file : plan.files) remover.DeleteListedFile(file);
  ForEachFolderToRemove(plan,
                        [&](const std::string& folder) { remover.RemoveFolderIfEmpty(folder); });

  std::string ownExecutablePath = JoinPath(plan.destinationFolder, format::kUninstallerName);
  if (ownExecutable == OwnExecutable::AlreadyExited) {
    remover.DeleteFileWithRetries(ownExecutablePath);
  } else {
    remover.ScheduleDeletionAtRestart(ownExecutablePath);
  }
  remover.DeleteListedFile(JoinPath(plan.destinationFolder, format::kUninstallLogName));
  if (ownExecutable == OwnExecutable::AlreadyExited) {
    remover.RemoveFolderIfEmpty(plan.destinationFolder);
  } else {
    // Removed at the restart as well, after uninst.exe, when nothing else is left in it.
    MoveFileExA(plan.destinationFolder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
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
