// tessel-pack check: a dry run of a finished installer. The installer's own wizard logic runs
// over an in-memory Windows machine through every page with the default answers, and the report
// says what a user would see (page texts, default folders, error boxes) and get (folders, files,
// shortcuts, the uninstall log). Nothing touches the real disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tessel::pack {

struct DryRunReport {
  struct Page {
    std::string name;
    std::vector<std::pair<std::string, std::string>> texts;  // control, text shown
  };
  struct File {
    std::string path;
    uint64_t size = 0;
  };
  struct Shortcut {
    std::string path;
    std::string target;
    std::string workingFolder;
  };
  std::vector<Page> pages;
  std::string destination;
  std::string startMenuFolder;
  std::vector<std::string> folders;  // created, in order
  std::vector<File> files;           // left on the machine, in the order written
  std::vector<Shortcut> shortcuts;
  std::vector<std::string> logLines;
  std::vector<std::string> programsStarted;  // during the installation (screensaver)
  std::string finishStarts;                  // empty: Finish starts nothing
  std::vector<std::string> errors;           // every box a user would meet, in order
  bool Succeeded() const { return errors.empty(); }
};

// All texts in the report are UTF-8, converted from the installer's `codePage`. Throws Exception
// when the file is not an installer that can be read at all.
DryRunReport DryRunInstaller(const std::filesystem::path& installer, int codePage = 1252);

void PrintDryRun(const DryRunReport& report, std::ostream& out);
void PrintDryRunJson(const DryRunReport& report, std::ostream& out);

}  // namespace tessel::pack
