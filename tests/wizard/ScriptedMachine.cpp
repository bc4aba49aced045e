#include "ScriptedMachine.h"

namespace tessel::testing {

std::size_t ScriptedMachine::SpaceFor(std::size_t size) {
  if (freeSpace < 0) return size;
  const std::size_t taken = std::min(size, static_cast<std::size_t>(freeSpace));
  freeSpace -= static_cast<int64_t>(taken);
  return taken;
}

bool ScriptedMachine::RenamePath(const std::string& from, const std::string& to) {
  if (!MemoryMachine::RenamePath(from, to)) return false;
  if (readOnly_.erase(Key(from)) != 0) readOnly_.insert(Key(to));
  return true;
}

int32_t ScriptedMachine::WriteShortcutFile(const TShellLink& link, const std::string& path) {
  if (shortcutResult == 0) return MemoryMachine::WriteShortcutFile(link, path);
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
  unreleasedProcesses.insert(process);
  return {true, process};
}

bool ScriptedMachine::ReadExitCode(uint64_t process, uint32_t& exitCode) {
  auto found = exitCodes_.find(process);
  if (found == exitCodes_.end() || found->second.empty()) return false;
  exitCode = found->second.front();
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
  const std::function<bool()> answer = std::move(retryAnswers.front());
  retryAnswers.pop_front();
  return answer();
}

}  // namespace tessel::testing
