// tessel-pack bench: how fast the packing path runs (base64 and package text, and the resource
// rebuild when a stub is given), next to the installer's reading of the same package (document
// load and base64 decoding). Prints key=value lines, among them pack_mb_per_s.
#pragma once

#include <filesystem>
#include <ostream>

namespace tessel::pack {

void RunPackBenchmark(std::size_t megabytes, const std::filesystem::path& stub, std::ostream& out);

}  // namespace tessel::pack
