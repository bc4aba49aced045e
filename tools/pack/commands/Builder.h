// commands/: a unit for each tessel-pack command (build, inspect, extract, check, preview, bench).
//
// tessel-pack build: turns a Project into a finished installer. Checks every input first, then
// writes the settings and payload packages into a copy of the stub as the RCDATA resources
// EXFILES and EXDFILES. The same inputs always give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/io/Progress.h"
#include "pack/pe/PeResources.h"
#include "pack/project/Project.h"

namespace tessel::pack {

struct BuildSummary {
  std::size_t fileCount = 0;
  uint64_t payloadBytes = 0;
  uint64_t installerBytes = 0;
};

// Throws Exception naming the offending file or key (with its place in the project file); on
// failure nothing is written. `inputsChecked` runs once every input has been checked and read,
// before the product's files are packed and anything is written: the place for warnings, which
// would only be noise beside a fatal error, and for stopping the build on them.
BuildSummary BuildInstaller(const Project& project, ProgressSink& progress,
                            const std::function<void()>& inputsChecked = {});

// `stubResources` without any earlier EXFILES/EXDFILES, plus the two packages as RCDATA in the
// language of the stub's other RCDATA resources (or neutral).
std::vector<Resource> WithPackages(const std::vector<Resource>& stubResources,
                                   ResourceBytes settingsPackage, ResourceBytes payloadPackage);

}  // namespace tessel::pack
