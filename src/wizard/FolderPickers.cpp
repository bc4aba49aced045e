// The destination and Start-menu pickers: the folder list, the drive selector and the
// Start-menu list, each keeping its edit box in step.
#include "wizard/FileHelpers.h"
#include "wizard/Form1.h"

namespace tessel {

void TForm1::DirectoryListBox1Change() {
  JvDirectoryEdit1.SetText(DirectoryListBox1.Directory());
}

void TForm1::JvDriveCombo1Change() {
  DirectoryListBox1.SetDrive(platform_.DriveCurrentFolder(JvDriveCombo1.Drive()));
}

// With the list on the Programs folder the path is "<Programs>\ <display name>": removing the
// Programs folder text leaves the entry text, whose leading blank is dropped.
void TForm1::JvFileListBox1Click() {
  const std::string programs = platform_.FolderPath(KnownFolder::Programs);
  const std::string remainder = RemoveFirstIgnoringCase(JvFileListBox1.FileName(), programs);
  Edit1.SetText(remainder.empty() ? std::string() : remainder.substr(1));
}

}  // namespace tessel
