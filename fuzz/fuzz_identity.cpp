// Reads arbitrary bytes as an icon file and as a version record, the two formats build takes from
// the author and inspect reads back from any program. An accepted icon must go into a program's
// resources and read back with as many sizes as it has images.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exception.h"
#include "pack/pe/IconGroup.h"
#include "pack/pe/VersionRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel::pack;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadVersionRecord(bytes);
  try {
    const std::vector<IconImage> images = ReadIcoFile(bytes);
    const std::vector<Resource> resources = WithIcon({}, images);
    if (ProgramIconSizes(resources).size() != images.size()) __builtin_trap();
  } catch (const tessel::Exception&) {
  }
  return 0;
}
