#include "uninstaller/win32/ProgressWindow.h"

#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <objbase.h>
// clang-format on

#include <exception>
#include <string>
#include <utility>

namespace tessel {
namespace {

constexpr char kClassName[] = "TesselUninstallProgress";
constexpr char kCaption[] = "Uninstall";
constexpr UINT kShowProgress = WM_APP + 1;  // the removal has news for the window
constexpr UINT kAskInUse = WM_APP + 2;      // lParam: the Question to ask
constexpr UINT kFinished = WM_APP + 3;
constexpr ULONGLONG kShowEveryMs = 40;
constexpr int kWidth = 460;
constexpr int kHeight = 150;

struct Question {
  std::string text;
  bool retry = false;
};

std::string InUseText(const std::string& path, const std::string& holders) {
  std::string text = holders.empty()
                         ? path +
                               " is in use by another program. Close that program, then click "
                               "Retry."
                         : holders + " is using " + path + ". Close it, then click Retry.";
  return text +
         "\n\nCancel skips this file: it stays, and so do the uninstaller and its log, so that "
         "you can finish the uninstall later.";
}

// The system's own slim lock: std::mutex and std::thread would bring the POSIX threads layer and
// its thread machinery into the uninstaller, which the stub carries.
class SlimLock {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

struct LockGuard {
  explicit LockGuard(SlimLock& lock) : lock_(lock) { lock_.lock(); }
  ~LockGuard() { lock_.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  SlimLock& lock_;
};

// Shared between the removal's thread, which writes, and the window's, which shows.
class ProgressState : public RemovalObserver {
 public:
  void Removing(std::size_t done, std::size_t total, const std::string& path) override {
    bool post = false;
    {
      LockGuard lock(lock_);
      done_ = done;
      total_ = total;
      path_ = path;
      // The window shows the latest news at most every few milliseconds: more would only take
      // the processor from the removal.
      ULONGLONG now = GetTickCount64();
      post = !posted_ && now - lastPost_ >= kShowEveryMs;
      if (post) {
        posted_ = true;
        lastPost_ = now;
      }
    }
    // One message at a time: the window shows the latest news whenever it gets to them.
    if (post) PostMessageA(window_, kShowProgress, 0, 0);
  }

  bool RetryFileInUse(const std::string& path, const std::string& holders) override {
    Question question{InUseText(path, holders)};
    SendMessageA(window_, kAskInUse, 0, reinterpret_cast<LPARAM>(&question));
    return question.retry;
  }

  void Show(HWND bar, HWND label) {
    std::size_t done = 0, total = 0;
    std::string path;
    {
      LockGuard lock(lock_);
      done = done_;
      total = total_;
      path = path_;
      posted_ = false;
    }
    SendMessageA(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
    SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    SetWindowTextA(label, path.c_str());
  }

  HWND window_ = nullptr;

 private:
  SlimLock lock_;
  std::size_t done_ = 0, total_ = 0;
  std::string path_;
  bool posted_ = false;
  ULONGLONG lastPost_ = 0;
};

struct WindowData {
  ProgressState* state = nullptr;
  HWND bar = nullptr;
  HWND label = nullptr;
};

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* data = reinterpret_cast<WindowData*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case kShowProgress:
      if (data) data->state->Show(data->bar, data->label);
      return 0;
    case kAskInUse: {
      auto* question = reinterpret_cast<Question*>(lParam);
      question->retry = MessageBoxA(window, question->text.c_str(), kCaption,
                                    MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND) == IDRETRY;
      return 0;
    }
    case kFinished:
      DestroyWindow(window);
      return 0;
    case WM_CLOSE:
      return 0;  // a removal half done is worse than one that ends: it cannot be stopped
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

HWND CreateProgressWindow(WindowData& data) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);

  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  HWND window =
      CreateWindowExA(0, kClassName, kCaption, WS_OVERLAPPED | WS_CAPTION | WS_MINIMIZEBOX,
                      work.left + (work.right - work.left - kWidth) / 2,
                      work.top + (work.bottom - work.top - kHeight) / 2, kWidth, kHeight, nullptr,
                      nullptr, instance, nullptr);
  if (!window) return nullptr;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HWND heading = CreateWindowExA(0, "STATIC", "Removing the application...", WS_CHILD | WS_VISIBLE,
                                 16, 14, kWidth - 40, 18, window, nullptr, instance, nullptr);
  data.label = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_PATHELLIPSIS, 16, 38,
                               kWidth - 40, 18, window, nullptr, instance, nullptr);
  data.bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 16, 66,
                             kWidth - 40, 20, window, nullptr, instance, nullptr);
  for (HWND control : {heading, data.label}) {
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&data));
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return window;
}

// Without a window the removal still runs, asking its questions with boxes of its own.
class WindowlessObserver : public RemovalObserver {
 public:
  void Removing(std::size_t, std::size_t, const std::string&) override {}
  bool RetryFileInUse(const std::string& path, const std::string& holders) override {
    return MessageBoxA(nullptr, InUseText(path, holders).c_str(), kCaption,
                       MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND) == IDRETRY;
  }
};

// What the removal's thread gets: the work, where it reports, and the window to tell at the end.
struct RemovalJob {
  const std::function<RemovalReport(RemovalObserver& observer)>& removal;
  ProgressState& state;
  HWND window;
  RemovalReport report;
};

DWORD WINAPI RunRemoval(void* parameter) {
  auto& job = *static_cast<RemovalJob*>(parameter);
  bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  try {
    job.report = job.removal(job.state);
  } catch (const std::exception& failure) {
    job.report.problems.push_back(std::string("the removal stopped: ") + failure.what());
  }
  if (com) CoUninitialize();
  PostMessageA(job.window, kFinished, 0, 0);
  return 0;
}

}  // namespace

RemovalReport RemoveWithProgressWindow(
    const std::function<RemovalReport(RemovalObserver& observer)>& removal) {
  ProgressState state;
  WindowData data{&state};
  HWND window = CreateProgressWindow(data);
  state.window_ = window;
  RemovalJob job{removal, state, window, {}};
  HANDLE worker = window ? CreateThread(nullptr, 0, RunRemoval, &job, 0, nullptr) : nullptr;
  if (!worker) {
    if (window) {
      // No thread for the removal: it runs here without the window, whose closing must not
      // leave a quit message behind for the boxes the removal may show.
      DestroyWindow(window);
      MSG quit;
      PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    WindowlessObserver observer;
    bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    RemovalReport report = removal(observer);
    if (com) CoUninitialize();
    return report;
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  return std::move(job.report);
}

}  // namespace tessel
