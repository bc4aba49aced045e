#include "wizard/memory/MemoryMachine.h"

#include <algorithm>
#include <cctype>

#include "base/Exception.h"
#include "base/NameCase.h"
#include "format/Checksum.h"
#include "format/FileNameRules.h"

namespace tessel {

namespace {

constexpr int32_t kShortcutFailed = static_cast<int32_t>(0x80004005u);

// The system's reasons, as Windows words them.
constexpr char kPathNotFound[] = "The system cannot find the path specified";
constexpr char kAlreadyExists[] = "Cannot create a file when that file already exists";
constexpr char kBadSyntax[] = "The filename, directory name, or volume label syntax is incorrect";

// Names are compared as Windows compares them on a Western machine (ANSI code page 1252).
std::string Upper(const std::string& text) {
  return Windows1252NameKey(text);
}

bool HasInvalidCharacter(const std::string& segment) {
  return std::any_of(segment.begin(), segment.end(), format::IsReservedNameCharacter);
}

// Absolute, "." and ".." resolved, one backslash between names, trailing dots and blanks of a
// name dropped, letter case kept ("C:\Program Files\App", the root is "C:"); empty for a path
// Windows rejects. Upper-cased, it is the key of an entry, position for position.
std::string Normalised(const std::string& path, const std::string& currentFolder) {
  std::string text = path;
  std::replace(text.begin(), text.end(), '/', '\\');
  if (text.empty()) return "";
  bool absolute =
      text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
  if (!absolute) {
    if (currentFolder.size() < 2 || currentFolder[1] != ':') return "";
    if (text.front() == '\\') {
      text = currentFolder.substr(0, 2) + text;
    } else {
      text = currentFolder + "\\" + text;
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
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  std::string normalised(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  normalised += ':';
  for (const std::string& segment : segments) {
    normalised += '\\';
    normalised += segment;
  }
  return normalised;
}

MemoryMachine::Entry NewEntry(bool folder, std::string path) {
  MemoryMachine::Entry entry;
  entry.folder = folder;
  entry.path = std::move(path);
  return entry;
}

}  // namespace

MemoryMachine::MemoryMachine(FileContents contents) : contents_(contents) {}

void MemoryMachine::SetKnownFolder(KnownFolder folder, const std::string& path) {
  if (!path.empty()) AddDrive(path[0]);
  AddFolder(path);
  knownFolders[folder] = path;
}

void MemoryMachine::AddDrive(char letter) {
  drives_.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

std::string MemoryMachine::Key(const std::string& path) const {
  return Upper(Normalised(path, currentFolder));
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
  if (!MakeFolders(path)) throw Exception("memory machine: cannot add folder " + path);
}

void MemoryMachine::AddFile(const std::string& path, const std::string& bytes) {
  MakeFolders(path.substr(0, path.rfind('\\')));
  WriteFileBytes(path, bytes);
}

void MemoryMachine::KeepBytesOf(const std::string& path) {
  keptBytes_.insert(Key(path));
}

bool MemoryMachine::KeepsBytes(const std::string& key) const {
  if (contents_ == FileContents::Bytes || keptBytes_.count(key) != 0) return true;
  const auto temp = knownFolders.find(KnownFolder::TempPath);
  if (temp == knownFolders.end()) return false;
  const std::string tempKey = Key(temp->second);
  return !tempKey.empty() && key.starts_with(tempKey + "\\");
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
  if (entry == nullptr || entry->folder) throw Exception("memory machine: no file " + path);
  if (!entry->bytesKept) throw Exception("memory machine: only the size of " + path + " is kept");
  return entry->bytes;
}

uint64_t MemoryMachine::FileSize(const std::string& path) const {
  const Entry* entry = Find(path);
  if (entry == nullptr || entry->folder) throw Exception("memory machine: no file " + path);
  return entry->size;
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

void MemoryMachine::HoldFile(const std::string& path, std::vector<std::string> holders) {
  held_[Key(path)] = std::move(holders);
}

void MemoryMachine::ReleaseFile(const std::string& path) {
  held_.erase(Key(path));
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
  const std::string normalised = Normalised(path, currentFolder);
  const std::string key = Upper(normalised);
  if (key.empty() || drives_.count(key[0]) == 0) return false;
  // Up to the nearest folder that exists, then down creating the rest: when the parent exists
  // (as it does for a program that makes folders parents first) this is one lookup, whatever the
  // depth.
  std::vector<std::size_t> missing;  // ends of the keys to create, deepest first
  for (std::size_t end = key.size(); end > 2; end = key.rfind('\\', end - 1)) {
    auto found = entries_.find(key.substr(0, end));
    if (found != entries_.end()) {
      if (!found->second.folder) return false;
      break;
    }
    missing.push_back(end);
  }
  for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
    entries_.emplace(key.substr(0, *end), NewEntry(true, normalised.substr(0, *end)));
    createdFolders.push_back(normalised.substr(0, *end));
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
  if (found != entries_.end() && found->second.folder) {
    throw Exception("Cannot create file \"" + path + "\". Access is denied");
  }
  if (InUse(key)) {
    throw Exception("Cannot create file \"" + path +
                    "\". The process cannot access the file because it is being used by another "
                    "process");
  }
  return key;
}

void MemoryMachine::WriteFileBytes(const std::string& path, const std::string& bytes) {
  CreateFileWriter(path, false)->Write(bytes);
}

// Appends to one file; with FileContents::SizeAndChecksum it keeps the size and a running
// checksum instead of the bytes.
class MemoryMachine::Writer final : public FileWriter {
 public:
  Writer(MemoryMachine& machine, std::string key, std::string path)
      : machine_(machine), key_(std::move(key)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    auto found = machine_.entries_.find(key_);
    if (found == machine_.entries_.end() || found->second.folder) {
      throw Exception("Cannot write file \"" + path_ + "\". The file is gone");
    }
    Entry& entry = found->second;
    if (entry.bytesKept) entry.bytes.append(bytes);
    entry.stamp = machine_.nextWriteStamp_++;
    entry.size += bytes.size();
    checksum_.Add(bytes);
    entry.checksum = checksum_.Value();
  }

 private:
  MemoryMachine& machine_;
  std::string key_;
  std::string path_;
  format::PayloadChecksumStream checksum_;
};

std::unique_ptr<FileWriter> MemoryMachine::CreateFileWriter(const std::string& path, bool onlyNew) {
  if (onlyNew && Find(path) != nullptr) return nullptr;
  Writing(path);
  std::string key = RequireWritableFile(path);
  auto found = entries_.find(key);
  if (found == entries_.end()) found = entries_.emplace(key, NewEntry(false, path)).first;
  Entry& entry = found->second;
  entry.bytes.clear();
  entry.bytes.shrink_to_fit();
  entry.size = 0;
  entry.checksum = format::PayloadChecksum({});
  entry.bytesKept = KeepsBytes(key);
  entry.stamp = nextWriteStamp_++;
  return std::make_unique<Writer>(*this, std::move(key), path);
}

bool MemoryMachine::RenamePath(const std::string& from, const std::string& to) {
  const std::string fromKey = Key(from);
  const std::string toKey = Key(to);
  auto found = entries_.find(fromKey);
  if (found == entries_.end() || found->second.folder || InUse(fromKey)) return false;
  if (toKey.empty() || entries_.count(toKey) != 0 || !ParentIsFolder(toKey)) return false;
  Entry moved = std::move(found->second);
  moved.path = to;
  entries_.erase(found);
  entries_.emplace(toKey, std::move(moved));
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
  return entry != nullptr && !entry->folder && !InUse(key);
}

bool MemoryMachine::FileInUse(const std::string& path) {
  const Entry* entry = Find(path);
  return entry != nullptr && !entry->folder && InUse(Key(path));
}

std::vector<std::string> MemoryMachine::ProgramsUsingFile(const std::string& path) {
  if (!FileInUse(path)) return {};
  return held_.at(Key(path));
}

std::string MemoryMachine::FileNameKey(const std::string& name) {
  return Upper(name);
}

std::string MemoryMachine::TryMakeFolders(const std::string& path) {
  if (MakeFolders(path)) return {};
  std::string key = Key(path);
  if (key.empty()) return kBadSyntax;
  for (; key.size() > 2; key.resize(key.rfind('\\'))) {
    auto found = entries_.find(key);
    if (found != entries_.end() && !found->second.folder) return kAlreadyExists;
  }
  return kPathNotFound;  // a drive that is not there
}

std::string MemoryMachine::TryCreateScratch(const std::string& folder, ScratchKind /*kind*/) {
  return HasFolder(folder) ? std::string() : kPathNotFound;
}

std::unique_ptr<Stream> MemoryMachine::OpenFileRead(const std::string& path) {
  const Entry* entry = Find(path);
  if (entry == nullptr || entry->folder) {
    throw Exception("Cannot open file \"" + path + "\". The system cannot find the file specified");
  }
  if (!entry->bytesKept) {
    throw Exception("Cannot open file \"" + path + "\". Only its size and checksum were kept");
  }
  return std::make_unique<MemoryStream>(entry->bytes);
}

bool MemoryMachine::RemoveFile(const std::string& path) {
  const std::string key = Key(path);
  auto found = entries_.find(key);
  if (found == entries_.end() || found->second.folder) return false;
  if (InUse(key)) return false;
  entries_.erase(found);
  return true;
}

std::unique_ptr<FileWriter> MemoryMachine::CreateJournalFile(const std::string& path) {
  if (Find(path) != nullptr) {
    throw Exception("Cannot create file \"" + path + "\". The file exists");
  }
  return CreateFileWriter(path, true);
}

std::vector<std::string> MemoryMachine::FileNamesIn(const std::string& folder) {
  const std::string prefix = Key(folder) + "\\";
  std::vector<std::string> names;
  for (auto entry = entries_.lower_bound(prefix);
       entry != entries_.end() && entry->first.starts_with(prefix); ++entry) {
    const std::string& path = entry->second.path;
    const std::size_t slash = path.find_last_of("\\/");
    if (!entry->second.folder && entry->first.find('\\', prefix.size()) == std::string::npos) {
      names.push_back(path.substr(slash + 1));
    }
  }
  return names;
}

bool MemoryMachine::ReadFileStamp(const std::string& path, format::FileStamp& stamp) {
  const Entry* entry = Find(path);
  if (entry == nullptr || entry->folder) return false;
  stamp = {entry->size, entry->stamp};
  return true;
}

namespace {

class MemoryLock final : public HeldLock {
 public:
  MemoryLock(std::set<std::string>& locks, std::string name)
      : locks_(locks), name_(std::move(name)) {}
  ~MemoryLock() override { locks_.erase(name_); }

 private:
  std::set<std::string>& locks_;
  std::string name_;
};

}  // namespace

std::unique_ptr<HeldLock> MemoryMachine::TryHoldLock(const std::string& name) {
  if (!heldLocks.insert(name).second) return nullptr;
  return std::make_unique<MemoryLock>(heldLocks, name);
}

std::string MemoryMachine::ReadResource(const std::string& name) {
  auto found = resources.find(name);
  if (found == resources.end()) throw Exception("Resource " + name + " not found");
  return found->second;
}

std::unique_ptr<Stream> MemoryMachine::OpenResource(const std::string& name) {
  auto found = resources.find(name);
  if (found == resources.end()) throw Exception("Resource " + name + " not found");
  return std::make_unique<ViewStream>(found->second);
}

int32_t MemoryMachine::WriteShortcutFile(const TShellLink& link, const std::string& path) {
  shortcuts.push_back({path, link});
  std::string key = Key(path);
  if (key.empty() || !ParentIsFolder(key)) return kShortcutFailed;
  WriteFileBytes(path, "shortcut to " + link.Target);
  return 0;
}

StartedProgram MemoryMachine::StartProgram(const std::string& program,
                                           const std::string& parameters, int32_t showCommand) {
  starts.push_back({program, parameters, showCommand});
  return {true, 0};
}

bool MemoryMachine::ReadExitCode(uint64_t /*process*/, uint32_t& /*exitCode*/) {
  return false;  // no program started here runs as a process of its own
}

void MemoryMachine::ReleaseProgram(uint64_t /*process*/) {}

void MemoryMachine::ShowMessage(const std::string& text, const std::string& caption) {
  messages.push_back({text, caption});
}

bool MemoryMachine::ConfirmYesNo(const std::string& text, const std::string& caption) {
  questions.push_back({text, caption});
  return false;
}

bool MemoryMachine::AskRetryCancel(const std::string& text, const std::string& caption) {
  questions.push_back({text, caption});
  return false;
}

void MemoryMachine::ShowErrorBox(const std::string& message, MessageCodePage codePage,
                                 const std::string& caption) {
  errors.push_back({message, caption, codePage});
}

}  // namespace tessel
