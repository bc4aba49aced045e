// The in-memory machine as the wizard scenarios script it: a user's drive C: with its folders and
// a stand-in uninstaller, the answers to questions, how started programs start and end, files in
// use or read-only, a disk that fills up, a shell that fails to save shortcuts, and a hook into
// the message pump.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "wizard/memory/MemoryMachine.h"

namespace tessel::testing {

class ScriptedMachine : public MemoryMachine {
 public:
  // Drive C: with Ann's desktop, Start-menu Programs folder with its Startup folder and local
  // application data, Program Files, a temporary folder, the system folder and C:\Work as the
  // current folder, all existing.
  ScriptedMachine();

  std::deque<bool> answers;  // ConfirmYesNo, in order; No when none is left
  int32_t shortcutResult = 0;
  struct ScriptedProgram {
    bool starts = true;
    bool withProcess = true;
    std::vector<uint32_t> exitCodes{0};  // one per ReadExitCode; the last one repeats
  };
  std::deque<ScriptedProgram> programs;  // one per StartProgram; none left: exits with 0
  std::function<void()> onProcessMessages;
  // Called with every path RemoveFile is asked to remove, before it is removed.
  std::function<void(const std::string&)> onRemoveFile;
  // Bytes the disk still takes; a write beyond them leaves the part that fitted and fails.
  // Negative: no limit.
  int64_t freeSpace = -1;

  // A file another program holds open without sharing: it cannot be written, renamed or removed.
  // `holders` are the programs the system names ("Name (name.exe)"), none when it cannot tell.
  void LockFile(const std::string& path, std::vector<std::string> holders = {}) {
    HoldFile(path, std::move(holders));
  }
  void UnlockFile(const std::string& path) { ReleaseFile(path); }
  // Answers AskRetryCancel in order (true is Retry; each may change the machine first, as a user
  // closing a program would); Cancel when none is left.
  std::deque<std::function<bool()>> retryAnswers;
  // A read-only file: it cannot be written or removed (it can be renamed, as on Windows).
  void MakeReadOnly(const std::string& path) { readOnly_.insert(Key(path)); }
  // A folder in which nothing new can be made (a read-only medium, no access): creating a file
  // or a folder directly inside it fails with `reason`, in the system's words.
  void RefuseCreationIn(const std::string& folder, std::string reason) {
    refusedFolders_[Key(folder)] = std::move(reason);
  }

  std::deque<std::string> writtenFiles;  // every path opened for writing, in order
  int processMessagesCount = 0;
  std::set<uint64_t> unreleasedProcesses;

  bool MakeFolders(const std::string& path) override;
  std::string TryMakeFolders(const std::string& path) override;
  std::string TryCreateScratch(const std::string& folder, ScratchKind kind) override;
  std::unique_ptr<FileWriter> CreateFileWriter(const std::string& path, bool onlyNew) override;
  bool RenamePath(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;
  bool CanOverwriteFile(const std::string& path) override;
  int32_t WriteShortcutFile(const TShellLink& link, const std::string& path) override;
  StartedProgram StartProgram(const std::string& program, const std::string& parameters,
                              int32_t showCommand) override;
  bool ReadExitCode(uint64_t process, uint32_t& exitCode) override;
  void ReleaseProgram(uint64_t process) override { unreleasedProcesses.erase(process); }
  void ProcessMessages() override;
  bool ConfirmYesNo(const std::string& text, const std::string& caption) override;
  bool AskRetryCancel(const std::string& text, const std::string& caption) override;

 protected:
  void Writing(const std::string& path) override { writtenFiles.push_back(path); }

 private:
  class DiskWriter;
  bool ReadOnly(const std::string& path) const { return readOnly_.count(Key(path)) != 0; }
  // How many of `size` bytes about to be written the disk still takes.
  std::size_t SpaceFor(std::size_t size);
  // Why making `path` must fail: the nearest folder on its way that exists refuses new entries.
  // Null when nothing is to be made or nothing refuses it.
  const std::string* RefusalOnTheWay(const std::string& path) const;

  std::set<std::string> readOnly_;                     // keys
  std::map<std::string, std::string> refusedFolders_;  // reasons by key
  std::map<uint64_t, std::deque<uint32_t>> exitCodes_;
  uint64_t nextProcess_ = 100;
};

}  // namespace tessel::testing
