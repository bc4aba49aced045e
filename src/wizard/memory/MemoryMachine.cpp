#include "wizard/memory/MemoryMachine.h"

#include <algorithm>
#include <cctype>

#include "base/Exception.h"

namespace tessel {

namespace {

constexpr int32_t kShortcutFailed = static_cast<int32_t>(0x80004005u);

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool HasInvalidCharacter(const std::string& segment) {
  return std::any_of(segment.begin(), segment.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32 ||
           std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
  });
}

}  // namespace

MemoryMachine::MemoryMachine() {
  AddDrive('C');
  knownFolders = {{KnownFolder::Desktop, "C:\\Users\\Ann\\Desktop\\"},
                  {KnownFolder::Programs, "C:\\Users\\Ann\\Start Menu\\Programs\\"},
                  {KnownFolder::ProgramFiles, "C:\\Program Files\\"},
                  {KnownFolder::TempPath, "C:\\Temp\\"},
                  {KnownFolder::SystemDirectory, "C:\\Windows\\system32\\"}};
  for (const auto& [folder, path] : knownFolders) AddFolder(path);
  AddFolder("C:\\Work");
}

void MemoryMachine::AddDrive(char letter) {
  drives_.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

std::string MemoryMachine::Key(const std::string& path) const {
  std::string text = path;
  std::replace(text.begin(), text.end(), '/', '\\');
  if (text.empty()) return "";
  bool absolute =
      text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
  if (!absolute) {
    if (text.front() == '\\') {
      text = "C:" + text;
    } else {
      text = "C:\\Work\\" + text;
    }
  }
  std::vector<std::string> segments;
  std::size_t start = 3;
  if (text.size() < 3) start = text.size();
  while (start < text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    std::string segment = text.substr(start, end - start);
    // Windows drops trailing dots and blanks of a name.
    while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ') && segment != "." &&
           segment != "..") {
      segment.pop_back();
    }
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      if (HasInvalidCharacter(segment)) return "";
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string key = Upper(text.substr(0, 2));
  for (const std::string& segment : segments) {
    key += '\\';  // appended apart: GCC 12's -Wrestrict misreads "\\" + Upper(...) in Release
    key += Upper(segment);
  }
  return key;
}

const MemoryMachine::Entry* MemoryMachine::Find(const std::string& path) const {
  auto found = entries_.find(Key(path));
  return found == entries_.end() ? nullptr : &found->second;
}

bool MemoryMachine::ParentIsFolder(const std::string& key) const {
  std::size_t last = key.rfind('\\');
  if (last == std::string::npos) return false;
  std::string parent = key.substr(0, last);
  if (parent.size() == 2) return drives_.count(parent[0]) != 0;
  auto found = entries_.find(parent);
  return found != entries_.end() && found->second.folder;
}

void MemoryMachine::AddFolder(const std::string& path) {
  if (!MakeFolders(path)) throw Exception("fake: cannot add folder " + path);
}

void MemoryMachine::AddFile(const std::string& path, const std::string& bytes) {
  MakeFolders(path.substr(0, path.rfind('\\')));
  WriteFileBytes(path, bytes);
}

bool MemoryMachine::HasFile(const std::string& path) const {
  const Entry* entry = Find(path);
  return entry != nullptr && !entry->folder;
}

bool MemoryMachine::HasFolder(const std::string& path) const {
  std::string key = Key(path);
  if (key.size() == 2) return drives_.count(key[0]) != 0;
  const Entry* entry = Find(path);
  return entry != nullptr && entry->folder;
}

std::string MemoryMachine::FileBytes(const std::string& path) const {
  const Entry* entry = Find(path);
  if (entry == nullptr || entry->folder) throw Exception("fake: no file " + path);
  return entry->bytes;
}

std::vector<std::string> MemoryMachine::Files() const {
  return FilesUnder("C:");
}

std::vector<std::string> MemoryMachine::FilesUnder(const std::string& folder) const {
  std::string prefix = Key(folder) + "\\";
  std::vector<std::string> files;
  for (const auto& [key, entry] : entries_) {
    if (!entry.folder && key.starts_with(prefix)) files.push_back(entry.path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string MemoryMachine::FolderPath(KnownFolder folder) {
  auto found = knownFolders.find(folder);
  return found == knownFolders.end() ? std::string() : found->second;
}

std::string MemoryMachine::DriveCurrentFolder(char drive) {
  auto found = driveFolders.find(drive);
  if (found != driveFolders.end()) return found->second;
  return std::string(1, drive) + ":\\";
}

bool MemoryMachine::PathExists(const std::string& path) {
  return Find(path) != nullptr;
}

bool MemoryMachine::FolderExists(const std::string& path) {
  return HasFolder(path);
}

bool MemoryMachine::MakeFolders(const std::string& path) {
  std::string key = Key(path);
  if (key.empty() || drives_.count(key[0]) == 0) return false;
  std::size_t at = 2;
  while (at < key.size()) {
    std::size_t next = key.find('\\', at + 1);
    if (next == std::string::npos) next = key.size();
    std::string partial = key.substr(0, next);
    auto found = entries_.find(partial);
    if (found == entries_.end()) {
      entries_[partial] = Entry{true, partial, ""};
    } else if (!found->second.folder) {
      return false;
    }
    at = next;
  }
  return true;
}

std::string MemoryMachine::RequireWritableFile(const std::string& path) const {
  std::string key = Key(path);
  const bool namesFile = !path.empty() && path.back() != '\\' && path.back() != '/';
  if (key.empty() || key.size() == 2 || !namesFile || !ParentIsFolder(key)) {
    throw Exception("Cannot create file \"" + path +
                    "\". The system cannot find the path specified");
  }
  auto found = entries_.find(key);
  if (found != entries_.end() && (found->second.folder || readOnly_.count(key) != 0)) {
    throw Exception("Cannot create file \"" + path + "\". Access is denied");
  }
  if (IsLocked(key)) {
    throw Exception("Cannot create file \"" + path +
                    "\". The process cannot access the file because it is being used by another "
                    "process");
  }
  return key;
}

void MemoryMachine::Append(const std::string& key, const std::string& path,
                           std::string_view bytes) {
  auto found = entries_.find(key);
  if (found == entries_.end() || found->second.folder) {
    throw Exception("Cannot write file \"" + path + "\". The file is gone");
  }
  const bool fits = freeSpace < 0 || static_cast<int64_t>(bytes.size()) <= freeSpace;
  const std::size_t kept = fits ? bytes.size() : static_cast<std::size_t>(freeSpace);
  found->second.bytes.append(bytes.substr(0, kept));
  if (freeSpace >= 0) freeSpace -= static_cast<int64_t>(kept);
  if (!fits) {
    throw Exception("Cannot write file \"" + path + "\". There is not enough space on the disk");
  }
}

void MemoryMachine::WriteFileBytes(const std::string& path, const std::string& bytes) {
  CreateFileWriter(path, false)->Write(bytes);
}

class MemoryMachine::Writer final : public FileWriter {
 public:
  Writer(MemoryMachine& machine, std::string key, std::string path)
      : machine_(machine), key_(std::move(key)), path_(std::move(path)) {}
  void Write(std::string_view bytes) override { machine_.Append(key_, path_, bytes); }

 private:
  MemoryMachine& machine_;
  std::string key_;
  std::string path_;
};

std::unique_ptr<FileWriter> MemoryMachine::CreateFileWriter(const std::string& path, bool onlyNew) {
  if (onlyNew && Find(path) != nullptr) return nullptr;
  writtenFiles.push_back(path);
  std::string key = RequireWritableFile(path);
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    entries_.emplace(key, Entry{false, path, ""});
  } else {
    found->second.bytes.clear();
  }
  return std::make_unique<Writer>(*this, std::move(key), path);
}

void MemoryMachine::LockFile(const std::string& path) {
  locked_.insert(Key(path));
}

void MemoryMachine::MakeReadOnly(const std::string& path) {
  readOnly_.insert(Key(path));
}

bool MemoryMachine::RenamePath(const std::string& from, const std::string& to) {
  const std::string fromKey = Key(from);
  const std::string toKey = Key(to);
  auto found = entries_.find(fromKey);
  if (found == entries_.end() || found->second.folder || IsLocked(fromKey)) return false;
  if (toKey.empty() || entries_.count(toKey) != 0 || !ParentIsFolder(toKey)) return false;
  Entry moved = std::move(found->second);
  moved.path = to;
  entries_.erase(found);
  entries_.emplace(toKey, std::move(moved));
  if (readOnly_.erase(fromKey) != 0) readOnly_.insert(toKey);
  return true;
}

bool MemoryMachine::RemoveEmptyFolder(const std::string& path) {
  const std::string key = Key(path);
  auto found = entries_.find(key);
  if (found == entries_.end() || !found->second.folder) return false;
  const std::string childPrefix = key + "\\";
  auto child = entries_.lower_bound(childPrefix);
  if (child != entries_.end() && child->first.starts_with(childPrefix)) return false;
  entries_.erase(found);
  return true;
}

bool MemoryMachine::CanOverwriteFile(const std::string& path) {
  const std::string key = Key(path);
  const Entry* entry = Find(path);
  return entry != nullptr && !entry->folder && !IsLocked(key) && readOnly_.count(key) == 0;
}

std::string MemoryMachine::FileNameKey(const std::string& name) {
  return Upper(name);
}

std::unique_ptr<Stream> MemoryMachine::OpenFileRead(const std::string& path) {
  const Entry* entry = Find(path);
  if (entry == nullptr || entry->folder) {
    throw Exception("Cannot open file \"" + path + "\". The system cannot find the file specified");
  }
  return std::make_unique<MemoryStream>(entry->bytes);
}

bool MemoryMachine::RemoveFile(const std::string& path) {
  const std::string key = Key(path);
  auto found = entries_.find(key);
  if (found == entries_.end() || found->second.folder) return false;
  if (IsLocked(key) || readOnly_.count(key) != 0) return false;
  entries_.erase(found);
  return true;
}

std::string MemoryMachine::ReadResource(const std::string& name) {
  auto found = resources.find(name);
  if (found == resources.end()) throw Exception("Resource " + name + " not found");
  return found->second;
}

std::string_view MemoryMachine::ResourceView(const std::string& name) {
  auto found = resources.find(name);
  if (found == resources.end()) throw Exception("Resource " + name + " not found");
  return found->second;
}

int32_t MemoryMachine::WriteShortcutFile(const TShellLink& link, const std::string& path) {
  shortcuts.push_back({path, link});
  if (shortcutResult != 0) return shortcutResult;
  std::string key = Key(path);
  if (key.empty() || !ParentIsFolder(key)) return kShortcutFailed;
  WriteFileBytes(path, "shortcut to " + link.Target);
  return 0;
}

StartedProgram MemoryMachine::StartProgram(const std::string& program,
                                           const std::string& parameters, int32_t showCommand) {
  starts.push_back({program, parameters, showCommand});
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

bool MemoryMachine::ReadExitCode(uint64_t process, uint32_t& exitCode) {
  auto found = exitCodes_.find(process);
  if (found == exitCodes_.end() || found->second.empty()) return false;
  exitCode = found->second.front();
  if (found->second.size() > 1) found->second.pop_front();
  return true;
}

void MemoryMachine::ReleaseProgram(uint64_t process) {
  unreleasedProcesses.erase(process);
}

void MemoryMachine::ProcessMessages() {
  ++processMessagesCount;
  if (onProcessMessages) onProcessMessages();
}

void MemoryMachine::ShowMessage(const std::string& text, const std::string& caption) {
  messages.push_back({text, caption});
}

bool MemoryMachine::ConfirmYesNo(const std::string& text, const std::string& caption) {
  questions.push_back({text, caption});
  if (answers.empty()) return false;
  bool answer = answers.front();
  answers.pop_front();
  return answer;
}

void MemoryMachine::ShowErrorBox(const std::string& message, MessageCodePage codePage,
                                 const std::string& caption) {
  errors.push_back({message, caption, codePage});
}

}  // namespace tessel
