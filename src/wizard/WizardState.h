// The state of the whole program, kept beside the window: the wizard's page, the settings
// package's texts and both package documents, and the application title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Exception.h"
#include "wizard/Form1Controls.h"
#include "xml/XUtils.h"

namespace tessel {

class TXmlDDocument;

// The settings package's texts, named after its attributes; empty until start-up fills them.
struct TInstallerSettings {
  std::string installfolder;
  std::string title;
  std::string folderscreen;
  std::string installationscreen;
  std::string finishedscreen;
  std::string welcomescreen;
  std::string launch;
};

// Wizard pages, the values of InstallerStep.
enum WizardPage : int32_t {
  kWelcomePage = 0,
  kLicencePage = 1,
  kDestinationPage = 2,
  kStartMenuPage = 3,
  kInstallationPage = 4,
  kFinishPage = 5
};

// State of the whole program, kept beside the window: one object per program run (tests make a
// fresh one each).
struct WizardState {
  WizardState();
  ~WizardState();
  WizardState(const WizardState&) = delete;
  WizardState& operator=(const WizardState&) = delete;

  WizardPage InstallerStep = kWelcomePage;
  TInstallerSettings InstallerSettings;
  TRef<TXmlDDocument> SettingsDocument;
  // Created empty with the settings document and kept for the program's life. The run does not
  // load the payload into it: it reads the package as a stream (PayloadScan.h), so that memory
  // never holds the package.
  TRef<TXmlDDocument> PayloadDocument;
  std::string ApplicationTitle = kInitialApplicationTitle;
  // The failure that stopped FormCreate, if one did: the window still opens, but its settings
  // are not all read or not usable, so nothing may be installed from them.
  std::optional<Exception> StartupFailure;

  bool StartupFailed() const { return StartupFailure.has_value(); }
};

}  // namespace tessel
