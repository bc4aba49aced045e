// The installer's side of interrupted runs and of one run at a time: recovery at start-up over
// the Platform, the run locks of a product and a destination, and where a run keeps its journal.
#pragma once

#include <memory>
#include <string>

#include "base/HeldLock.h"
#include "format/RunJournalFormat.h"
#include "wizard/Platform.h"

namespace tessel {

// Undoes every run of `product` that was ended before it finished, then says so in one box
// (caption `caption`). Never throws: a recovery that cannot read a journal leaves it.
void RecoverInterruptedInstallations(Platform& platform, const std::string& product,
                                     const std::string& caption);

// The locks of one installation run: one for the product, one for the destination. Null when
// another installer or the uninstaller holds either of them.
std::unique_ptr<HeldLock> HoldRunLocks(Platform& platform, const std::string& product,
                                       const std::string& destination);

// The journal file a run into `destination` writes, and its header; an empty path when the
// machine has no local application data folder (the run then keeps its journal in memory only).
struct DurableJournalPlace {
  std::string path;
  format::RunJournalHeader header;
};
DurableJournalPlace JournalPlaceFor(Platform& platform, const std::string& product,
                                    const std::string& destination,
                                    const std::string& startMenuFolder);

}  // namespace tessel
