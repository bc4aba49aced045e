#include "wizard/InstallJournal.h"

#include "base/Exception.h"
#include "wizard/FileHelpers.h"

namespace tessel {

namespace {

constexpr char kBackupExtension[] = "~tsbak";
constexpr int32_t kShortcutNotReplaced = static_cast<int32_t>(0x80070020u);  // sharing violation

// The folder without trailing backslashes; a drive root keeps its own ("X:\").
std::string WithoutTrailingBackslashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder;
}

}  // namespace

InstallJournal::~InstallJournal() {
  if (!finished_) RollBack();
}

bool InstallJournal::MakeFolders(const std::string& folder) {
  const std::string path = WithoutTrailingBackslashes(folder);
  if (path.empty()) return false;
  if (folders_.count(path) != 0) return true;
  if (platform_.FolderExists(path)) {
    folders_.insert(path);
    return true;
  }
  // Parents first, so that each folder this run creates is recorded and removed after its
  // children on the way back. A parent that cannot be made is left to the last call to report.
  const std::string parent = FolderPart(path);
  if (!parent.empty() && parent != path) MakeFolders(parent);
  if (!platform_.MakeFolders(path)) return false;
  changes_.push_back({path, kNoBackup, true});
  folders_.insert(path);
  return true;
}

bool InstallJournal::NeedsBackup(const std::string& path) {
  return written_.count(path) == 0 && platform_.PathExists(path) && !platform_.FolderExists(path);
}

std::string InstallJournal::MoveAside(const std::string& path) {
  if (!platform_.CanOverwriteFile(path)) {
    throw Exception("Cannot replace file \"" + path +
                    "\": it is read-only or another program is using it.");
  }
  const std::string backup = FirstFreeFileName(platform_, path, kBackupExtension);
  if (!platform_.RenamePath(path, backup)) {
    throw Exception("Cannot replace file \"" + path + "\": it could not be moved aside.");
  }
  return backup;
}

void InstallJournal::RecordFile(const std::string& path, std::string backup) {
  uint32_t backupIndex = kNoBackup;
  if (!backup.empty()) {
    backupIndex = static_cast<uint32_t>(backups_.size());
    backups_.push_back(std::move(backup));
  }
  changes_.push_back({path, backupIndex, false});
  written_.insert(changes_.back().path);
}

std::unique_ptr<FileWriter> InstallJournal::CreateFile(const std::string& path) {
  // A file this run wrote already is its own to replace.
  if (written_.count(path) != 0) return platform_.CreateFileWriter(path, false);
  if (std::unique_ptr<FileWriter> file = platform_.CreateFileWriter(path, true)) {
    RecordFile(path, "");
    return file;
  }
  // Something of that name is there. A folder stays as it is, and creating the file over it
  // fails with the system's own message.
  if (platform_.FolderExists(path)) return platform_.CreateFileWriter(path, false);
  // Recorded before the new file is created, so that the old one comes back whatever fails.
  RecordFile(path, MoveAside(path));
  return platform_.CreateFileWriter(path, false);
}

void InstallJournal::WriteFile(const std::string& path, const std::string& bytes) {
  CreateFile(path)->Write(bytes);
}

int32_t InstallJournal::WriteShortcut(const TShellLink& link, const std::string& path) {
  std::string backup;
  if (NeedsBackup(path)) {
    try {
      backup = MoveAside(path);
    } catch (const Exception&) {
      return kShortcutNotReplaced;
    }
  }
  const bool firstWrite = written_.count(path) == 0;
  if (firstWrite) RecordFile(path, std::move(backup));
  const int32_t result = platform_.WriteShortcutFile(link, path);
  if (result != 0 && firstWrite) {
    // Nothing of this shortcut stays: the old one, if any, goes back at once.
    Undo(changes_.back());
    written_.erase(path);
    changes_.pop_back();
  }
  return result;
}

void InstallJournal::Commit() {
  for (const Change& change : changes_) {
    if (change.backup != kNoBackup) platform_.RemoveFile(backups_[change.backup]);
  }
  written_.clear();
  changes_.clear();
  backups_.clear();
  folders_.clear();
  finished_ = true;
}

bool InstallJournal::Undo(const Change& change) {
  if (change.folder) {
    // A folder that holds files of other programs by now is not this run's to remove.
    platform_.RemoveEmptyFolder(change.path);
    return true;
  }
  platform_.RemoveFile(change.path);
  // A folder in the file's place was there before: the write failed on it and left it alone.
  if (change.backup == kNoBackup) {
    return !platform_.PathExists(change.path) || platform_.FolderExists(change.path);
  }
  return platform_.RenamePath(backups_[change.backup], change.path);
}

std::vector<std::string> InstallJournal::RollBack() {
  std::vector<std::string> left;
  for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
    try {
      if (!Undo(*change)) left.push_back(change->path);
    } catch (...) {
      left.push_back(change->path);
    }
  }
  written_.clear();
  changes_.clear();
  backups_.clear();
  folders_.clear();
  finished_ = true;
  return left;
}

}  // namespace tessel
