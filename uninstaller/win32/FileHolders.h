// Names the programs that hold a file open, where Restart Manager can tell, for the uninstaller's
// question about a file in use.
#pragma once

#include <string>

namespace tessel {

// "Moon Clock (moonclock.exe)", several joined by ", "; empty when no program can be named
// (Wine's Restart Manager may name none).
std::string ProgramsHolding(const std::string& path);

}  // namespace tessel
