#include "wizard/InstallJournal.h"

#include <algorithm>

#include "base/Exception.h"
#include "wizard/FileHelpers.h"

namespace tessel {

namespace {

using format::RunRecordKind;

constexpr char kChangedSince[] = " (changed by another program since this installation wrote it)";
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

void InstallJournal::KeepOnDisk(std::string path, format::RunJournalHeader header) {
  diskPath_ = std::move(path);
  diskHeader_ = std::move(header);
}

void InstallJournal::Record(RunRecordKind kind, const std::string& path,
                            const std::string& backup) {
  if (diskPath_.empty()) return;
  if (!disk_ && !OpenDiskJournal()) return;
  format::AppendRunRecord(pendingRecords_, {kind, path, backup, {}});
  disk_->Write(pendingRecords_);
  pendingRecords_.clear();
  if (++unflushed_ >= kFlushEvery || kind == RunRecordKind::Commit) {
    disk_->Flush();
    unflushed_ = 0;
  }
}

// A machine whose application data cannot be written still installs, with the journal in memory
// only, as before there was one on disk.
bool InstallJournal::OpenDiskJournal() {
  try {
    platform_.MakeFolders(FolderPart(diskPath_));
    disk_ = platform_.CreateJournalFile(diskPath_);
    disk_->Write(format::RunJournalHeaderBytes(diskHeader_));
    disk_->Flush();
    return true;
  } catch (const Exception&) {
    if (disk_) {
      EndDiskJournal();
    } else {
      RemoveJournalFolders();
    }
    diskPath_.clear();
    return false;
  }
}

void InstallJournal::StampLastFile() {
  if (!unstamped_) return;
  Change& change = changes_.Newest();
  unstamped_ = false;
  change.stamped = platform_.ReadFileStamp(change.path, change.stamp);
  if (change.stamped && !diskPath_.empty()) {
    format::AppendRunRecord(pendingRecords_, {RunRecordKind::Written, "", "", change.stamp});
  }
}

// The journal file goes once the run is committed or undone; so do its folders when empty.
void InstallJournal::EndDiskJournal() {
  if (!disk_) return;
  disk_.reset();
  platform_.RemoveFile(diskPath_);
  RemoveJournalFolders();
}

void InstallJournal::RemoveJournalFolders() {
  const std::string folder = FolderPart(diskPath_);
  if (platform_.RemoveEmptyFolder(folder)) platform_.RemoveEmptyFolder(FolderPart(folder));
}

bool InstallJournal::MakeFolders(const std::string& folder) {
  StampLastFile();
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
  Record(RunRecordKind::Folder, path);
  if (!platform_.MakeFolders(path)) return false;
  changes_.Push({path, kNoBackup, true, false, {}});
  folders_.insert(path);
  madeFolders_.insert(path);
  return true;
}

// The hash says whether the run may have written the file; the changes, newest first, confirm it.
bool InstallJournal::Wrote(std::string_view path) const {
  if (!written_.Contains(HashOf(path))) return false;
  bool found = false;
  changes_.ForEachNewestFirst([&](const Change& change) {
    found = !change.folder && change.path == path;
    return !found;
  });
  return found;
}

bool InstallJournal::NeedsBackup(const std::string& path) {
  return !Wrote(path) && platform_.PathExists(path) && !platform_.FolderExists(path);
}

std::string InstallJournal::MoveAside(const std::string& path) {
  if (!platform_.CanOverwriteFile(path)) {
    throw Exception("Cannot replace file \"" + path +
                    "\": it is read-only or another program is using it.");
  }
  const std::string backup = FirstFreeFileName(platform_, path, format::kBackupExtension);
  Record(RunRecordKind::ReplacedFile, path, backup);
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
  changes_.Push({path, backupIndex, false, false, {}});
  written_.Insert(HashOf(path));
  unstamped_ = true;
}

std::unique_ptr<FileWriter> InstallJournal::CreateFile(const std::string& path) {
  StampLastFile();
  // A file this run wrote already is its own to replace.
  if (Wrote(path)) return platform_.CreateFileWriter(path, false);
  // The journal must never call a file new that was there before: where this run did not make
  // the folder, it asks first.
  const bool fresh =
      diskPath_.empty() || madeFolders_.count(FolderPart(path)) != 0 || !platform_.PathExists(path);
  if (fresh) {
    Record(RunRecordKind::NewFile, path);
    if (std::unique_ptr<FileWriter> file = platform_.CreateFileWriter(path, true)) {
      RecordFile(path, "");
      return file;
    }
    Record(RunRecordKind::Undone, path);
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
  StampLastFile();
  std::string backup;
  if (NeedsBackup(path)) {
    try {
      backup = MoveAside(path);
    } catch (const Exception&) {
      return kShortcutNotReplaced;
    }
  }
  const bool firstWrite = !Wrote(path);
  if (firstWrite && backup.empty()) Record(RunRecordKind::NewFile, path);
  if (firstWrite) RecordFile(path, std::move(backup));
  const int32_t result = platform_.WriteShortcutFile(link, path);
  if (result != 0 && firstWrite) {
    // Nothing of this shortcut stays: the old one, if any, goes back at once.
    unstamped_ = false;
    Undo(changes_.Newest());
    changes_.PopNewest();  // the hash may stay: Wrote() confirms on the changes
    Record(RunRecordKind::Undone, path);
  }
  return result;
}

void InstallJournal::Commit() {
  StampLastFile();
  // The mark first: a run ended during the clean-up below is finished, never undone, at the next
  // start.
  if (disk_) Record(RunRecordKind::Commit, "");
  changes_.ForEach([this](const Change& change) {
    if (change.backup != kNoBackup) platform_.RemoveFile(backups_[change.backup]);
  });
  EndDiskJournal();
  Forget();
}

void InstallJournal::Forget() {
  written_.Clear();
  changes_.Clear();
  backups_.clear();
  folders_.clear();
  madeFolders_.clear();
  unstamped_ = false;
  finished_ = true;
}

InstallJournal::UndoResult InstallJournal::Undo(const Change& change) {
  if (change.folder) {
    // A folder that holds files of other programs by now is not this run's to remove.
    platform_.RemoveEmptyFolder(change.path);
    return UndoResult::Done;
  }
  const std::string& path = change.path;
  format::FileStamp now;
  if (change.stamped && platform_.ReadFileStamp(path, now) && !(now == change.stamp)) {
    return UndoResult::ChangedSince;
  }
  platform_.RemoveFile(path);
  // A folder in the file's place was there before: the write failed on it and left it alone.
  if (change.backup == kNoBackup) {
    const bool gone = !platform_.PathExists(path) || platform_.FolderExists(path);
    return gone ? UndoResult::Done : UndoResult::Failed;
  }
  return platform_.RenamePath(backups_[change.backup], path) ? UndoResult::Done
                                                             : UndoResult::Failed;
}

std::vector<std::string> InstallJournal::RollBack() {
  std::vector<std::string> left;
  try {
    StampLastFile();
  } catch (...) {
    unstamped_ = false;  // a file it cannot stamp is still this run's own
  }
  changes_.ForEachNewestFirst([&](const Change& change) {
    try {
      switch (Undo(change)) {
        case UndoResult::Done:
          break;
        case UndoResult::Failed:
          left.push_back(change.path);
          break;
        case UndoResult::ChangedSince:
          left.push_back(change.path + kChangedSince);
          break;
      }
    } catch (...) {
      left.push_back(change.path);
    }
    return true;
  });
  try {
    EndDiskJournal();
  } catch (...) {
    // The journal stays; the next start finds nothing left to undo.
  }
  Forget();
  return left;
}

}  // namespace tessel
