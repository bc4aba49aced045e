#include "wizard/Form1.h"

#include <exception>
#include <optional>

namespace tessel {

namespace {

// Runs `handler` and gives back its failure, if any, as the system's own failure type.
std::optional<Exception> FailureOf(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Exception& failure) {
    return failure;
  } catch (const std::exception& failure) {
    return Exception(failure.what());
  } catch (...) {
    return Exception("Unexpected failure.");
  }
  return std::nullopt;
}

}  // namespace

TForm1::TForm1(Platform& platform, WizardState& state) : platform_(platform), state_(state) {
#define TESSEL_FORM1_ENTRY(name, ...) &name,
  controls_ = {TESSEL_FORM1_CONTROLS(TESSEL_FORM1_ENTRY)};
#undef TESSEL_FORM1_ENTRY
  DirectoryListBox1.OnChange = [this] { DirectoryListBox1Change(); };
}

TForm1::~TForm1() = default;

void TForm1::Dispatch(const std::function<void()>& handler) {
  if (const std::optional<Exception> failure = FailureOf(handler)) ShowFailure(*failure);
}

void TForm1::ShowFailure(const Exception& failure) {
  platform_.ShowErrorBox(failure.Message(), failure.CodePage(), state_.ApplicationTitle);
}

void TForm1::Start() {
  platform_.ApplicationTitleChanged(state_.ApplicationTitle);
  state_.StartupFailure = FailureOf([this] { FormCreate(); });
  if (state_.StartupFailure) ShowFailure(*state_.StartupFailure);
}

void TForm1::NextClicked() {
  // A click handled while the run or the Finish launch pumps messages would otherwise start a
  // second run or a second launch inside the first.
  if (installing_ || launching_) return;
  Dispatch([this] { Button1Click(); });
}

void TForm1::CancelClicked() {
  if (installing_) {
    // Handled while the run pauses to keep the window answering.
    if (runPhase_ == RunPhase::Undoable) Dispatch([this] { AskToStopRun(); });
    return;
  }
  Dispatch([this] { Button2Click(); });
}

bool TForm1::CanClose() const {
  return !installing_;
}

void TForm1::CloseRequested() {
  // Closing must never leave half an installation behind: during the run it is Cancel.
  if (!CanClose()) {
    CancelClicked();
    return;
  }
  Dispatch([this] { platform_.TerminateApplication(); });
}

void TForm1::FolderOpened(const std::string& folder) {
  Dispatch([this, &folder] { DirectoryListBox1.OpenedByUser(folder); });
}

void TForm1::DriveChosen(char drive) {
  Dispatch([this, drive] {
    JvDriveCombo1.ChosenByUser(drive);
    JvDriveCombo1Change();
  });
}

void TForm1::StartMenuEntryClicked(const std::string& entryText) {
  Dispatch([this, &entryText] {
    JvFileListBox1.EntryClickedByUser(entryText);
    JvFileListBox1Click();
  });
}

}  // namespace tessel
