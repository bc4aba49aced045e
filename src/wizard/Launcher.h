// Starting another program through the shell and waiting for it while the window stays alive:
// the installed program at Finish and the screensaver registration of the installation run.
#pragma once

#include <cstdint>
#include <string>

#include "wizard/Platform.h"

namespace tessel {

inline constexpr char kErrorStartingProgram[] = "Error starting program!";

// Starts `program` with `parameters` and returns when it has ended, when its exit code cannot
// be read, or when the application is terminating; pending window messages are handled all the
// while. A failed start shows "Error starting program!" (with `caption`) and returns at once.
void RunAndWait(Platform& platform, const std::string& program, const std::string& parameters,
                int32_t showCommand, const std::string& caption);

}  // namespace tessel
