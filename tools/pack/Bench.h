// tessel-pack bench: how fast the packing path runs (base64 and package text, and the resource
// rebuild when a stub is given), next to the installer's decoding of the same text.
#pragma once

#include <filesystem>
#include <ostream>

namespace tessel::pack {

void RunPackBenchmark(std::size_t megabytes, const std::filesystem::path& stub, std::ostream& out);

}  // namespace tessel::pack
