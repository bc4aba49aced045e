// The Platform on real Windows: registry and shell folders, ANSI file operations, RCDATA
// resources, shell links through COM, programs started with ShellExecuteExA, and the
// application object's part (message pump, dialogs, minimise, terminate).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "win32/BackgroundWriter.h"
#include "wizard/Form1.h"
#include "wizard/Platform.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

class Win32Platform final : public Platform {
 public:
  // The window that owns dialogs and started programs and whose dialog keys the pump handles.
  void SetMainWindow(HWND window) { mainWindow_ = window; }
  const std::string& ApplicationTitle() const { return applicationTitle_; }

  // Runs the message loop until termination is requested or WM_QUIT arrives.
  void RunMessageLoop();
  // Runs `work` on a thread of its own while this one answers the window's messages, so that a
  // call the system may hold up for long (a flush to the disk while gigabytes wait to be written)
  // leaves the window answering; without a window, runs it here. Rethrows what `work` threw.
  void AnsweringWhile(const std::function<void()>& work);
  // Starts writing `bytes` to `file` on a thread kept for that, which this one need not wait
  // for until FinishBackgroundWrite; false when that thread is busy with another write or
  // cannot start (nothing is then written).
  bool StartBackgroundWrite(HANDLE file, std::string_view bytes);
  // Waits for the write started last, answering the window's messages meanwhile when
  // `answering`; returns ERROR_SUCCESS or the system's error of the write.
  DWORD FinishBackgroundWrite(bool answering);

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
  std::string UninstallerBytes() override;

  int32_t WriteShortcutFile(const TShellLink& link, const std::string& path) override;

  StartedProgram StartProgram(const std::string& program, const std::string& parameters,
                              int32_t showCommand) override;
  bool ReadExitCode(uint64_t process, uint32_t& exitCode) override;
  void ReleaseProgram(uint64_t process) override;

  void ProcessMessages() override;
  void ProcessMessagesIfDue() override;
  void ApplicationTitleChanged(const std::string& title) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  bool ConfirmYesNo(const std::string& text, const std::string& caption) override;
  bool AskRetryCancel(const std::string& text, const std::string& caption) override;
  void ShowErrorBox(const std::string& message, MessageCodePage codePage,
                    const std::string& caption) override;
  void MinimizeApplication() override;
  void TerminateApplication() override;
  bool Terminating() override { return terminating_; }

 private:
  void Dispatch(MSG& message);
  // Waits until `handle` is signalled, handling the window's messages as they come; false when
  // the wait itself failed.
  bool WaitAnswering(HANDLE handle);

  HWND mainWindow_ = nullptr;
  bool terminating_ = false;
  uint64_t lastPumpMs_ = 0;  // GetTickCount64 when messages were last handled
  std::string applicationTitle_ = kInitialApplicationTitle;
  std::unique_ptr<BackgroundWriter> backgroundWriter_;  // made at the first write it takes
  bool backgroundWriteUnderWay_ = false;
};

// Text of `bytes` in `codePage` as UTF-16, for the wide Win32 calls.
std::wstring WideFromCodePage(const std::string& bytes, UINT codePage);

}  // namespace tessel::win32
