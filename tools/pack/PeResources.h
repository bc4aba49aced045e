// Reads and rewrites the resources of a Windows executable (PE32 and PE32+) without the help of
// Windows: the whole resource tree is read into a list, and a new executable is written with a
// list of resources in a rebuilt resource section. Every length and offset read from the file is
// checked against the bytes that remain before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::pack {

inline constexpr uint16_t kRtRcData = 10;

// A resource type or name: a 16-bit number or a UTF-16 string.
struct ResourceId {
  bool isNumber = true;
  uint16_t number = 0;
  std::u16string name;

  static ResourceId Number(uint16_t value) { return {true, value, {}}; }
  static ResourceId Name(std::string_view ascii);
  std::string ToString() const;  // "10" or "EXFILES" (non-ASCII units as '?')
  bool operator==(const ResourceId& other) const = default;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::string data;
};

class PeImage {
 public:
  // Throws Exception naming `label` when `bytes` are not a Windows executable whose headers and
  // resource tree can be trusted.
  PeImage(std::string bytes, std::string label);

  bool IsPe32Plus() const { return is64_; }
  const std::vector<Resource>& Resources() const { return resources_; }
  const std::string& Bytes() const { return bytes_; }

  // The executable with `resources` as its whole resource tree: the resource section is rebuilt
  // in place when it is the image's last section, otherwise added as a new last section. Data
  // after the sections moves behind the new section; an Authenticode signature is dropped, since
  // it can no longer match. The header checksum is recomputed.
  std::string WithResources(const std::vector<Resource>& resources) const;

 private:
  struct Section {
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
    std::string name;
  };
  void ParseHeaders();
  void RefuseOverlappingSections() const;
  void ParseResources();
  void ReadDirectory(std::string_view tree, uint32_t offset, int level, Resource& path);
  std::string_view BytesAtRva(uint32_t rva, uint32_t length) const;
  ResourceId ReadNameString(std::string_view tree, uint32_t offset) const;
  [[noreturn]] void Refuse(const std::string& why) const;

  std::string bytes_;
  std::string label_;
  bool is64_ = false;
  uint32_t peOffset_ = 0;
  uint32_t optionalHeaderOffset_ = 0;
  uint32_t dataDirectoryOffset_ = 0;
  uint32_t dataDirectoryCount_ = 0;
  uint32_t sectionTableOffset_ = 0;
  uint32_t sectionAlignment_ = 0;
  uint32_t fileAlignment_ = 0;
  uint32_t sizeOfHeaders_ = 0;
  std::vector<Section> sections_;
  std::vector<Resource> resources_;
  int directoriesSeen_ = 0;
};

// The PE header checksum of `image`, whose checksum field starts at `checksumOffset`.
uint32_t PeChecksum(std::string_view image, std::size_t checksumOffset);

}  // namespace tessel::pack
