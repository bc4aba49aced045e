// tessel-first-window.exe: how long a program takes to show its first window, for the
// installation benchmark's start-up comparison. It starts the program, watches for the first
// visible top-level window that the program's process owns, prints "first-window-ms=N" (from
// just before CreateProcessA to the moment the window is seen) and ends the program.
//
//   tessel-first-window.exe PROGRAM.exe
//
// The windows are looked for every millisecond; a program that exits first, or shows nothing
// within a minute, is a failure (exit 1).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr double kTimeoutMs = 60000;

struct Search {
  DWORD processId = 0;
  bool found = false;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

double MillisecondsSince(const LARGE_INTEGER& start, const LARGE_INTEGER& frequency) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (now.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
}

int Fail(const char* what, PROCESS_INFORMATION* process) {
  std::printf("FAILED %s\n", what);
  if (process) {
    TerminateProcess(process->hProcess, 1);
    WaitForSingleObject(process->hProcess, 10000);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessel-first-window.exe PROGRAM.exe\n");
    return 2;
  }
  std::string commandLine = std::string("\"") + argv[1] + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER frequency, start;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return Fail("CreateProcessA", nullptr);
  }
  Search search{process.dwProcessId, false};
  for (;;) {
    EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) break;
    if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
      return Fail("the program ended without a window", &process);
    }
    if (MillisecondsSince(start, frequency) > kTimeoutMs) {
      return Fail("no window within a minute", &process);
    }
  }
  std::printf("first-window-ms=%.1f\n", MillisecondsSince(start, frequency));
  std::fflush(stdout);
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
