/*
 * Asks Restart Manager which processes use one file and joins their names into a line of text for
 * the user. ProgramsHolding opens a session, registers the file, reads the process list and closes
 * the session before Describe names each entry. Failures give empty text rather than an error, so
 * callers cannot tell them from a file nobody holds.
 */
#include "uninstaller/win32/FileHolders.h"

#include <windows.h>
// clang-format off
#include <restartmanager.h>
// clang-format on

#include <vector>

namespace tessel {
namespace {

constexpr int kListAttempts = 3;  // the list may grow between asking its size and reading it

std::wstring Wide(const std::string& ansi) {
  int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), size);
  return wide;
}

std::string Ansi(const std::wstring& wide) {
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), size,
                      nullptr, nullptr);
  return ansi;
}

// The file name of the process's program; empty when it cannot be asked.
std::wstring ProgramFileName(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return {};
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = static_cast<DWORD>(std::size(path));
  bool known = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
  CloseHandle(process);
  if (!known) return {};
  // On success `size` has become the length without the terminating zero.
  std::wstring full(path, size);
  // Without a separator the search gives npos, and adding one wraps to 0, keeping the whole text.
  return full.substr(full.find_last_of(L"\\/") + 1);
}

std::string Describe(const RM_PROCESS_INFO& info) {
  std::wstring name = info.strAppName;
  std::wstring program = ProgramFileName(info.Process.dwProcessId);
  if (name.empty()) name = program;
  if (name.empty()) return {};
  // The program is added only when it says something new, so a process whose display name is
  // already "moonclock.exe" is not named twice.
  if (!program.empty() && program != name) name += L" (" + program + L")";
  return Ansi(name);
}

}  // namespace

std::string ProgramsHolding(const std::string& path) {
  DWORD session = 0;
  wchar_t key[CCH_RM_SESSION_KEY + 1] = {};
  if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return {};
  std::wstring file = Wide(path);
  LPCWSTR files[] = {file.c_str()};
  std::vector<RM_PROCESS_INFO> infos;
  UINT count = 0;
  if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    // The first round passes an empty buffer and normally learns the size; the other two can read
    // the list.
    for (int attempt = 0; attempt < kListAttempts; ++attempt) {
      UINT needed = 0;
      count = static_cast<UINT>(infos.size());
      DWORD reasons = 0;
      DWORD result = RmGetList(session, &needed, &count, infos.data(), &reasons);
      if (result == ERROR_SUCCESS) break;
      // A failed call may have changed the count, so it is cleared to keep unfilled entries from
      // being described.
      count = 0;
      if (result != ERROR_MORE_DATA) break;
      infos.resize(needed);
    }
  }
  // Reached on failure too, since a started session must be ended; the entries are copies and
  // outlive it.
  RmEndSession(session);
  std::string names;
  for (UINT i = 0; i < count && i < infos.size(); ++i) {
    std::string name = Describe(infos[i]);
    if (name.empty()) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

}  // namespace tessel
