// The small window the uninstaller shows while it removes: a progress bar and the item being
// removed. The removal runs on a thread of its own and the window's thread only pumps messages,
// so the window answers throughout however long a step takes; the questions the removal asks (a
// file in use) are shown by the window's thread, owned by the window.
#pragma once

#include <functional>

#include "uninstaller/win32/RemovalRun.h"

namespace tessel {

// Runs `removal` on its own thread (with COM initialised there) while the window shows its
// progress; returns its report once it has ended and the window is gone.
RemovalReport RemoveWithProgressWindow(
    const std::function<RemovalReport(RemovalObserver& observer)>& removal);

}  // namespace tessel
