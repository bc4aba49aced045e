// The in-memory machine as the wizard scenarios script it: the answers to questions, how started
// programs start and end, files in use or read-only, a disk that fills up, a shell that fails to
// save shortcuts, and a hook into the message pump.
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
  std::deque<bool> answers;  // ConfirmYesNo, in order; No when none is left
  int32_t shortcutResult = 0;
  struct ScriptedProgram {
    bool starts = true;
    bool withProcess = true;
    std::vector<uint32_t> exitCodes{0};  // one per ReadExitCode; the last one repeats
  };
  std::deque<ScriptedProgram> programs;  // one per StartProgram; none left: exits with 0
  std::function<void()> onProcessMessages;
  // Bytes the disk still takes; a write beyond them leaves the part that fitted and fails.
  // Negative: no limit.
  int64_t freeSpace = -1;

  // A file another program holds open without sharing: it cannot be written, renamed or removed.
  // `holders` are the programs the system names ("Name (name.exe)"), none when it cannot tell.
  void LockFile(const std::string& path, std::vector<std::string> holders = {}) {
    locked_[Key(path)] = std::move(holders);
  }
  void UnlockFile(const std::string& path) { locked_.erase(Key(path)); }
  // Answers AskRetryCancel in order (true is Retry; each may change the machine first, as a user
  // closing a program would); Cancel when none is left.
  std::deque<std::function<bool()>> retryAnswers;
  // A read-only file: it cannot be written or removed (it can be renamed, as on Windows).
  void MakeReadOnly(const std::string& path) { readOnly_.insert(Key(path)); }

  int processMessagesCount = 0;
  std::set<uint64_t> unreleasedProcesses;

  bool RenamePath(const std::string& from, const std::string& to) override;
  int32_t WriteShortcutFile(const TShellLink& link, const std::string& path) override;
  StartedProgram StartProgram(const std::string& program, const std::string& parameters,
                              int32_t showCommand) override;
  bool ReadExitCode(uint64_t process, uint32_t& exitCode) override;
  void ReleaseProgram(uint64_t process) override { unreleasedProcesses.erase(process); }
  void ProcessMessages() override;
  bool ConfirmYesNo(const std::string& text, const std::string& caption) override;
  bool AskRetryCancel(const std::string& text, const std::string& caption) override;

 protected:
  bool InUse(const std::string& key) const override { return locked_.count(key) != 0; }
  std::vector<std::string> HoldersOf(const std::string& key) const override {
    const auto found = locked_.find(key);
    return found == locked_.end() ? std::vector<std::string>{} : found->second;
  }
  bool ReadOnly(const std::string& key) const override { return readOnly_.count(key) != 0; }
  std::size_t SpaceFor(std::size_t size) override;

 private:
  std::map<std::string, std::vector<std::string>> locked_;  // keys, with their holders
  std::set<std::string> readOnly_;                          // keys
  std::map<uint64_t, std::deque<uint32_t>> exitCodes_;
  uint64_t nextProcess_ = 100;
};

}  // namespace tessel::testing
