// Puts the machine back as it was before an installation run that did not end: read from the run
// journals (format/RunJournalFormat.h) that such a run leaves behind. Portable: the installer
// runs it over its Platform, the uninstaller over its own small Windows code, each through
// RecoveryMachine. Also the names of the run locks, which both programs take.
//
// Nothing a journal says is taken on trust: every path it names must lie inside one of the
// folders its header names (the destination, the Start-menu folder, the desktop folder; a folder
// the run made may also be a parent of the first two), and a backup must be a backup name beside
// its file. A file the run wrote is removed only while it is as the run left it; a replaced file
// comes back by renaming its backup back. A journal that a live run still owns (its run lock is
// held) is left alone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/HeldLock.h"
#include "format/RunJournalFormat.h"

namespace tessel {

class RecoveryMachine {
 public:
  virtual ~RecoveryMachine() = default;
  // Names (no folder) of the files in `folder`; empty when there is no such folder.
  virtual std::vector<std::string> FileNamesIn(const std::string& folder) = 0;
  virtual bool ReadWholeFile(const std::string& path, std::string& bytes) = 0;
  virtual bool PathExists(const std::string& path) = 0;
  virtual bool ReadFileStamp(const std::string& path, format::FileStamp& stamp) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  // Never replaces `to`.
  virtual bool RenamePath(const std::string& from, const std::string& to) = 0;
  virtual bool RemoveEmptyFolder(const std::string& path) = 0;
  // The form under which the file system tells names apart (letter case ignored as it does).
  virtual std::string FileNameKey(const std::string& name) = 0;
  // Null when another process holds the lock.
  virtual std::unique_ptr<HeldLock> TryHoldLock(const std::string& name) = 0;
};

// One run found unfinished and put right.
struct RecoveredRun {
  std::string product;
  std::string destination;
  bool committed = false;                // it had ended well: only its backups were left to remove
  std::vector<std::string> notRestored;  // what could not be put back, one line each
};

// The folder the journals live in, below the local application data folder (empty: none).
std::string RunJournalFolder(const std::string& localAppData);

// Every unfinished run whose journal in `journalFolder` `wanted` picks, undone (or, when it had
// committed, its clean-up finished), its journal removed. Journals of live runs, and files that
// are no journal, are left alone.
std::vector<RecoveredRun> RecoverInterruptedRuns(
    RecoveryMachine& machine, const std::string& journalFolder,
    const std::function<bool(const format::RunJournalHeader&)>& wanted);

// The one box's text for what RecoverInterruptedRuns did; empty when there is nothing to say.
std::string RecoveryMessage(const std::vector<RecoveredRun>& runs);

// The destination's key, as the run locks and the journal's file name take it.
std::string DestinationKey(const std::function<std::string(const std::string&)>& fileNameKey,
                           const std::string& destination);

}  // namespace tessel
