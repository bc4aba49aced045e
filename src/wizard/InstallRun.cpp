// The installation page's side of the run: it starts an InstallationRun over the choices the
// wizard gathered, keeps the window answering while the run goes, and ends a stopped run or shows
// a failed one. The page itself, the progress included, is dressed by the step engine.
#include <string>
#include <vector>

#include "format/PackageFormat.h"
#include "wizard/Form1.h"
#include "wizard/InstallationRun.h"
#include "wizard/Launcher.h"
#include "wizard/PackageAccess.h"
#include "xml/XXmlDom.h"

namespace tessel {

namespace {

constexpr char kScreensaverLoader[] = "\\rundll32.exe";
constexpr char kScreensaverInstaller[] = "\\desk.cpl,InstallScreenSaver ";
constexpr char kStopQuestion[] =
    "Do you want to stop the installation?\r\n\r\nYes removes everything installed so far, "
    "puts back any file it replaced, and closes the installer. No carries on with the "
    "installation.";
constexpr char kStoppedButNotRestored[] = "The installation was stopped and undone, except for:";

}  // namespace

RunOutcome TForm1::RunInstallation(const std::string& destination,
                                   const std::string& startMenuFolder, RunObserver& observer) {
  runPhase_ = RunPhase::Undoable;
  stopRequested_ = false;
  RunRequest request;
  request.settings = state_.InstallerSettings;
  request.destination = destination;
  request.startMenuFolder = startMenuFolder;
  request.boxTitle = state_.ApplicationTitle;
  const RunOutcome outcome = InstallationRun(platform_, std::move(request)).Run(observer);
  switch (outcome.kind) {
    case RunOutcome::Kind::Completed:
    case RunOutcome::Kind::Cancelled:  // the page stays, as after a failure
      break;
    case RunOutcome::Kind::Stopped:
      EndStoppedRun(outcome.notRestored);
      break;
    case RunOutcome::Kind::Failed:
      ShowFailure(*outcome.failure);
      break;
  }
  return outcome;
}

// The window answers its messages whenever the run gives it a turn; a Cancel answered Yes
// meanwhile is the run's answer to stop.
bool TForm1::RunShouldStop(bool always) {
  if (always) {
    platform_.ProcessMessages();
  } else {
    platform_.ProcessMessagesIfDue();
  }
  return stopRequested_;
}

void TForm1::RunCommitted() {
  runPhase_ = RunPhase::Finishing;
}

void TForm1::AskToStopRun() {
  if (askingToStop_ || stopRequested_) return;
  askingToStop_ = true;
  try {
    stopRequested_ = platform_.ConfirmYesNo(kStopQuestion, state_.ApplicationTitle);
  } catch (...) {
    askingToStop_ = false;
    throw;
  }
  askingToStop_ = false;
}

// Ends the program after a stopped run was undone; names what could not be put back.
void TForm1::EndStoppedRun(const std::vector<std::string>& notRestored) {
  if (!notRestored.empty()) {
    std::string message = kStoppedButNotRestored;
    for (const std::string& path : notRestored) message += "\r\n" + path;
    platform_.ShowErrorBox(message, MessageCodePage::Ansi, state_.ApplicationTitle);
  }
  platform_.TerminateApplication();
}

void TForm1::RegisterScreensaverIfAsked(const std::string& programPath) {
  const TXmlDNode& settingsRoot =
      *RequireDocumentElement(*state_.SettingsDocument, kSettingsPackage);
  if (RequireAttributeText(settingsRoot, format::kScreensaverAttribute) !=
      format::kScreensaverYes) {
    return;
  }
  // The loader shows its own dialog, so it needs no window of its own.
  const std::string system = platform_.FolderPath(KnownFolder::SystemDirectory);
  RunAndWait(platform_, system + kScreensaverLoader,
             system + kScreensaverInstaller + "\"" + programPath + "\"", kShowHidden,
             state_.ApplicationTitle);
}

}  // namespace tessel
