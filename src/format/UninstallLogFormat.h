// The uninstall log, written by the installer at the end of a run and read by the uninstaller:
// "uninst.ddd" in the destination folder, beside "uninst.exe", with "Uninstall.lnk" in the
// Start-menu folder. One path a line, each line ending CR LF, in this order:
//
//   line 0        the Start-menu folder
//   line 1        the desktop shortcut
//   line 2        the Start-menu shortcut to the program
//   lines 3..n-2  the payload files, in package order
//   line n-1      the uninstaller's own Start-menu shortcut ("...\Uninstall.lnk")
//
// Paths are in the ANSI code page, as the installer wrote them; the log has no header and no
// trailing empty line.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::format {

inline constexpr char kUninstallLogName[] = "uninst.ddd";
inline constexpr char kUninstallerName[] = "uninst.exe";
inline constexpr char kUninstallShortcutName[] = "Uninstall.lnk";
inline constexpr char kUninstallLogLineEnd[] = "\r\n";

enum UninstallLogLine : std::size_t {
  kStartMenuFolderLine = 0,
  kDesktopShortcutLine = 1,
  kProgramShortcutLine = 2,
  kFirstPayloadLine = 3,
  kShortestUninstallLog = 4,  // the three lines above and the uninstaller's shortcut
};

namespace uninstall_log {

template <std::size_t N>
constexpr std::array<char, N + 1> WithLeadingBackslash(const char (&name)[N]) {
  std::array<char, N + 1> path{'\\'};
  for (std::size_t i = 0; i < N; ++i) path[i + 1] = name[i];
  return path;
}

}  // namespace uninstall_log

// The names as appended to a folder: "\uninst.ddd", "\uninst.exe", "\Uninstall.lnk".
inline constexpr auto kUninstallLogEntry = uninstall_log::WithLeadingBackslash(kUninstallLogName);
inline constexpr auto kUninstallerEntry = uninstall_log::WithLeadingBackslash(kUninstallerName);
inline constexpr auto kUninstallShortcutEntry =
    uninstall_log::WithLeadingBackslash(kUninstallShortcutName);

// Appends one line, with its line end, to a log's bytes.
inline void AppendUninstallLogLine(std::string& bytes, std::string_view line) {
  bytes.append(line).append(kUninstallLogLineEnd);
}

// The log's bytes for `lines` in the order above.
inline std::string UninstallLogBytes(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);  // sized once: a log of many files is megabytes
  for (const std::string& line : lines) AppendUninstallLogLine(bytes, line);
  return bytes;
}

// The lines of a log's bytes, each without its line end; a last line without one is kept as it
// is (a log cut short).
inline std::vector<std::string> UninstallLogLines(std::string_view bytes) {
  constexpr std::string_view kLineEnd = kUninstallLogLineEnd;
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(kLineEnd);
    lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + kLineEnd.size());
  }
  return lines;
}

}  // namespace tessel::format
