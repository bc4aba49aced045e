// pe/: Windows executables' resources, read and rewritten, with the icon and version records.
//
// Reads and rewrites the resources of a Windows executable (PE32 and PE32+) without the help of
// Windows: the whole resource tree is read into a list, and a new executable is written with a
// list of resources in a rebuilt resource section. Every length and offset read from the file is
// checked against the bytes that remain before it is used. Resource data and names are views of
// the image's bytes, shared by every entry that points at them, so that reading costs no more
// memory than the file itself; the new executable can be streamed to a file piece by piece.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::pack {

inline constexpr uint16_t kRtRcData = 10;

// A resource type or name: a 16-bit number or a UTF-16 string. The string is shared by every
// copy of the id: an image whose entries all point at one long name holds it once.
struct ResourceId {
  bool isNumber = true;
  uint16_t number = 0;
  std::shared_ptr<const std::u16string> text;

  static ResourceId Number(uint16_t value) { return {true, value, {}}; }
  static ResourceId Name(std::string_view ascii);
  static ResourceId Name(std::u16string units);
  const std::u16string& Text() const;  // empty for a number
  std::string ToString() const;        // "10" or "EXFILES" (non-ASCII units as '?')
  bool operator==(const ResourceId& other) const;
};

// Resource bytes that come into being while the executable is written, of a size known before:
// the payload package, written from the product's files without being held in memory.
class StreamedBytes {
 public:
  virtual ~StreamedBytes() = default;
  virtual uint64_t Size() const = 0;
  // Hands the bytes to `out` in order, in pieces; exactly Size() of them.
  virtual void WriteTo(const std::function<void(std::string_view)>& out) const = 0;
};

// The bytes of one resource: either owned, or a view of bytes that something else keeps alive
// (the image they were read from), or streamed (which only the writer reads: View() is empty).
// Copies share the bytes.
class ResourceBytes {
 public:
  ResourceBytes() = default;
  ResourceBytes(std::string bytes);  // NOLINT(google-explicit-constructor): owns them
  ResourceBytes(const char* text) : ResourceBytes(std::string(text)) {}  // NOLINT
  ResourceBytes(std::shared_ptr<const void> owner, std::string_view view)
      : owner_(std::move(owner)), view_(view) {}
  ResourceBytes(std::shared_ptr<const StreamedBytes> streamed)  // NOLINT: streamed on writing
      : streamed_(std::move(streamed)) {}

  std::string_view View() const { return view_; }
  const StreamedBytes* Streamed() const { return streamed_.get(); }
  operator std::string_view() const { return view_; }  // NOLINT(google-explicit-constructor)
  const char* data() const { return view_.data(); }
  std::size_t size() const {
    return streamed_ ? static_cast<std::size_t>(streamed_->Size()) : view_.size();
  }
  bool empty() const { return size() == 0; }
  friend bool operator==(const ResourceBytes& a, const ResourceBytes& b) {
    return a.streamed_ == b.streamed_ && a.view_ == b.view_;
  }
  friend bool operator==(const ResourceBytes& a, std::string_view b) { return a.view_ == b; }
  friend bool operator==(const ResourceBytes& a, const char* b) { return a.view_ == b; }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view view_;
  std::shared_ptr<const StreamedBytes> streamed_;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  ResourceBytes data;
};

// Where a rewritten executable goes: appended piece by piece, with a few bytes patched at the end.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void WriteAt(uint64_t offset, std::string_view bytes) = 0;
};

class PeImage {
 public:
  // Throws Exception naming `label` when `bytes` are not a Windows executable whose headers and
  // resource tree can be trusted.
  PeImage(std::string bytes, std::string label);
  // The same over bytes that `owner` keeps alive (a mapped file, for example).
  PeImage(std::shared_ptr<const void> owner, std::string_view bytes, std::string label);

  bool IsPe32Plus() const { return is64_; }
  const std::vector<Resource>& Resources() const { return resources_; }
  std::string_view Bytes() const { return bytes_; }
  // Whether the image carries an Authenticode signature, which a rewrite drops.
  bool HasSignature() const;

  // The executable with `resources` as its whole resource tree: the resource section is rebuilt
  // in place when it is the image's last section, otherwise added as a new last section. Data
  // after the sections moves behind the new section; an Authenticode signature is dropped, since
  // it can no longer match. The header checksum is recomputed.
  // Refuses a directory with more than 65,535 named or 65,535 numbered entries (the format
  // counts each kind in 16 bits) and resources beyond 2 GB, before anything is written.
  std::string WithResources(const std::vector<Resource>& resources) const;
  // The same, streamed into `sink`; returns the number of bytes written.
  uint64_t WriteWithResources(const std::vector<Resource>& resources, ImageSink& sink) const;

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
  ResourceId ReadNameString(std::string_view tree, uint32_t offset);
  [[noreturn]] void Refuse(const std::string& why) const;

  std::shared_ptr<const void> owner_;
  std::string_view bytes_;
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
  std::map<uint32_t, std::shared_ptr<const std::u16string>> namesRead_;  // by offset
};

// The entry of `resources` with the type, name and language of `wanted`; nullptr when none.
const Resource* FindSameResource(const std::vector<Resource>& resources, const Resource& wanted);

// The PE header checksum of `image`, whose checksum field starts at `checksumOffset`.
uint32_t PeChecksum(std::string_view image, std::size_t checksumOffset);

}  // namespace tessel::pack
