// An in-memory Windows machine: a file system that reads Windows paths the way Windows does
// (drive letters, backslashes or slashes, letter case ignored, "." and ".." resolved, repeated
// separators as one), configurable well-known folders and resources, files other programs hold
// open, and a record of everything a program showed, wrote or started on it. Questions are
// answered No and started programs end at once. It starts empty: no drive, no folder, no known
// folder; whoever runs a program on it sets it up first. tessel-pack's dry run walks installers
// over it; the wizard tests script it further in a subclass of their own.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "wizard/Platform.h"
#include "wizard/memory/MemoryFileTree.h"

namespace tessel {

class MemoryMachine : public Platform {
 public:
  // What the machine keeps of a file written to it. Size keeps only the size of each file, except
  // in the temporary folder (a program reads its scratch files back) and of the files named by
  // KeepBytesOf: enough to tell what a run would leave behind, in a fraction of the memory.
  enum class FileContents { Bytes, Size };

  // No drive, no folder, nothing known: see SetKnownFolder and AddDrive.
  explicit MemoryMachine(FileContents contents = FileContents::Bytes);

  // ---- Configuration ----
  std::map<KnownFolder, std::string> knownFolders;  // each named with a trailing backslash
  std::map<char, std::string> driveFolders;         // current folder of each drive
  std::map<std::string, std::string> resources;     // RCDATA by name
  std::string uninstaller;                          // what UninstallerBytes hands out
  // The process's current folder: a relative path is taken to lie in it.
  std::string currentFolder = "C:\\";
  // Makes `path` (named with a trailing backslash) the known `folder` and makes the folder, with
  // its drive and parents.
  void SetKnownFolder(KnownFolder folder, const std::string& path);

  // ---- The file system ----
  void AddDrive(char letter);
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, const std::string& bytes);
  // With FileContents::Size: the file `path` keeps its bytes when it is written.
  void KeepBytesOf(const std::string& path);
  bool HasFile(const std::string& path) const;
  bool HasFolder(const std::string& path) const;
  // Throws when there is no such file or only its size was kept.
  std::string FileBytes(const std::string& path) const;
  // Throws when there is no such file.
  uint64_t FileSize(const std::string& path) const;
  // Every file, by its path as written (case kept), sorted.
  std::vector<std::string> Files() const;
  std::vector<std::string> FilesUnder(const std::string& folder) const;
  // A file another program holds open without sharing: it cannot be written, renamed or removed.
  // `holders` are the programs the system names ("Name (name.exe)"), none when it cannot tell.
  void HoldFile(const std::string& path, std::vector<std::string> holders = {});
  void ReleaseFile(const std::string& path);

  // One file or folder as Entries() shows it: the whole file system is a map of these by their
  // upper-case key, so that two machines can be compared entry by entry.
  struct Entry {
    std::string path;  // each name as first written
    std::string bytes;
    uint64_t size = 0;
    // Last-write stamp: every creation and write takes the next number. Left out of the
    // comparison, so that two machines holding the same files compare equal.
    uint64_t stamp = 0;
    bool folder = false;
    bool bytesKept = true;
    bool operator==(const Entry& other) const {
      return path == other.path && bytes == other.bytes && size == other.size &&
             folder == other.folder && bytesKept == other.bytesKept;
    }
  };
  std::map<std::string, Entry> Entries() const;

  // ---- Records ----
  struct Shortcut {
    std::string path;
    TShellLink link;
  };
  struct ProgramStart {
    std::string program;
    std::string parameters;
    int32_t showCommand;
  };
  struct Box {
    std::string text;
    std::string caption;
    MessageCodePage codePage = MessageCodePage::Ansi;
  };
  std::vector<std::string> createdFolders;  // every folder MakeFolders created, parents first
  std::vector<Shortcut> shortcuts;
  std::vector<ProgramStart> starts;
  std::vector<Box> messages;
  std::vector<Box> questions;
  std::vector<Box> errors;
  std::vector<std::string> titles;
  int minimizeCount = 0;
  bool terminating = false;
  // Locks held now, by name: a test holds one here as another process would.
  std::set<std::string> heldLocks;

  // ---- Platform ----
  std::string FolderPath(KnownFolder folder) override;
  std::string DriveCurrentFolder(char drive) override;
  bool PathExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  bool MakeFolders(const std::string& path) override;
  void WriteFileBytes(const std::string& path, const std::string& bytes) override;
  std::unique_ptr<FileWriter> CreateFileWriter(const std::string& path, bool onlyNew) override;
  std::unique_ptr<Stream> OpenFileRead(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool RenamePath(const std::string& from, const std::string& to) override;
  bool RemoveEmptyFolder(const std::string& path) override;
  bool CanOverwriteFile(const std::string& path) override;
  bool FileInUse(const std::string& path) override;
  std::vector<std::string> ProgramsUsingFile(const std::string& path) override;
  std::string FileNameKey(const std::string& name) override;
  std::string TryMakeFolders(const std::string& path) override;
  std::string TryCreateScratch(const std::string& folder, ScratchKind kind) override;
  std::unique_ptr<FileWriter> CreateJournalFile(const std::string& path) override;
  std::vector<std::string> FileNamesIn(const std::string& folder) override;
  bool ReadFileStamp(const std::string& path, format::FileStamp& stamp) override;
  std::unique_ptr<HeldLock> TryHoldLock(const std::string& name) override;
  std::string ReadResource(const std::string& name) override;
  std::unique_ptr<Stream> OpenResource(const std::string& name) override;
  std::string UninstallerBytes() override { return uninstaller; }
  int32_t WriteShortcutFile(const TShellLink& link, const std::string& path) override;
  StartedProgram StartProgram(const std::string& program, const std::string& parameters,
                              int32_t showCommand) override;
  bool ReadExitCode(uint64_t process, uint32_t& exitCode) override;
  void ReleaseProgram(uint64_t process) override;
  void ProcessMessages() override {}
  // Always due: every call is a pump, so that a scenario can act between any two pieces of work.
  void ProcessMessagesIfDue() override { ProcessMessages(); }
  void ApplicationTitleChanged(const std::string& title) override { titles.push_back(title); }
  void ShowMessage(const std::string& text, const std::string& caption) override;
  bool ConfirmYesNo(const std::string& text, const std::string& caption) override;
  // Recorded with the questions; the answer is Cancel.
  bool AskRetryCancel(const std::string& text, const std::string& caption) override;
  void ShowErrorBox(const std::string& message, MessageCodePage codePage,
                    const std::string& caption) override;
  void MinimizeApplication() override { ++minimizeCount; }
  void TerminateApplication() override { terminating = true; }
  bool Terminating() override { return terminating; }

 protected:
  // Upper-case absolute key ("C:\A\B", the root is "C:"); empty for a path Windows rejects.
  std::string Key(const std::string& path) const;
  // The file or folder at `path`, or MemoryFileTree::kNone.
  MemoryFileTree::Id Locate(const std::string& path) const;
  const MemoryFileTree& Tree() const { return tree_; }

  bool InUse(const std::string& key) const { return held_.count(key) != 0; }
  // The stamp the next creation or write takes.
  uint64_t NextWriteStamp() const { return nextWriteStamp_; }
  // Told every path a program opens for writing, in order, before the machine tries to create
  // the file (a refused path included); a path already there when only a new file was asked for
  // is not told.
  virtual void Writing(const std::string& /*path*/) {}

 private:
  // The node of a normalised path ("C:\A\B", case kept), or MemoryFileTree::kNone.
  MemoryFileTree::Id LocateNormalised(std::string_view normalised) const;
  // The folder that would hold the normalised path, or MemoryFileTree::kNone.
  MemoryFileTree::Id ParentFolder(std::string_view normalised) const;
  MemoryFileTree::Id LocateFile(const std::string& path) const;
  bool KeepsBytes(const std::string& key) const;
  // Refuses a path that cannot hold a file the way the system would; returns the entry's key.
  std::string RequireWritableFile(const std::string& path) const;
  class Writer;

  FileContents contents_;
  std::set<std::string> keptBytes_;                       // keys
  std::map<std::string, std::vector<std::string>> held_;  // keys, with their holders
  MemoryFileTree tree_;
  uint32_t nextWriteStamp_ = 1;  // a machine takes fewer than four billion writes
};

}  // namespace tessel
