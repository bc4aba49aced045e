// The check of the Start-menu name the user types: the folder it names must stay inside the
// Start-menu Programs folder once Windows has read the path, so a full path, a drive, a stream,
// "." and ".." segments, characters Windows does not allow in names and device names are refused
// with a message that says why. The uninstaller refuses the same paths when it reads the log.
// A name that leads to the user's Startup folder, whose shortcuts Windows starts at every logon,
// is used only after a question.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tessel {

// Empty when `name`, joined to `programsFolder`, names a folder inside it (an empty name is the
// Programs folder itself); otherwise the message for the user.
std::string ExplainRefusedStartMenuName(std::string_view programsFolder, std::string_view name);

// The question to ask before `startMenuFolder` is used when it is the Startup folder
// `startupFolder`; empty for any other folder (and when the Startup folder is not known). The two
// are compared as Windows reads them: either slash, repeated separators and the trailing dots
// and blanks of names ignored, letter case folded as the file system folds it (`nameKey`).
std::string StartupFolderQuestion(std::string_view startMenuFolder, std::string_view startupFolder,
                                  const std::function<std::string(const std::string&)>& nameKey);

}  // namespace tessel
