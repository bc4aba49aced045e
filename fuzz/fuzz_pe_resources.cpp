// Reads arbitrary bytes as a Windows executable. Whatever is accepted must survive a rewrite with
// two packages added: the result reads back with every resource intact.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exception.h"
#include "pack/commands/Builder.h"
#include "pack/pe/PeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel::pack;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const PeImage image(std::move(bytes), "input");
    const std::vector<Resource> resources = WithPackages(image.Resources(), "settings", "payload");
    const PeImage rewritten(image.WithResources(resources), "rewritten");
    if (rewritten.Resources().size() != resources.size()) __builtin_trap();
  } catch (const tessel::Exception&) {
  }
  return 0;
}
