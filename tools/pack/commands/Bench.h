// tessel-pack bench: how fast the packing path runs (base64 and package text, and the resource
// rebuild when a stub is given), next to the installer's reading of the same package (the
// streamed walk over it, then decoding and hashing every file). Prints key=value lines, among
// them pack_mb_per_s.
#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

namespace tessel::pack {

// The largest payload the benchmark packs: its base64 text must fit the 2 GB resource limit.
inline constexpr std::size_t kMaxBenchMegabytes = 1536;

// `text` as a payload size in megabytes; throws Exception with a clear message unless it is a
// whole number from 1 to kMaxBenchMegabytes.
std::size_t ParseBenchMegabytes(std::string_view text);

void RunPackBenchmark(std::size_t megabytes, const std::filesystem::path& stub, std::ostream& out);

}  // namespace tessel::pack
