// Plans an uninstall from an arbitrary log: the first byte picks the destination folder, the rest
// is the log. Aborts when the plan would touch anything it must not: a file outside the
// destination and the checked Start-menu folder, other than a shortcut in Programs or on the
// desktop (an earlier version's, carried by an upgrade), a folder outside the destination, a
// Start-menu folder (today's or an earlier one) outside Programs, anything at all with a refused
// destination, a path with "." or ".." segments, a file whose anchor folder does not hold it, or
// a folder listed twice or out of order.
// The containment checks are written here again, independently of the planner's own.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "uninstall/UninstallPlan.h"

namespace {

const char* const kDestinations[] = {
    "C:\\Program Files\\Demo", "C:\\", "C:\\Windows", "C:\\Users", "D:\\Apps\\Demo\\",
    "\\\\server\\share\\Demo"};
constexpr std::string_view kPrograms = "C:\\Users\\me\\Start Menu\\Programs";
constexpr std::string_view kDesktop = "C:\\Users\\me\\Desktop";

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool Inside(std::string_view path, std::string_view folder) {
  std::string lowerPath = Lower(path);
  std::string lowerFolder = Lower(folder) + "\\";
  return !folder.empty() && lowerPath.size() > lowerFolder.size() &&
         lowerPath.compare(0, lowerFolder.size(), lowerFolder) == 0;
}

bool HasDotSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment.find_first_not_of(". ") == std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckFiles(const tessel::UninstallPlan& plan) {
  Require(plan.fileAnchors.size() == plan.files.size());
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    // Each file is reached from the folder it lies in, never from above it.
    Require(Inside(plan.files[i], plan.FolderOf(plan.fileAnchors[i])));
  }
  for (const std::string& file : plan.files) {
    bool inDestination = Inside(file, plan.destinationFolder);
    bool inStartMenu = !plan.startMenuFolder.empty() && Inside(file, plan.startMenuFolder);
    bool shortcut = file.size() >= 4 && Lower(file.substr(file.size() - 4)) == ".lnk";
    bool userShortcut = shortcut && (Inside(file, kDesktop) || Inside(file, kPrograms));
    Require(inDestination || inStartMenu || userShortcut);
    Require(!HasDotSegment(file) && file.size() <= tessel::kLongestWindowsPath);
  }
}

void CheckFolders(const tessel::UninstallPlan& plan) {
  if (!plan.startMenuFolder.empty()) {
    Require(Lower(plan.startMenuFolder) == Lower(kPrograms) ||
            Inside(plan.startMenuFolder, kPrograms));
    Require(!plan.removeStartMenuFolder || Inside(plan.startMenuFolder, kPrograms));
    Require(!HasDotSegment(plan.startMenuFolder));
  }
  for (const std::string& earlier : plan.earlierStartMenuFolders) {
    Require(Inside(earlier, kPrograms) && !HasDotSegment(earlier));
  }
  std::set<std::string> seen;
  std::size_t lastDepth = SIZE_MAX;
  for (const tessel::PayloadFolder& folder : plan.payloadFolders) {
    Require(folder.fileIndex < plan.files.size() &&
            folder.length < plan.files[folder.fileIndex].size() &&
            plan.files[folder.fileIndex][folder.length] == '\\');
    std::string path = plan.PathOf(folder);
    Require(Inside(path, plan.destinationFolder));
    Require(seen.insert(Lower(path)).second);
    std::size_t depth = static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
    Require(depth <= lastDepth);
    lastDepth = depth;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* destination = kDestinations[data[0] % std::size(kDestinations)];
  std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);
  tessel::MachineFolders machine{std::string(kPrograms) + "\\",
                                 std::string(kDesktop),
                                 {"C:\\Windows", "C:\\Program Files", "C:\\Users\\me"}};
  tessel::UninstallPlan plan = tessel::PlanUninstall(log, destination, machine);
  if (!plan.destinationProblem.empty()) {
    Require(plan.files.empty() && plan.payloadFolders.empty() && !plan.removeStartMenuFolder);
    return 0;
  }
  Require(!plan.destinationFolder.empty() && plan.destinationFolder.back() != '\\');
  CheckFiles(plan);
  CheckFolders(plan);
  return 0;
}
