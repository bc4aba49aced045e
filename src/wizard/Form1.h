// The installer window `Form1` as a model: one model object per row of the control table
// (Form1Controls.h), the entry points a front end pushes user actions through, and the handlers
// that hold the wizard's logic. The controls' classes are in Controls.h, the program-wide state
// in WizardState.h; each handler's file is named next to its declaration below.
//
// Contract with a front end (the whole interface between this model and a native window):
//  1. Create a Platform, a WizardState and a TForm1 over them. Form1ControlTable() lists every
//     control (the window first, then parents before children) with its ID, place at 96 DPI,
//     built-in text, font, colour and first visibility; TForm1::Controls() gives the model
//     object of each row in the same order. Create the native controls from it.
//  2. Bind each native control to its model object with TControl::Bind. From then on the model
//     tells the binding about every change it makes (visible, text, left, checked, colour,
//     picture, rich text, progress maximum and position, folder, drive, repaint). A binding
//     must not throw and must not call back into the form.
//  3. Call Start() once (runs FormCreate), show the window and run the message loop.
//  4. Push user actions in through the entry points below, never by calling the handlers:
//     they run every handler through one dispatcher that catches every failure and shows it in
//     the error box (message, code page, application title as caption). Input that only changes
//     a control is stored without being echoed back to the binding and runs no handler:
//     TEdit::TypedByUser (JvDirectoryEdit1, Edit1) and TCheckBox::ClickedByUser (CheckBox1).
//  5. Ask CanClose() before closing the window on a user request and call CloseRequested()
//     instead of closing it directly; the model terminates the application through the
//     Platform when the window may close. While the installation runs, Cancel and a close
//     request both ask whether to stop it; the model undoes the run and terminates on Yes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wizard/Controls.h"
#include "wizard/InstallationRun.h"
#include "wizard/Platform.h"
#include "wizard/WizardState.h"

namespace tessel {

class TXmlDNode;

class TForm1 {
 public:
  TForm1(Platform& platform, WizardState& state);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // ---- Front end entry points (see the contract above) ----
  void Start();           // FormCreate
  void NextClicked();     // Button1Click; ignored while a run or launch is going on
  void CancelClicked();   // Button2Click; while the installation runs, asks whether to stop it
  bool CanClose() const;  // false while the installation runs
  void CloseRequested();  // system menu Close, Alt+F4: terminates when CanClose(), else as Cancel
  void FolderOpened(const std::string& folder);              // DirectoryListBox1
  void DriveChosen(char drive);                              // JvDriveCombo1
  void StartMenuEntryClicked(const std::string& entryText);  // JvFileListBox1
  // Runs `handler`; a failure shows the error box and the program carries on.
  void Dispatch(const std::function<void()>& handler);
  // True when Start() failed (WizardState::StartupFailure): the installation then refuses.
  bool StartupFailed() const { return state_.StartupFailed(); }

  // Every control in the order of Form1ControlTable().
  const std::vector<TControl*>& Controls() const { return controls_; }

  // ---- Handlers: the wizard's logic ----
  void FormCreate();               // Startup.cpp
  void Button1Click();             // StepEngine.cpp: Next, Install, Finish
  void Button2Click();             // StepEngine.cpp: Cancel
  void DirectoryListBox1Change();  // FolderPickers.cpp
  void JvDriveCombo1Change();      // FolderPickers.cpp
  void JvFileListBox1Click();      // FolderPickers.cpp

  // ---- Controls, by designer name: one member per row of TESSEL_FORM1_CONTROLS ----
#define TESSEL_FORM1_MEMBER(name, Class, ...) Class name{Form1Control(Form1Row::name)};
  TESSEL_FORM1_CONTROLS(TESSEL_FORM1_MEMBER)
#undef TESSEL_FORM1_MEMBER

 private:
  void ShowFailure(const Exception& failure);
  // Start-up steps: Settings.cpp
  void LoadPackages();
  void LoadPictureFromPackage(const TXmlDNode& installer, const char* element, TImage& image,
                              const std::string& scratchBase);
  void LoadLicence(const TXmlDNode& installer, const std::string& scratchBase);
  void ReadSettings();
  void ShowProductTexts();
  void SetApplicationTitle(const std::string& title);
  // Step engine: StepEngine.cpp
  void ShowLicencePage();
  void ShowDestinationPage();
  void ShowStartMenuPage();
  bool ConfirmOverwrite(const std::string& folder);
  bool HoldRunLock();
  void RefuseIfStartupFailed() const;
  void Finish();
  class RunPage;
  void ShowInstallationPage();
  void ShowFinishPage();
  // Installation run, the window's side (the run itself is InstallationRun): InstallRun.cpp
  RunOutcome RunInstallation(const std::string& destination, const std::string& startMenuFolder,
                             RunObserver& observer);
  bool RunShouldStop(bool always);
  void RunCommitted();
  void AskToStopRun();
  void EndStoppedRun(const std::vector<std::string>& notRestored);
  void RegisterScreensaverIfAsked(const std::string& programPath);
  std::string DestinationFolder() const;
  std::string StartMenuFolder() const;

  Platform& platform_;
  WizardState& state_;
  std::vector<TControl*> controls_;
  // Until its files are all written and kept, a run can be stopped and undone; after that it
  // only finishes (the screensaver registration).
  enum class RunPhase { Undoable, Finishing };

  bool installing_ = false;
  bool launching_ = false;
  RunPhase runPhase_ = RunPhase::Undoable;
  bool stopRequested_ = false;  // the user answered Yes: the run stops at its next pause
  bool askingToStop_ = false;
  std::unique_ptr<HeldLock> runLock_;  // taken by the click that starts the run
};

}  // namespace tessel
