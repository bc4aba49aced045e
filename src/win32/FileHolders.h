// Which programs hold a file open, asked of Restart Manager, for the boxes that tell the user what
// to close before the installer can replace the file or the uninstaller remove it.
#pragma once

#include <string>
#include <vector>

namespace tessel::win32 {

// "Name (name.exe)" for each program Restart Manager reports for the file (`path` in the ANSI
// code page), or "name.exe" when the two are the same or the name is missing; empty when the
// system cannot tell (Wine's Restart Manager often cannot).
std::vector<std::string> ProgramsHoldingFile(const std::string& path);
// The same joined by ", " ("Moon Clock (moonclock.exe), notepad.exe"); empty when none is known.
std::string ProgramsHolding(const std::string& path);

}  // namespace tessel::win32
