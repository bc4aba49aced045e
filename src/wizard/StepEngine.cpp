// The Next/Finish button and Cancel: one page forward per click, the licence check, the
// destination and Start-menu name checks, the question about the Startup folder, the overwrite
// questions, the installation run (refused after a failed start-up) and the Finish launch;
// Cancel ends the program.
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "format/UninstallLogFormat.h"
#include "wizard/DestinationName.h"
#include "wizard/Form1.h"
#include "wizard/InstallationRun.h"
#include "wizard/InterruptedRuns.h"
#include "wizard/Launcher.h"
#include "wizard/PayloadHead.h"
#include "wizard/StartMenuName.h"

namespace tessel {

namespace {

constexpr char kMustAcceptLicence[] =
    "You must Accept the terms and conditions in order to continue.";
constexpr char kOverwriteQuestion[] = "Are you Sure you want to Overwrite the folder: ";
constexpr char kDefaultDestinationRefused[] =
    "The destination that this computer's Program Files folder gives cannot be used.\r\n\r\n";
constexpr char kAnotherRunning[] = "Another installation of ";
constexpr char kAnotherRunningEnd[] =
    " is running, into this folder or another one. Wait until it has finished, then click "
    "Next again.";
constexpr char kStartupFailedNothingInstalled[] =
    "\r\n\r\nThe installer did not start properly, so it installs nothing.";

// Sets a flag for the lifetime of a scope, also when a failure passes through.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

// Shows why the typed Start-menu name cannot be used, if it cannot.
bool StartMenuNameAccepted(Platform& platform, const std::string& name,
                           const std::string& caption) {
  std::string refusal =
      ExplainRefusedStartMenuName(platform.FolderPath(KnownFolder::Programs), name);
  if (refusal.empty()) return true;
  platform.ShowMessage(refusal, caption);
  return false;
}

// The names the run writes below the destination, as far as the payload package's head tells
// them; none when it cannot be read (the run then says why).
TextList NamesBelowDestination(Platform& platform) {
  std::optional<TextList> names;
  try {
    names = ReadPayloadNames(*platform.OpenResource(format::kPayloadResource));
  } catch (const Exception&) {
    return {};
  }
  if (!names) return {};
  names->Add(format::kUninstallerName);
  names->Add(format::kUninstallLogName);
  return std::move(*names);
}

// Shows why the destination cannot be used, if it cannot. The default destination comes from
// this machine's Program Files folder: when that one fails, the message says so.
bool DestinationAccepted(Platform& platform, const TEdit& edit, const std::string& installFolder,
                         const std::string& caption) {
  const std::string defaultDestination =
      platform.FolderPath(KnownFolder::ProgramFiles) + installFolder;
  const bool typedDefault = edit.Text() == defaultDestination && !edit.LostCharacters();
  DestinationFacts facts;
  facts.namesBelow = NamesBelowDestination(platform);
  // The messages suggest the default destination, unless it cannot be used either.
  facts.example = format::kReferenceProgramFiles + installFolder;
  if (!typedDefault && ExplainRefusedDestination(platform, defaultDestination, facts).empty()) {
    facts.example = defaultDestination;
  }
  facts.lostCharacters = edit.LostCharacters();
  std::string refusal = ExplainRefusedDestination(platform, edit.Text(), facts);
  if (refusal.empty()) return true;
  if (typedDefault) refusal = kDefaultDestinationRefused + refusal;
  platform.ShowMessage(refusal, caption);
  return false;
}

// Asks before the Start-menu folder is one whose shortcuts Windows starts by itself.
bool StartMenuFolderConfirmed(Platform& platform, const std::string& folder,
                              const std::string& caption) {
  const std::string question = StartupFolderQuestion(
      folder, platform.FolderPath(KnownFolder::Startup),
      [&platform](const std::string& name) { return platform.FileNameKey(name); });
  return question.empty() || platform.ConfirmYesNo(question, caption);
}

}  // namespace

// The installation page while the run goes: the bar shows how far it has come.
class TForm1::RunPage final : public RunObserver {
 public:
  explicit RunPage(TForm1& form) : form_(form) {}
  void FilesCounted(int32_t count) override { form_.G32_ProgressBar1.SetMaximum(count); }
  void FileStarted(int32_t number) override { form_.G32_ProgressBar1.SetPosition(number); }
  bool ShouldStop(bool always) override { return form_.RunShouldStop(always); }
  void Committed() override { form_.RunCommitted(); }

 private:
  TForm1& form_;
};

void TForm1::Button1Click() {
  switch (state_.InstallerStep) {
    case kWelcomePage:
      ShowLicencePage();
      break;
    case kLicencePage:
      if (!CheckBox1.Checked()) {
        platform_.ShowMessage(kMustAcceptLicence, state_.ApplicationTitle);
        return;
      }
      ShowDestinationPage();
      break;
    case kDestinationPage:
      // After a failed start-up nothing is installed (the next page says so), and start-up may
      // never have set the destination: it is not judged.
      if (!state_.StartupFailed() &&
          !DestinationAccepted(platform_, JvDirectoryEdit1, state_.InstallerSettings.installfolder,
                               state_.ApplicationTitle)) {
        return;
      }
      if (!ConfirmOverwrite(DestinationFolder())) return;
      ShowStartMenuPage();
      break;
    case kStartMenuPage:
      RefuseIfStartupFailed();
      if (!StartMenuNameAccepted(platform_, Edit1.Text(), state_.ApplicationTitle)) return;
      if (!StartMenuFolderConfirmed(platform_, StartMenuFolder(), state_.ApplicationTitle)) return;
      if (!ConfirmOverwrite(StartMenuFolder())) return;
      if (!HoldRunLock()) return;
      state_.InstallerStep = kInstallationPage;
      [[fallthrough]];
    case kInstallationPage: {
      if (!HoldRunLock()) return;
      ScopedFlag running(installing_);
      const std::unique_ptr<HeldLock> lock = std::move(runLock_);
      ShowInstallationPage();
      RunPage page(*this);
      const RunOutcome outcome = RunInstallation(DestinationFolder(), StartMenuFolder(), page);
      if (outcome.kind != RunOutcome::Kind::Completed) return;
      ShowFinishPage();
      // Last, after everything on disk is in place for good: the system's registration cannot
      // be taken back, and its failure leaves a complete installation with its uninstall log.
      RegisterScreensaverIfAsked(outcome.programPath);
      break;
    }
    case kFinishPage:
      Finish();
      break;
    default:
      break;
  }
}

std::string TForm1::DestinationFolder() const {
  return JvDirectoryEdit1.Text();
}

std::string TForm1::StartMenuFolder() const {
  return platform_.FolderPath(KnownFolder::Programs) + Edit1.Text();
}

// A start-up that failed left settings unread or unusable (an empty install folder, a title
// that is a path): installing from them could write anywhere, so nothing is installed.
void TForm1::RefuseIfStartupFailed() const {
  if (!state_.StartupFailed()) return;
  const Exception& failure = *state_.StartupFailure;
  throw Exception(failure.Message() + kStartupFailedNothingInstalled, failure.CodePage());
}

// One run at a time for a product and for a destination: held from the click that starts the
// run until it ends.
bool TForm1::HoldRunLock() {
  if (runLock_) return true;
  runLock_ = HoldRunLocks(platform_, state_.InstallerSettings.title, DestinationFolder());
  if (runLock_) return true;
  platform_.ShowMessage(kAnotherRunning + state_.InstallerSettings.title + kAnotherRunningEnd,
                        state_.ApplicationTitle);
  return false;
}

bool TForm1::ConfirmOverwrite(const std::string& folder) {
  if (!platform_.FolderExists(folder)) return true;
  return platform_.ConfirmYesNo(kOverwriteQuestion + folder + "?", state_.ApplicationTitle);
}

void TForm1::ShowLicencePage() {
  Container.Hide();
  RichEdit1.Show();
  Panel3.Show();
  Container.SetColour(ControlColour::ButtonFace);
  Image1.Hide();
  Label3.Hide();
  CheckBox1.Show();
  Label1.Hide();
  state_.InstallerStep = kLicencePage;
  RichEdit1.SetLeft(32);
  Container.Show();
}

void TForm1::ShowDestinationPage() {
  Container.Repaint();
  JvDriveCombo1.Show();
  Label4.SetText("Select Destination Directory");
  Label5.SetText("Where Should this Application be installed?");
  RichEdit1.Hide();
  CheckBox1.Hide();
  DirectoryListBox1.Show();
  Label3.Hide();
  Label2.Show();
  JvDirectoryEdit1.Show();
  Label1.Hide();
  state_.InstallerStep = kDestinationPage;
}

void TForm1::ShowStartMenuPage() {
  JvDirectoryEdit1.Hide();
  JvDriveCombo1.Hide();
  DirectoryListBox1.Hide();
  Edit1.Show();
  JvFileListBox1.Show();
  Label4.SetText("Select Start Menu Folder");
  Label5.SetText("Where Should this Application place the programs Shortcuts?");
  state_.InstallerStep = kStartMenuPage;
}

void TForm1::ShowInstallationPage() {
  Edit1.Hide();
  JvFileListBox1.Hide();
  Label3.Hide();
  Label2.SetText(state_.InstallerSettings.installationscreen);
  JvDirectoryEdit1.Hide();
  JvDriveCombo1.Hide();
  DirectoryListBox1.Hide();
  G32_ProgressBar1.Show();
}

void TForm1::ShowFinishPage() {
  Label4.SetText("Installation Progress");
  Label5.SetText("Thank you - Installation has now completed.");
  Button1.SetText("Finish");
  Label2.SetText(state_.InstallerSettings.finishedscreen);
  state_.InstallerStep = kFinishPage;
}

void TForm1::Finish() {
  const std::string& launch = state_.InstallerSettings.launch;
  if (launch != format::kNoSelection) {
    ScopedFlag waiting(launching_);
    platform_.MinimizeApplication();
    RunAndWait(platform_, DestinationFolder() + "\\" + launch, "", kShowNormal,
               state_.ApplicationTitle);
  }
  platform_.TerminateApplication();
}

void TForm1::Button2Click() {
  platform_.TerminateApplication();
}

}  // namespace tessel
