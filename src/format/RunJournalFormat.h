// The run journal: a small file that an installation run appends to before each change it makes
// on disk, so that a run ended from outside (killed, crashed, the power gone) can be undone at the
// next start of the product's installer or uninstaller. The installer writes it; the installer and
// the uninstaller read it (RunRecovery.h). It lives in the user's local application data folder,
// "Tessel\Runs\run-<destination key>.tsjournal", so that the next start finds it whatever
// destination the user types then. Text, one record a line, each line ending LF:
//
//   TESSEL RUN JOURNAL 1             magic and version
//   product<TAB>title                header: the product and the folders the run may touch;
//   destination<TAB>C:\Apps\Moon     every path of a record must lie in one of them
//   startmenu<TAB>C:\...\Programs\Moon
//   desktop<TAB>C:\Users\User\Desktop
//   begin                            end of the header: written and flushed before any change
//   F<TAB>folder                     a folder the run made (parents before children)
//   N<TAB>path                       a file the run creates where nothing of that name was
//   R<TAB>path<TAB>backup            a file replaced: the old one renamed to `backup` beside it
//   W<TAB>size<TAB>stamp             the file of the last N/R record, as the run left it
//   U<TAB>path                       the last N/R of `path` undone at once (a shortcut not saved)
//   C                                commit: the run ended well; only the backups remain to remove
//
// A record is written before the change it names, in one write, so a record never names a change
// that could have happened without it. A last line without its LF was cut off: the change it
// would name never started, and it is ignored. Fields hold any byte; "%" and bytes below 0x20 are
// written as "%" and two hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::format {

inline constexpr char kRunJournalMagic[] = "TESSEL RUN JOURNAL 1";
// Below the local application data folder.
inline constexpr char kRunJournalFolder[] = "Tessel\\Runs";
inline constexpr char kRunJournalBase[] = "run-";
inline constexpr char kRunJournalExtension[] = "tsjournal";
// A replaced file's backup: its path, perhaps a number, then ".~tsbak" ("a.txt.~tsbak",
// "a.txt1.~tsbak").
inline constexpr char kBackupExtension[] = "~tsbak";

// What tells a file apart from the same file changed by someone else.
struct FileStamp {
  uint64_t size = 0;
  uint64_t lastWrite = 0;  // the file system's last-write time, in its own units
  bool operator==(const FileStamp&) const = default;
};

struct RunJournalHeader {
  std::string product;
  std::string destination;
  std::string startMenuFolder;
  std::string desktopFolder;
};

enum class RunRecordKind : char {
  Folder = 'F',
  NewFile = 'N',
  ReplacedFile = 'R',
  Written = 'W',
  Undone = 'U',
  Commit = 'C',
};

struct RunRecord {
  RunRecordKind kind = RunRecordKind::Commit;
  std::string path;    // F, N, R, U
  std::string backup;  // R
  FileStamp stamp;     // W
};

// The header's bytes, "begin" line included.
std::string RunJournalHeaderBytes(const RunJournalHeader& header);
// Appends one record's line.
void AppendRunRecord(std::string& bytes, const RunRecord& record);

struct RunJournal {
  bool isJournal = false;       // the magic line is there: anything else is not ours to touch
  bool headerComplete = false;  // "begin" was read: without it no change was made
  RunJournalHeader header;
  std::vector<RunRecord> records;  // in the order written, up to the first damaged one
  bool cutOff = false;             // the last line had no LF and was left out
  bool damaged = false;            // a line that is no record: it and everything after are left out
};

RunJournal ReadRunJournal(std::string_view bytes);

// A path in the form the journal compares: "/" as "\", runs of backslashes as one (the two that
// open a network path kept), no trailing backslash except after a drive ("C:\").
std::string JournalPathForm(std::string_view path);

// Names of the run locks (named mutexes in the user's session), from the keys of the product and
// of the destination (JournalPathForm, then the machine's file-name key).
std::string ProductRunLockName(std::string_view productKey);
std::string DestinationRunLockName(std::string_view destinationKey);
// The journal file's name for a destination key, without extension.
std::string RunJournalBaseName(std::string_view destinationKey);

// True when `backup` is a name the installer gives the backup of `path`.
bool IsBackupNameOf(std::string_view backup, std::string_view path);

}  // namespace tessel::format
