// What the installer and the uninstaller both need of Windows for interrupted runs and for one
// run at a time: the local application data folder, a folder's file names, a file's stamp, and
// named mutexes of the user's session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/HeldLock.h"
#include "format/RunJournalFormat.h"

namespace tessel::win32 {

// The user's local application data folder with a trailing backslash; empty when unknown.
std::string LocalAppDataFolder();
// Names (no folder) of the files in `folder`; empty when there is no such folder.
std::vector<std::string> FileNamesIn(const std::string& folder);
// Size and last-write time of the file; false when it is not there.
bool ReadFileStamp(const std::string& path, format::FileStamp& stamp);
// The named mutex `name` ("Local\..."), held until the result goes; null when it exists already
// (another process, or this one, holds it).
std::unique_ptr<HeldLock> TryHoldNamedMutex(const std::string& name);

}  // namespace tessel::win32
