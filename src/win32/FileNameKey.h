// How this Windows machine tells file names apart: the installer's payload check and the
// uninstaller's comparisons both take their key from here.
#pragma once

#include <string>
#include <string_view>

namespace tessel::win32 {

// `name` (bytes of the ANSI code page) upper-cased by the system's invariant rules, the ones its
// file names are compared by, as UTF-8: two names with the same key name the same file. UTF-8, so
// that no trail byte of a double-byte code page looks like a backslash.
std::string FileNameKey(std::string_view name);

}  // namespace tessel::win32
