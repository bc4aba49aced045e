// The compressed form in which every installer carries its built-in pictures and the uninstaller:
// one gzip member (RFC 1952), as `gzip -9 -n` writes it at build time (TesselInstaller.cmake).
// The installer unpacks them when it shows or writes them, `tessel-pack check` when it reports
// the uninstaller's size; zlib does the work and checks the member's CRC-32 and length.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel::format {

// The bytes that `compressed` holds; nothing when it is not exactly one whole, undamaged gzip
// member (a bad header, a cut or altered stream, a wrong CRC-32 or length, bytes after the end).
std::optional<std::string> GunzipBytes(std::string_view compressed);

}  // namespace tessel::format
