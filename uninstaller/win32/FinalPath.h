// Where the system says an opened file or folder lies (GetFinalPathNameByHandle), for the
// uninstaller's check that a name leads where its path says. The system's answer about the buffer
// it needs is not trusted: Wine leaves the terminating zero out of it, so the buffer grows on any
// answer that does not fit, and the number of tries is bounded.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace tessel {

// The longest answer asked for: a Windows path and its "\\?\UNC\" prefix.
inline constexpr std::size_t kLongestFinalPath = 32767 + 8;

// The buffer size to try after `reported` came back from a buffer of `bufferSize` characters:
// 0 when the answer fitted, or when no larger buffer is worth trying.
std::size_t GrownFinalPathBuffer(std::size_t bufferSize, std::size_t reported);

// The item's final path (normalised, with its drive letter) in the ANSI code page; empty when the
// system cannot say or the code page cannot hold it.
std::string FinalPath(HANDLE handle);

}  // namespace tessel
