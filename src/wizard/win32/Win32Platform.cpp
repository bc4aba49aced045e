#include "wizard/win32/Win32Platform.h"

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "format/Gzip.h"
#include "format/PackageFormat.h"
#include "win32/FileHolders.h"
#include "win32/FileNameKey.h"
#include "win32/HandleStream.h"
#include "win32/Registry.h"
#include "win32/Resources.h"
#include "win32/RunServices.h"
#include "win32/SystemError.h"
#include "win32/UniqueHandle.h"
#include "wizard/win32/WindowsApi.h"

namespace tessel::win32 {

namespace {

std::string WithTrailingBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string TempFolder() {
  char buffer[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof buffer, buffer);
  if (length == 0 || length > sizeof buffer) return {};
  return std::string(buffer, length);
}

std::string SystemFolder() {
  char buffer[MAX_PATH + 1];
  UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
  if (length == 0 || length > sizeof buffer) return {};
  return std::string(buffer, length);
}

// How long the window may go without handling its messages while a long work runs: well inside
// the tenth of a second after which a user notices that it does not answer.
constexpr uint64_t kPumpIntervalMs = 30;

[[noreturn]] void ThrowFileError(const char* what, const std::string& path) {
  DWORD error = GetLastError();
  throw Exception(std::string(what) + " \"" + path + "\". " + SystemErrorText(error) + ".");
}

class Win32FileWriter final : public FileWriter {
 public:
  // With `platform`, a flush leaves the window answering while the disk catches up, and large
  // pieces handed to WriteBehind are written on its background thread.
  Win32FileWriter(UniqueHandle file, std::string path, Win32Platform* platform = nullptr)
      : file_(std::move(file)), path_(std::move(path)), platform_(platform) {}
  // A write still under way ends before the file closes; its failure no longer matters.
  ~Win32FileWriter() override {
    if (underWay_) platform_->FinishBackgroundWrite(false);
  }
  Win32FileWriter(const Win32FileWriter&) = delete;
  Win32FileWriter& operator=(const Win32FileWriter&) = delete;

  void Write(std::string_view bytes) override {
    Finish();
    ThrowIfFailed(WriteWhole(file_.Get(), bytes));
  }

  // A small piece costs less to write at once than to hand to another thread.
  void WriteBehind(std::string_view bytes) override {
    Finish();
    if (bytes.size() >= kBackgroundPieceBytes && platform_ != nullptr &&
        platform_->StartBackgroundWrite(file_.Get(), bytes)) {
      underWay_ = true;
    } else {
      Write(bytes);
    }
  }

  void Finish() override {
    if (!underWay_) return;
    underWay_ = false;
    ThrowIfFailed(platform_->FinishBackgroundWrite(true));
  }

  void Flush() override {
    Finish();
    const auto flush = [this] { FlushFileBuffers(file_.Get()); };
    if (platform_ != nullptr) {
      platform_->AnsweringWhile(flush);
    } else {
      flush();
    }
  }

 private:
  static constexpr std::size_t kBackgroundPieceBytes = std::size_t{256} << 10;

  void ThrowIfFailed(DWORD error) const {
    if (error == ERROR_SUCCESS) return;
    SetLastError(error);
    ThrowFileError("Cannot write file", path_);
  }

  UniqueHandle file_;
  std::string path_;
  Win32Platform* platform_;
  bool underWay_ = false;
};

// Releases a COM interface when it goes out of scope.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  Interface* operator->() const { return pointer_; }
  void** Out() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

bool IsDriveRoot(const std::string& path) {
  return path.size() <= 3 && path.size() >= 2 && path[1] == ':';
}

std::string ParentFolder(const std::string& path) {
  std::string::size_type slash = path.find_last_of('\\');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

constexpr DWORD kScratchAttempts = 16;

std::string FourHexDigits(DWORD value) {
  std::string digits(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) digits[i] = "0123456789abcdef"[value & 0xF];
  return digits;
}

// Creates the folder and its missing parents; the error of the step that failed, else
// ERROR_SUCCESS.
DWORD CreateFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  }
  if (IsDriveRoot(folder)) {  // a drive that is not there, or not ready
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
  }
  const std::string parent = ParentFolder(folder);
  if (!parent.empty()) {
    const DWORD error = CreateFolders(parent);
    if (error != ERROR_SUCCESS) return error;
  }
  if (CreateDirectoryA(folder.c_str(), nullptr) != 0) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  // Made meanwhile by another program: there all the same.
  const DWORD now = GetFileAttributesA(folder.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_SUCCESS;
  return error;
}

// Makes `path` and removes it at once; ERROR_SUCCESS or the error of the creation.
DWORD CreateScratch(const std::string& path, ScratchKind kind) {
  if (kind == ScratchKind::Folder) {
    if (CreateDirectoryA(path.c_str(), nullptr) == 0) return GetLastError();
    RemoveDirectoryA(path.c_str());
    return ERROR_SUCCESS;
  }
  // Removed by the system when the handle closes, even if this program ends first.
  UniqueHandle file(CreateFileA(
      path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return file.Valid() ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

std::wstring WideFromCodePage(const std::string& bytes, UINT codePage) {
  if (bytes.empty()) return {};
  int length =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                      length);
  return text;
}

std::string Win32Platform::FolderPath(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Desktop:
      return WithTrailingBackslash(
          ReadRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, "Desktop"));
    case KnownFolder::Programs:
      return WithTrailingBackslash(
          ReadRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, "Programs"));
    case KnownFolder::ProgramFiles:
      return WithTrailingBackslash(
          ReadRegistryText(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir"));
    case KnownFolder::TempPath:
      return WithTrailingBackslash(TempFolder());
    case KnownFolder::SystemDirectory:
      return WithTrailingBackslash(SystemFolder());
    case KnownFolder::Startup:
      return WithTrailingBackslash(
          ReadRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, "Startup"));
    case KnownFolder::LocalAppData:
      return LocalAppDataFolder();
  }
  return {};
}

std::string Win32Platform::DriveCurrentFolder(char drive) {
  // "X:" without a backslash resolves to the drive's own current folder.
  const char relative[] = {drive, ':', '\0'};
  char buffer[MAX_PATH + 1];
  DWORD length = GetFullPathNameA(relative, sizeof buffer, buffer, nullptr);
  std::string folder;
  if (length == 0 || length > sizeof buffer) {
    folder = std::string{drive, ':', '\\'};
  } else {
    folder.assign(buffer, length);
  }
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

bool Win32Platform::PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Platform::FolderExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Win32Platform::MakeFolders(const std::string& path) {
  return TryMakeFolders(path).empty();
}

std::string Win32Platform::TryMakeFolders(const std::string& path) {
  const DWORD error = CreateFolders(path);
  return error == ERROR_SUCCESS ? std::string() : SystemErrorText(error);
}

std::string Win32Platform::TryCreateScratch(const std::string& folder, ScratchKind kind) {
  // A name no longer than "uninst.exe": a folder that leaves room for the installer's own files
  // leaves room for it.
  const std::string base = WithTrailingBackslash(folder) + "~t";
  DWORD error = ERROR_FILE_EXISTS;
  for (DWORD attempt = 0; attempt < kScratchAttempts; ++attempt) {
    const std::string path =
        base + FourHexDigits(GetCurrentProcessId() + GetTickCount() + attempt) + ".tmp";
    error = CreateScratch(path, kind);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return error == ERROR_SUCCESS ? std::string() : SystemErrorText(error);
}

void Win32Platform::WriteFileBytes(const std::string& path, const std::string& bytes) {
  CreateFileWriter(path, false)->Write(bytes);
}

std::unique_ptr<FileWriter> Win32Platform::CreateFileWriter(const std::string& path, bool onlyNew) {
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                onlyNew ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file.Valid()) {
    const DWORD error = GetLastError();
    if (onlyNew && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) return nullptr;
    // A folder of that name answers "access denied": it is there all the same.
    if (onlyNew && error == ERROR_ACCESS_DENIED && PathExists(path)) return nullptr;
    SetLastError(error);
    ThrowFileError("Cannot create file", path);
  }
  return std::make_unique<Win32FileWriter>(std::move(file), path, this);
}

std::unique_ptr<Stream> Win32Platform::OpenFileRead(const std::string& path) {
  return HandleStream::OpenReadAnsi(path);
}

bool Win32Platform::RemoveFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

bool Win32Platform::RenamePath(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;  // no flags: never replaces `to`
}

bool Win32Platform::RemoveEmptyFolder(const std::string& path) {
  return RemoveDirectoryA(path.c_str()) != 0;
}

bool Win32Platform::CanOverwriteFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Asked for apart: a process with every file permission (Wine run by root) could open it.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;
  // The access and sharing that WriteFileBytes asks for, without changing the file.
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid();
}

bool Win32Platform::FileInUse(const std::string& path) {
  // Replacing moves the file aside, then writes its successor: write and delete access, while
  // sharing everything, fails only on what other programs' handles forbid. A read-only file is
  // refused with another error and is not in use.
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Valid()) return false;
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::vector<std::string> Win32Platform::ProgramsUsingFile(const std::string& path) {
  return ProgramsHoldingFile(path);
}

std::string Win32Platform::FileNameKey(const std::string& name) {
  return win32::FileNameKey(name);
}

std::unique_ptr<FileWriter> Win32Platform::CreateJournalFile(const std::string& path) {
  // No sharing: while this process lives, no other one reads or removes its journal.
  UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) ThrowFileError("Cannot create file", path);
  return std::make_unique<Win32FileWriter>(std::move(file), path, this);
}

std::vector<std::string> Win32Platform::FileNamesIn(const std::string& folder) {
  return win32::FileNamesIn(folder);
}

bool Win32Platform::ReadFileStamp(const std::string& path, format::FileStamp& stamp) {
  return win32::ReadFileStamp(path, stamp);
}

std::unique_ptr<HeldLock> Win32Platform::TryHoldLock(const std::string& name) {
  return TryHoldNamedMutex(name);
}

std::string Win32Platform::ReadResource(const std::string& name) {
  std::optional<std::string> bytes = ReadRcData(name.c_str());
  if (!bytes) throw Exception("Resource " + name + " not found");
  return std::move(*bytes);
}

std::unique_ptr<Stream> Win32Platform::OpenResource(const std::string& name) {
  std::unique_ptr<Stream> stream = OpenRcData(name.c_str());
  if (!stream) throw Exception("Resource " + name + " not found");
  return stream;
}

std::string Win32Platform::UninstallerBytes() {
  std::optional<std::string> bytes =
      format::GunzipBytes(ReadResource(format::kUninstallerResource));
  if (!bytes)
    throw Exception(std::string("Resource ") + format::kUninstallerResource + " is damaged");
  return std::move(*bytes);
}

namespace {

HRESULT SaveShellLink(const TShellLink& link, const std::string& path) {
  ComPointer<IShellLinkA> shellLink;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                    shellLink.Out());
  if (FAILED(result)) return result;
  // The setters in the order the shell link record lists its fields.
  shellLink->SetArguments(link.Arguments.c_str());
  shellLink->SetShowCmd(link.ShowCmd);
  shellLink->SetWorkingDirectory(link.WorkingDirectory.c_str());
  shellLink->SetPath(link.Target.c_str());
  shellLink->SetDescription(link.Description.c_str());
  shellLink->SetHotkey(link.HotKey);
  shellLink->SetIconLocation(link.IconLocation.c_str(), link.IconIndex);

  ComPointer<IPersistFile> persistFile;
  result = shellLink->QueryInterface(IID_IPersistFile, persistFile.Out());
  if (FAILED(result)) return result;
  wchar_t widePath[MAX_PATH];
  // A path that does not fit the buffer is refused rather than saved truncated.
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path.c_str(), -1, widePath, MAX_PATH) == 0) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  return persistFile->Save(widePath, TRUE);
}

}  // namespace

int32_t Win32Platform::WriteShortcutFile(const TShellLink& link, const std::string& path) {
  HRESULT result = E_FAIL;
  AnsweringWhile([&] {
    // The shell may take its time over a link (under Wine it starts a helper program for each).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    result = SaveShellLink(link, path);
    if (SUCCEEDED(com)) CoUninitialize();
  });
  return result;
}

StartedProgram Win32Platform::StartProgram(const std::string& program,
                                           const std::string& parameters, int32_t showCommand) {
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = mainWindow_;
  info.lpVerb = nullptr;
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = nullptr;
  info.nShow = showCommand;
  StartedProgram started;
  started.started = ShellExecuteExA(&info) != 0;
  if (started.started) started.process = reinterpret_cast<uint64_t>(info.hProcess);
  return started;
}

bool Win32Platform::ReadExitCode(uint64_t process, uint32_t& exitCode) {
  DWORD code = 0;
  if (!GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &code)) return false;
  exitCode = code;
  return true;
}

void Win32Platform::ReleaseProgram(uint64_t process) {
  if (process != 0) CloseHandle(reinterpret_cast<HANDLE>(process));
}

void Win32Platform::Dispatch(MSG& message) {
  // Wide throughout, so that characters typed into the Unicode edit boxes arrive whole.
  if (mainWindow_ != nullptr && IsDialogMessageW(mainWindow_, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void Win32Platform::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      terminating_ = true;
      break;
    }
    Dispatch(message);
  }
  // Counted from the end: a handler that ran long inside (a question box) is not a late pump.
  lastPumpMs_ = GetTickCount64();
}

namespace {

// What a thread of AnsweringWhile runs, and what it threw.
struct AnsweredWork {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

DWORD WINAPI RunAnsweredWork(void* parameter) {
  auto& job = *static_cast<AnsweredWork*>(parameter);
  try {
    (*job.work)();
  } catch (...) {
    job.failure = std::current_exception();
  }
  return 0;
}

}  // namespace

bool Win32Platform::WaitAnswering(HANDLE handle) {
  DWORD woke = WAIT_FAILED;
  while ((woke = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT)) ==
         WAIT_OBJECT_0 + 1) {
    ProcessMessages();
  }
  return woke == WAIT_OBJECT_0;
}

void Win32Platform::AnsweringWhile(const std::function<void()>& work) {
  AnsweredWork job{&work, nullptr};
  UniqueHandle thread(mainWindow_ == nullptr
                          ? nullptr
                          : CreateThread(nullptr, 0, RunAnsweredWork, &job, 0, nullptr));
  if (!thread.Valid()) {
    work();
    return;
  }
  WaitAnswering(thread.Get());
  WaitForSingleObject(thread.Get(), INFINITE);  // ended already, unless the wait itself failed
  if (job.failure) std::rethrow_exception(job.failure);
}

bool Win32Platform::StartBackgroundWrite(HANDLE file, std::string_view bytes) {
  if (backgroundWriteUnderWay_) return false;
  if (backgroundWriter_ == nullptr) backgroundWriter_ = std::make_unique<BackgroundWriter>();
  backgroundWriteUnderWay_ = backgroundWriter_->Start(file, bytes);
  return backgroundWriteUnderWay_;
}

DWORD Win32Platform::FinishBackgroundWrite(bool answering) {
  const HANDLE done = backgroundWriter_->DoneEvent();
  // The event resets with the wait that sees it; a wait that failed did not see it.
  if (!answering || !WaitAnswering(done)) WaitForSingleObject(done, INFINITE);
  backgroundWriteUnderWay_ = false;
  return backgroundWriter_->Result();
}

void Win32Platform::ProcessMessagesIfDue() {
  if (GetTickCount64() - lastPumpMs_ >= kPumpIntervalMs) ProcessMessages();
}

void Win32Platform::RunMessageLoop() {
  MSG message;
  while (!terminating_ && GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
}

void Win32Platform::ApplicationTitleChanged(const std::string& title) {
  applicationTitle_ = title;
}

void Win32Platform::ShowMessage(const std::string& text, const std::string& caption) {
  MessageBoxA(mainWindow_, text.c_str(), caption.c_str(), MB_OK);
}

bool Win32Platform::ConfirmYesNo(const std::string& text, const std::string& caption) {
  return MessageBoxA(mainWindow_, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

bool Win32Platform::AskRetryCancel(const std::string& text, const std::string& caption) {
  const std::wstring wideText = WideFromCodePage(text, CP_ACP);
  const std::wstring wideCaption = WideFromCodePage(caption, CP_ACP);
  return MessageBoxW(mainWindow_, wideText.c_str(), wideCaption.c_str(),
                     MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

void Win32Platform::ShowErrorBox(const std::string& message, MessageCodePage codePage,
                                 const std::string& caption) {
  UINT messageCodePage = codePage == MessageCodePage::Windows1251 ? 1251 : CP_ACP;
  std::wstring text = WideFromCodePage(message, messageCodePage);
  std::wstring wideCaption = WideFromCodePage(caption, CP_ACP);
  MessageBoxW(mainWindow_, text.c_str(), wideCaption.c_str(), MB_OK | MB_ICONERROR);
}

void Win32Platform::MinimizeApplication() {
  if (mainWindow_ != nullptr) ShowWindow(mainWindow_, SW_MINIMIZE);
}

void Win32Platform::TerminateApplication() {
  if (!terminating_) PostQuitMessage(0);
  terminating_ = true;
}

}  // namespace tessel::win32
