// The record of everything one installation run changes on disk, so that a run that fails
// half-way can be undone: the folders it created, the files and shortcuts it wrote, and the
// files that were there before and that it replaced.
//
// A file is created only where nothing of its name exists yet, which the creation itself tells:
// a new file costs no question beforehand. A file that already exists is renamed to a backup
// name beside it before the new one is written, and the backup is removed only when the run
// commits. Renaming costs nothing per byte and keeps the old file whole (bytes, attributes,
// times) until the run is known to succeed; undoing a replacement is one more rename. New files
// are written straight to their final names, so a run that succeeds writes every byte once.
//
// Kept on disk too (KeepOnDisk): before each change, one record naming it goes to the run journal
// file (format/RunJournalFormat.h) in one write, so that a process ended at any moment leaves what
// the next start needs to undo it (recovery/RunRecovery.h). The writes reach the system at once,
// which is all a killed process needs; the file is flushed to the disk itself only at its header,
// every kFlushEvery records and at the commit mark, since flushing after each of 20,000 files
// would cost more than writing them. A power cut may so lose the last records, never a kill.
//
// A file's size and last-write time are taken once the run has written it; the undo leaves a file
// that has changed since (another program wrote it) as it is and reports it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/HashSet.h"
#include "wizard/JournalChanges.h"
#include "wizard/Platform.h"

namespace tessel {

class InstallJournal {
 public:
  explicit InstallJournal(Platform& platform) : platform_(platform) {}
  // Undoes the run when it was neither committed nor rolled back (never throws).
  ~InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Creates the folder with every missing parent and records the ones it created; false as
  // Platform::MakeFolders. A folder already made or found by this run costs no system call.
  bool MakeFolders(const std::string& folder);
  // Creates the file for writing, first moving an existing one aside; throws Exception naming
  // the file when the existing file cannot be replaced (read-only, in use, a folder) or the new
  // one cannot be created. The file counts as written from then on, whatever is written into it.
  std::unique_ptr<FileWriter> CreateFile(const std::string& path);
  // CreateFile and all the bytes written into it.
  void WriteFile(const std::string& path, const std::string& bytes);
  // Saves the shortcut the same way; a shortcut that cannot be saved leaves the old one in place
  // and only returns the failure code.
  int32_t WriteShortcut(const TShellLink& link, const std::string& path);

  // From the next change on, records every change in the journal file `path` (created then),
  // which starts with `header`.
  void KeepOnDisk(std::string path, format::RunJournalHeader header);

  // True once the run changed anything on disk.
  bool HasChanges() const { return !changes_.empty(); }
  // The run succeeded: the backups of replaced files are removed.
  void Commit();
  // Removes what the run created and puts every replaced file back, newest change first.
  // Returns the paths that could not be put back as they were (empty when all could).
  std::vector<std::string> RollBack();

 private:
  using Change = JournalChange;
  static constexpr uint32_t kNoBackup = JournalChange::kNoBackup;
  static constexpr int kFlushEvery = 1000;
  enum class UndoResult { Done, Failed, ChangedSince };
  // Moves an existing file out of the way of the run; returns its backup name.
  std::string MoveAside(const std::string& path);
  bool NeedsBackup(const std::string& path);
  // Records a file written by this run, with the replaced file's backup name if there was one.
  void RecordFile(const std::string& path, std::string backup);
  // True when this run wrote the file `path` (as given).
  bool Wrote(std::string_view path) const;
  void Forget();
  UndoResult Undo(const Change& change);
  // Appends the record to the journal file (creating it first), with the stamp of the last file
  // written, taken now that the caller has closed it.
  void Record(format::RunRecordKind kind, const std::string& path, const std::string& backup = "");
  bool OpenDiskJournal();
  void StampLastFile();
  void EndDiskJournal();
  void RemoveJournalFolders();

  Platform& platform_;
  JournalChanges changes_;
  std::vector<std::string> backups_;
  std::unordered_set<std::string> folders_;      // made or found by this run, as given
  HashSet written_;                              // hashes of the files this run wrote, as given
  std::unordered_set<std::string> madeFolders_;  // made by this run, as given
  bool unstamped_ = false;                       // the newest change is a file not stamped yet
  bool finished_ = false;

  std::string diskPath_;  // empty: the journal lives in memory only
  format::RunJournalHeader diskHeader_;
  std::unique_ptr<FileWriter> disk_;
  std::string pendingRecords_;  // the stamp of the last file, written with the next record
  int unflushed_ = 0;
};

}  // namespace tessel
