#include "wizard/UpgradeLog.h"

#include <unordered_set>
#include <vector>

#include "format/UninstallLogFormat.h"
#include "uninstall/UninstallPlan.h"
#include "wizard/FileHelpers.h"

namespace tessel {
namespace {

// The folders the uninstaller judges the log by, as it will find them on this machine. The
// system folders it never accepts as the destination are the destination page's concern.
MachineFolders FoldersOf(Platform& platform) {
  MachineFolders folders;
  folders.programs = platform.FolderPath(KnownFolder::Programs);
  folders.desktop = platform.FolderPath(KnownFolder::Desktop);
  folders.nameKey = [&platform](std::string_view name) {
    return platform.FileNameKey(std::string(name));
  };
  return folders;
}

// Line numbers, counted from 1, that the plan refused.
std::unordered_set<int> RefusedLines(const UninstallPlan& plan) {
  std::unordered_set<int> refused;
  for (const RefusedLogLine& line : plan.refused) refused.insert(line.lineNumber);
  return refused;
}

// The earlier line still names what it named when it was written: the Start-menu folder a
// folder, every other line a file. A folder inside the destination would be read as a payload
// file there, which the uninstaller leaves: it is not carried.
bool StillThere(Platform& platform, std::size_t index, const std::string& line,
                const std::string& destination, const NameKey& nameKey) {
  if (index != format::kStartMenuFolderLine) {
    return platform.PathExists(line) && !platform.FolderExists(line);
  }
  return platform.FolderExists(line) &&
         !IsInsideFolder(NormalisePath(line), NormalisePath(destination), nameKey);
}

}  // namespace

std::string MergedUninstallLog(Platform& platform, const std::string& destinationFolder,
                               std::string_view ownLines, std::string_view lastLine,
                               std::string_view earlierLog) {
  std::string log(ownLines);
  const auto finish = [&log, lastLine] {
    format::AppendUninstallLogLine(log, lastLine);
    return std::move(log);
  };
  if (earlierLog.empty()) return finish();

  const MachineFolders folders = FoldersOf(platform);
  const UninstallPlan earlierPlan = PlanUninstall(earlierLog, destinationFolder, folders);
  if (!earlierPlan.destinationProblem.empty()) return finish();
  const std::unordered_set<int> refusedBefore = RefusedLines(earlierPlan);

  std::unordered_set<std::string> written;
  const auto keyOf = [&folders](std::string_view line) {
    return PathKey(NormalisePath(line), folders.nameKey);
  };
  for (const std::string& line : SplitLogLines(ownLines)) written.insert(keyOf(line));
  written.insert(keyOf(lastLine));

  const std::vector<std::string> earlierLines = SplitLogLines(earlierLog);
  std::vector<const std::string*> candidates;
  for (std::size_t i = 0; i < earlierLines.size(); ++i) {
    const std::string& line = earlierLines[i];
    if (refusedBefore.count(static_cast<int>(i + 1)) != 0) continue;
    if (!written.insert(keyOf(line)).second) continue;  // written again, or listed twice
    if (!StillThere(platform, i, line, destinationFolder, folders.nameKey)) continue;
    candidates.push_back(&line);
  }
  if (candidates.empty()) return finish();

  // Judged again where they now stand, by the same rules the uninstaller will apply; a line
  // dropped there changes no other line's place.
  const std::size_t firstCarried = SplitLogLines(ownLines).size() + 1;  // counted from 1
  std::string trial = log;
  for (const std::string* line : candidates) format::AppendUninstallLogLine(trial, *line);
  format::AppendUninstallLogLine(trial, lastLine);
  const std::unordered_set<int> refusedNow =
      RefusedLines(PlanUninstall(trial, destinationFolder, folders));
  for (std::size_t n = 0; n < candidates.size(); ++n) {
    if (refusedNow.count(static_cast<int>(firstCarried + n)) == 0) {
      format::AppendUninstallLogLine(log, *candidates[n]);
    }
  }
  return finish();
}

std::string ReadEarlierUninstallLog(Platform& platform, const std::string& logPath) {
  if (!platform.PathExists(logPath) || platform.FolderExists(logPath)) return {};
  try {
    return ReadWholeFile(platform, logPath);
  } catch (const Exception&) {
    return {};  // the run's own write of the log then reports the file
  }
}

}  // namespace tessel
