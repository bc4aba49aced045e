// The compressed form in which every installer carries its built-in pictures and the uninstaller:
// one gzip member (RFC 1952), as `gzip -9 -n` writes it at build time (TesselInstaller.cmake).
// The installer unpacks them when it shows or writes them, `tessel-pack check` when it reports
// the uninstaller's size, and `tessel-pack build` packs the uninstaller again once it has given
// it the product's identity; zlib does the work and checks the member's CRC-32 and length.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel::format {

// The bytes that `compressed` holds; nothing when it is not exactly one whole, undamaged gzip
// member (a bad header, a cut or altered stream, a wrong CRC-32 or length, bytes after the end).
std::optional<std::string> GunzipBytes(std::string_view compressed);

// One gzip member of `bytes`, packed at the highest level. The same bytes give the same member on
// every machine: no time, no name, and the header's system byte fixed.
std::string GzipBytes(std::string_view bytes);

}  // namespace tessel::format
