// RCDATA resources of the running program (the packages, the artwork, the uninstaller).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel::win32 {

// The bytes of the RCDATA resource `name` of this program; nothing when it has none.
std::optional<std::string> ReadRcData(const char* name);
// The same bytes in place, inside the program's mapped image: no copy, valid while it runs.
std::optional<std::string_view> RcDataView(const char* name);

}  // namespace tessel::win32
