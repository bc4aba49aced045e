#include "format/FileNameRules.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/UninstallLogFormat.h"

namespace tessel::format {
namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// COM and LPT take a digit 0 to 9 or a superscript one, two or three. The superscripts are
// U+00B9, U+00B2 and U+00B3: two bytes in UTF-8 (the authoring side's names), and the single bytes
// 0xB9, 0xB2 and 0xB3 in the Western code pages. Those single bytes are refused after COM or LPT
// in every code page: the few names that lose out elsewhere are not worth a device name slipping
// through.
bool IsPortSuffix(std::string_view suffix) {
  if (suffix.size() == 1) {
    const auto c = static_cast<unsigned char>(suffix[0]);
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
  }
  return suffix == "\xC2\xB9" || suffix == "\xC2\xB2" || suffix == "\xC2\xB3";
}

}  // namespace

bool IsDeviceName(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) c = AsciiUpper(c);
  // Windows also ignores blanks before the extension: "CON .txt" is the console too.
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (stem == device) return true;
  }
  return (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         IsPortSuffix(std::string_view(stem).substr(3));
}

bool IsReservedNameCharacter(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

std::string FileNameProblem(std::string_view name) {
  if (name.empty()) return "it is empty";
  // Messages are built by appending: GCC 12 at -O3 reports a false -Wrestrict overlap for
  // `"literal" + std::string(...)`.
  if (name == "." || name == "..") return std::string("it is \"").append(name).append("\"");
  for (unsigned char c : name) {
    if (c < 0x20) return "it holds a control character";
    if (IsReservedNameCharacter(static_cast<char>(c)) || c == '/' || c == '\\') {
      return std::string("it holds the character ") + static_cast<char>(c) +
             ", which Windows does not allow in file names";
    }
  }
  if (name.back() == '.' || name.back() == ' ') return "it ends with a dot or a blank";
  if (IsDeviceName(name)) {
    return std::string("\"").append(name).append("\" is a Windows device name");
  }
  return {};
}

std::string SafeFileName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    if (IsReservedNameCharacter(c) || c == '/' || c == '\\') c = '_';
  }
  // Windows drops a trailing run of dots and blanks, which would make "." and ".." name the
  // folder itself or its parent: each of them is replaced instead.
  for (auto c = safe.rbegin(); c != safe.rend() && (*c == '.' || *c == ' '); ++c) *c = '_';
  if (safe.empty()) return "_";
  if (!IsDeviceName(safe)) return safe;
  // Built by appending: GCC 12 reports a false -Wrestrict overlap for an insert.
  const std::size_t stemEnd = std::min(safe.find('.'), safe.size());
  return safe.substr(0, stemEnd).append(1, '_').append(safe, stemEnd);
}

std::string PayloadNameProblem(std::string_view name) {
  if (name.empty()) return "it is empty";
  if (name.front() == '\\') return "it is an absolute path";
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('\\', start);
    const std::string_view part = name.substr(start, end - start);
    if (part.empty()) return "it has an empty folder or file name";
    if (part.find(',') != std::string_view::npos) {
      return "it holds a comma, which separates the names in the package";
    }
    std::string problem = FileNameProblem(part);
    if (!problem.empty()) {
      // Said of the whole name, a part's "it" would be ambiguous.
      if (end != std::string_view::npos || start != 0) {
        problem = std::string("its part \"").append(part).append("\": ").append(problem);
      }
      return problem;
    }
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

const char* InstallerFileReplacedBy(std::string_view name, const NameUpperCase& upperCase) {
  if (name.find('\\') != std::string_view::npos) return nullptr;
  const std::string key = upperCase(name);
  for (const char* own : {kUninstallerName, kUninstallLogName}) {
    if (key == upperCase(own)) return own;
  }
  return nullptr;
}

std::string ReferencePayloadPath(std::string_view installFolder, std::string_view name) {
  return std::string(kReferenceProgramFiles).append(installFolder).append("\\").append(name);
}

}  // namespace tessel::format
