// tessel-driver.exe: drives the real installer window from the outside, the way a user would,
// for the end-to-end tests. The command line is a sequence of commands, each with a fixed number
// of arguments (UTF-8), run in order; results go to standard output, one line each, and the first
// failed command ends the program with exit code 1.
//
//   wait-window CLASS_OR_TITLE     wait for a visible top-level window; it becomes the target
//   wait-enabled-window CLASS      the same for a window that takes input (not one that a
//                                  message box of its own holds disabled)
//   wait-gone                      wait until the target window no longer exists
//   text CONTROL                   print "text CONTROL=..." (CR and LF shown as \r and \n)
//   expect-text CONTROL TEXT       fail unless the control's text is TEXT
//   wait-text CONTROL TEXT         wait until the control's text is TEXT
//   visible CONTROL                print "visible CONTROL=0|1"
//   expect-visible CONTROL 0|1     fail unless the control is (not) visible on screen
//   checked CONTROL                print "checked CONTROL=0|1"
//   progress CONTROL               print "progress CONTROL=POSITION/MAXIMUM"
//   click CONTROL                  press a button; returns when its handler has ended, when a
//                                  dialog of the target's process has opened or when the
//                                  window is gone
//   press CONTROL                  press a button and return at once, while its handler may still
//                                  run (a long installation)
//   wait-progress CONTROL N        wait until the progress bar's position is at least N
//   click-item CONTROL TEXT        click the list box entry that reads TEXT (leading blanks
//                                  aside), with mouse messages at its place
//   double-click-item CONTROL TEXT the same with a double click
//   check CONTROL                  tick a check box by clicking it, unless already ticked
//   type CONTROL TEXT              replace an edit box's text
//   press-keys CONTROL TEXT        press Backspace and Delete in the control, then type TEXT
//                                  character by character, as keys do
//   inner-text CONTROL             print "inner-text CONTROL=..." of the control's first child
//                                  window (the inner combo box of a ComboBoxEx)
//   drive-name LETTER              print "drive-name LETTER=..." with the shell's display name
//                                  of the drive's root, as a drive selector lists it
//   answer-dialog yes|no|ok|retry|cancel
//                                  wait for a message box (of the target's process when there
//                                  is a target, else any), print "dialog CAPTION|TEXT", press
//   expect-no-dialog               fail when the target's process shows a message box
//   wait-idle                      wait until the target's thread takes messages again
//   timed-click CONTROL TEXT       press a button and wait (up to an hour) until its text is
//                                  TEXT; print "elapsed-ms=N", the time between the two (for
//                                  the benchmark: a long installation is no failure here), then
//                                  "answer-max-ms=N": meanwhile the target window is sent an
//                                  empty message every 10-20 ms, and N is the longest time one
//                                  of them took to be answered; then "answer-max-at-ms=N", when
//                                  that message was sent, counted from the press
//   timed-wait-dialog              wait (up to an hour) for a message box, as answer-dialog does,
//                                  without answering it; print "elapsed-ms=N", the time waited
//   watch-answers                  send the target window an empty message every 10-20 ms until
//                                  it is gone or its process shows a message box; print
//                                  "answer-max-ms=N", the longest one of them took to be answered
//   hold-file FILE                 open FILE for reading, sharing neither writing nor deleting,
//                                  as a running program holds its own file, until release-file
//   release-file FILE              close the handle hold-file opened
//   write-shortcut FILE.lnk TARGET save a shortcut to TARGET through IShellLinkA
//   close                          ask the target window to close
//   kill                           end the target window's process at once (TerminateProcess),
//                                  as Task Manager or a crash would, and wait until it has ended
//   screenshot FILE.bmp            save the target window as seen on the screen
//   read-shortcut FILE.lnk         print the shortcut's fields through IShellLinkA
//   shell-folder NAME              print the current user's Shell Folders value NAME
//   version-info FILE              print "version file=...", "version product=..." and
//                                  "version NAME=VALUE" as GetFileVersionInfoW and VerQueryValueW
//                                  read the file's version record
//   temp-folder                    print this user's temporary folder
//   sleep MILLISECONDS
//   hold-file-until FILE FLAG      open FILE as a program that uses it does (reading, others may
//                                  only read it), then create the file FLAG and keep FILE open
//                                  until FLAG is removed (or ten minutes pass)
// CONTROL is a designer name from the control table (Button1, Label2, ...) or a numeric child ID.
// Window texts are printed as UTF-8.
#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/windows/DriverSupport.h"
#include "win32/UniqueHandle.h"
#include "wizard/win32/ControlIds.h"

namespace tessel::e2e {
namespace {

constexpr DWORD kTimeoutMs = 60000;  // generous: the test machines are often busy
constexpr DWORD kPollMs = 25;
constexpr int kMessageBoxTextId = 0xFFFF;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Polls `ready` until it holds or the time is up; keeps this thread's own messages flowing so
// that message callbacks arrive.
bool WaitUntil(const std::function<bool()>& ready, DWORD timeoutMs = kTimeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (ready()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(kPollMs);
  }
}

std::string ClassOf(HWND window) {
  char name[256];
  int length = GetClassNameA(window, name, sizeof name);
  return std::string(name, length > 0 ? length : 0);
}

// Keeps `file` open for reading, without letting others write, rename or remove it, from the
// moment `flag` is created until it is removed again.
void HoldFile(const std::string& file, const std::string& flag) {
  HANDLE held = CreateFileW(FromUtf8(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) throw Failure("cannot open " + file);
  HANDLE marker = CreateFileW(FromUtf8(flag).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) {
    CloseHandle(held);
    throw Failure("cannot create " + flag);
  }
  CloseHandle(marker);
  for (int wait = 0; wait < 600 * 20; ++wait) {
    if (GetFileAttributesW(FromUtf8(flag).c_str()) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(50);
  }
  CloseHandle(held);
}

std::string TextOf(HWND window) {
  std::optional<std::string> text = ReadWindowText(window, kTimeoutMs);
  if (!text) throw Failure("the window does not answer");
  return *text;
}

struct TopLevelSearch {
  std::function<bool(HWND)> matches;
  HWND found = nullptr;
};

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TopLevelSearch*>(data);
  if (IsWindowVisible(window) && search->matches(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTopLevel(const std::function<bool(HWND)>& matches) {
  TopLevelSearch search{matches};
  EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

class Driver {
 public:
  void Run(const std::vector<std::string>& arguments);

 private:
  using Handler = std::function<void(const std::vector<std::string>&)>;
  struct Command {
    int arity;
    Handler handler;
  };

  std::map<std::string, Command> Commands();
  HWND Target() const;
  HWND Control(const std::string& name) const;
  HWND FindDialog() const;
  void Click(HWND button);
  void ClickItem(HWND list, const std::string& text, bool twice);
  struct Answers {
    double longestMs = 0;    // the longest the window took to answer one message
    double longestAtMs = 0;  // when that message was sent, from the press
  };
  double TimedClick(HWND button, const std::string& text, Answers& answers);
  double WatchAnswers(Answers& answers);
  static void ProbeAnswer(HWND window, const LARGE_INTEGER& start, DWORD waitMs, Answers& answers);
  // Sends `message` to `window` and returns the flag that turns true when it has been handled.
  const bool& SendTracked(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND target_ = nullptr;
  // One flag per message sent with SendTracked. A click answered by a message box reports its
  // end only once the box is answered, often during a later command: the flag must outlive the
  // command that sent the click (a deque keeps its elements in place as it grows).
  std::deque<bool> handled_;
  std::map<std::string, HANDLE> held_;  // hold-file's handles by path
};

HWND Driver::Target() const {
  if (!target_) throw Failure("no target window: start with wait-window");
  return target_;
}

HWND Driver::Control(const std::string& name) const {
  HWND window = Target();
  int id = 0;
  const std::vector<const ControlDescription*> path = win32::ControlPath(name);
  if (!path.empty()) {
    for (const ControlDescription* link : path) {
      if (window) window = GetDlgItem(window, link->id);
    }
  } else {
    char* end = nullptr;
    id = static_cast<int>(std::strtol(name.c_str(), &end, 10));
    if (end == name.c_str() || *end) throw Failure("unknown control " + name);
    window = FindDescendantById(window, id);
  }
  if (!window) throw Failure("control " + name + " not found");
  return window;
}

HWND Driver::FindDialog() const {
  DWORD process = target_ ? ProcessOf(target_) : 0;
  return FindTopLevel([process](HWND window) {
    return ClassOf(window) == "#32770" && (process == 0 || ProcessOf(window) == process);
  });
}

void CALLBACK ClickHandled(HWND, UINT, ULONG_PTR done, LRESULT) {
  *reinterpret_cast<bool*>(done) = true;
}

const bool& Driver::SendTracked(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool& handled = handled_.emplace_back(false);
  if (!SendMessageCallbackW(window, message, wParam, lParam, ClickHandled,
                            reinterpret_cast<ULONG_PTR>(&handled))) {
    throw Failure("could not send the click");
  }
  return handled;
}

void Driver::Click(HWND button) {
  const bool& handled = SendTracked(button, BM_CLICK, 0, 0);
  // A handler that opens a message box does not return before the box is answered, and one
  // that ends the program never reports back.
  if (!WaitUntil([&] { return handled || FindDialog() != nullptr || !IsWindow(button); })) {
    throw Failure("the click's handler did not end in time");
  }
}

double MillisecondsBetween(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// Handles the driver's own messages, then sends `window` an empty message and waits for it as long
// as `waitMs`; a longer wait than any before goes into `answers`, with when it was sent from
// `start`.
void Driver::ProbeAnswer(HWND window, const LARGE_INTEGER& start, DWORD waitMs, Answers& answers) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  LARGE_INTEGER sent, answered;
  QueryPerformanceCounter(&sent);
  DWORD_PTR ignored = 0;
  const bool replied =
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, waitMs, &ignored) != 0;
  QueryPerformanceCounter(&answered);
  const double answerMs = MillisecondsBetween(sent, answered);
  if (replied && answerMs > answers.longestMs) {
    answers.longestMs = answerMs;
    answers.longestAtMs = MillisecondsBetween(start, sent);
  }
}

// Clicks and waits for the button's text to become `text`; returns the elapsed milliseconds.
// Meanwhile the target window gets an empty message every 10-20 ms, each waited for as long as
// it takes, and `answers` tells the longest of those waits: how long a user's input would have
// gone unanswered at worst, and when.
double Driver::TimedClick(HWND button, const std::string& text, Answers& answers) {
  constexpr DWORD kLongWaitMs = 3600 * 1000;
  constexpr DWORD kProbeEveryMs = 15;
  LARGE_INTEGER start, now;
  QueryPerformanceCounter(&start);
  const bool& handled = SendTracked(button, BM_CLICK, 0, 0);
  const HWND window = Target();
  answers = {};
  // Each text read waits briefly: the probe before it has just measured how the window answers.
  constexpr DWORD kReadMs = 50;
  auto textReads = [&] { return ReadWindowText(button, kReadMs) == text; };
  DWORD begun = GetTickCount();
  DWORD handledAt = 0;
  for (;;) {
    ProbeAnswer(window, start, kLongWaitMs, answers);
    if (textReads()) break;
    if (FindDialog()) throw Failure("a message box appeared");
    if (!IsWindow(button)) throw Failure("the window is gone");
    if (handled && handledAt == 0) handledAt = GetTickCount();
    if (GetTickCount() - begun > kLongWaitMs ||
        (handledAt != 0 && GetTickCount() - handledAt > kTimeoutMs)) {
      throw Failure("the text did not change in time");
    }
    Sleep(kProbeEveryMs);
  }
  QueryPerformanceCounter(&now);
  return MillisecondsBetween(start, now);
}

// Probes the target window as TimedClick does until it is gone or a message box of its process
// shows; returns the milliseconds watched.
double Driver::WatchAnswers(Answers& answers) {
  constexpr DWORD kLongWaitMs = 3600 * 1000;
  constexpr DWORD kProbeEveryMs = 15;
  const HWND window = Target();
  LARGE_INTEGER start, now;
  QueryPerformanceCounter(&start);
  answers = {};
  while (IsWindow(window) && !FindDialog()) {
    ProbeAnswer(window, start, kLongWaitMs, answers);
    Sleep(kProbeEveryMs);
  }
  QueryPerformanceCounter(&now);
  return MillisecondsBetween(start, now);
}

std::string ListItemText(HWND list, int index) {
  LRESULT length = SendMessageW(list, LB_GETTEXTLEN, index, 0);
  if (length == LB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  length = SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length == LB_ERR ? 0 : static_cast<std::size_t>(length));
  return ToUtf8(text);
}

std::string WithoutLeadingBlanks(const std::string& text) {
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// Clicks (or double-clicks) the entry of a list box whose text, leading blanks aside, is
// `text`, with mouse messages at the entry's place, as the user's mouse would.
void Driver::ClickItem(HWND list, const std::string& text, bool twice) {
  int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  int index = 0;
  while (index < count && WithoutLeadingBlanks(ListItemText(list, index)) != text) ++index;
  if (index == count) throw Failure("no entry \"" + text + "\"");
  SendMessageW(list, LB_SETTOPINDEX, index, 0);
  RECT item{};
  SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
  LPARAM point = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  std::vector<std::pair<UINT, WPARAM>> messages{{WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}};
  if (twice) messages.insert(messages.end(), {{WM_LBUTTONDBLCLK, MK_LBUTTON}, {WM_LBUTTONUP, 0}});
  for (const auto& [message, keys] : messages) {
    const bool& handled = SendTracked(list, message, keys, point);
    if (!WaitUntil([&] { return handled || FindDialog() != nullptr; })) {
      throw Failure("the list did not take the click");
    }
  }
}

std::map<std::string, Driver::Command> Driver::Commands() {
  auto expectEqual = [](const std::string& what, const std::string& actual,
                        const std::string& expected) {
    if (actual != expected) {
      throw Failure(what + " is \"" + ShowControlCharacters(actual) + "\", expected \"" +
                    ShowControlCharacters(expected) + "\"");
    }
  };
  return {
      {"wait-window",
       {1,
        [this](const auto& a) {
          if (!WaitUntil([&] {
                target_ =
                    FindTopLevel([&](HWND w) { return ClassOf(w) == a[0] || TextOf(w) == a[0]; });
                return target_ != nullptr;
              })) {
            throw Failure("no window " + a[0]);
          }
          Print("window " + TextOf(target_));
        }}},
      {"wait-enabled-window",
       {1,
        [this](const auto& a) {
          if (!WaitUntil([&] {
                target_ =
                    FindTopLevel([&](HWND w) { return ClassOf(w) == a[0] && IsWindowEnabled(w); });
                return target_ != nullptr;
              })) {
            throw Failure("no enabled window " + a[0]);
          }
          Print("window " + TextOf(target_));
        }}},
      {"wait-gone",
       {0,
        [this](const auto&) {
          HWND window = Target();
          if (!WaitUntil([&] { return !IsWindow(window); })) throw Failure("window still there");
          Print("gone");
        }}},
      {"kill",
       {0,
        [this](const auto&) {
          win32::UniqueHandle process(
              OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ProcessOf(Target())));
          if (!process.Valid() || !TerminateProcess(process.Get(), 1)) {
            throw Failure("could not end the process");
          }
          if (WaitForSingleObject(process.Get(), kTimeoutMs) != WAIT_OBJECT_0) {
            throw Failure("the process did not end");
          }
          Print("killed");
        }}},
      {"text",
       {1,
        [this](const auto& a) {
          Print("text " + a[0] + "=" + ShowControlCharacters(TextOf(Control(a[0]))));
        }}},
      {"expect-text",
       {2, [this, expectEqual](
               const auto& a) { expectEqual("text of " + a[0], TextOf(Control(a[0])), a[1]); }}},
      {"wait-text",
       {2,
        [this, expectEqual](const auto& a) {
          HWND control = Control(a[0]);
          WaitUntil([&] { return TextOf(control) == a[1]; });
          expectEqual("text of " + a[0], TextOf(control), a[1]);
        }}},
      {"visible",
       {1,
        [this](const auto& a) {
          Print("visible " + a[0] + "=" + (IsWindowVisible(Control(a[0])) ? "1" : "0"));
        }}},
      {"expect-visible",
       {2,
        [this, expectEqual](const auto& a) {
          expectEqual("visibility of " + a[0], IsWindowVisible(Control(a[0])) ? "1" : "0", a[1]);
        }}},
      {"checked",
       {1,
        [this](const auto& a) {
          LRESULT state = SendMessageA(Control(a[0]), BM_GETCHECK, 0, 0);
          Print("checked " + a[0] + "=" + (state == BST_CHECKED ? "1" : "0"));
        }}},
      {"progress",
       {1,
        [this](const auto& a) {
          HWND bar = Control(a[0]);
          LRESULT position = SendMessageA(bar, PBM_GETPOS, 0, 0);
          LRESULT maximum = SendMessageA(bar, PBM_GETRANGE, FALSE, 0);
          Print("progress " + a[0] + "=" + std::to_string(position) + "/" +
                std::to_string(maximum));
        }}},
      {"click", {1, [this](const auto& a) { Click(Control(a[0])); }}},
      {"press",
       {1,
        [this](const auto& a) {
          if (!PostMessageA(Control(a[0]), BM_CLICK, 0, 0))
            throw Failure("could not post the click");
        }}},
      {"wait-progress",
       {2,
        [this](const auto& a) {
          HWND bar = Control(a[0]);
          const long wanted = std::strtol(a[1].c_str(), nullptr, 10);
          if (!WaitUntil([&] {
                DWORD_PTR position = 0;
                return SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, kPollMs,
                                           &position) &&
                       static_cast<long>(position) >= wanted;
              })) {
            throw Failure("the progress did not reach " + a[1]);
          }
        }}},
      {"click-item", {2, [this](const auto& a) { ClickItem(Control(a[0]), a[1], false); }}},
      {"double-click-item", {2, [this](const auto& a) { ClickItem(Control(a[0]), a[1], true); }}},
      {"check",
       {1,
        [this](const auto& a) {
          HWND box = Control(a[0]);
          if (SendMessageA(box, BM_GETCHECK, 0, 0) != BST_CHECKED) Click(box);
          if (SendMessageA(box, BM_GETCHECK, 0, 0) != BST_CHECKED) throw Failure("not ticked");
        }}},
      {"type",
       {2,
        [this](const auto& a) {
          DWORD_PTR result = 0;
          const std::wstring text = FromUtf8(a[1]);
          if (!SendMessageTimeoutW(Control(a[0]), WM_SETTEXT, 0,
                                   reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, kTimeoutMs,
                                   &result)) {
            throw Failure("could not type into " + a[0]);
          }
        }}},
      {"press-keys",
       {2,
        [this](const auto& a) {
          HWND control = Control(a[0]);
          const auto send = [control](UINT message, WPARAM key) {
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(control, message, key, 1, SMTO_NORMAL, kTimeoutMs, &result)) {
              throw Failure("the control does not take keys");
            }
          };
          for (WPARAM key : {WPARAM{VK_END}, WPARAM{VK_BACK}, WPARAM{VK_HOME}, WPARAM{VK_DELETE}}) {
            send(WM_KEYDOWN, key);
            if (key == VK_BACK) send(WM_CHAR, L'\b');
            send(WM_KEYUP, key);
          }
          for (wchar_t character : FromUtf8(a[1])) send(WM_CHAR, character);
        }}},
      {"inner-text",
       {1,
        [this](const auto& a) {
          HWND inner = GetWindow(Control(a[0]), GW_CHILD);
          if (!inner) throw Failure(a[0] + " has no inner window");
          Print("inner-text " + a[0] + "=" + ShowControlCharacters(TextOf(inner)));
        }}},
      {"drive-name",
       {1,
        [](const auto& a) {
          const std::wstring root = FromUtf8(a[0]) + L":\\";
          SHFILEINFOW info{};
          SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME);
          const std::wstring name = info.szDisplayName[0] != L'\0' ? info.szDisplayName : root;
          Print("drive-name " + a[0] + "=" + ToUtf8(name));
        }}},
      {"answer-dialog",
       {1,
        [this](const auto& a) {
          const std::map<std::string, int> buttons{
              {"yes", IDYES}, {"no", IDNO}, {"ok", IDOK}, {"retry", IDRETRY}, {"cancel", IDCANCEL}};
          auto button = buttons.find(a[0]);
          if (button == buttons.end()) throw Failure("answer must be yes, no, ok, retry or cancel");
          HWND dialog = nullptr;
          if (!WaitUntil([&] { return (dialog = FindDialog()) != nullptr; })) {
            throw Failure("no message box appeared");
          }
          HWND text = GetDlgItem(dialog, kMessageBoxTextId);
          Print("dialog " + TextOf(dialog) + "|" +
                ShowControlCharacters(text ? TextOf(text) : std::string()));
          HWND pressed = GetDlgItem(dialog, button->second);
          if (!pressed) throw Failure("the message box has no " + a[0] + " button");
          PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button->second, BN_CLICKED),
                       reinterpret_cast<LPARAM>(pressed));
          if (!WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) {
            throw Failure("the message box did not close");
          }
        }}},
      {"expect-no-dialog",
       {0,
        [this](const auto&) {
          if (HWND dialog = FindDialog()) throw Failure("unexpected message box " + TextOf(dialog));
        }}},
      {"wait-idle",
       {0,
        [this](const auto&) {
          DWORD_PTR result = 0;
          if (!SendMessageTimeoutA(Target(), WM_NULL, 0, 0, SMTO_NORMAL, kTimeoutMs, &result)) {
            throw Failure("the window does not answer");
          }
        }}},
      {"timed-click",
       {2,
        [this](const auto& a) {
          Answers answers;
          const double elapsedMs = TimedClick(Control(a[0]), a[1], answers);
          char line[64];
          std::snprintf(line, sizeof line, "elapsed-ms=%.1f", elapsedMs);
          Print(line);
          std::snprintf(line, sizeof line, "answer-max-ms=%.1f", answers.longestMs);
          Print(line);
          std::snprintf(line, sizeof line, "answer-max-at-ms=%.1f", answers.longestAtMs);
          Print(line);
        }}},
      {"timed-wait-dialog",
       {0,
        [this](const auto&) {
          constexpr DWORD kLongWaitMs = 3600 * 1000;
          LARGE_INTEGER start, now;
          QueryPerformanceCounter(&start);
          if (!WaitUntil([&] { return FindDialog() != nullptr; }, kLongWaitMs)) {
            throw Failure("no message box appeared");
          }
          QueryPerformanceCounter(&now);
          char line[64];
          std::snprintf(line, sizeof line, "elapsed-ms=%.1f", MillisecondsBetween(start, now));
          Print(line);
        }}},
      {"watch-answers",
       {0,
        [this](const auto&) {
          Answers answers;
          const double watchedMs = WatchAnswers(answers);
          char line[64];
          std::snprintf(line, sizeof line, "watched-ms=%.1f", watchedMs);
          Print(line);
          std::snprintf(line, sizeof line, "answer-max-ms=%.1f", answers.longestMs);
          Print(line);
        }}},
      {"hold-file",
       {1,
        [this](const auto& a) {
          HANDLE file = CreateFileA(a[0].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
          if (file == INVALID_HANDLE_VALUE) throw Failure("cannot open " + a[0]);
          held_[a[0]] = file;
        }}},
      {"release-file",
       {1,
        [this](const auto& a) {
          auto held = held_.find(a[0]);
          if (held == held_.end()) throw Failure(a[0] + " is not held");
          CloseHandle(held->second);
          held_.erase(held);
        }}},
      {"write-shortcut", {2, [](const auto& a) { WriteShortcut(a[0], a[1]); }}},
      {"close", {0, [this](const auto&) { PostMessageA(Target(), WM_CLOSE, 0, 0); }}},
      {"screenshot",
       {1,
        [this](const auto& a) {
          SaveWindowImage(Target(), a[0]);
          Print("screenshot " + a[0]);
        }}},
      {"read-shortcut",
       {1,
        [](const auto& a) {
          for (const std::string& line : ReadShortcut(a[0])) Print("shortcut " + line);
        }}},
      {"shell-folder",
       {1, [](const auto& a) { Print("shell-folder " + a[0] + "=" + ShellFolder(a[0])); }}},
      {"version-info",
       {1,
        [](const auto& a) {
          for (const std::string& line : ReadVersionInfo(a[0])) Print("version " + line);
        }}},
      {"temp-folder",
       {0,
        [](const auto&) {
          char path[MAX_PATH + 1];
          DWORD length = GetTempPathA(sizeof path, path);
          Print("temp-folder=" + std::string(path, length < sizeof path ? length : 0));
        }}},
      {"sleep", {1, [](const auto& a) { Sleep(std::strtoul(a[0].c_str(), nullptr, 10)); }}},
      {"hold-file-until", {2, [](const auto& a) { HoldFile(a[0], a[1]); }}},
  };
}

void Driver::Run(const std::vector<std::string>& arguments) {
  std::map<std::string, Command> commands = Commands();
  for (std::size_t i = 0; i < arguments.size();) {
    auto command = commands.find(arguments[i]);
    if (command == commands.end()) throw Failure("unknown command " + arguments[i]);
    std::size_t arity = static_cast<std::size_t>(command->second.arity);
    if (i + arity >= arguments.size()) {
      throw Failure(arguments[i] + " needs " + std::to_string(arity) + " argument(s)");
    }
    std::vector<std::string> commandArguments(arguments.begin() + i + 1,
                                              arguments.begin() + i + 1 + arity);
    try {
      command->second.handler(commandArguments);
    } catch (const Failure& failure) {
      throw Failure(arguments[i] + ": " + failure.what());
    }
    i += 1 + arity;
  }
}

}  // namespace
}  // namespace tessel::e2e

// The arguments as UTF-8, read from the wide command line: the C runtime's own would have been
// through the ANSI code page, which loses characters it lacks.
int main() {
  CoInitialize(nullptr);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(tessel::e2e::ToUtf8(wide[i]));
  LocalFree(wide);
  try {
    tessel::e2e::Driver().Run(arguments);
  } catch (const std::exception& failure) {
    std::fprintf(stdout, "FAILED %s\n", failure.what());
    std::fflush(stdout);
    CoUninitialize();
    return 1;
  }
  CoUninitialize();
  return 0;
}
