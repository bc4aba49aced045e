#include "uninstaller/UninstallPlan.h"

#include <algorithm>
#include <cstddef>

namespace tessel {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDriveRoot(std::string_view path) {
  return path.size() == 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

bool IsNetworkPath(std::string_view path) {
  return path.size() > 2 && path.substr(0, 2) == "\\\\";
}

std::vector<std::string_view> SplitSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// Windows strips trailing dots and blanks from a name, so a segment made only of them would
// resolve to the folder itself or to its parent.
bool IsDotSegment(std::string_view segment) {
  return segment.find_first_not_of(". ") == std::string_view::npos;
}

bool HasForbiddenCharacter(std::string_view segment) {
  return std::any_of(segment.begin(), segment.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
  });
}

std::string ExplainUnsafeSegments(const std::vector<std::string_view>& segments,
                                  std::size_t firstSegment) {
  for (std::size_t i = firstSegment; i < segments.size(); ++i) {
    if (segments[i].empty()) return "empty name in the path";
    if (IsDotSegment(segments[i])) return "\".\" or \"..\" in the path";
    if (HasForbiddenCharacter(segments[i])) return "character not allowed in a file name";
  }
  return {};
}

void AddRefusal(UninstallPlan& plan, std::size_t index, const std::string& line,
                std::string reason) {
  plan.refused.push_back({static_cast<int>(index + 1), line, std::move(reason)});
}

std::size_t Depth(const std::string& path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
}

void AddPayloadFolders(UninstallPlan& plan, const std::vector<std::string>& payloadFiles) {
  std::vector<std::string> folders;
  for (const std::string& file : payloadFiles) {
    for (std::string folder = ParentFolder(file); IsInsideFolder(folder, plan.destinationFolder);
         folder = ParentFolder(folder)) {
      bool known = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
        return EqualIgnoringAsciiCase(f, folder);
      });
      if (!known) folders.push_back(folder);
    }
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
  plan.folders.insert(plan.folders.end(), folders.begin(), folders.end());
}

}  // namespace

std::vector<std::string> SplitLogLines(std::string_view logBytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < logBytes.size()) {
    std::size_t end = logBytes.find('\n', start);
    if (end == std::string_view::npos) end = logBytes.size();
    std::string_view line = logBytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string NormalisePath(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  bool network = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (network) result = "\\\\";
  for (std::size_t i = network ? 2 : 0; i < path.size(); ++i) {
    char c = IsSeparator(path[i]) ? '\\' : path[i];
    if (c == '\\' && !result.empty() && result.back() == '\\') continue;
    result.push_back(c);
  }
  if (result.size() > 1 && result.back() == '\\' && !IsDriveRoot(result) && result != "\\\\") {
    result.pop_back();
  }
  return result;
}

std::string ExplainUnsafePath(std::string_view path) {
  if (path.empty()) return "empty line";
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
    if (IsDriveRoot(path)) return {};
    return ExplainUnsafeSegments(SplitSegments(path.substr(3)), 0);
  }
  if (IsNetworkPath(path)) {
    std::vector<std::string_view> segments = SplitSegments(path.substr(2));
    if (segments.size() < 2) return "incomplete network path";
    return ExplainUnsafeSegments(segments, 0);
  }
  return "not an absolute path";
}

bool IsInsideFolder(std::string_view path, std::string_view folder) {
  if (folder.empty() || path.size() <= folder.size()) return false;
  if (!EqualIgnoringAsciiCase(path.substr(0, folder.size()), folder)) return false;
  return folder.back() == '\\' || path[folder.size()] == '\\';
}

std::string ParentFolder(std::string_view path) {
  if (IsDriveRoot(path)) return {};
  std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos || slash < 2) return {};
  if (slash == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  std::string parent(path.substr(0, slash));
  if (IsNetworkPath(parent) && parent.find('\\', 2) == std::string::npos) return {};
  return parent;
}

UninstallPlan PlanUninstall(std::string_view logBytes, std::string_view destinationFolder) {
  UninstallPlan plan;
  plan.destinationFolder = NormalisePath(destinationFolder);
  std::vector<std::string> lines = SplitLogLines(logBytes);
  if (lines.size() < kShortestUninstallLog) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      AddRefusal(plan, i, lines[i], "the uninstall log is incomplete");
    }
    return plan;
  }

  std::string startMenu = NormalisePath(lines[kStartMenuFolderLine]);
  std::string startMenuProblem = ExplainUnsafePath(startMenu);
  if (startMenuProblem.empty() && ParentFolder(startMenu).empty()) {
    startMenuProblem = "a drive or network root is not a Start-menu folder";
  }
  if (startMenuProblem.empty()) {
    plan.startMenuFolder = startMenu;
    plan.folders.push_back(startMenu);
  } else {
    AddRefusal(plan, kStartMenuFolderLine, lines[kStartMenuFolderLine], startMenuProblem);
  }

  std::vector<std::string> payloadFiles;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string path = NormalisePath(lines[i]);
    std::string problem = ExplainUnsafePath(path);
    bool inside =
        IsInsideFolder(path, plan.destinationFolder) || IsInsideFolder(path, plan.startMenuFolder);
    bool isDesktopShortcut = i == 1 && EndsWithIgnoringAsciiCase(path, ".lnk");
    if (problem.empty() && !inside && !isDesktopShortcut) {
      problem = "outside the installation's folders";
    }
    if (!problem.empty()) {
      AddRefusal(plan, i, lines[i], problem);
      continue;
    }
    plan.files.push_back(path);
    bool isPayload = i >= kFirstPayloadLine && i + 1 < lines.size();
    if (isPayload) payloadFiles.push_back(path);
  }
  AddPayloadFolders(plan, payloadFiles);
  return plan;
}

}  // namespace tessel
