// What the installer and the uninstaller do when an exception escapes everything: end at once,
// as the C++ library's own handler does, without its report on standard error (these window
// programs have none). QuietTerminate.cpp takes that handler's place: linked into the program as
// an object of its own, it keeps the library's demangler and printf out of the executables, some
// 60 KB of each.
#pragma once
