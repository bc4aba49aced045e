/*
 * Settles which product file is started at Finish and which one the shortcuts target, given a
 * project and the list of product names. ChooseProgram takes an explicit key first and checks it
 * against the list with ProductFile; for the program it then falls back to the launch choice, and
 * last to the single .exe or .scr in the list. Names are compared with backslashes and shown in
 * messages with forward slashes. A choice that cannot be settled ends in an Exception.
 */
#include "pack/project/ProgramChoice.h"

#include <algorithm>
#include <cctype>

#include "base/NameCase.h"
#include "format/PackageFormat.h"
#include "pack/io/CodePage.h"

namespace tessel::pack {
namespace {

std::string WithBackslashes(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// A product name as an author writes it in the project file.
std::string Shown(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return Printable(name);
}

std::string ShownList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + Shown(name);
  return list;
}

// The product's own name for `wanted` (given with / or \ between folders); throws when there is
// none, naming the file that differs only in letter case when there is one.
std::string ProductFile(const Project& project, const char* key, const std::string& wanted,
                        const std::vector<std::string>& names) {
  // The match is exact: "bin/App.exe" becomes "bin\App.exe" and is accepted only when the list
  // holds that very spelling.
  const std::string name = WithBackslashes(wanted);
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  std::string message = KeyPlace(project, key) + "\"" + key + "\" names " + Printable(wanted) +
                        ", which is no file of the product";
  // Case is folded on the failure path alone: "app.exe" is still refused when the list holds
  // "App.exe", but the message can then quote the spelling to write.
  const std::string upper = WindowsUpperCase(name);
  const auto sameButCase = std::find_if(names.begin(), names.end(), [&](const std::string& file) {
    return WindowsUpperCase(file) == upper;
  });
  if (sameButCase != names.end()) {
    message += "; the product has " + Shown(*sameButCase) +
               ", which differs in letter case: write " + key + " = \"" + Shown(*sameButCase) +
               "\"";
  }
  throw Exception(message);
}

std::string OnlyProgram(const Project& project, const std::vector<std::string>& names) {
  const std::vector<std::string> programs = ProgramCandidates(names);
  if (programs.size() == 1) return programs[0];
  const std::string place = KeyPlace(project, "program");
  if (programs.empty()) {
    throw Exception(place +
                    "No program for the desktop and Start-menu shortcuts: the product holds no "
                    ".exe or .scr file; name the file they should point at with \"program\"");
  }
  // At least two programs are left at this point, so programs[0] exists for the example.
  throw Exception(place + "The product holds several programs (" + ShownList(programs) +
                  "); name the one the desktop and Start-menu shortcuts point at with "
                  "\"program\", for example program = \"" +
                  Shown(programs[0]) + "\"");
}

}  // namespace

bool IsProgramName(std::string_view name) {
  // Shorter names are turned away first, because size() - 4 would wrap around below.
  if (name.size() < 4) return false;
  std::string extension(name.substr(name.size() - 4));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".exe" || extension == ".scr";
}

std::vector<std::string> ProgramCandidates(const std::vector<std::string>& names) {
  std::vector<std::string> programs;
  std::copy_if(names.begin(), names.end(), std::back_inserter(programs),
               [](const std::string& name) { return IsProgramName(name); });
  return programs;
}

ProgramChoice ChooseProgram(const Project& project, const std::vector<std::string>& names) {
  ProgramChoice choice;
  // An empty key and kNoSelection both leave launch empty, so neither is looked up as a file name.
  if (!project.launch.empty() && project.launch != format::kNoSelection) {
    choice.launch = ProductFile(project, "launch", project.launch, names);
  }
  if (!project.program.empty()) {
    choice.program = ProductFile(project, "program", project.program, names);
  } else if (!choice.launch.empty()) {
    // Already checked above as a product name. It may be something other than an .exe or .scr,
    // since the author named it.
    choice.program = choice.launch;
  } else {
    choice.program = OnlyProgram(project, names);
  }
  return choice;
}

}  // namespace tessel::pack
