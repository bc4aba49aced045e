// The installation run: payload files, shortcuts, the uninstaller and its log, the optional
// screensaver registration, and the finish page.
#include <charconv>
#include <exception>
#include <vector>

#include "package/Base64.h"
#include "package/ListField.h"
#include "package/PackageFormat.h"
#include "package/UninstallLogFormat.h"
#include "wizard/FileHelpers.h"
#include "wizard/Form1.h"
#include "wizard/Launcher.h"
#include "wizard/PackageAccess.h"
#include "xml/XXmlDom.h"

namespace tessel {

namespace {

constexpr char kRunScratchBase[] = "~ex";
constexpr char kScreensaverLoader[] = "\\rundll32.exe";
constexpr char kScreensaverInstaller[] = "\\desk.cpl,InstallScreenSaver ";

int32_t ParseFileCount(const std::string& text) {
  int32_t count = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, count);
  if (text.empty() || error != std::errc() || stop != end) {
    throw Exception("'" + text + "' is not a valid integer value");
  }
  if (count < 0) {
    throw Exception("The payload package gives a negative number of files: " + text + ".");
  }
  return count;
}

std::string FileElementName(int32_t index) {
  return package::kFileElementPrefix + std::to_string(index);
}

TShellLink ShortcutTo(const std::string& target, const std::string& workingFolder,
                      const std::string& description) {
  TShellLink link;
  link.ShowCmd = kShowNormal;
  link.WorkingDirectory = workingFolder;
  link.Target = target;
  link.Description = description;
  link.IconLocation = target;
  return link;
}

}  // namespace

void TForm1::RunInstallation() {
  const TInstallerSettings& settings = state_.InstallerSettings;
  std::vector<std::string> uninstallLog;

  Edit1.Hide();
  JvFileListBox1.Hide();
  Label3.Hide();
  Label2.SetText(settings.installationscreen);
  JvDirectoryEdit1.Hide();
  JvDriveCombo1.Hide();
  DirectoryListBox1.Hide();
  G32_ProgressBar1.Show();

  MakeFoldersOrFail(DestinationFolder());
  MakeFoldersOrFail(StartMenuFolder());
  for (int turn = 0; turn < 3; ++turn) platform_.ProcessMessages();

  LoadPayloadPackage();
  const TXmlDNode& externalFiles =
      *RequireChild(*RequireDocumentElement(*state_.PayloadDocument, kPayloadPackage),
                    package::kExternalFilesElement, kPayloadPackage);
  const int32_t fileCount =
      ParseFileCount(RequireAttributeText(externalFiles, package::kFileCountAttribute));
  G32_ProgressBar1.SetMaximum(fileCount);
  const std::string fileNames =
      RequireChild(externalFiles, package::kFileNamesElement, kPayloadPackage)->GetText();
  const TXmlDNode* fileData = CheckPayloadFiles(externalFiles, fileNames, fileCount);

  const std::string programPath =
      CollapseBackslashPairs(DestinationFolder() + "\\" +
                             ExtractListField(fileNames, package::kFileNameSeparator, fileCount));

  uninstallLog.push_back(StartMenuFolder());
  const std::string desktopShortcut =
      platform_.FolderPath(KnownFolder::Desktop) + settings.installfolder + ".lnk";
  platform_.WriteShortcutFile(ShortcutTo(programPath, DestinationFolder(), settings.installfolder),
                              desktopShortcut);
  uninstallLog.push_back(desktopShortcut);
  const std::string menuShortcut = StartMenuFolder() + "\\" + settings.title + ".lnk";
  platform_.WriteShortcutFile(ShortcutTo(programPath, DestinationFolder(), settings.installfolder),
                              menuShortcut);
  uninstallLog.push_back(menuShortcut);
  platform_.ProcessMessages();

  for (int32_t index = 0; index < fileCount; ++index) {
    G32_ProgressBar1.SetPosition(index + 1);
    const std::string name = ExtractListField(fileNames, package::kFileNameSeparator, index + 1);
    const std::string path = CollapseBackslashPairs(DestinationFolder() + "\\" + name);
    const std::string bytes =
        DecodeBase64Text(fileData->FindChild(FileElementName(index))->GetText());
    platform_.MakeFolders(FolderPart(path));  // a failure here shows in the write below
    uninstallLog.push_back(path);
    WriteWholeFile(platform_, path, bytes);
  }

  const std::string uninstaller = DestinationFolder() + kUninstallerEntry.data();
  WriteWholeFile(platform_, uninstaller, platform_.UninstallerBytes());
  const std::string uninstallShortcut = StartMenuFolder() + kUninstallShortcutEntry.data();
  platform_.WriteShortcutFile(ShortcutTo(uninstaller, DestinationFolder(), settings.title),
                              uninstallShortcut);
  uninstallLog.push_back(uninstallShortcut);

  Label4.SetText("Installation Progress");
  Label5.SetText("Thank you - Installation has now completed.");
  Button1.SetText("Finish");
  Label2.SetText(settings.finishedscreen);
  state_.InstallerStep = kFinishPage;

  // The log is what the uninstaller needs to remove everything above: it is saved even when
  // the screensaver step fails, and that failure is reported afterwards.
  std::exception_ptr screensaverFailure;
  try {
    RegisterScreensaverIfAsked(programPath);
  } catch (...) {
    screensaverFailure = std::current_exception();
  }
  WriteWholeFile(platform_, DestinationFolder() + kUninstallLogEntry.data(),
                 UninstallLogBytes(uninstallLog));
  if (screensaverFailure) std::rethrow_exception(screensaverFailure);
}

void TForm1::MakeFoldersOrFail(const std::string& folder) {
  if (folder.empty()) throw Exception("Unable to create directory: the folder name is empty.");
  platform_.MakeFolders(folder);  // other failures show when the first file is written
}

void TForm1::LoadPayloadPackage() {
  const std::string scratchBase = platform_.FolderPath(KnownFolder::TempPath) + kRunScratchBase;
  ScratchFile scratch(platform_, FirstFreeFileName(platform_, scratchBase, "tmp"));
  WriteWholeFile(platform_, scratch.Path(), platform_.ReadResource(package::kPayloadResource));
  std::unique_ptr<Stream> stream = platform_.OpenFileRead(scratch.Path());
  state_.PayloadDocument->LoadFromStream(*stream);
}

// Checks every payload name and file element before the first file is written, so that a bad
// package writes nothing and no name can put a file outside the destination folder.
const TXmlDNode* TForm1::CheckPayloadFiles(const TXmlDNode& externalFiles,
                                           const std::string& fileNames, int32_t fileCount) {
  if (fileCount == 0) return nullptr;
  const TXmlDNode* fileData =
      RequireChild(externalFiles, package::kFileDataElement, kPayloadPackage);
  for (int32_t index = 0; index < fileCount; ++index) {
    const std::string name = ExtractListField(fileNames, package::kFileNameSeparator, index + 1);
    if (name.empty()) {
      throw Exception("The payload package has no name for file " + std::to_string(index + 1) +
                      " of " + std::to_string(fileCount) + ". Nothing was installed from it.");
    }
    if (!IsNameInsideFolder(name)) {
      throw Exception("The payload package names a file outside the destination folder: \"" + name +
                      "\". Nothing was installed from it.");
    }
    RequireChild(*fileData, FileElementName(index), kPayloadPackage);
  }
  return fileData;
}

void TForm1::RegisterScreensaverIfAsked(const std::string& programPath) {
  const TXmlDNode& settingsRoot =
      *RequireDocumentElement(*state_.SettingsDocument, kSettingsPackage);
  if (RequireAttributeText(settingsRoot, package::kScreensaverAttribute) !=
      package::kScreensaverYes) {
    return;
  }
  // The loader shows its own dialog, so it needs no window of its own.
  const std::string system = platform_.FolderPath(KnownFolder::SystemDirectory);
  RunAndWait(platform_, system + kScreensaverLoader,
             system + kScreensaverInstaller + "\"" + programPath + "\"", kShowHidden,
             state_.ApplicationTitle);
}

}  // namespace tessel
