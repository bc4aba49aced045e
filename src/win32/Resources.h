// RCDATA resources of the running program (the packages, the artwork, the uninstaller).
#pragma once

#include <optional>
#include <string>

namespace tessel::win32 {

// The bytes of the RCDATA resource `name` of this program; nothing when it has none.
std::optional<std::string> ReadRcData(const char* name);

}  // namespace tessel::win32
