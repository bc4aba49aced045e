/*
 * Implements the simulated Windows machine over a MemoryFileTree. A path is first made absolute by
 * Normalised. Its names are then walked down the tree from the drive's root, while its upper-case
 * form serves as the key for held files and files that keep their bytes. Writing goes through
 * CreateFileWriter, which checks the path, empties or adds the node and hands out a Writer that
 * finds the node again on each write. A drive must be added before a folder can be made on it, and
 * a folder must exist before a file can be created in it. Messages, questions, shortcuts and
 * program starts are only recorded and given fixed answers.
 */
#include "wizard/memory/MemoryMachine.h"

#include <algorithm>
#include <cctype>

#include "base/Exception.h"
#include "base/NameCase.h"
#include "format/FileNameRules.h"

namespace tessel {

namespace {

// The cast makes the value negative, so it cannot be mistaken for the 0 that WriteShortcutFile
// returns on success.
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
  // With the current folder "C:\App", the path "..\x/y. " becomes "C:\App\..\x\y. ": "App" is
  // pushed, ".." takes it off again, "x" is pushed and "y. " is trimmed to "y", which gives
  // "C:\x\y".
  std::string text = path;
  std::replace(text.begin(), text.end(), '/', '\\');
  if (text.empty()) return "";
  bool absolute =
      text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
  if (!absolute) {
    // A relative path needs a current folder that starts with a drive; without one there is
    // nothing to complete it with, and it is rejected.
    if (currentFolder.size() < 2 || currentFolder[1] != ':') return "";
    if (text.front() == '\\') {
      // A leading backslash takes only the drive from the current folder: "\A" in "D:\B" means
      // "D:\A".
      text = currentFolder.substr(0, 2) + text;
    } else {
      // A current folder that ends in a backslash gives two in a row here; the empty name between
      // them is skipped below.
      text = currentFolder + "\\" + text;
    }
  }
  std::vector<std::string> segments;
  // The names start after the drive, colon and backslash. A bare "C:" has none, so the loop is
  // skipped and the result is the root.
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
      // At the drive's root there is nothing to take off, so "C:\..\A" is "C:\A".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      // One bad name rejects the whole path at once, even if a later ".." would have dropped it.
      if (HasInvalidCharacter(segment)) return "";
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  // The drive letter is the one part whose case is changed, so that it matches the root AddDrive
  // makes for the upper-case letter.
  std::string normalised(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  normalised += ':';
  for (const std::string& segment : segments) {
    normalised += '\\';
    normalised += segment;
  }
  return normalised;
}

using Id = MemoryFileTree::Id;
constexpr Id kNone = MemoryFileTree::kNone;

// The last name of a normalised path.
std::string_view LastName(std::string_view normalised) {
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
  // The result is a view into the argument, which must outlive it.
  return normalised.substr(normalised.rfind('\\') + 1);
}

}  // namespace

MemoryMachine::MemoryMachine(FileContents contents) : contents_(contents) {}

// The drive comes first because MakeFolders refuses a path whose drive has no root. An empty or
// rejected path makes AddFolder throw before the known folder is recorded.
void MemoryMachine::SetKnownFolder(KnownFolder folder, const std::string& path) {
  if (!path.empty()) AddDrive(path[0]);
  AddFolder(path);
  knownFolders[folder] = path;
}

void MemoryMachine::AddDrive(char letter) {
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  tree_.Root(drive);
}

std::string MemoryMachine::Key(const std::string& path) const {
  return Upper(Normalised(path, currentFolder));
}

// Looks up the drive as a child of kNone, then one name per step, and stops at the first that is
// missing. For "C:" the start of 3 is already past the end, so the root itself is returned. The
// text must already be normalised: "." and ".." would be looked up as plain names.
Id MemoryMachine::LocateNormalised(std::string_view normalised) const {
  if (normalised.size() < 2) return kNone;
  Id at = tree_.Child(kNone, normalised.substr(0, 2));
  for (std::size_t start = 3; at != kNone && start < normalised.size() + 1;) {
    std::size_t end = normalised.find('\\', start);
    if (end == std::string_view::npos) end = normalised.size();
    at = tree_.Child(at, normalised.substr(start, end - start));
    start = end + 1;
  }
  return at;
}

Id MemoryMachine::Locate(const std::string& path) const {
  return LocateNormalised(Normalised(path, currentFolder));
}

Id MemoryMachine::LocateFile(const std::string& path) const {
  const Id node = Locate(path);
  return node != kNone && !tree_.At(node).folder ? node : kNone;
}

// Cuts the last name off: for "C:\A\b.txt" it looks up "C:\A". A root has no backslash and so no
// parent, and a file standing where the folder should be counts as none.
Id MemoryMachine::ParentFolder(std::string_view normalised) const {
  const std::size_t last = normalised.rfind('\\');
  if (last == std::string_view::npos) return kNone;
  const Id parent = LocateNormalised(normalised.substr(0, last));
  return parent != kNone && tree_.At(parent).folder ? parent : kNone;
}

// Builds a full copy, bytes included, so the result is unaffected by later changes to the machine.
// A drive with nothing on it leaves no trace here, since roots are left out.
std::map<std::string, MemoryMachine::Entry> MemoryMachine::Entries() const {
  std::map<std::string, Entry> entries;
  tree_.ForEach([&](Id id) {
    const MemoryFileTree::Node& node = tree_.At(id);
    if (node.parent == kNone) return;  // a drive's root
    Entry entry;
    entry.path = tree_.Path(id);
    if (const std::string* bytes = tree_.BytesOf(id)) entry.bytes = *bytes;
    entry.size = node.size;
    entry.stamp = node.stamp;
    entry.folder = node.folder;
    entry.bytesKept = node.bytesKept;
    entries.emplace(Upper(entry.path), std::move(entry));
  });
  return entries;
}

void MemoryMachine::AddFolder(const std::string& path) {
  if (!MakeFolders(path)) throw Exception("memory machine: cannot add folder " + path);
}

void MemoryMachine::AddFile(const std::string& path, const std::string& bytes) {
  // The result is not checked: if the folders cannot be made, the parent is missing and
  // WriteFileBytes throws.
  MakeFolders(path.substr(0, path.rfind('\\')));
  WriteFileBytes(path, bytes);
}

void MemoryMachine::KeepBytesOf(const std::string& path) {
  keptBytes_.insert(Key(path));
}

// Takes a key, not a path. The temporary folder is looked up on each call, so a change to
// knownFolders counts for files created afterwards.
bool MemoryMachine::KeepsBytes(const std::string& key) const {
  if (contents_ == FileContents::Bytes || keptBytes_.count(key) != 0) return true;
  const auto temp = knownFolders.find(KnownFolder::TempPath);
  if (temp == knownFolders.end()) return false;
  const std::string tempKey = Key(temp->second);
  // The added backslash keeps a neighbour out: with the key "C:\TEMP", "C:\TEMP\A" matches but
  // "C:\TEMPORARY\A" does not.
  return !tempKey.empty() && key.starts_with(tempKey + "\\");
}

bool MemoryMachine::HasFile(const std::string& path) const {
  return LocateFile(path) != kNone;
}

bool MemoryMachine::HasFolder(const std::string& path) const {
  const Id node = Locate(path);
  return node != kNone && tree_.At(node).folder;
}

std::string MemoryMachine::FileBytes(const std::string& path) const {
  const Id node = LocateFile(path);
  if (node == kNone) throw Exception("memory machine: no file " + path);
  if (!tree_.At(node).bytesKept) {
    throw Exception("memory machine: only the size of " + path + " is kept");
  }
  const std::string* bytes = tree_.BytesOf(node);
  // A file that was created but never written has no stored string, which means empty content, not
  // an error.
  return bytes == nullptr ? std::string() : *bytes;
}

uint64_t MemoryMachine::FileSize(const std::string& path) const {
  const Id node = LocateFile(path);
  if (node == kNone) throw Exception("memory machine: no file " + path);
  return tree_.At(node).size;
}

std::vector<std::string> MemoryMachine::Files() const {
  // The prefix becomes "C:\", so files on other drives are not listed; FilesUnder with that drive
  // finds them.
  return FilesUnder("C:");
}

std::vector<std::string> MemoryMachine::FilesUnder(const std::string& folder) const {
  // A rejected folder has an empty key, which leaves "\" as the prefix. No path starts with that,
  // so the list is empty.
  const std::string prefix = Key(folder) + "\\";
  std::vector<std::string> files;
  tree_.ForEach([&](Id node) {
    if (tree_.At(node).folder) return;
    std::string path = tree_.Path(node);
    if (Upper(path).starts_with(prefix)) files.push_back(std::move(path));
  });
  // Sorts by the paths as written, so capitals come before small letters, unlike FileNamesIn,
  // which sorts by key.
  std::sort(files.begin(), files.end());
  return files;
}

void MemoryMachine::HoldFile(const std::string& path, std::vector<std::string> holders) {
  // The hold belongs to the path, not to a node: the file need not exist yet, and
  // RequireWritableFile then refuses to create it. Holding the same path again replaces its
  // holders.
  held_[Key(path)] = std::move(holders);
}

void MemoryMachine::ReleaseFile(const std::string& path) {
  held_.erase(Key(path));
}

std::string MemoryMachine::FolderPath(KnownFolder folder) {
  auto found = knownFolders.find(folder);
  return found == knownFolders.end() ? std::string() : found->second;
}

// The letter is looked up as given, without changing its case, and the fallback to the root does
// not check that the drive exists.
std::string MemoryMachine::DriveCurrentFolder(char drive) {
  auto found = driveFolders.find(drive);
  if (found != driveFolders.end()) return found->second;
  return std::string(1, drive) + ":\\";
}

bool MemoryMachine::PathExists(const std::string& path) {
  return Locate(path) != kNone;
}

bool MemoryMachine::FolderExists(const std::string& path) {
  return HasFolder(path);
}

// Returns true when the whole path is there at the end, also when nothing had to be made.
bool MemoryMachine::MakeFolders(const std::string& path) {
  const std::string normalised = Normalised(path, currentFolder);
  // A drive is there once it has its root.
  if (normalised.empty()) return false;
  Id at = LocateNormalised(normalised.substr(0, 2));
  if (at == kNone) return false;
  // Down from the drive, creating what is missing: a file on the way refuses the whole path
  // before anything is made, since below a missing folder nothing exists.
  for (std::size_t start = 3; start < normalised.size() + 1;) {
    std::size_t end = normalised.find('\\', start);
    if (end == std::string::npos) end = normalised.size();
    const std::string_view name = std::string_view(normalised).substr(start, end - start);
    const Id child = tree_.Child(at, name);
    if (child == kNone) {
      at = tree_.Add(at, name, true);
      // Making "C:\A\B" on an empty drive records "C:\A" and then "C:\A\B", each without a
      // trailing backslash.
      createdFolders.push_back(normalised.substr(0, end));
    } else if (!tree_.At(child).folder) {
      return false;
    } else {
      at = child;
    }
    start = end + 1;
  }
  return true;
}

std::string MemoryMachine::RequireWritableFile(const std::string& path) const {
  const std::string normalised = Normalised(path, currentFolder);
  // Tested on the path as given, because Normalised drops a trailing separator and "C:\A\" would
  // then pass as a file named "A".
  const bool namesFile = !path.empty() && path.back() != '\\' && path.back() != '/';
  if (normalised.size() <= 2 || !namesFile || ParentFolder(normalised) == kNone) {
    throw Exception("Cannot create file \"" + path +
                    "\". The system cannot find the path specified");
  }
  const Id node = LocateNormalised(normalised);
  if (node != kNone && tree_.At(node).folder) {
    throw Exception("Cannot create file \"" + path + "\". Access is denied");
  }
  std::string key = Upper(normalised);
  if (InUse(key)) {
    throw Exception("Cannot create file \"" + path +
                    "\". The process cannot access the file because it is being used by another "
                    "process");
  }
  return key;
}

void MemoryMachine::WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Takes two stamps, one for creating the file and one for the write: the first file on a new
  // machine ends up with stamp 2. An existing file is replaced, not appended to.
  CreateFileWriter(path, false)->Write(bytes);
}

// Appends to one file; with FileContents::Size it keeps the size instead of the bytes.
class MemoryMachine::Writer final : public FileWriter {
 public:
  Writer(MemoryMachine& machine, std::string normalised, std::string path)
      : machine_(machine), normalised_(std::move(normalised)), path_(std::move(path)) {}

  // Finds the node by path on each call rather than keeping its id, since the file may have been
  // removed or renamed since the last write and the tree reuses ids. If another file has taken the
  // path by then, the bytes go to that one.
  void Write(std::string_view bytes) override {
    MemoryFileTree& tree = machine_.tree_;
    const Id id = machine_.LocateNormalised(normalised_);
    if (id == kNone || tree.At(id).folder) {
      throw Exception("Cannot write file \"" + path_ + "\". The file is gone");
    }
    MemoryFileTree::Node& node = tree.At(id);
    // Whether bytes are kept was settled when the file was created; the size below is counted
    // either way.
    if (node.bytesKept) tree.Bytes(id).append(bytes);
    node.stamp = machine_.nextWriteStamp_++;
    node.size += bytes.size();
  }

 private:
  MemoryMachine& machine_;
  std::string normalised_;
  std::string path_;
};

std::unique_ptr<FileWriter> MemoryMachine::CreateFileWriter(const std::string& path, bool onlyNew) {
  // Null means that something, a file or a folder, already has this path. It is returned before
  // Writing is told.
  if (onlyNew && Locate(path) != kNone) return nullptr;
  Writing(path);
  // Throws before the tree is touched, so a refused write leaves an existing file with its old
  // content.
  const std::string key = RequireWritableFile(path);
  std::string normalised = Normalised(path, currentFolder);
  Id id = LocateNormalised(normalised);
  // Only a new file takes its letter case from this path; an existing one keeps the name it was
  // first written with.
  if (id == kNone) id = tree_.Add(ParentFolder(normalised), LastName(normalised), false);
  // The Writer only appends, so the old content must go first or the new bytes would land behind
  // it.
  tree_.DropBytes(id);
  MemoryFileTree::Node& node = tree_.At(id);
  node.size = 0;
  node.bytesKept = KeepsBytes(key);
  node.stamp = nextWriteStamp_++;
  // The writer refers back to this machine and must not outlive it.
  return std::make_unique<Writer>(*this, std::move(normalised), path);
}

// Moves files only, never folders. The target must be free, and since names match in any letter
// case, a rename that changes only the case finds the file itself and is refused. Size, stamp and
// kept bytes go along unchanged, even out of the temporary folder.
bool MemoryMachine::RenamePath(const std::string& from, const std::string& to) {
  const Id moved = LocateFile(from);
  if (moved == kNone || InUse(Key(from))) return false;
  const std::string target = Normalised(to, currentFolder);
  if (target.size() <= 2 || LocateNormalised(target) != kNone) return false;
  const Id parent = ParentFolder(target);
  if (parent == kNone) return false;
  tree_.Move(moved, parent, LastName(target));
  return true;
}

bool MemoryMachine::RemoveEmptyFolder(const std::string& path) {
  const std::string normalised = Normalised(path, currentFolder);
  if (normalised.size() <= 2) return false;  // a drive's root stays
  const Id folder = LocateNormalised(normalised);
  if (folder == kNone || !tree_.At(folder).folder || tree_.HasChildren(folder)) return false;
  // createdFolders keeps its entry: it records what was made, not what is left.
  tree_.Remove(folder);
  return true;
}

bool MemoryMachine::CanOverwriteFile(const std::string& path) {
  return LocateFile(path) != kNone && !InUse(Key(path));
}

bool MemoryMachine::FileInUse(const std::string& path) {
  return LocateFile(path) != kNone && InUse(Key(path));
}

std::vector<std::string> MemoryMachine::ProgramsUsingFile(const std::string& path) {
  if (!FileInUse(path)) return {};
  // FileInUse has just found the key, so at() cannot throw. An empty list can mean either that the
  // file is not held or that its holders are unknown.
  return held_.at(Key(path));
}

std::string MemoryMachine::FileNameKey(const std::string& name) {
  return Upper(name);
}

// Returns an empty text on success. After a failure it climbs from the full path to find the
// cause: if "C:\a.txt" is a file, "C:\a.txt\b" is not found, the cut leaves "C:\a.txt", and that
// file gives kAlreadyExists. With no file on the way, only the drive can be missing.
std::string MemoryMachine::TryMakeFolders(const std::string& path) {
  if (MakeFolders(path)) return {};
  std::string normalised = Normalised(path, currentFolder);
  if (normalised.empty()) return kBadSyntax;
  for (; normalised.size() > 2; normalised.resize(normalised.rfind('\\'))) {
    const Id node = LocateNormalised(normalised);
    if (node != kNone && !tree_.At(node).folder) return kAlreadyExists;
  }
  return kPathNotFound;  // a drive that is not there
}

std::string MemoryMachine::TryCreateScratch(const std::string& folder, ScratchKind /*kind*/) {
  // Only checks that the folder exists; nothing is created in it, whatever kind is asked for.
  return HasFolder(folder) ? std::string() : kPathNotFound;
}

std::unique_ptr<Stream> MemoryMachine::OpenFileRead(const std::string& path) {
  const Id node = LocateFile(path);
  if (node == kNone) {
    throw Exception("Cannot open file \"" + path + "\". The system cannot find the file specified");
  }
  if (!tree_.At(node).bytesKept) {
    throw Exception("Cannot open file \"" + path + "\". Only its size was kept");
  }
  const std::string* bytes = tree_.BytesOf(node);
  // The stream gets a copy of the bytes, so later writes to the file, or its removal, do not
  // change what is read.
  return std::make_unique<MemoryStream>(bytes == nullptr ? std::string() : *bytes);
}

bool MemoryMachine::RemoveFile(const std::string& path) {
  const Id node = LocateFile(path);
  if (node == kNone || InUse(Key(path))) return false;
  tree_.Remove(node);
  return true;
}

// Checks first so that a taken path throws here; CreateFileWriter would answer it with null, which
// this method's callers thus do not get.
std::unique_ptr<FileWriter> MemoryMachine::CreateJournalFile(const std::string& path) {
  if (Locate(path) != kNone) {
    throw Exception("Cannot create file \"" + path + "\". The file exists");
  }
  return CreateFileWriter(path, true);
}

// In the order of their keys, as a listing of the folder by name.
std::vector<std::string> MemoryMachine::FileNamesIn(const std::string& folder) {
  const Id parent = Locate(folder);
  std::vector<std::pair<std::string, std::string>> named;  // key, name
  if (parent == kNone || !tree_.At(parent).folder) return {};
  // A node knows its parent but not its children, so this goes through every node of the machine,
  // however small the folder.
  tree_.ForEach([&](Id node) {
    if (tree_.At(node).parent != parent || tree_.At(node).folder) return;
    const std::string name(tree_.Name(node));
    named.emplace_back(Upper(name), name);
  });
  std::sort(named.begin(), named.end());
  std::vector<std::string> names;
  for (auto& [key, name] : named) names.push_back(std::move(name));
  return names;
}

bool MemoryMachine::ReadFileStamp(const std::string& path, format::FileStamp& stamp) {
  const Id node = LocateFile(path);
  if (node == kNone) return false;
  // The stamp is a running write number, not a time: it shows that a file was written again even
  // if its size is the same.
  stamp = {tree_.At(node).size, tree_.At(node).stamp};
  return true;
}

namespace {

// Holds a name in the machine's set for as long as the object lives. It keeps a reference to that
// set, so the machine must outlive the lock.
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
  // insert reports false when the name is already there, whether from a lock handed out here or
  // from a caller that put it in heldLocks directly. Names are compared exactly, letter case
  // included.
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
  // Recorded before the path is checked, so shortcuts also lists those that failed.
  shortcuts.push_back({path, link});
  const std::string normalised = Normalised(path, currentFolder);
  if (normalised.empty() || ParentFolder(normalised) == kNone) return kShortcutFailed;
  // Still throws, rather than returning a code, when the path is a folder or a held file.
  WriteFileBytes(path, "shortcut to " + link.Target);
  return 0;
}

StartedProgram MemoryMachine::StartProgram(const std::string& program,
                                           const std::string& parameters, int32_t showCommand) {
  // Nothing is run: the start is recorded and the answer is the same for any program, even one
  // that is not on the machine.
  starts.push_back({program, parameters, showCommand});
  return {true, 0};
}

bool MemoryMachine::ReadExitCode(uint64_t /*process*/, uint32_t& /*exitCode*/) {
  return false;  // no program started here runs as a process of its own
}

void MemoryMachine::ReleaseProgram(uint64_t /*process*/) {}

void MemoryMachine::ShowMessage(const std::string& text, const std::string& caption) {
  // Leaves the box's code page at its default, Ansi; only ShowErrorBox passes one on.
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
