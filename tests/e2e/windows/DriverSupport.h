// Helpers of the test driver that do not depend on its command table: output escaping, finding
// a control below a window, screen capture to a BMP file, and reading shortcuts, shell folders and
// version records.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tessel::e2e {

// CR and LF written as \r and \n, so that every result stays on one output line.
std::string ShowControlCharacters(const std::string& text);

// UTF-16 to UTF-8, and back (the driver's arguments and paths come as UTF-8).
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// The window's text as UTF-8, read through the wide-character messages so that no code page
// stands between the text on the screen and the test; nothing when the window does not answer
// either message within `timeoutMs`.
std::optional<std::string> ReadWindowText(HWND window, DWORD timeoutMs);

// The first window below `parent` (at any depth) with child-window ID `id`, or nullptr.
HWND FindDescendantById(HWND parent, int id);

// Copies the window's area of the screen into a 24-bit BMP file. Throws std::runtime_error.
void SaveWindowImage(HWND window, const std::string& path);

// "target=...", "arguments=...", "working-folder=...", "description=...", "icon=PATH,INDEX",
// "show-command=N", "hot-key=N". Throws std::runtime_error when the file cannot be loaded.
std::vector<std::string> ReadShortcut(const std::string& path);

// The file's version record as GetFileVersionInfoW and VerQueryValueW read it: "file=A.B.C.D",
// "product=A.B.C.D", "translation=LLLLCCCC" and "NAME=VALUE" for each usual string of the first
// translation. Throws std::runtime_error when the file has no version record.
std::vector<std::string> ReadVersionInfo(const std::string& path);
// Saves a shortcut to `target` through IShellLinkA, as another program's installer would.
void WriteShortcut(const std::string& path, const std::string& target);

// The value NAME of HKEY_CURRENT_USER\...\Explorer\Shell Folders as stored; empty when absent.
std::string ShellFolder(const std::string& name);

}  // namespace tessel::e2e
