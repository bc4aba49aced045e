// Entry of uninst.exe. Without arguments (started from the destination folder) it asks once for
// confirmation and hands the work to a temporary copy of itself; with "/remove FOLDER PROCESS FILE"
// it is that copy and removes the installation.
#include <windows.h>

#include <string>

#include "uninstall/UninstallPlan.h"
#include "uninstaller/win32/InterruptedRun.h"
#include "uninstaller/win32/MachineFoldersReader.h"
#include "uninstaller/win32/ProgressWindow.h"
#include "uninstaller/win32/RemovalRun.h"
#include "uninstaller/win32/SelfRemoval.h"
#include "win32/HandleStream.h"

namespace {

constexpr char kCaption[] = "Uninstall";
// The program's own name, the switch, the folder and the two handle values make five.
constexpr int kCopyArgumentCount = 5;

std::string FolderOfThisProgram() {
  char path[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A length equal to the buffer size means the path was cut short. It is then treated as empty,
  // which gives an empty folder rather than a wrong one.
  std::string folder(path, length < sizeof path ? length : 0);
  std::string::size_type slash = folder.rfind('\\');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string LogPath(const std::string& destinationFolder) {
  return tessel::NormalisePath(destinationFolder + tessel::format::kUninstallLogEntry.data());
}

int Show(const std::string& text, UINT style) {
  return MessageBoxA(nullptr, text.c_str(), kCaption, style | MB_SETFOREGROUND);
}

// Shows the error itself, so callers only have to return when it is false.
bool LogIsReadable(const std::string& destinationFolder, std::string& log) {
  if (tessel::win32::ReadWholeFile(LogPath(destinationFolder), log)) return true;
  Show("The uninstall log " + LogPath(destinationFolder) +
           " could not be read, so nothing was removed.",
       MB_OK | MB_ICONERROR);
  return false;
}

// A destination that is a drive root or a system folder is left entirely alone.
bool DestinationIsAccepted(const tessel::UninstallPlan& plan) {
  if (plan.destinationProblem.empty()) return true;
  Show("Nothing was removed: " + plan.destinationFolder +
           " cannot be uninstalled as an application's folder (" + plan.destinationProblem + ").",
       MB_OK | MB_ICONERROR);
  return false;
}

tessel::UninstallPlan Plan(const std::string& log, const std::string& destinationFolder,
                           const tessel::MachineFolders& machineFolders) {
  return tessel::PlanUninstall(log, destinationFolder, machineFolders);
}

// Does the whole removal, in the copy or in the original. Returns 1 when it stopped before
// removing anything, 2 when something was kept, and 0 when all is gone.
int RemoveInstallation(const std::string& destinationFolder, tessel::OwnExecutable ownExecutable) {
  // Kept in a variable so that the lock lasts until the function returns, including the time the
  // final message is open.
  const auto lock = tessel::HoldRemovalLock(destinationFolder, kCaption);
  if (!lock) return 1;
  std::string log;
  if (!LogIsReadable(destinationFolder, log)) return 1;
  const tessel::MachineFolders machineFolders = tessel::ReadMachineFolders();
  tessel::UninstallPlan plan = Plan(log, destinationFolder, machineFolders);
  if (!DestinationIsAccepted(plan)) return 1;
  tessel::RemovalReport report =
      tessel::RemoveWithProgressWindow([&](tessel::RemovalObserver& observer) {
        // The log is passed on unchanged from planning, because the line numbers in the plan refer
        // to these very bytes.
        return tessel::CarryOutPlan(plan, log, machineFolders.nameKey, ownExecutable, observer);
      });
  // The same three conditions as in FinalMessage, so the icon and the exit code agree with the
  // text.
  bool complete = report.problems.empty() && report.inUse.empty() && report.ownFiles.empty();
  Show(tessel::FinalMessage(report), MB_OK | (complete ? MB_ICONINFORMATION : MB_ICONWARNING));
  return complete ? 0 : 2;
}

int RunAsTemporaryCopy(char** arguments) {
  // The original has to end first, or its file in the destination could not be deleted. The wait
  // is bounded, and the removal goes ahead even if it runs out.
  tessel::WaitForOriginal(arguments[3]);
  int result = RemoveInstallation(arguments[2], tessel::OwnExecutable::AlreadyExited);
  tessel::ArrangeOwnDeletion(arguments[4]);
  return result;
}

int RunFromDestination() {
  std::string destinationFolder = tessel::NormalisePath(FolderOfThisProgram());
  tessel::RecoverInterruptedRun(destinationFolder, kCaption);
  if (!tessel::HoldRemovalLock(destinationFolder, kCaption)) return 1;
  std::string log;
  if (!LogIsReadable(destinationFolder, log)) return 1;
  // The plan is made here only to turn down a bad destination before the user is asked.
  // RemoveInstallation reads the log and plans again.
  if (!DestinationIsAccepted(Plan(log, destinationFolder, tessel::ReadMachineFolders()))) return 1;
  // The second button is the default, so pressing Enter by habit answers No.
  int answer = Show("Do you want to remove the application installed in\n" + destinationFolder +
                        "\nand all of its shortcuts from your computer?",
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (answer != IDYES) return 0;
  // Returns at once, because the copy is waiting for this process to end. An exit code of 0 here
  // means only that the copy was started.
  if (tessel::StartTemporaryCopy(destinationFolder)) return 0;
  // Without a copy this process does the work itself, and its own file has to wait for the next
  // restart.
  return RemoveInstallation(destinationFolder, tessel::OwnExecutable::StillRunning);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Any other set of arguments is treated as a plain start, which asks for confirmation before it
  // removes anything.
  if (__argc == kCopyArgumentCount && std::string(__argv[1]) == tessel::kRemoveSwitch) {
    return RunAsTemporaryCopy(__argv);
  }
  return RunFromDestination();
}
