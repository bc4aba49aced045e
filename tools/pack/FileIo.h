// Whole-file reads and writes for the authoring tool, with messages that name the file, and
// UTF-8 paths on every platform. Outputs are written to a temporary file beside the target and
// renamed into place, so that a failed run leaves nothing half-written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessel::pack {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// All bytes of `path`; throws Exception "Cannot read <what> <path>: <reason>".
std::string ReadInputFile(const std::filesystem::path& path, std::string_view what);

// Replaces `path` with `bytes` through a temporary file in the same folder.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// tessel-setup.exe beside the running tool, else in ../share/tessel/ from the tool's folder (an
// installed tool), else an empty path.
std::filesystem::path DefaultStub();

}  // namespace tessel::pack
