// Start-up of the window (FormCreate): packages, settings, the pickers' first folders.
#include "wizard/FileHelpers.h"
#include "wizard/Form1.h"
#include "wizard/InterruptedRuns.h"

namespace tessel {

void TForm1::FormCreate() {
  LoadPackages();
  // Double-buffered painting and the application icon belong to the native window.
  ReadSettings();
  // A run of this product that was ended part-way is undone before anything else is shown.
  RecoverInterruptedInstallations(platform_, state_.InstallerSettings.title,
                                  state_.ApplicationTitle);
  const std::string& installFolder = state_.InstallerSettings.installfolder;
  Edit1.SetText(installFolder);

  const std::string programs = platform_.FolderPath(KnownFolder::Programs);
  if (!programs.empty()) JvFileListBox1.SetDirectory(programs);

  // Moving the folder list sets the destination text through its change event; the default
  // destination below replaces it.
  const std::string programFiles = platform_.FolderPath(KnownFolder::ProgramFiles);
  if (!programFiles.empty()) DirectoryListBox1.SetDirectory(programFiles);
  JvDirectoryEdit1.SetText(programFiles + installFolder);

  ShowProductTexts();
  state_.InstallerStep = kWelcomePage;
}

}  // namespace tessel
