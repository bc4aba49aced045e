/*
 * Connects the shared recovery code to Win32: a machine object carries out its file, rename and
 * lock requests, and a predicate picks the journals that belong to the uninstaller's folder.
 * Recovery and the removal lock both derive their name from the folder through the same helper, so
 * spellings that fold to one key count as one destination. The user hears of the outcome through
 * message boxes; callers get back only the lock.
 */
#include "uninstaller/win32/InterruptedRun.h"

#include <windows.h>

#include "recovery/RunRecovery.h"
#include "win32/FileNameKey.h"
#include "win32/HandleStream.h"
#include "win32/RunServices.h"

namespace tessel {

namespace {

constexpr char kInstallerRunning[] =
    "An installation of this application is running now. Wait until it has finished, then "
    "start the uninstaller again.";

class Win32RecoveryMachine final : public RecoveryMachine {
 public:
  std::vector<std::string> FileNamesIn(const std::string& folder) override {
    return win32::FileNamesIn(folder);
  }
  bool ReadWholeFile(const std::string& path, std::string& bytes) override {
    return win32::ReadWholeFile(path, bytes);
  }
  // A folder counts as well as a file, and false covers any failed query, not only a missing path.
  bool PathExists(const std::string& path) override {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  bool ReadFileStamp(const std::string& path, format::FileStamp& stamp) override {
    return win32::ReadFileStamp(path, stamp);
  }
  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }
  // With no flags the rename fails when `to` already exists, so nothing is overwritten.
  bool RenamePath(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
  }
  bool RemoveEmptyFolder(const std::string& path) override {
    return RemoveDirectoryA(path.c_str()) != 0;
  }
  std::string FileNameKey(const std::string& name) override { return win32::FileNameKey(name); }
  std::unique_ptr<HeldLock> TryHoldLock(const std::string& name) override {
    return win32::TryHoldNamedMutex(name);
  }
};

std::string DestinationLockName(const std::string& destinationFolder) {
  return format::DestinationRunLockName(DestinationKey(
      [](const std::string& text) { return win32::FileNameKey(text); }, destinationFolder));
}

}  // namespace

void RecoverInterruptedRun(const std::string& destinationFolder, const char* caption) {
  Win32RecoveryMachine machine;
  const std::string destinationKey = DestinationLockName(destinationFolder);
  const std::vector<RecoveredRun> runs =
      RecoverInterruptedRuns(machine, RunJournalFolder(win32::LocalAppDataFolder()),
                             [&destinationKey](const format::RunJournalHeader& header) {
                               // Lock names are compared, not raw paths, so a journal that spells
                               // the folder differently still matches when its key is the same.
                               return DestinationLockName(header.destination) == destinationKey;
                             });
  const std::string message = RecoveryMessage(runs);
  if (!message.empty()) {
    MessageBoxA(nullptr, message.c_str(), caption, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
  }
}

std::unique_ptr<HeldLock> HoldRemovalLock(const std::string& destinationFolder,
                                          const char* caption) {
  std::unique_ptr<HeldLock> lock = win32::TryHoldNamedMutex(DestinationLockName(destinationFolder));
  // Null means the lock was not obtained and the user has been told, so the caller only has to
  // stop.
  if (!lock)
    MessageBoxA(nullptr, kInstallerRunning, caption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return lock;
}

}  // namespace tessel
