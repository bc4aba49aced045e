// Reads the target a shortcut file names, as stored and without resolving it, through the shell
// link service, from the bytes of a file the uninstaller has already opened and checked: what is
// judged is what is then removed. COM must be initialised on the calling thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tessel {

// The target path in the ANSI code page; nothing when the file is no shortcut the service can
// read, or its target cannot be written in the code page.
std::optional<std::string> ShortcutTarget(HANDLE openedFile);

}  // namespace tessel
