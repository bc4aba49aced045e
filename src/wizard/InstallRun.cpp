// The installation page's side of the run: it starts an InstallationRun over the choices the
// wizard gathered, keeps the window answering while the run goes, and acts on the outcome. The
// page itself is dressed by the step engine.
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

// The window's part in a run: the page shows the progress, and the window answers its messages
// whenever the run gives it a turn; a Cancel answered Yes meanwhile is the run's answer to stop.
class TForm1::RunWatch final : public RunObserver {
 public:
  explicit RunWatch(TForm1& form) : form_(form) {}
  void FilesCounted(int32_t count) override { form_.ShowRunLength(count); }
  void FileStarted(int32_t number) override { form_.ShowRunProgress(number); }
  bool ShouldStop(bool always) override {
    if (always) {
      form_.platform_.ProcessMessages();
    } else {
      form_.platform_.ProcessMessagesIfDue();
    }
    return form_.stopRequested_;
  }
  void Committed() override { form_.runPhase_ = RunPhase::Finishing; }

 private:
  TForm1& form_;
};

void TForm1::RunInstallation() {
  runPhase_ = RunPhase::Undoable;
  stopRequested_ = false;
  ShowInstallationPage();

  RunRequest request;
  request.settings = state_.InstallerSettings;
  request.destination = DestinationFolder();
  request.startMenuFolder = StartMenuFolder();
  request.boxTitle = state_.ApplicationTitle;
  RunWatch watch(*this);
  const RunOutcome outcome = InstallationRun(platform_, std::move(request)).Run(watch);
  switch (outcome.kind) {
    case RunOutcome::Kind::Completed:
      ShowFinishPage();
      // Last, after everything on disk is in place for good: the system's registration cannot
      // be taken back, and its failure leaves a complete installation with its uninstall log.
      RegisterScreensaverIfAsked(outcome.programPath);
      break;
    case RunOutcome::Kind::Cancelled:  // the page stays, as after a failure
      break;
    case RunOutcome::Kind::Stopped:
      EndStoppedRun(outcome.notRestored);
      break;
    case RunOutcome::Kind::Failed:
      ShowFailure(*outcome.failure);
      break;
  }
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
