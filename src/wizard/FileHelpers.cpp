/*
 * Builds file names, moves whole files through the Platform and applies text rules to paths. The
 * path functions work on the characters alone and never ask the disk, so they give the same answer
 * whether or not the path exists. The name search and the two whole-file helpers do reach the
 * Platform, and they hold no state between calls.
 */
#include "wizard/FileHelpers.h"

#include <algorithm>
#include <cctype>

namespace tessel {

std::string FirstFreeFileName(Platform& platform, const std::string& base,
                              const std::string& extension) {
  std::string candidate = base + "." + extension;
  // The name is probed, not reserved: it stays free only until something creates it.
  for (int number = 1; platform.PathExists(candidate); ++number) {
    candidate = base + std::to_string(number) + "." + extension;
  }
  return candidate;
}

void WriteWholeFile(Platform& platform, const std::string& path, const std::string& bytes) {
  platform.WriteFileBytes(path, bytes);
}

std::string ReadWholeFile(Platform& platform, const std::string& path) {
  std::unique_ptr<Stream> stream = platform.OpenFileRead(path);
  std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
  if (!bytes.empty()) stream->ReadExact(bytes.data(), bytes.size());
  return bytes;
}

std::string CollapseBackslashPairs(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    result += path[i];
    // Stepping over the second backslash keeps it from starting another pair.
    if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') ++i;
  }
  return result;
}

namespace {

bool EqualIgnoringCase(char a, char b) {
  // tolower is undefined for negative values, which a plain char above 127 can be.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool IsParentReference(std::string_view segment) {
  bool onlyDotsAndBlanks =
      std::all_of(segment.begin(), segment.end(), [](char c) { return c == '.' || c == ' '; });
  // A single "." or an empty segment has fewer than two dots and passes; ". ." does not.
  return onlyDotsAndBlanks && std::count(segment.begin(), segment.end(), '.') >= 2;
}

}  // namespace

std::string RemoveFirstIgnoringCase(std::string_view text, std::string_view part) {
  if (part.empty()) return std::string(text);
  auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), EqualIgnoringCase);
  if (found == text.end()) return std::string(text);
  std::size_t at = static_cast<std::size_t>(found - text.begin());
  return std::string(text.substr(0, at)) + std::string(text.substr(at + part.size()));
}

bool IsNameInsideFolder(std::string_view name) {
  if (name.empty() || name.front() == '\\' || name.front() == '/') return false;
  if (name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  // For "a\..", the segments are 0 to 1 and 2 to 4, and the second refuses the name. The last
  // segment sets start to size + 1, which ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (IsParentReference(name.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

std::string FolderPart(std::string_view path) {
  // "X:\" gives "X:", which in turn gives an empty string, so climbing parent by parent ends.
  std::size_t last = path.rfind('\\');
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last));
}

}  // namespace tessel
