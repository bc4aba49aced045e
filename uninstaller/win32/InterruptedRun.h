// The uninstaller's side of interrupted runs and of one run at a time: at its start it undoes an
// installation run into its folder that was ended part-way (and says so in one box), and it holds
// the folder's run lock while it removes, so that no installer writes there meanwhile.
#pragma once

#include <memory>
#include <string>

#include "base/HeldLock.h"

namespace tessel {

// Undoes an interrupted run into `destinationFolder`, if any, and reports it in one box.
void RecoverInterruptedRun(const std::string& destinationFolder, const char* caption);

// The destination's run lock; null, after a box saying why, when an installer of this product
// runs now.
std::unique_ptr<HeldLock> HoldRemovalLock(const std::string& destinationFolder,
                                          const char* caption);

}  // namespace tessel
