// The installer's only door to the machine: well-known folders, files, resources, shortcuts,
// started programs and the application's dialogs and message pump. The Win32 front end
// implements it with the real services; the wizard tests implement it in memory. Everything the
// wizard decides (pages, paths, file names, log lines) is built on top of this interface.
//
// Paths are byte strings in the machine's ANSI code page, Windows style (drive letters,
// backslashes, letter case ignored). No method name here matches a Win32 API macro, so that a
// translation unit that includes windows.h sees the same names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Exception.h"
#include "base/HeldLock.h"
#include "base/Stream.h"
#include "format/RunJournalFormat.h"

namespace tessel {

// The shell's shortcut record, fields in the order the shell link service sets them.
struct TShellLink {
  std::string Arguments;
  int32_t ShowCmd = 0;
  std::string WorkingDirectory;
  // IdList: the wizard never gives a shell item list, so there is no field for it.
  std::string Target;
  std::string Description;
  std::string IconLocation;
  int32_t IconIndex = 0;
  uint16_t HotKey = 0;
};

enum class KnownFolder {
  Desktop,
  Programs,
  ProgramFiles,
  TempPath,
  SystemDirectory,
  Startup,       // the current user's Startup folder, whose shortcuts start at every logon
  LocalAppData,  // the user's local application data (the run journals live below it)
};

// What Platform::TryCreateScratch makes and removes at once.
enum class ScratchKind { File, Folder };

// Show commands handed to started programs and shortcuts.
inline constexpr int32_t kShowHidden = 0;
inline constexpr int32_t kShowNormal = 1;

// Exit code the system reports for a process that is still running.
inline constexpr uint32_t kStillActive = 259;

// A program started through the shell. `process` identifies it for ReadExitCode and
// ReleaseProgram; 0 when the shell served the request without starting a new process.
struct StartedProgram {
  bool started = false;
  uint64_t process = 0;
};

// A file open for writing, closed when the object goes.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Appends the bytes; throws Exception naming the file when they cannot all be written.
  virtual void Write(std::string_view bytes) = 0;
  // Appends the bytes, perhaps in the background while the caller goes on: they must stay as
  // they are until the next call on this writer returns, or until its end. A failure to write
  // them throws from a later call (Finish at the latest), or is lost when the writer ends first.
  virtual void WriteBehind(std::string_view bytes) { Write(bytes); }
  // Waits until every byte handed over is written; throws as Write.
  virtual void Finish() {}
  // Asks the system to put what was written on the disk itself (a power cut keeps it).
  virtual void Flush() {}
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Absolute path ending with a backslash, or empty text when it cannot be determined.
  virtual std::string FolderPath(KnownFolder folder) = 0;
  // Current folder of `drive` (a letter): "X:\" for a root, no trailing backslash otherwise.
  virtual std::string DriveCurrentFolder(char drive) = 0;

  // True when a file or a folder of that name exists.
  virtual bool PathExists(const std::string& path) = 0;
  // True only for an existing folder; a file of that name does not count.
  virtual bool FolderExists(const std::string& path) = 0;
  // Creates the folder and every missing parent; false when that fails (an existing folder is
  // success).
  virtual bool MakeFolders(const std::string& path) = 0;
  // Creates the file or empties an existing one and writes all the bytes; throws Exception
  // naming the file when it cannot be created or written.
  virtual void WriteFileBytes(const std::string& path, const std::string& bytes) = 0;
  // Opens the file for writing, others may read it. With `onlyNew`, the file must not exist yet:
  // when a file or folder of that name is there, returns null and leaves it untouched (one
  // system call answers both the question and the creation). Without, an existing file is
  // emptied. Throws Exception naming the file for any other failure.
  virtual std::unique_ptr<FileWriter> CreateFileWriter(const std::string& path, bool onlyNew) = 0;
  // Opens the file for reading, others may read but not write it; throws Exception naming the
  // file when it cannot be opened.
  virtual std::unique_ptr<Stream> OpenFileRead(const std::string& path) = 0;
  // False when the file could not be removed (or was not there).
  virtual bool RemoveFile(const std::string& path) = 0;
  // Gives the file `from` the name `to` in the same volume; false when that fails, `to` already
  // exists included. Nothing is copied: a file's bytes and attributes stay as they are.
  virtual bool RenamePath(const std::string& from, const std::string& to) = 0;
  // Removes the folder when it is empty; false otherwise (not there, not empty, in use).
  virtual bool RemoveEmptyFolder(const std::string& path) = 0;
  // True when the existing file could be opened for writing now, as WriteFileBytes opens it:
  // false for a read-only file, one another program holds open, a folder or nothing at all.
  virtual bool CanOverwriteFile(const std::string& path) = 0;
  // True when another program holds the existing file open so that it cannot be replaced now
  // (written, or moved aside); false for a file that is free, read-only, a folder or not there.
  virtual bool FileInUse(const std::string& path) = 0;
  // The programs holding the file open, each as "Name (name.exe)" or "name.exe", where the
  // system can tell; empty when it cannot.
  virtual std::vector<std::string> ProgramsUsingFile(const std::string& path) = 0;
  // The form of one file name under which the file system tells names apart: two names with
  // the same key name the same file (letter case ignored as the file system ignores it).
  virtual std::string FileNameKey(const std::string& name) = 0;

  // ---- Whether a folder can be made and written to, with the system's reason when not ----
  // Creates the folder and every missing parent as MakeFolders does; empty text when the folder
  // is there afterwards, otherwise the system's reason why it could not be made ("Access is
  // denied"), without a trailing full stop.
  virtual std::string TryMakeFolders(const std::string& path) = 0;
  // Creates a file or a folder of an unused name in the existing folder `folder` and removes it
  // at once; empty text when that worked, otherwise the system's reason, as TryMakeFolders.
  virtual std::string TryCreateScratch(const std::string& folder, ScratchKind kind) = 0;
  // ---- Run journal and run lock ----
  // Creates a new file for the run journal, held without sharing (no other process reads it while
  // this one lives); throws Exception naming the file when it exists or cannot be created.
  virtual std::unique_ptr<FileWriter> CreateJournalFile(const std::string& path) = 0;
  // Names (no folder) of the files in `folder`; empty when there is no such folder.
  virtual std::vector<std::string> FileNamesIn(const std::string& folder) = 0;
  // The file's size and last-write time; false when it is not there.
  virtual bool ReadFileStamp(const std::string& path, format::FileStamp& stamp) = 0;
  // The named lock of the user's session, held until the result goes; null when another
  // process holds it.
  virtual std::unique_ptr<HeldLock> TryHoldLock(const std::string& name) = 0;

  // Bytes of the RCDATA resource `name`; throws Exception when there is no such resource.
  virtual std::string ReadResource(const std::string& name) = 0;
  // The same bytes as a stream read in pieces from the program's file: memory holds only what
  // the caller reads at a time, however large the resource. Throws Exception when there is no
  // such resource.
  virtual std::unique_ptr<Stream> OpenResource(const std::string& name) = 0;
  // The uninstaller program carried by the installer, written out unchanged.
  virtual std::string UninstallerBytes() = 0;

  // Saves `link` as the shortcut file `path`; returns the shell's result code (0 = success).
  // Never throws: a failure is only the result code.
  virtual int32_t WriteShortcutFile(const TShellLink& link, const std::string& path) = 0;

  // Starts `program` with `parameters` through the shell's default action, the installer's
  // window as owner and no working folder of its own. Never throws.
  virtual StartedProgram StartProgram(const std::string& program, const std::string& parameters,
                                      int32_t showCommand) = 0;
  // False when the exit code cannot be read; kStillActive while the program runs.
  virtual bool ReadExitCode(uint64_t process, uint32_t& exitCode) = 0;
  // Gives back what StartProgram holds for the process; the program itself keeps running.
  virtual void ReleaseProgram(uint64_t process) = 0;

  // Handles every pending window message (clicks may re-enter the form's handlers).
  virtual void ProcessMessages() = 0;
  // The same when the last time messages were handled is long enough ago that the window would
  // soon seem not to answer; otherwise nothing. Cheap enough to call between any two pieces of
  // a long work (no system round trip unless it pumps).
  virtual void ProcessMessagesIfDue() = 0;
  // The taskbar button's title changed (message boxes get it as their caption argument).
  virtual void ApplicationTitleChanged(const std::string& title) = 0;
  // Message box with an OK button.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // Question icon, Yes and No; true only for Yes (closing the dialog is No).
  virtual bool ConfirmYesNo(const std::string& text, const std::string& caption) = 0;
  // Warning icon, Retry and Cancel; true only for Retry (closing the dialog is Cancel).
  virtual bool AskRetryCancel(const std::string& text, const std::string& caption) = 0;
  // Error icon and OK. `message` holds bytes of `codePage`: converted for display only.
  virtual void ShowErrorBox(const std::string& message, MessageCodePage codePage,
                            const std::string& caption) = 0;
  virtual void MinimizeApplication() = 0;
  // Asks the message loop to end once the running handler returns; sets the terminating flag.
  virtual void TerminateApplication() = 0;
  virtual bool Terminating() = 0;
};

}  // namespace tessel
