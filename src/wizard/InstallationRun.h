// One installation run, transactional: it checks the payload package, waits until the files it
// replaces are free, then writes the folders, the shortcuts, every payload file, the uninstaller
// and the uninstall log, recording each change so that a failure or a stop undoes them all.
//
// The run knows no window. It tells an observer how far it has come and asks it, at every safe
// point, whether to stop; the observer does the caller's other work meanwhile (a window answers
// its messages). A stop and a failure come back as the run's outcome, after the undo, never as
// an exception.
//
// Every file is decoded once, as it is written, and held against the size and checksum the
// package records for it while its bytes go to disk. The package's structure (the count, the
// names, the elements and their stated values) is checked before the first write; a file whose
// bytes turn out damaged stops the run, which then undoes everything it wrote. A damaged package
// thus leaves nothing behind and never ends as a success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "wizard/Platform.h"
#include "wizard/WizardState.h"

namespace tessel {

// What the run tells and asks while it goes.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The package was found sound and holds `count` files; the writing starts.
  virtual void FilesCounted(int32_t count) = 0;
  // File `number` (from 1) is being written.
  virtual void FileStarted(int32_t number) = 0;
  // Gives the caller its turn: every pending piece of its work when `always`, else when due.
  // Returns true when the run should stop; it then stops at once and undoes what it wrote.
  virtual bool ShouldStop(bool always) = 0;
  // From here on the run only finishes: what it wrote stays, and there is nothing to stop.
  virtual void Committed() = 0;
};

// Where the run installs and what it shows in its boxes.
struct RunRequest {
  TInstallerSettings settings;
  std::string destination;      // the destination folder, as the user chose it
  std::string startMenuFolder;  // the Start-menu folder's whole path
  std::string boxTitle;         // caption of the boxes the run shows (files in use)
};

struct RunOutcome {
  enum class Kind {
    Completed,  // everything is written and kept
    Cancelled,  // the user gave up before anything was written
    Stopped,    // the user stopped the run; it was undone
    Failed,     // the run failed; anything it wrote was undone
  };
  Kind kind = Kind::Completed;
  std::string programPath;               // Completed: the installed program
  std::vector<std::string> notRestored;  // Stopped: what could not be put back as it was
  std::optional<Exception> failure;      // Failed: the message for the error box
};

class InstallationRun {
 public:
  InstallationRun(Platform& platform, RunRequest request);

  RunOutcome Run(RunObserver& observer);

 private:
  class Pass;
  Platform& platform_;
  RunRequest request_;
};

}  // namespace tessel
