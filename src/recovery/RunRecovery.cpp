/*
 * Reads the journals that installation runs left behind and brings each run to a clean end.
 * RecoverInterruptedRuns picks the journals it may handle, takes the destination's lock, and has
 * StandingChanges turn the records into the changes still in force, with JournalScope refusing
 * paths outside the folders named in the header. A committed run only loses its backups; another
 * is undone from its newest change to its oldest. The journal goes last, and what could not be
 * restored is kept for RecoveryMessage. Disk and locks are reached only through RecoveryMachine.
 */
#include "recovery/RunRecovery.h"

#include <cctype>

namespace tessel {

namespace {

using format::RunRecord;
using format::RunRecordKind;

constexpr char kChangedSince[] = " (changed since the installation wrote it: left as it is)";
constexpr char kNotRemoved[] = " (could not be removed)";
constexpr char kNotPutBack[] = " (could not be put back)";

// Wider than "." and "..": a name like ".. " counts too, because Windows drops trailing dots and
// blanks from names.
bool IsDotsAndBlanks(std::string_view name) {
  return !name.empty() && name.find_first_not_of(". ") == std::string_view::npos;
}

// Absolute (a drive or a network path), without "." or ".." names.
bool IsCleanAbsolute(const std::string& form) {
  // The backslash is required, as "C:name" is relative to the drive's current folder. The cast
  // keeps std::isalpha defined for characters above 127.
  const bool drive = form.size() >= 3 && std::isalpha(static_cast<unsigned char>(form[0])) &&
                     form[1] == ':' && form[2] == '\\';
  const bool network = form.size() > 2 && form.starts_with("\\\\");
  if (!drive && !network) return false;
  std::size_t start = drive ? 3 : 2;
  while (start < form.size()) {
    std::size_t end = form.find('\\', start);
    if (end == std::string::npos) end = form.size();
    const std::string_view name = std::string_view(form).substr(start, end - start);
    // "C:\App\..\x" fails at its second name. A colon past the drive is refused too, since on
    // Windows it can name a stream inside a file.
    if (IsDotsAndBlanks(name) || name.find(':') != std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

// True for "C:" as well as "C:\".
bool IsDriveRoot(const std::string& form) {
  return form.size() <= 3 && form.size() >= 2 && form[1] == ':';
}

// The folders a journal lets recovery touch, as keys.
class JournalScope {
 public:
  JournalScope(RecoveryMachine& machine, const format::RunJournalHeader& header)
      : machine_(machine) {
    // The order matters: AllowsFolder treats the first two roots differently from the desktop. The
    // first unusable folder ends the loop with roots_ incomplete, so Valid() has to be asked
    // before the Allows functions are relied on.
    for (const std::string* root :
         {&header.destination, &header.startMenuFolder, &header.desktopFolder}) {
      const std::string form = format::JournalPathForm(*root);
      if (!IsCleanAbsolute(form) || IsDriveRoot(form)) {
        valid_ = false;
        return;
      }
      roots_.push_back(Key(form));
    }
  }

  // The header names usable folders.
  bool Valid() const { return valid_; }

  bool AllowsFile(const std::string& path) const {
    const std::string form = format::JournalPathForm(path);
    if (!IsCleanAbsolute(form)) return false;
    const std::string key = Key(form);
    for (const std::string& root : roots_) {
      // Both sides are keys from FileNameKey, so they compare as the machine compares file names.
      // A root itself does not pass as a file.
      if (Inside(key, root)) return true;
    }
    return false;
  }

  // A folder the run made: inside a root, a root itself, or a parent of the destination or the
  // Start-menu folder (made with them), never a drive.
  bool AllowsFolder(const std::string& path) const {
    const std::string form = format::JournalPathForm(path);
    if (!IsCleanAbsolute(form) || IsDriveRoot(form)) return false;
    const std::string key = Key(form);
    for (std::size_t index = 0; index < roots_.size(); ++index) {
      const std::string& root = roots_[index];
      if (key == root || Inside(key, root)) return true;
      // The test turned round: with the destination "C:\Games\Foo", the folder "C:\Games" is
      // allowed. The desktop, index 2, gets no such allowance for its parents.
      if (index < 2 && Inside(root, key)) return true;
    }
    return false;
  }

  std::string Key(const std::string& form) const { return machine_.FileNameKey(form); }

 private:
  static bool Inside(const std::string& key, const std::string& folder) {
    // Asking for the backslash keeps "C:\App2\x" out of "C:\App", and the length test wants at
    // least one character after it.
    return key.size() > folder.size() + 1 && key.starts_with(folder) && key[folder.size()] == '\\';
  }

  RecoveryMachine& machine_;
  std::vector<std::string> roots_;
  bool valid_ = true;
};

// One step to undo. `stamp` means something only while `stamped` is true, and `backup` matters
// only for a replaced file.
struct Change {
  RunRecordKind kind;
  std::string path;
  std::string backup;
  bool stamped = false;
  format::FileStamp stamp;
};

// The journal's records as the changes still standing, in order; records that name anything
// outside the journal's folders are left out and reported.
std::vector<Change> StandingChanges(const format::RunJournal& journal, const JournalScope& scope,
                                    std::vector<std::string>& refused) {
  std::vector<Change> changes;
  for (const RunRecord& record : journal.records) {
    switch (record.kind) {
      case RunRecordKind::Folder:
        if (scope.AllowsFolder(record.path)) {
          changes.push_back({record.kind, record.path, "", false, {}});
        } else {
          refused.push_back(record.path);
        }
        break;
      case RunRecordKind::NewFile:
      case RunRecordKind::ReplacedFile: {
        // Recovery will delete or rename the backup, so its name must belong to the very file it
        // stands for. A new file has no backup to check.
        const bool backupBeside = record.kind == RunRecordKind::NewFile ||
                                  format::IsBackupNameOf(record.backup, record.path);
        if (scope.AllowsFile(record.path) && backupBeside) {
          changes.push_back({record.kind, record.path, record.backup, false, {}});
        } else {
          refused.push_back(record.path);
        }
        break;
      }
      case RunRecordKind::Written:
        if (!changes.empty() && changes.back().kind != RunRecordKind::Folder) {
          changes.back().stamped = true;
          changes.back().stamp = record.stamp;
        }
        break;
      case RunRecordKind::Undone: {
        // Needs no scope check, as the path only selects an entry to drop from the list.
        const std::string key = scope.Key(format::JournalPathForm(record.path));
        // Searched from the newest, so if a file was changed twice, the later change is the one
        // taken off.
        for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
          if (change->kind != RunRecordKind::Folder &&
              scope.Key(format::JournalPathForm(change->path)) == key) {
            // erase needs a forward iterator: the base of the next reverse position is the element
            // `change` refers to, while change.base() would be the one after it. The erase spoils
            // the loop's iterators, hence the break.
            changes.erase(std::next(change).base());
            break;
          }
        }
        break;
      }
      // Nothing to collect; RecoverInterruptedRuns looks for the commit itself.
      case RunRecordKind::Commit:
        break;
    }
  }
  return changes;
}

bool ChangedSinceWritten(RecoveryMachine& machine, const Change& change) {
  format::FileStamp now;
  // Only a stamp that was recorded, can be read now and differs counts as a change. Without a
  // recorded stamp the file counts as unchanged, and Undo goes on to remove it.
  return change.stamped && machine.ReadFileStamp(change.path, now) && !(now == change.stamp);
}

// Undoes one change; adds a line to `left` for what stays.
void Undo(RecoveryMachine& machine, const Change& change, std::vector<std::string>& left) {
  if (change.kind == RunRecordKind::Folder) {
    machine.RemoveEmptyFolder(change.path);  // a folder that holds other files by now stays
    return;
  }
  // A backup that is not there was never made (the run ended before its rename), or is back.
  if (change.kind == RunRecordKind::ReplacedFile && !machine.PathExists(change.backup)) return;
  // The file may be missing already, and then only the backup is left to put back. Otherwise it
  // has to go first, to free its name for the rename. Both early returns below leave the backup
  // where it is.
  if (machine.PathExists(change.path)) {
    if (ChangedSinceWritten(machine, change)) {
      left.push_back(change.path + kChangedSince);
      return;
    }
    if (!machine.RemoveFile(change.path)) {
      left.push_back(change.path + kNotRemoved);
      return;
    }
  }
  if (change.kind == RunRecordKind::ReplacedFile &&
      !machine.RenamePath(change.backup, change.path)) {
    left.push_back(change.path + kNotPutBack);
  }
}

void RemoveJournal(RecoveryMachine& machine, const std::string& folder, const std::string& path) {
  // The file goes before its folder, as only an empty folder is removed. Other journals therefore
  // keep the folder, and the parent is tried only once the folder is gone.
  machine.RemoveFile(path);
  if (machine.RemoveEmptyFolder(folder)) {
    const std::size_t slash = folder.rfind('\\');
    if (slash != std::string::npos) machine.RemoveEmptyFolder(folder.substr(0, slash));
  }
}

bool IsJournalName(const std::string& name) {
  const std::string extension = std::string(".") + format::kRunJournalExtension;
  // A name made of the extension alone does not count, and letter case must match.
  return name.size() > extension.size() && name.ends_with(extension);
}

}  // namespace

std::string RunJournalFolder(const std::string& localAppData) {
  // Empty in, empty out: RecoverInterruptedRuns takes an empty folder name as nothing to do.
  if (localAppData.empty()) return {};
  std::string folder = localAppData;
  if (folder.back() != '\\') folder += '\\';
  return folder + format::kRunJournalFolder;
}

std::vector<RecoveredRun> RecoverInterruptedRuns(
    RecoveryMachine& machine, const std::string& journalFolder,
    const std::function<bool(const format::RunJournalHeader&)>& wanted) {
  std::vector<RecoveredRun> recovered;
  if (journalFolder.empty()) return recovered;
  for (const std::string& name : machine.FileNamesIn(journalFolder)) {
    if (!IsJournalName(name)) continue;
    const std::string path = journalFolder + "\\" + name;
    std::string bytes;
    // A live run holds its journal open without sharing.
    if (!machine.ReadWholeFile(path, bytes)) continue;
    const format::RunJournal journal = format::ReadRunJournal(bytes);
    if (!journal.isJournal) continue;
    // `wanted` must hold a function, since calling an empty std::function throws. It is asked only
    // about complete headers, and a journal it declines stays on disk.
    if (journal.headerComplete && !wanted(journal.header)) continue;
    const JournalScope scope(machine, journal.header);
    if (journal.headerComplete && !scope.Valid()) continue;
    const std::string destinationKey =
        DestinationKey([&machine](const std::string& text) { return machine.FileNameKey(text); },
                       journal.header.destination);
    // Held until the end of this round, so undoing and removing the journal both happen under it.
    // Without the lock nothing is touched and the journal waits for a later call.
    const std::unique_ptr<HeldLock> lock =
        machine.TryHoldLock(format::DestinationRunLockName(destinationKey));
    if (!lock) continue;
    if (!journal.headerComplete) {
      // Cut off in its header: the run had changed nothing yet.
      RemoveJournal(machine, journalFolder, path);
      continue;
    }

    RecoveredRun run;
    run.product = journal.header.product;
    run.destination = journal.header.destination;
    std::vector<std::string> refused;
    const std::vector<Change> changes = StandingChanges(journal, scope, refused);
    // Only a commit as the very last record counts.
    run.committed =
        !journal.records.empty() && journal.records.back().kind == RunRecordKind::Commit;
    if (run.committed) {
      for (const Change& change : changes) {
        // The new files stay and only their predecessors' backups go; a backup may be missing if
        // it was already deleted.
        if (change.kind == RunRecordKind::ReplacedFile && machine.PathExists(change.backup)) {
          machine.RemoveFile(change.backup);
        }
      }
    } else {
      // Newest first, so that files leave before the folder made for them: with the records folder
      // A, then file A\x, x goes first and A is empty at its turn.
      for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        Undo(machine, *change, run.notRestored);
      }
    }
    for (const std::string& line : refused) {
      run.notRestored.push_back(line + " (outside the installation's folders: not touched)");
    }
    // Last on purpose: if recovery is itself cut short, the journal is still there and the next
    // call can repeat the work, since Undo passes over what is already back. Once it is gone,
    // lines in notRestored are not tried again.
    RemoveJournal(machine, journalFolder, path);
    recovered.push_back(std::move(run));
  }
  return recovered;
}

// Gives empty text when there is nothing to tell: no runs, or only committed ones with nothing
// left over. Several runs are set apart by a blank line.
std::string RecoveryMessage(const std::vector<RecoveredRun>& runs) {
  std::string message;
  for (const RecoveredRun& run : runs) {
    if (run.committed && run.notRestored.empty()) continue;
    if (!message.empty()) message += "\r\n\r\n";
    message += "An earlier installation of " + run.product + " into " + run.destination +
               " was ended before it finished.";
    if (run.notRestored.empty()) {
      message +=
          " It has been undone: what it had written was removed, and every file it had "
          "replaced was put back as it was.";
    } else {
      message += " It has been undone, except for:";
      for (const std::string& line : run.notRestored) message += "\r\n" + line;
    }
  }
  return message;
}

std::string DestinationKey(const std::function<std::string(const std::string&)>& fileNameKey,
                           const std::string& destination) {
  // Path form first, then key, as JournalScope does for its roots. Taking just the key function
  // lets a caller without a RecoveryMachine get the key that the lock name is made from.
  return fileNameKey(format::JournalPathForm(destination));
}

}  // namespace tessel
