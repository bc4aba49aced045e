// Start-up of the window (FormCreate) and the Start-menu list's click rule.
#include "wizard/FileHelpers.h"
#include "wizard/form.h"

namespace tessel {

void TForm1::FormCreate() {
  LoadPackages();
  // Double-buffered painting and the application icon belong to the native window.
  ReadSettings();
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

// With the list on the Programs folder the path is "<Programs>\ <display name>": removing the
// Programs folder text leaves the entry text, whose leading blank is dropped.
void TForm1::JvFileListBox1Click() {
  const std::string programs = platform_.FolderPath(KnownFolder::Programs);
  const std::string remainder = RemoveFirstIgnoringCase(JvFileListBox1.FileName(), programs);
  Edit1.SetText(remainder.empty() ? std::string() : remainder.substr(1));
}

}  // namespace tessel
