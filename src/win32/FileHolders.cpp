/*
 * Asks a Restart Manager session which processes use one file and turns each answer into a text
 * for the user. ProgramsHoldingFile registers the path, fetches the list and passes each entry to
 * Describe, which adds the program's file name where the process can be asked; ProgramsHolding
 * joins the texts. Restart Manager takes and gives wide text, so paths and names are converted at
 * both ends. A failed session, registration or list gives the same empty result as a file nobody
 * holds.
 */
#include "win32/FileHolders.h"

// Restart Manager's header needs the Windows types first.
// clang-format off
#include <windows.h>
#include <restartmanager.h>
// clang-format on

namespace tessel::win32 {
namespace {

std::wstring WideFromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A failed conversion reports size 0 and so ends as an empty text.
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

std::string AnsiFromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  }
  return bytes;
}

// The file name of the process's program, empty when the process cannot be asked.
std::wstring ProgramFileName(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return {};
  wchar_t buffer[MAX_PATH * 2];
  // In characters: the call takes the buffer's room here and puts back the path's length without
  // the terminating zero.
  DWORD length = MAX_PATH * 2;
  const bool known = QueryFullProcessImageNameW(process, 0, buffer, &length) != 0;
  CloseHandle(process);
  if (!known) return {};
  const std::wstring path(buffer, length);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // text.
  return path.substr(path.find_last_of(L"\\/") + 1);
}

std::string Describe(const RM_PROCESS_INFO& info) {
  const std::wstring name = info.strAppName;
  const std::wstring program = ProgramFileName(info.Process.dwProcessId);
  if (program.empty()) return AnsiFromWide(name);
  // The comparison ignores case, so "Notepad.exe" with the program "notepad.exe" gives just
  // "notepad.exe", not the name twice.
  if (name.empty() ||
      CompareStringOrdinal(name.c_str(), -1, program.c_str(), -1, TRUE) == CSTR_EQUAL) {
    return AnsiFromWide(program);
  }
  return AnsiFromWide(name) + " (" + AnsiFromWide(program) + ")";
}

// A Restart Manager session, ended when it goes.
class Session {
 public:
  Session() {
    // RmStartSession writes the session's key here, so the room is required although the key is
    // not used afterwards.
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    started_ = RmStartSession(&handle_, 0, key) == ERROR_SUCCESS;
  }
  ~Session() {
    if (started_) RmEndSession(handle_);
  }
  // A copy would end the same session a second time.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool Started() const { return started_; }
  DWORD Handle() const { return handle_; }

 private:
  DWORD handle_ = 0;
  bool started_ = false;
};

}  // namespace

std::vector<std::string> ProgramsHoldingFile(const std::string& path) {
  Session session;
  if (!session.Started()) return {};
  const std::wstring widePath = WideFromAnsi(path);
  LPCWSTR files[] = {widePath.c_str()};
  if (RmRegisterResources(session.Handle(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<RM_PROCESS_INFO> infos;
  UINT needed = 0;
  UINT count = 0;
  DWORD reasons = 0;
  // Set so that the loop runs its first round.
  DWORD result = ERROR_MORE_DATA;
  // The list may grow between the two calls; a few rounds settle it.
  for (int round = 0; round < 3 && result == ERROR_MORE_DATA; ++round) {
    // The first round has no room and only learns the number, say 3; the second passes room for 3.
    // If a fourth program has come meanwhile, needed becomes 4 and the third round passes that. A
    // list still growing after it counts as unknown.
    infos.resize(needed);
    count = needed;
    result = RmGetList(session.Handle(), &needed, &count, infos.empty() ? nullptr : infos.data(),
                       &reasons);
  }
  if (result != ERROR_SUCCESS) return {};
  std::vector<std::string> programs;
  // After a successful call count is the number of entries filled in, which may be below the room
  // given.
  for (UINT i = 0; i < count && i < infos.size(); ++i) {
    std::string program = Describe(infos[i]);
    if (!program.empty()) programs.push_back(std::move(program));
  }
  return programs;
}

std::string ProgramsHolding(const std::string& path) {
  std::string joined;
  for (const std::string& program : ProgramsHoldingFile(path)) {
    if (!joined.empty()) joined += ", ";
    joined += program;
  }
  return joined;
}

}  // namespace tessel::win32
