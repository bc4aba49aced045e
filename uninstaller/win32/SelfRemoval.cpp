#include "uninstaller/win32/SelfRemoval.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "win32/UniqueHandle.h"

namespace tessel {
namespace {

constexpr DWORD kOriginalExitTimeoutMs = 60000;

std::string OwnExecutablePath() {
  char path[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, length < sizeof path ? length : 0);
}

std::string TemporaryFolder() {
  char path[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof path, path);
  return std::string(path, length < sizeof path ? length : 0);
}

std::string TemporaryCopyName(const std::string& folder) {
  return folder + "tessel-uninst-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount()) + ".exe";
}

std::string HandleText(HANDLE handle) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

HANDLE HandleFromText(const std::string& text) {
  return reinterpret_cast<HANDLE>(
      static_cast<std::uintptr_t>(std::strtoull(text.c_str(), nullptr, 10)));
}

// A trailing backslash would escape the closing quote ("C:\" must be written "C:\\").
std::string QuoteArgument(const std::string& argument) {
  std::string quoted = "\"" + argument;
  if (!argument.empty() && argument.back() == '\\') quoted += '\\';
  return quoted + "\"";
}

// Opened as itself: should the name have been replaced by a link since the copy was made, the
// link is what goes, never its target.
win32::UniqueHandle OpenDeletedOnClose(const std::string& path) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  return win32::UniqueHandle(CreateFileA(
      path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inheritable,
      OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

win32::UniqueHandle InheritableHandleToThisProcess() {
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &duplicate,
                       SYNCHRONIZE, TRUE, 0)) {
    return win32::UniqueHandle();
  }
  return win32::UniqueHandle(duplicate);
}

}  // namespace

bool StartTemporaryCopy(const std::string& destinationFolder) {
  std::string original = OwnExecutablePath();
  std::string temporaryFolder = TemporaryFolder();
  if (original.empty() || temporaryFolder.empty()) return false;
  std::string copy = TemporaryCopyName(temporaryFolder);
  if (!CopyFileA(original.c_str(), copy.c_str(), TRUE)) return false;

  // From here on the copy's file lives only as long as some handle of this one is open.
  win32::UniqueHandle copyFile = OpenDeletedOnClose(copy);
  if (!copyFile.Valid()) {
    DeleteFileA(copy.c_str());
    return false;
  }
  win32::UniqueHandle thisProcess = InheritableHandleToThisProcess();
  if (!thisProcess.Valid()) return false;

  std::string commandLine = QuoteArgument(copy) + " " + kRemoveSwitch + " " +
                            QuoteArgument(destinationFolder) + " " + HandleText(thisProcess.Get()) +
                            " " + HandleText(copyFile.Get());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(copy.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      temporaryFolder.c_str(), &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void WaitForOriginal(const std::string& processHandleText) {
  win32::UniqueHandle original(HandleFromText(processHandleText));
  if (original.Valid()) WaitForSingleObject(original.Get(), kOriginalExitTimeoutMs);
}

void ArrangeOwnDeletion(const std::string& ownFileHandleText) {
  DWORD flags = 0;
  // The inherited handle stays open until this process ends, and its closing deletes the file.
  if (GetHandleInformation(HandleFromText(ownFileHandleText), &flags)) return;
  std::string self = OwnExecutablePath();
  if (!self.empty()) MoveFileExA(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace tessel
