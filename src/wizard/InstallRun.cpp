// The installation run: payload files, shortcuts, the uninstaller and its log, the optional
// screensaver registration, and the finish page.
#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "format/UninstallLogFormat.h"
#include "package/Base64.h"
#include "package/ListField.h"
#include "wizard/BoxText.h"
#include "wizard/FileHelpers.h"
#include "wizard/Form1.h"
#include "wizard/InstallJournal.h"
#include "wizard/InterruptedRuns.h"
#include "wizard/Launcher.h"
#include "wizard/PackageAccess.h"
#include "wizard/PayloadDecoder.h"
#include "wizard/PayloadReader.h"
#include "wizard/UpgradeLog.h"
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

void RequireFolderName(const std::string& folder) {
  if (folder.empty()) throw Exception("Unable to create directory: the folder name is empty.");
}

// Makes a folder of the run, recorded in its journal; a folder that cannot be made stops the run
// with the system's reason, which the first file written into it would hide ("path not found").
void MakeRunFolder(Platform& platform, InstallJournal& journal, const std::string& folder) {
  if (journal.MakeFolders(folder)) return;
  const std::string reason = platform.TryMakeFolders(folder);
  if (reason.empty()) return;
  throw Exception("Cannot create folder \"" + PathForBox(folder) + "\": " + reason + ".");
}

// The user chose to stop the run; carries the paths that could not be put back as they were.
struct InstallationStopped {
  std::vector<std::string> notRestored;
};

// The user cancelled the run before it wrote anything: the page stays, as after a failure.
struct RunCancelled {};

// The box for a file another program holds, naming the programs where the system can tell.
std::string FileInUseMessage(const std::vector<std::string>& programs, const std::string& path) {
  if (programs.empty()) {
    return "Another program is using " + path + ". Close it, then click Retry.";
  }
  std::string holders = programs.front();
  for (std::size_t i = 1; i < programs.size(); ++i) {
    holders += (i + 1 == programs.size() ? " and " : ", ") + programs[i];
  }
  const bool one = programs.size() == 1;
  return holders + (one ? " is using " : " are using ") + path +
         (one ? ". Close it, then click Retry." : ". Close them, then click Retry.");
}

// The failure of a run that had started writing, after everything it wrote was undone.
Exception UndoneRunFailure(const Exception& failure, const std::vector<std::string>& notRestored) {
  std::string message = failure.Message() + "\r\n\r\n";
  if (notRestored.empty()) {
    message +=
        "Nothing was installed: the files, shortcuts and folders written so far were removed, "
        "and every file that was replaced was restored.";
  } else {
    message += "The installation stopped and was undone, except for:";
    for (const std::string& path : notRestored) message += "\r\n" + path;
  }
  return Exception(message, failure.CodePage());
}

// Room for the log's payload lines and for the few others, which are paths too.
std::size_t UninstallLogSize(const std::vector<PayloadEntry>& files) {
  constexpr std::size_t kOtherLines = 4 * (format::kMaxPathCharacters + 2);
  std::size_t size = kOtherLines;
  for (const PayloadEntry& file : files) size += file.path.size() + 2;
  return size;
}

}  // namespace

void TForm1::RunInstallation() {
  const TInstallerSettings& settings = state_.InstallerSettings;
  runPhase_ = RunPhase::Undoable;
  stopRequested_ = false;

  Edit1.Hide();
  JvFileListBox1.Hide();
  Label3.Hide();
  Label2.SetText(settings.installationscreen);
  JvDirectoryEdit1.Hide();
  JvDriveCombo1.Hide();
  DirectoryListBox1.Hide();
  G32_ProgressBar1.Show();

  // The folders are created with the rest once the package has passed its checks, so that a
  // package refused there leaves the disk untouched.
  RequireFolderName(DestinationFolder());
  RequireFolderName(StartMenuFolder());
  std::string programPath;
  try {
    programPath = CheckAndWriteInstallation();
  } catch (const InstallationStopped& stopped) {
    EndStoppedRun(stopped.notRestored);
    return;
  } catch (const RunCancelled&) {
    return;
  }

  Label4.SetText("Installation Progress");
  Label5.SetText("Thank you - Installation has now completed.");
  Button1.SetText("Finish");
  Label2.SetText(settings.finishedscreen);
  state_.InstallerStep = kFinishPage;

  // Last, after everything on disk is in place for good: the system's registration cannot be
  // taken back, and its failure leaves a complete installation with its uninstall log.
  RegisterScreensaverIfAsked(programPath);
}

// Loads and checks the whole package, then writes everything; returns the installed program's
// path. Throws InstallationStopped when the user stops the run, after undoing what it wrote.
std::string TForm1::CheckAndWriteInstallation() {
  for (int turn = 0; turn < 3; ++turn) KeepWindowAnswering(true);

  // Read from the program's file as a stream, twice: once whole to check it, and for each file
  // again when it is written. Memory never holds the package.
  const std::unique_ptr<Stream> package = platform_.OpenResource(format::kPayloadResource);
  const PayloadScan payload = ScanPayload(*package, [this] { KeepWindowAnswering(false); });
  PayloadReading reading;
  reading.destination = DestinationFolder();
  reading.nameKey = [this](std::string_view name) {
    return platform_.FileNameKey(std::string(name));
  };
  reading.betweenFiles = [this] { KeepWindowAnswering(false); };
  const PayloadReader reader(payload, std::move(reading));
  const int32_t fileCount = reader.RequireFileCount();
  G32_ProgressBar1.SetMaximum(fileCount);
  const std::vector<PayloadEntry> files = reader.ReadEntries(fileCount);
  KeepWindowAnswering(false);
  reader.VerifyContents(files);
  const std::string& fileNames = payload.fileNames;

  const std::string programPath =
      CollapseBackslashPairs(DestinationFolder() + "\\" +
                             ExtractListField(fileNames, format::kFileNameSeparator, fileCount));

  if (!WaitUntilFilesAreFree(files)) throw RunCancelled{};

  InstallJournal journal(platform_);
  DurableJournalPlace place = JournalPlaceFor(platform_, state_.InstallerSettings.title,
                                              DestinationFolder(), StartMenuFolder());
  if (!place.path.empty()) journal.KeepOnDisk(std::move(place.path), std::move(place.header));
  try {
    WriteInstallation(journal, *package, files, programPath);
  } catch (const Exception& failure) {
    throw UndoneRunFailure(failure, journal.RollBack());
  } catch (const InstallationStopped&) {
    throw InstallationStopped{journal.RollBack()};
  }
  // From here on the installation is complete and stays: there is nothing left to stop.
  runPhase_ = RunPhase::Finishing;
  journal.Commit();
  return programPath;
}

// Before the first write, every existing file the run replaces must be free to replace: a file
// another program holds gets a box naming it, until it is free (Retry) or the user gives up
// (Cancel, false). Shortcuts are left out: the shell rewrites them, and one it cannot write is
// only left out. A file that becomes busy after this is undone with the rest of the run.
bool TForm1::WaitUntilFilesAreFree(const std::vector<PayloadEntry>& files) {
  // Nothing can be in use in a folder that does not exist yet (the usual first installation).
  if (!platform_.FolderExists(DestinationFolder())) return true;
  const auto waitFor = [this](const std::string& path) {
    while (platform_.FileInUse(path)) {
      const std::string message = FileInUseMessage(platform_.ProgramsUsingFile(path), path);
      if (!platform_.AskRetryCancel(message, state_.ApplicationTitle)) return false;
    }
    KeepWindowAnswering(false);
    return true;
  };
  for (const PayloadEntry& file : files) {
    if (!waitFor(file.path)) return false;
  }
  return waitFor(DestinationFolder() + format::kUninstallerEntry.data()) &&
         waitFor(DestinationFolder() + format::kUninstallLogEntry.data());
}

// Handles the window's messages (every pending one with `always`, else when due) and stops the
// run when the user asked to meanwhile.
void TForm1::KeepWindowAnswering(bool always) {
  if (always) {
    platform_.ProcessMessages();
  } else {
    platform_.ProcessMessagesIfDue();
  }
  if (stopRequested_) throw InstallationStopped{};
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

// Everything the run writes, in its order; the uninstall log comes last, so that a run whose
// log cannot be saved is undone like any other.
void TForm1::WriteInstallation(InstallJournal& journal, Stream& package,
                               const std::vector<PayloadEntry>& files,
                               const std::string& programPath) {
  const TInstallerSettings& settings = state_.InstallerSettings;
  // The log's lines go straight into its bytes: a log of many files is megabytes.
  std::string uninstallLog;
  uninstallLog.reserve(UninstallLogSize(files));
  const auto logLine = [&uninstallLog](std::string_view line) {
    format::AppendUninstallLogLine(uninstallLog, line);
  };
  MakeRunFolder(platform_, journal, DestinationFolder());
  journal.MakeFolders(StartMenuFolder());

  logLine(StartMenuFolder());
  const std::string desktopShortcut =
      platform_.FolderPath(KnownFolder::Desktop) + settings.installfolder + ".lnk";
  journal.WriteShortcut(ShortcutTo(programPath, DestinationFolder(), settings.installfolder),
                        desktopShortcut);
  logLine(desktopShortcut);
  KeepWindowAnswering(false);  // the first shortcut also loads the shell's link service
  const std::string menuShortcut =
      StartMenuFolder() + "\\" + format::SafeFileName(settings.title) + ".lnk";
  journal.WriteShortcut(ShortcutTo(programPath, DestinationFolder(), settings.installfolder),
                        menuShortcut);
  logLine(menuShortcut);
  KeepWindowAnswering(true);

  PayloadDecoder decoder(package);
  for (std::size_t index = 0; index < files.size(); ++index) {
    const PayloadEntry& file = files[index];
    G32_ProgressBar1.SetPosition(static_cast<int>(index) + 1);
    MakeRunFolder(platform_, journal, FolderPart(file.path));
    logLine(file.path);
    std::unique_ptr<FileWriter> output = journal.CreateFile(file.path);
    decoder.Decode(*file.file, [&](std::string_view piece) {
      output->Write(piece);
      KeepWindowAnswering(false);
    });
    KeepWindowAnswering(false);
  }

  const std::string uninstaller = DestinationFolder() + format::kUninstallerEntry.data();
  journal.WriteFile(uninstaller, platform_.UninstallerBytes());
  KeepWindowAnswering(false);
  const std::string uninstallShortcut = StartMenuFolder() + format::kUninstallShortcutEntry.data();
  journal.WriteShortcut(ShortcutTo(uninstaller, DestinationFolder(), settings.title),
                        uninstallShortcut);
  KeepWindowAnswering(false);
  // Over an earlier installation, its log's lines that still count are kept in the new one; the
  // earlier log is replaced through the journal, so a run undone puts it back as it was.
  const std::string logPath = DestinationFolder() + format::kUninstallLogEntry.data();
  const std::string earlierLog = ReadEarlierUninstallLog(platform_, logPath);
  if (earlierLog.empty()) {
    logLine(uninstallShortcut);
    journal.WriteFile(logPath, uninstallLog);
  } else {
    journal.WriteFile(logPath, MergedUninstallLog(platform_, DestinationFolder(), uninstallLog,
                                                  uninstallShortcut, earlierLog));
  }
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
