// Round trip of the resource writer: whatever executable is accepted is rewritten with the two
// packages, read back, and must hold exactly the resources it was given; the streamed writer and
// the in-memory one give the same bytes, and writing the result again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "pack/commands/Builder.h"
#include "pack/pe/PeResources.h"

namespace {

using namespace tessel::pack;

// Collects the streamed image in pieces, the way a file would receive it.
class PieceSink final : public ImageSink {
 public:
  void Write(std::string_view bytes) override { image += bytes; }
  void WriteAt(uint64_t offset, std::string_view bytes) override {
    if (offset + bytes.size() > image.size()) __builtin_trap();
    image.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  }
  std::string image;
};

// Package bytes of a size the input chooses, with a pattern of its own.
std::string PackageOf(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const PeImage image(std::move(bytes), "input");
    const std::vector<Resource> resources = WithPackages(
        image.Resources(), PackageOf(size % 251, 's'), PackageOf(size * 7919 % 70001, 'p'));
    const std::string written = image.WithResources(resources);
    PieceSink streamed;
    if (image.WriteWithResources(resources, streamed) != written.size()) __builtin_trap();
    if (streamed.image != written) __builtin_trap();

    const PeImage reread(written, "written");
    if (reread.Resources().size() != resources.size()) __builtin_trap();
    for (const Resource& expected : resources) {
      const Resource* found = FindSameResource(reread.Resources(), expected);
      if (found == nullptr || found->data != expected.data ||
          found->codePage != expected.codePage) {
        __builtin_trap();
      }
    }
    if (reread.WithResources(reread.Resources()) != written) __builtin_trap();
  } catch (const tessel::Exception&) {
  }
  return 0;
}
