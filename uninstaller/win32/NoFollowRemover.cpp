/*
 * Walks from an anchor folder towards an item one folder at a time, keeping a handle to each, and
 * makes immediate removals through the very handle the item was judged by. OpenLastStep joins the
 * parts: HoldFoldersOnTheWay pins the folders, Check classifies what was opened, and DecideRemoval
 * says what to do with it. The handles stay in held_ between calls, so items in neighbouring
 * folders reuse the common part of the way. They also block deletion of the folders they hold, so
 * they must be dropped before such a folder is itself removed.
 */
#include "uninstaller/win32/NoFollowRemover.h"

#include "uninstaller/win32/FinalPath.h"
#include "win32/FileNameKey.h"
#include "win32/SystemError.h"

namespace tessel {
namespace {

using win32::FileNameKey;
using win32::SystemErrorText;
using win32::UniqueHandle;

// Folders on the way are held without delete sharing: nobody can rename or remove them meanwhile.
// A handle that may only read attributes takes no part in sharing, so they are opened for listing.
constexpr DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
// For the item itself: sharing everything lets the open succeed beside programs that already use
// it, provided they allow the access asked for.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The first code is a missing last name, the second a missing folder on the way; for a removal
// both mean there is nothing left to do.
bool IsGone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// CreateFileA opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; without it each folder step
// would fail.
UniqueHandle OpenAsItself(const std::string& path, DWORD access, DWORD share) {
  return UniqueHandle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
}

// Without a backslash, rfind gives npos and adding 1 wraps to 0, so the whole text is returned.
std::string LastName(const std::string& path) {
  return path.substr(path.rfind('\\') + 1);
}

// A drive root already ends in a backslash: "C:\" and "App" give "C:\App", while "C:\App" and
// "bin" give "C:\App\bin".
std::string Joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// When `error` is set, `found` is still Nothing, so callers must look at the error before they
// take the item as absent.
struct Checked {
  FoundAs found = FoundAs::Nothing;
  DWORD attributes = 0;
  std::string finalPath;
  DWORD error = 0;
};

// Judges an item opened as itself. `expectedFinalPath` empty: where it lies is not checked.
Checked Check(HANDLE handle, const std::string& path, const std::string& expectedFinalPath) {
  Checked checked;
  // The attributes alone: the whole record costs Wine a question about the volume every time.
  FILE_BASIC_INFO information{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &information, sizeof information)) {
    checked.error = GetLastError();
    return checked;
  }
  checked.attributes = information.FileAttributes;
  checked.finalPath = FinalPath(handle);
  if (checked.finalPath.empty()) {
    checked.error = GetLastError();
    return checked;
  }
  // If C:\App\data leads to D:\Other, the final path is D:\Other where C:\App\data was expected,
  // and the item is Elsewhere whatever its attributes say. Comparing keys keeps mere differences
  // of spelling from counting.
  if (!expectedFinalPath.empty() &&
      FileNameKey(checked.finalPath) != FileNameKey(expectedFinalPath)) {
    checked.found = FoundAs::Elsewhere;
    return checked;
  }
  // Wine shows a link to a folder as a reparse point by its name only, and a link to a file in no
  // way but its final path (checked above): only a folder costs the look by name.
  DWORD byName = 0;
  if (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    byName = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would read as a reparse point; 0 leaves the
    // decision to the handle's attributes.
    if (byName == INVALID_FILE_ATTRIBUTES) byName = 0;
  }
  // Links are tested first, because a junction also carries the directory attribute and would pass
  // for a plain folder.
  if ((information.FileAttributes | byName) & FILE_ATTRIBUTE_REPARSE_POINT) {
    checked.found = FoundAs::Link;
  } else {
    checked.found =
        (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FoundAs::Folder : FoundAs::File;
  }
  return checked;
}

StepProblem SystemProblem(const std::string& path, DWORD error) {
  return {path, SystemErrorText(error), error};
}

// Marks the opened item for deletion; it goes when the handle closes. `attributes` are the ones
// its check found: only a read-only item costs another question to the system.
std::optional<StepProblem> DeleteThrough(HANDLE handle, const std::string& path, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  if ((attributes & FILE_ATTRIBUTE_READONLY) &&
      GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Attributes of 0 mean "leave unchanged" in this call, so an item that was only read-only
    // needs FILE_ATTRIBUTE_NORMAL to lose the mark. The times read above are written back as they
    // were.
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return std::nullopt;
  }
  DWORD error = GetLastError();
  // This problem carries error 0, which sets it apart from a failure reported by the system.
  if (error == ERROR_DIR_NOT_EMPTY) return StepProblem{path, "folder not empty; left in place"};
  return SystemProblem(path, error);
}

}  // namespace

// On success held_ ends with the item's parent, whose final path the caller needs. `nothingThere`
// must come in false, since a walk that finds every folder does not touch it.
std::optional<StepProblem> NoFollowRemover::HoldFoldersOnTheWay(const std::string& anchorFolder,
                                                                const std::string& path,
                                                                bool& nothingThere) {
  std::vector<std::size_t> ends = StepEnds(anchorFolder, path);
  if (ends.empty()) return StepProblem{path, "does not lie inside " + anchorFolder};
  // For anchor C:\App and path C:\App\bin\x.dll the ends are 10 and 16; dropping 16 leaves
  // C:\App\bin as the one folder to hold.
  ends.pop_back();  // the last step is the item itself

  if (held_.empty() || held_.front().path != anchorFolder) {
    held_.clear();
    UniqueHandle anchor = OpenAsItself(anchorFolder, kHoldAccess, kShareAllButDelete);
    if (!anchor.Valid()) {
      DWORD error = GetLastError();
      nothingThere = IsGone(error);
      if (nothingThere) return std::nullopt;
      return SystemProblem(anchorFolder, error);
    }
    std::string finalPath = FinalPath(anchor.Get());
    held_.push_back({anchorFolder, std::move(anchor), std::move(finalPath)});
  }
  // Keeps the held folders that also lie on this way. With C:\App, C:\App\bin and C:\App\bin\x64
  // held, C:\App\bin\y.dll has the single end 10, so `keep` stops at 2 and x64 is let go.
  // Comparing lengths as well as text keeps C:\App\bin from matching C:\App\bin2.
  std::size_t keep = 1;
  while (keep < held_.size() && keep - 1 < ends.size() &&
         held_[keep].path.size() == ends[keep - 1] && path.starts_with(held_[keep].path)) {
    ++keep;
  }
  // Closing these handles also lets the folders themselves go: while x64 was held, opening it for
  // deletion would fail on our own handle.
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(keep), held_.end());

  for (std::size_t step = keep - 1; step < ends.size(); ++step) {
    std::string folder = path.substr(0, ends[step]);
    UniqueHandle handle = OpenAsItself(folder, kHoldAccess, kShareAllButDelete);
    Checked checked;
    if (handle.Valid()) {
      checked = Check(handle.Get(), folder, Joined(held_.back().finalPath, LastName(folder)));
    } else {
      checked.error = GetLastError();
    }
    if (checked.error != 0 && !IsGone(checked.error)) return SystemProblem(folder, checked.error);
    // A folder that is gone arrives here as Nothing, so its absence is judged by the same rules as
    // everything else.
    RemovalDecision decision = DecideRemoval(StepKind::FolderOnTheWay, checked.found);
    if (decision.action == RemovalDecision::Skip) {
      nothingThere = true;
      return std::nullopt;
    }
    if (decision.action != RemovalDecision::GoOn) return StepProblem{folder, decision.reason};
    // Only a folder judged GoOn is added, so after an early return the list is still a valid start
    // for the next call.
    held_.push_back({folder, std::move(handle), std::move(checked.finalPath)});
  }
  return std::nullopt;
}

// There are three outcomes: a problem; no problem with `act` false, when there is nothing to
// remove; and no problem with `act` true, when `opened` holds the checked item ready for removal.
std::optional<StepProblem> NoFollowRemover::OpenLastStep(const std::string& anchorFolder,
                                                         const std::string& path, StepKind kind,
                                                         DWORD access, Opened& opened, bool& act) {
  act = false;
  bool nothingThere = false;
  if (std::optional<StepProblem> problem = HoldFoldersOnTheWay(anchorFolder, path, nothingThere)) {
    return problem;
  }
  if (nothingThere) return std::nullopt;
  opened.handle = OpenAsItself(path, access, kShareAll);
  if (opened.handle.Valid()) {
    Checked checked =
        Check(opened.handle.Get(), path, Joined(held_.back().finalPath, LastName(path)));
    opened.found = checked.found;
    opened.attributes = checked.attributes;
    opened.error = checked.error;
  } else {
    opened.error = GetLastError();
  }
  if (opened.error != 0 && !IsGone(opened.error)) return SystemProblem(path, opened.error);
  RemovalDecision decision = DecideRemoval(kind, opened.found);
  if (decision.action == RemovalDecision::Leave) return StepProblem{path, decision.reason};
  act = decision.action == RemovalDecision::Remove;
  return std::nullopt;
}

std::optional<StepProblem> NoFollowRemover::RemoveFile(const std::string& anchorFolder,
                                                       const std::string& path) {
  return RemoveFile(anchorFolder, path, Vet());
}

std::optional<StepProblem> NoFollowRemover::RemoveFile(const std::string& anchorFolder,
                                                       const std::string& path, const Vet& vet) {
  Opened opened;
  bool act = false;
  DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  // An empty Vet tests false, so a plain removal does not ask for read access, which another
  // program's share mode might refuse.
  if (vet) access |= FILE_READ_DATA;
  if (std::optional<StepProblem> problem =
          OpenLastStep(anchorFolder, path, StepKind::ListedFile, access, opened, act)) {
    return problem;
  }
  if (!act) return std::nullopt;
  if (vet) {
    // The look comes after the checks and before the deletion, on the same handle, so `vet` must
    // leave that handle open.
    if (const char* reason = vet(opened.handle.Get())) return StepProblem{path, reason};
  }
  return DeleteThrough(opened.handle.Get(), path, opened.attributes);
}

std::optional<StepProblem> NoFollowRemover::RemoveEmptyFolder(const std::string& anchorFolder,
                                                              const std::string& path) {
  Opened opened;
  bool act = false;
  if (std::optional<StepProblem> problem = OpenLastStep(
          anchorFolder, path, StepKind::EmptyFolder, DELETE | FILE_READ_ATTRIBUTES, opened, act)) {
    return problem;
  }
  if (!act) return std::nullopt;
  // Emptiness is not tested beforehand: the system refuses to delete a folder that has entries,
  // and DeleteThrough reports that.
  return DeleteThrough(opened.handle.Get(), path, opened.attributes);
}

std::optional<StepProblem> NoFollowRemover::RemoveFileAtRestart(const std::string& anchorFolder,
                                                                const std::string& path) {
  Opened opened;
  bool act = false;
  // Asking for attributes alone takes no part in sharing, so a file that is in use and cannot be
  // opened for deletion can still be checked.
  if (std::optional<StepProblem> problem = OpenLastStep(anchorFolder, path, StepKind::ListedFile,
                                                        FILE_READ_ATTRIBUTES, opened, act)) {
    return problem;
  }
  if (!act) return std::nullopt;
  // What the system does at the restart cannot be checked now: a link is left as it is.
  if (opened.found != FoundAs::File) return StepProblem{path, "is a link; left in place"};
  // A null target means delete. The system acts on the name at the restart, and accepts the
  // request only from a process with administrator rights.
  if (!MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    return StepProblem{path, "could not be removed while running; please delete it by hand",
                       GetLastError()};
  }
  return std::nullopt;
}

std::optional<StepProblem> NoFollowRemover::RemoveAnchorIfEmpty(const std::string& folder,
                                                                bool atRestart) {
  // The anchor's own handle in held_ denies delete sharing, so the open below would fail while it
  // is there.
  ReleaseFolders();
  UniqueHandle handle = OpenAsItself(folder, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
  if (!handle.Valid()) {
    DWORD error = GetLastError();
    if (IsGone(error)) return std::nullopt;
    return SystemProblem(folder, error);
  }
  // No expected place is given, because no parent's final path is known here; only the kind of
  // item is judged.
  Checked checked = Check(handle.Get(), folder, {});
  if (checked.error != 0) return SystemProblem(folder, checked.error);
  RemovalDecision decision = DecideRemoval(StepKind::EmptyFolder, checked.found);
  if (decision.action == RemovalDecision::Leave) return StepProblem{folder, decision.reason};
  if (decision.action != RemovalDecision::Remove) return std::nullopt;
  if (!atRestart) return DeleteThrough(handle.Get(), folder, checked.attributes);
  handle.Reset();
  // Removed at the restart, after the running uninst.exe, when nothing else is left in it.
  MoveFileExA(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return std::nullopt;
}

}  // namespace tessel
