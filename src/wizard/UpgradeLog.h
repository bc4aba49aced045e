// The uninstall log of an installation over an earlier one. The new log holds the run's own lines
// in their usual order, and before its last line the lines of the earlier log that the uninstaller
// would still act on: each names something that still exists, is accepted by the uninstaller's
// rules where it now stands, and is not a path the run wrote again (names compared as the machine
// compares them). So one uninstall removes every version, and files an earlier version had and
// this one does not ship stay until then.
#pragma once

#include <string>
#include <string_view>

#include "wizard/Platform.h"

namespace tessel {

// The log to save: `ownLines` (the run's log bytes, every line but the last, each ending CR LF),
// the earlier log's lines carried over, then `lastLine`. With no earlier log, exactly the run's
// own log.
std::string MergedUninstallLog(Platform& platform, const std::string& destinationFolder,
                               std::string_view ownLines, std::string_view lastLine,
                               std::string_view earlierLog);

// The earlier log in the destination folder, empty when there is none (or it cannot be read).
std::string ReadEarlierUninstallLog(Platform& platform, const std::string& logPath);

}  // namespace tessel
