// Lets the uninstaller remove its own executable. A running program cannot delete its own file,
// so the program in the destination folder copies itself into the temporary folder and starts the
// copy; the copy waits until the original has ended and then does the whole removal.
//
// The copy removes itself too: the original hands it an inheritable handle to the copy's file,
// opened with FILE_FLAG_DELETE_ON_CLOSE, so the file goes when the copy's process ends and that
// handle closes. Only when the copy was started without that handle does it fall back to
// MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT.
#pragma once

#include <string>

namespace tessel {

inline constexpr char kRemoveSwitch[] = "/remove";

// Starts the temporary copy for the given destination folder. False when any step failed; the
// caller then removes the installation itself.
bool StartTemporaryCopy(const std::string& destinationFolder);

// In the copy: waits (bounded) for the original to end. The handle values come from the command
// line and were inherited from the original.
void WaitForOriginal(const std::string& processHandleText);

// In the copy: makes sure its own file goes away once it has ended.
void ArrangeOwnDeletion(const std::string& ownFileHandleText);

}  // namespace tessel
