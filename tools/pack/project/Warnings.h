// Things about a project that an author would want to know but that do not stop a build: names
// whose installed spelling depends on the user's code page, a licence that is neither RTF nor
// plain text, pictures of another shape than the one shown, and texts that are unlikely to fit
// their label.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pack/project/Project.h"

namespace tessel::pack {

// Every warning for `project`, in a fixed order. Inputs that cannot be read are left to the
// build, which reports them as errors.
std::vector<std::string> ProjectWarnings(const Project& project);

// Room for `text` in a word-wrapped label of `width` x `height` pixels at 96 DPI with a font of
// `fontHeight` pixels: a warning when it is unlikely to fit, else empty text. An estimate from the
// font's average character width, not a measurement.
std::string TextFitWarning(std::string_view key, std::string_view text, int width, int height,
                           int fontHeight, bool bold);

}  // namespace tessel::pack
