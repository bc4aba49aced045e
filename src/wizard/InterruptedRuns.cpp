/*
 * Ties the recovery code, which knows only an abstract machine, to the wizard's Platform. At a
 * start it undoes what a product's interrupted runs left behind; for a new run it takes the locks
 * and chooses the journal file. Recovery looks in the same folder under the local application data
 * that new journals are placed in, so a journal left by one run is found by a later start. The
 * destination's lock name and the journal's base name come from one shared key.
 */
#include "wizard/InterruptedRuns.h"

#include "recovery/RunRecovery.h"
#include "wizard/FileHelpers.h"

namespace tessel {

namespace {

class PlatformRecoveryMachine final : public RecoveryMachine {
 public:
  explicit PlatformRecoveryMachine(Platform& platform) : platform_(platform) {}

  std::vector<std::string> FileNamesIn(const std::string& folder) override {
    return platform_.FileNamesIn(folder);
  }
  // A file that cannot be read is an ordinary answer here: the exception becomes false, and
  // `bytes` keeps what it held.
  bool ReadWholeFile(const std::string& path, std::string& bytes) override {
    try {
      // The qualifier is needed: inside the class the plain name finds this member, which hides
      // the free function.
      bytes = tessel::ReadWholeFile(platform_, path);
      return true;
    } catch (const Exception&) {
      return false;
    }
  }
  bool PathExists(const std::string& path) override { return platform_.PathExists(path); }
  bool ReadFileStamp(const std::string& path, format::FileStamp& stamp) override {
    return platform_.ReadFileStamp(path, stamp);
  }
  bool RemoveFile(const std::string& path) override { return platform_.RemoveFile(path); }
  bool RenamePath(const std::string& from, const std::string& to) override {
    return platform_.RenamePath(from, to);
  }
  bool RemoveEmptyFolder(const std::string& path) override {
    return platform_.RemoveEmptyFolder(path);
  }
  std::string FileNameKey(const std::string& name) override { return platform_.FileNameKey(name); }
  std::unique_ptr<HeldLock> TryHoldLock(const std::string& name) override {
    return platform_.TryHoldLock(name);
  }

 private:
  Platform& platform_;
};

// Ties two locks to one lifetime. Members are destroyed in reverse order, so the destination's
// lock goes before the product's.
class BothLocks final : public HeldLock {
 public:
  BothLocks(std::unique_ptr<HeldLock> product, std::unique_ptr<HeldLock> destination)
      : product_(std::move(product)), destination_(std::move(destination)) {}

 private:
  std::unique_ptr<HeldLock> product_;
  std::unique_ptr<HeldLock> destination_;
};

std::string KeyOfDestination(Platform& platform, const std::string& destination) {
  return DestinationKey([&platform](const std::string& text) { return platform.FileNameKey(text); },
                        destination);
}

}  // namespace

void RecoverInterruptedInstallations(Platform& platform, const std::string& product,
                                     const std::string& caption) {
  PlatformRecoveryMachine machine(platform);
  std::vector<RecoveredRun> runs;
  try {
    // The filter compares the product text exactly, so it must be the same string that
    // JournalPlaceFor puts into the header.
    runs = RecoverInterruptedRuns(
        machine, RunJournalFolder(platform.FolderPath(KnownFolder::LocalAppData)),
        [&product](const format::RunJournalHeader& header) { return header.product == product; });
  } catch (const Exception&) {
    return;  // the journal stays for the next start
  }
  const std::string message = RecoveryMessage(runs);
  if (!message.empty()) platform.ShowMessage(message, caption);
}

// Returns both locks or null, without keeping one alone: when the second is refused, the first is
// dropped on return. Two different products aimed at one folder pass the product lock and meet at
// the destination's. The caller must keep the result for as long as the run needs protection.
std::unique_ptr<HeldLock> HoldRunLocks(Platform& platform, const std::string& product,
                                       const std::string& destination) {
  std::unique_ptr<HeldLock> productLock =
      platform.TryHoldLock(format::ProductRunLockName(platform.FileNameKey(product)));
  if (!productLock) return nullptr;
  std::unique_ptr<HeldLock> destinationLock =
      platform.TryHoldLock(format::DestinationRunLockName(KeyOfDestination(platform, destination)));
  if (!destinationLock) return nullptr;
  return std::make_unique<BothLocks>(std::move(productLock), std::move(destinationLock));
}

DurableJournalPlace JournalPlaceFor(Platform& platform, const std::string& product,
                                    const std::string& destination,
                                    const std::string& startMenuFolder) {
  DurableJournalPlace place;
  const std::string folder = RunJournalFolder(platform.FolderPath(KnownFolder::LocalAppData));
  // The empty path tells WriteUndoably to skip KeepOnDisk, so the run is journalled in memory
  // only.
  if (folder.empty()) return place;
  const std::string base =
      folder + "\\" + format::RunJournalBaseName(KeyOfDestination(platform, destination));
  place.path = FirstFreeFileName(platform, base, format::kRunJournalExtension);
  // Filled by position, so the order must follow the fields of RunJournalHeader.
  place.header = {product, destination, startMenuFolder, platform.FolderPath(KnownFolder::Desktop)};
  return place;
}

}  // namespace tessel
