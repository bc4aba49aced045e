// The check of the Start-menu name the user types: the folder it names must stay inside the
// Start-menu Programs folder once Windows has read the path, so a full path, a drive, a stream,
// "." and ".." segments, characters Windows does not allow in names and device names are refused
// with a message that says why. The uninstaller refuses the same paths when it reads the log.
#pragma once

#include <string>
#include <string_view>

namespace tessel {

// Empty when `name`, joined to `programsFolder`, names a folder inside it (an empty name is the
// Programs folder itself); otherwise the message for the user.
std::string ExplainRefusedStartMenuName(std::string_view programsFolder, std::string_view name);

}  // namespace tessel
