// RCDATA resources of the running program (the packages, the artwork, the uninstaller): their
// bytes copied out, or a stream that reads them from the program's file in pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Stream.h"

namespace tessel::win32 {

// The bytes of the RCDATA resource `name` of this program; nothing when it has none.
std::optional<std::string> ReadRcData(const char* name);

// Where a resource's bytes lie in the program's file.
struct FileRange {
  int64_t offset = 0;
  int64_t size = 0;
};

// Where the bytes of the RCDATA resource `name` lie in this program's file; nothing when it has
// none. Throws Exception when the file does not hold all of them (part of a section that the
// loader fills with zeros).
std::optional<FileRange> RcDataFileRange(const char* name);

// The bytes of the RCDATA resource `name`, read with ReadFile from this program's file, so that
// none of its pages in the loaded image is touched; nullptr when the program has no such resource.
// Throws Exception when the file cannot be opened or does not hold the bytes.
std::unique_ptr<Stream> OpenRcData(const char* name);

}  // namespace tessel::win32
