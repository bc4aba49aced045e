/*
 * Puts scripted failures and answers on top of the in-memory machine. The overrides combine what
 * MemoryMachine does with the script: refused folders and read-only marks, both looked up by Key,
 * can stop a call before it reaches the base class, while queued programs and answers decide what
 * the caller is told. Queues are used up from the front, so a test must fill them in the order the
 * calls will come. Open writers draw on one shared freeSpace, so bytes kept for one file leave
 * less for the next.
 */
#include "ScriptedMachine.h"

#include <utility>

#include "base/Exception.h"

namespace tessel::testing {

ScriptedMachine::ScriptedMachine() {
  // The length is given because the literal holds a zero byte, at which a plain conversion would
  // stop: 14 characters and 3 raw bytes make 17.
  uninstaller = std::string("MZ-uninstaller\0\x01\xFF", 17);
  SetKnownFolder(KnownFolder::Desktop, "C:\\Users\\Ann\\Desktop\\");
  SetKnownFolder(KnownFolder::Programs, "C:\\Users\\Ann\\Start Menu\\Programs\\");
  SetKnownFolder(KnownFolder::ProgramFiles, "C:\\Program Files\\");
  SetKnownFolder(KnownFolder::TempPath, "C:\\Temp\\");
  SetKnownFolder(KnownFolder::SystemDirectory, "C:\\Windows\\system32\\");
  SetKnownFolder(KnownFolder::Startup, "C:\\Users\\Ann\\Start Menu\\Programs\\Startup\\");
  SetKnownFolder(KnownFolder::LocalAppData, "C:\\Users\\Ann\\AppData\\Local\\");
  currentFolder = "C:\\Work";
  AddFolder(currentFolder);
}

// With 10 bytes free, a request for 4 gets 4 and leaves 6; a following request for 8 gets 6 and
// leaves 0. A negative freeSpace returns early and is never counted down.
std::size_t ScriptedMachine::SpaceFor(std::size_t size) {
  if (freeSpace < 0) return size;
  const std::size_t taken = std::min(size, static_cast<std::size_t>(freeSpace));
  freeSpace -= static_cast<int64_t>(taken);
  return taken;
}

const std::string* ScriptedMachine::RefusalOnTheWay(const std::string& path) const {
  const std::string key = Key(path);
  // Cuts the last component off until a folder exists or just the drive is left. With C:\Data
  // refused and C:\Data\a missing, C:\Data\a\b.txt stops at C:\Data and is refused; once C:\Data\a
  // exists, the walk stops there and the refusal no longer applies.
  std::string existing = key;
  while (existing.size() > 2 && !HasFolder(existing)) existing.resize(existing.rfind('\\'));
  if (existing.empty() || existing == key) return nullptr;
  auto refused = refusedFolders_.find(existing);
  return refused == refusedFolders_.end() ? nullptr : &refused->second;
}

bool ScriptedMachine::MakeFolders(const std::string& path) {
  return RefusalOnTheWay(path) == nullptr && MemoryMachine::MakeFolders(path);
}

std::string ScriptedMachine::TryMakeFolders(const std::string& path) {
  if (const std::string* reason = RefusalOnTheWay(path)) return *reason;
  return MemoryMachine::TryMakeFolders(path);
}

// Looks up the folder itself instead of walking up from a path, since the scratch entry is made
// directly inside it.
std::string ScriptedMachine::TryCreateScratch(const std::string& folder, ScratchKind kind) {
  auto refused = refusedFolders_.find(Key(folder));
  if (refused != refusedFolders_.end()) return refused->second;
  return MemoryMachine::TryCreateScratch(folder, kind);
}

// Writes what the disk still takes; the rest fails after the part that fitted. Like a writer in
// the background, it reads the bytes handed to WriteBehind only at its next call or its end.
class ScriptedMachine::DiskWriter final : public FileWriter {
 public:
  DiskWriter(ScriptedMachine& machine, std::unique_ptr<FileWriter> file, std::string path)
      : machine_(machine), file_(std::move(file)), path_(std::move(path)) {}
  ~DiskWriter() override {
    // An exception leaving a destructor would end the program. A caller that needs to learn of a
    // failed last write must call Finish or Flush before letting the writer go.
    try {
      WritePending();
    } catch (const Exception&) {  // lost, as the interface allows
    }
  }
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;

  void Write(std::string_view bytes) override {
    WritePending();
    WriteNow(bytes);
  }
  void WriteBehind(std::string_view bytes) override {
    WritePending();
    // Keeps a view, not a copy, so the caller's buffer must stay alive and unchanged until the
    // next call or the destructor has written it.
    pending_ = bytes;
  }
  void Finish() override { WritePending(); }
  void Flush() override {
    WritePending();
    file_->Flush();
  }

 private:
  // Empties pending_ before writing, so that a write that throws isn't tried again by the
  // destructor.
  void WritePending() { WriteNow(std::exchange(pending_, {})); }
  void WriteNow(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t kept = machine_.SpaceFor(bytes.size());
    file_->Write(bytes.substr(0, kept));
    if (kept < bytes.size()) {
      throw Exception("Cannot write file \"" + path_ + "\". There is not enough space on the disk");
    }
  }

  ScriptedMachine& machine_;
  std::unique_ptr<FileWriter> file_;
  std::string path_;
  std::string_view pending_;
};

std::unique_ptr<FileWriter> ScriptedMachine::CreateFileWriter(const std::string& path,
                                                              bool onlyNew) {
  if (!PathExists(path)) {
    if (const std::string* reason = RefusalOnTheWay(path)) {
      throw Exception("Cannot create file \"" + path + "\". " + *reason);
    }
  } else if (!onlyNew && HasFile(path) && ReadOnly(path)) {
    // Recorded here because this branch throws before the base class is asked to open the file.
    writtenFiles.push_back(path);
    throw Exception("Cannot create file \"" + path + "\". Access is denied");
  }
  std::unique_ptr<FileWriter> file = MemoryMachine::CreateFileWriter(path, onlyNew);
  if (file == nullptr) return file;
  return std::make_unique<DiskWriter>(*this, std::move(file), path);
}

bool ScriptedMachine::CanOverwriteFile(const std::string& path) {
  return MemoryMachine::CanOverwriteFile(path) && !ReadOnly(path);
}

bool ScriptedMachine::RenamePath(const std::string& from, const std::string& to) {
  if (!MemoryMachine::RenamePath(from, to)) return false;
  // The read-only mark follows the file to its new name; otherwise the old path would stay marked
  // and the new one would be writable.
  if (readOnly_.erase(Key(from)) != 0) readOnly_.insert(Key(to));
  return true;
}

bool ScriptedMachine::RemoveFile(const std::string& path) {
  // Runs before the checks, so a change the hook makes to the machine already counts for this
  // removal, and refused removals are reported too.
  if (onRemoveFile) onRemoveFile(path);
  if (HasFile(path) && ReadOnly(path)) return false;
  return MemoryMachine::RemoveFile(path);
}

int32_t ScriptedMachine::WriteShortcutFile(const TShellLink& link, const std::string& path) {
  if (shortcutResult == 0) return MemoryMachine::WriteShortcutFile(link, path);
  // The attempt is listed, but the base class isn't called when a failure is scripted.
  shortcuts.push_back({path, link});
  return shortcutResult;
}

StartedProgram ScriptedMachine::StartProgram(const std::string& program,
                                             const std::string& parameters, int32_t showCommand) {
  MemoryMachine::StartProgram(program, parameters, showCommand);
  ScriptedProgram script;
  if (!programs.empty()) {
    script = programs.front();
    programs.pop_front();
  }
  if (!script.starts) return {};
  if (!script.withProcess) return {true, 0};
  uint64_t process = nextProcess_++;
  exitCodes_[process] = std::deque<uint32_t>(script.exitCodes.begin(), script.exitCodes.end());
  // Stays in the set until ReleaseProgram is called, so a test can see which processes were left
  // unreleased.
  unreleasedProcesses.insert(process);
  return {true, process};
}

bool ScriptedMachine::ReadExitCode(uint64_t process, uint32_t& exitCode) {
  auto found = exitCodes_.find(process);
  if (found == exitCodes_.end() || found->second.empty()) return false;
  exitCode = found->second.front();
  // The last code stays in the queue: {7, 0} reads as 7, 0, 0 and so on. An empty list makes every
  // read fail.
  if (found->second.size() > 1) found->second.pop_front();
  return true;
}

void ScriptedMachine::ProcessMessages() {
  ++processMessagesCount;
  if (onProcessMessages) onProcessMessages();
}

bool ScriptedMachine::ConfirmYesNo(const std::string& text, const std::string& caption) {
  MemoryMachine::ConfirmYesNo(text, caption);
  if (answers.empty()) return false;
  bool answer = answers.front();
  answers.pop_front();
  return answer;
}

bool ScriptedMachine::AskRetryCancel(const std::string& text, const std::string& caption) {
  MemoryMachine::AskRetryCancel(text, caption);
  if (retryAnswers.empty()) return false;
  // Moved out and popped before it is called, so the answer may itself change retryAnswers without
  // destroying the function that is running.
  const std::function<bool()> answer = std::move(retryAnswers.front());
  retryAnswers.pop_front();
  return answer();
}

}  // namespace tessel::testing
