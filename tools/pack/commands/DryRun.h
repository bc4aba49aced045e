// tessel-pack check: a dry run of a finished installer. The installer's own wizard logic runs
// over an in-memory Windows machine through every page with the default answers, and the report
// says what a user would see (page texts, default folders, error boxes) and get (folders, files,
// shortcuts, the uninstall log). Nothing touches the real disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "pack/pe/VersionRecord.h"

namespace tessel::pack {

// The file is a Windows program, but no installer of ours: it carries no settings package.
class NotAnInstaller : public Exception {
 public:
  using Exception::Exception;
};

struct DryRunReport {
  struct Text {
    std::string control;  // designer name; Form1 for the window's caption
    std::string role;     // what the control is for, in the control table's words
    std::string text;     // as shown
    bool operator==(const Text&) const = default;
  };
  struct Page {
    std::string name;
    std::vector<Text> texts;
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
  // Lines of logLines that the run did not write but kept from the earlier installation's log.
  std::vector<std::string> keptLogLines;
  std::vector<std::string> programsStarted;  // during the installation (screensaver)
  std::string finishStarts;                  // empty: Finish starts nothing
  std::vector<std::string> errors;           // every box a user would meet, in order
  // The installer's version record, as its file properties show it.
  std::optional<VersionRecord> versionRecord;
  bool Succeeded() const { return errors.empty(); }
};

// What the machine holds before the walk.
struct DryRunSetup {
  // Installed first with its default answers, as the version the user has (an upgrade); empty
  // for a fresh machine.
  std::filesystem::path earlierInstaller;
  // Names below the destination, as the payload lists them, that another program holds open (one
  // that no earlier installation put there is taken to exist).
  std::vector<std::string> filesInUse;
};

// All texts in the report are UTF-8, converted from the installer's `codePage`. Throws
// NotAnInstaller for a program that carries no settings package, Exception when the file is not
// a Windows program that can be read at all, or when the earlier installer does not install. After
// a failed start-up the report lists no folders, files, shortcuts or log lines: the installer
// writes nothing then.
DryRunReport DryRunInstaller(const std::filesystem::path& installer, int codePage = 1252,
                             const DryRunSetup& setup = {});
// The same walk over the two packages alone, with a default licence of its own and the machine's
// stand-in uninstaller.
DryRunReport DryRunPackages(std::string settings, std::string payload, int codePage = 1252);

// Control bytes in the texts are written as \\xNN, as `inspect` shows them.
void PrintDryRun(const DryRunReport& report, std::ostream& out);
void PrintDryRunJson(const DryRunReport& report, std::ostream& out);

}  // namespace tessel::pack
