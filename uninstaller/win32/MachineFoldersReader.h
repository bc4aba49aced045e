// Reads, on this machine, the folders the uninstall planner checks the log against: the user's
// Start-menu Programs and desktop folders from the same registry values the installer reads (the
// shell's own answer when a value is missing), the system folders no installation may be, and the
// system's own rule for telling names apart.
#pragma once

#include "uninstall/UninstallPlan.h"

namespace tessel {

MachineFolders ReadMachineFolders();

}  // namespace tessel
