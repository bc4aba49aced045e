#include "wizard/InstallationRun.h"

#include <memory>
#include <string_view>
#include <utility>

#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "format/UninstallLogFormat.h"
#include "package/ListField.h"
#include "wizard/BoxText.h"
#include "wizard/FileHelpers.h"
#include "wizard/InstallJournal.h"
#include "wizard/InterruptedRuns.h"
#include "wizard/PayloadDecoder.h"
#include "wizard/PayloadReader.h"
#include "wizard/PayloadScan.h"
#include "wizard/UpgradeLog.h"

namespace tessel {

namespace {

TShellLink ShortcutTo(const std::string& target, const std::string& workingFolder,
                      const std::string& description) {
  TShellLink link;
  link.ShowCmd = kShowNormal;
  link.WorkingDirectory = workingFolder;
  link.Target = target;
  link.Description = description;
  link.IconLocation = target;
  return link;
}

void RequireFolderName(const std::string& folder) {
  if (folder.empty()) throw Exception("Unable to create directory: the folder name is empty.");
}

// Makes a folder of the run, recorded in its journal; a folder that cannot be made stops the run
// with the system's reason, which the first file written into it would hide ("path not found").
void MakeRunFolder(Platform& platform, InstallJournal& journal, const std::string& folder) {
  if (journal.MakeFolders(folder)) return;
  const std::string reason = platform.TryMakeFolders(folder);
  if (reason.empty()) return;
  throw Exception("Cannot create folder \"" + PathForBox(folder) + "\": " + reason + ".");
}

// The box for a file another program holds, naming the programs where the system can tell.
std::string FileInUseMessage(const std::vector<std::string>& programs, const std::string& path) {
  if (programs.empty()) {
    return "Another program is using " + path + ". Close it, then click Retry.";
  }
  std::string holders = programs.front();
  for (std::size_t i = 1; i < programs.size(); ++i) {
    holders += (i + 1 == programs.size() ? " and " : ", ") + programs[i];
  }
  const bool one = programs.size() == 1;
  return holders + (one ? " is using " : " are using ") + path +
         (one ? ". Close it, then click Retry." : ". Close them, then click Retry.");
}

// The failure of a run that had started writing, after everything it wrote was undone. A
// damaged file that was undone whole keeps its own message, which says nothing was installed.
Exception UndoneRunFailure(const Exception& failure, bool damaged,
                           const std::vector<std::string>& notRestored) {
  if (damaged && notRestored.empty()) return failure;
  std::string message = failure.Message() + "\r\n\r\n";
  if (notRestored.empty()) {
    message +=
        "Nothing was installed: the files, shortcuts and folders written so far were removed, "
        "and every file that was replaced was restored.";
  } else {
    message += "The installation stopped and was undone, except for:";
    for (const std::string& path : notRestored) message += "\r\n" + path;
  }
  return Exception(message, failure.CodePage());
}

RunOutcome Outcome(RunOutcome::Kind kind) {
  RunOutcome outcome;
  outcome.kind = kind;
  return outcome;
}

RunOutcome Stopped(std::vector<std::string> notRestored) {
  RunOutcome outcome = Outcome(RunOutcome::Kind::Stopped);
  outcome.notRestored = std::move(notRestored);
  return outcome;
}

RunOutcome Failed(const Exception& failure) {
  RunOutcome outcome = Outcome(RunOutcome::Kind::Failed);
  outcome.failure = failure;
  return outcome;
}

}  // namespace

// One attempt at the run, over the package as the program's file holds it: read as a stream,
// never held whole in memory.
class InstallationRun::Pass {
 public:
  Pass(Platform& platform, const RunRequest& request, RunObserver& observer)
      : platform_(platform), request_(request), observer_(observer) {}

  RunOutcome Run() {
    RequireFolderName(request_.destination);
    RequireFolderName(request_.startMenuFolder);
    for (int turn = 0; turn < 3; ++turn) {
      if (!Going(true)) return Stopped({});
    }
    package_ = platform_.OpenResource(format::kPayloadResource);
    std::optional<PayloadScan> scan = ScanPayloadWhile(*package_, [this] { return Going(false); });
    if (!scan) return Stopped({});
    scan_ = std::move(*scan);
    PayloadReading reading;
    reading.destination = request_.destination;
    reading.nameKey = [this](std::string_view name) {
      return platform_.FileNameKey(std::string(name));
    };
    reader_ = std::make_unique<PayloadReader>(scan_, std::move(reading));
    fileCount_ = reader_->RequireFileCount();
    if (!CheckEntries()) return Stopped({});
    observer_.FilesCounted(fileCount_);

    programPath_ =
        CollapseBackslashPairs(request_.destination + "\\" + scan_.fileNames.Field(fileCount_));
    switch (WaitUntilFilesAreFree()) {
      case Wait::Free:
        break;
      case Wait::GaveUp:
        return Outcome(RunOutcome::Kind::Cancelled);
      case Wait::Stop:
        return Stopped({});
    }
    return WriteUndoably();
  }

 private:
  enum class Wait { Free, GaveUp, Stop };

  // The caller's turn; false once the run should stop.
  bool Going(bool always) {
    if (!stop_) stop_ = observer_.ShouldStop(always);
    return !stop_;
  }

  // Every rule a package can be held against without decoding its files, before the first
  // write; the room of the log's lines is measured on the way.
  bool CheckEntries() {
    bool going = true;
    reader_->ForEachEntry(fileCount_, EntryChecks::All, [&](const PayloadEntry& entry) {
      logSize_ += entry.path.size() + 2;
      going = Going(false);
      return going;
    });
    return going;
  }

  // Before the first write, every existing file the run replaces must be free to replace: a
  // file another program holds gets a box naming it, until it is free (Retry) or the user gives
  // up (Cancel). Shortcuts are left out: the shell rewrites them, and one it cannot write is only
  // left out. A file that becomes busy after this is undone with the rest of the run.
  Wait WaitUntilFilesAreFree() {
    // Nothing can be in use in a folder that does not exist yet (the usual first installation).
    if (!platform_.FolderExists(request_.destination)) return Wait::Free;
    Wait result = Wait::Free;
    const auto waitFor = [&](const std::string& path) {
      while (platform_.FileInUse(path)) {
        const std::string message = FileInUseMessage(platform_.ProgramsUsingFile(path), path);
        if (!platform_.AskRetryCancel(message, request_.boxTitle)) {
          result = Wait::GaveUp;
          return false;
        }
      }
      if (!Going(false)) result = Wait::Stop;
      return result == Wait::Free;
    };
    reader_->ForEachEntry(fileCount_, EntryChecks::Passed,
                          [&](const PayloadEntry& entry) { return waitFor(entry.path); });
    if (result != Wait::Free) return result;
    if (waitFor(request_.destination + format::kUninstallerEntry.data())) {
      waitFor(request_.destination + format::kUninstallLogEntry.data());
    }
    return result;
  }

  RunOutcome WriteUndoably() {
    InstallJournal journal(platform_);
    DurableJournalPlace place = JournalPlaceFor(platform_, request_.settings.title,
                                                request_.destination, request_.startMenuFolder);
    if (!place.path.empty()) journal.KeepOnDisk(std::move(place.path), std::move(place.header));
    try {
      if (!WriteInstallation(journal)) return Stopped(journal.RollBack());
    } catch (const PayloadDamaged& damage) {
      return Failed(UndoneRunFailure(damage, true, journal.RollBack()));
    } catch (const Exception& failure) {
      return Failed(UndoneRunFailure(failure, false, journal.RollBack()));
    }
    // From here on the installation is complete and stays: there is nothing left to stop.
    journal.Commit();
    observer_.Committed();
    RunOutcome outcome = Outcome(RunOutcome::Kind::Completed);
    outcome.programPath = programPath_;
    return outcome;
  }

  // Everything the run writes, in its order; the uninstall log comes last, so that a run whose
  // log cannot be saved is undone like any other. False when the run is to stop.
  bool WriteInstallation(InstallJournal& journal) {
    const TInstallerSettings& settings = request_.settings;
    const std::string& destination = request_.destination;
    const std::string& startMenu = request_.startMenuFolder;
    MakeRunFolder(platform_, journal, destination);
    journal.MakeFolders(startMenu);

    const std::string desktopShortcut =
        platform_.FolderPath(KnownFolder::Desktop) + settings.installfolder + ".lnk";
    journal.WriteShortcut(ShortcutTo(programPath_, destination, settings.installfolder),
                          desktopShortcut);
    if (!Going(false)) return false;  // the first shortcut also loads the shell's link service
    const std::string menuShortcut =
        startMenu + "\\" + format::SafeFileName(settings.title) + ".lnk";
    journal.WriteShortcut(ShortcutTo(programPath_, destination, settings.installfolder),
                          menuShortcut);
    if (!Going(true)) return false;

    if (!WritePayloadFiles(journal)) return false;

    const std::string uninstaller = destination + format::kUninstallerEntry.data();
    journal.WriteFile(uninstaller, platform_.UninstallerBytes());
    if (!Going(false)) return false;
    const std::string uninstallShortcut = startMenu + format::kUninstallShortcutEntry.data();
    journal.WriteShortcut(ShortcutTo(uninstaller, destination, settings.title), uninstallShortcut);
    if (!Going(false)) return false;

    // The log names what this run wrote, in its order.
    const auto ownLines = [&](const auto& line) {
      line(startMenu);
      line(desktopShortcut);
      line(menuShortcut);
      reader_->ForEachEntry(fileCount_, EntryChecks::Passed, [&](const PayloadEntry& entry) {
        line(entry.path);
        return true;
      });
    };
    // Over an earlier installation, its log's lines that still count are kept in the new one;
    // the earlier log is replaced through the journal, so a run undone puts it back as it was.
    const std::string logPath = destination + format::kUninstallLogEntry.data();
    const std::string earlierLog = ReadEarlierUninstallLog(platform_, logPath);
    if (earlierLog.empty()) {
      WriteLogInPieces(journal, logPath, [&](const auto& line) {
        ownLines(line);
        line(uninstallShortcut);
      });
    } else {
      constexpr std::size_t kOtherLines = 4 * (format::kMaxPathCharacters + 2);
      std::string own;
      own.reserve(logSize_ + kOtherLines);
      ownLines([&own](std::string_view line) { format::AppendUninstallLogLine(own, line); });
      journal.WriteFile(
          logPath, MergedUninstallLog(platform_, destination, own, uninstallShortcut, earlierLog));
    }
    return true;
  }

  // The log goes out in pieces as its lines are made: a log of many files is megabytes, which the
  // run need not hold at once.
  template <typename Lines>
  static void WriteLogInPieces(InstallJournal& journal, const std::string& logPath,
                               const Lines& lines) {
    constexpr std::size_t kPieceBytes = std::size_t{64} << 10;
    const std::unique_ptr<FileWriter> log = journal.CreateFile(logPath);
    std::string piece;
    lines([&](std::string_view line) {
      format::AppendUninstallLogLine(piece, line);
      if (piece.size() < kPieceBytes) return;
      log->Write(piece);
      piece.clear();
    });
    if (!piece.empty()) log->Write(piece);
  }

  // Each file is decoded once: its bytes are written and hashed as they come, and held against
  // the package's record when the file is whole. A piece may be written in the background while
  // the next one is decoded; the file is complete on disk before the next one starts.
  bool WritePayloadFiles(InstallJournal& journal) {
    PayloadDecoder decoder(*package_);
    int32_t number = 0;
    bool going = true;
    reader_->ForEachEntry(fileCount_, EntryChecks::Passed, [&](const PayloadEntry& entry) {
      observer_.FileStarted(++number);
      MakeRunFolder(platform_, journal, FolderPart(entry.path));
      {
        const std::unique_ptr<FileWriter> output = journal.CreateFile(entry.path);
        going = reader_
                    ->DecodeChecked(decoder, entry,
                                    [&](std::string_view piece) {
                                      output->WriteBehind(piece);
                                      return Going(false);
                                    })
                    .has_value();
        if (going) output->Finish();
      }
      going = going && Going(false);
      return going;
    });
    return going;
  }

  Platform& platform_;
  const RunRequest& request_;
  RunObserver& observer_;
  bool stop_ = false;
  std::unique_ptr<Stream> package_;
  PayloadScan scan_;
  std::unique_ptr<PayloadReader> reader_;
  int32_t fileCount_ = 0;
  std::size_t logSize_ = 0;
  std::string programPath_;
};

InstallationRun::InstallationRun(Platform& platform, RunRequest request)
    : platform_(platform), request_(std::move(request)) {}

RunOutcome InstallationRun::Run(RunObserver& observer) {
  try {
    return Pass(platform_, request_, observer).Run();
  } catch (const Exception& failure) {
    return Failed(failure);
  }
}

}  // namespace tessel
