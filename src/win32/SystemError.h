// The system's own words for a Win32 error code, for messages that name what went wrong.
#pragma once

#include <windows.h>

#include <string>

namespace tessel::win32 {

// The system's message for `error` without its trailing full stop and line end; "error N" when
// the system has none.
std::string SystemErrorText(DWORD error);

}  // namespace tessel::win32
