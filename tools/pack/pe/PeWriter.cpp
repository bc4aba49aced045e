// Writing: an executable rebuilt with a new resource section, and its header checksum.
#include <algorithm>
#include <cstring>

#include "base/Exception.h"
#include "pack/pe/ImageChecksum.h"
#include "pack/pe/PeBytes.h"
#include "pack/pe/PeResources.h"
#include "pack/pe/ResourceSection.h"

namespace tessel::pack {
namespace {

using namespace pe;

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kResourceSectionFlags = 0x40000040u;  // initialised data, readable

// WriteAt replaces as many bytes as it is given, so the string keeps its length and a patch never
// shifts what follows it.
class StringSink final : public ImageSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Write(std::string_view bytes) override { out_ += bytes; }
  void WriteAt(uint64_t offset, std::string_view bytes) override {
    out_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  }

 private:
  std::string& out_;
};

}  // namespace

// The image is summed as little-endian 16-bit words and its length is added at the end.
// checksumOffset must be even: the field is skipped as the two whole words that start there and
// two bytes later.
uint32_t PeChecksum(std::string_view image, std::size_t checksumOffset) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = static_cast<unsigned char>(image[i]);
    // In an image of odd length the last byte counts as a word whose high byte is zero.
    if (i + 1 < image.size()) word |= uint32_t{static_cast<unsigned char>(image[i + 1])} << 8;
    sum += word;
    // The carry is folded back into the low 16 bits after every word: 0xFFFF + 0x0002 = 0x10001
    // becomes 0x0001 + 1 = 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

// The whole executable is held in memory here, streamed resources included; WriteWithResources
// avoids that.
std::string PeImage::WithResources(const std::vector<Resource>& resources) const {
  std::string image;
  StringSink sink(image);
  WriteWithResources(resources, sink);
  return image;
}

// All refusals about the image and the layout come before the first write to the sink. A streamed
// resource that yields the wrong number of bytes is noticed only while it is written, and then the
// exception leaves a partial file in the sink.
uint64_t PeImage::WriteWithResources(const std::vector<Resource>& resources,
                                     ImageSink& sink) const {
  const std::vector<TypeNode> tree = SortedTree(resources);

  // Where the image ends, virtually and in the file. A new section goes behind every section
  // and behind the headers, whatever order the section table lists them in.
  std::size_t lastVirtual = 0;
  uint64_t virtualEnd = AlignUp(sizeOfHeaders_, sectionAlignment_);
  uint64_t rawEnd = sizeOfHeaders_;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (s.virtualAddress >= sections_[lastVirtual].virtualAddress) lastVirtual = i;
    // The larger of the two sizes counts, since either may exceed the other. With an alignment of
    // 0x1000, a section at 0x3000 whose larger size is 0x1234 ends at 0x5000.
    virtualEnd = std::max(virtualEnd,
                          AlignUp(uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize),
                                  sectionAlignment_));
    if (s.rawSize != 0) rawEnd = std::max<uint64_t>(rawEnd, uint64_t{s.rawPointer} + s.rawSize);
  }
  // A section table may claim more bytes than the file has; without this limit the substr calls
  // below would start past the end.
  rawEnd = std::min<uint64_t>(rawEnd, bytes_.size());
  const Section& last = sections_[lastVirtual];
  const uint32_t oldResourceRva = Get32(bytes_, dataDirectoryOffset_ + kResourceDirectory * 8);
  const bool lastInMemory =
      AlignUp(uint64_t{last.virtualAddress} + std::max(last.virtualSize, last.rawSize),
              sectionAlignment_) == virtualEnd;
  // The old section may be replaced only if the resource directory starts exactly at its beginning
  // and nothing follows it in memory or among the sections' file bytes. Otherwise the old section
  // stays in the file as it is and only the directory entry points to the new one.
  const bool inPlace = oldResourceRva != 0 && oldResourceRva == last.virtualAddress &&
                       lastInMemory && last.rawSize != 0 &&
                       uint64_t{last.rawPointer} + last.rawSize == rawEnd;
  if (!inPlace && virtualEnd > 0xFFFFFFFFu) Refuse("the image grows beyond 4 GB");
  const uint32_t sectionRva = inPlace ? last.virtualAddress : static_cast<uint32_t>(virtualEnd);
  // On a page boundary in the file, so that a loader can map the section from the file as it
  // is: elsewhere Wine reads the whole section, payload and all, into memory of its own before
  // the program starts. Any page boundary is also a multiple of the file alignment.
  const uint64_t rawStart =
      AlignUp(inPlace ? last.rawPointer : rawEnd, std::max<uint32_t>(fileAlignment_, kPageSize));
  ResourceSectionWriter writer(tree, sectionRva);
  const uint64_t sectionSize = writer.Size();
  const uint64_t sectionRawSize = AlignUp(sectionSize, fileAlignment_);
  // In place, the section keeps its address but may grow, so the limit is checked again with the
  // real size.
  if (uint64_t{sectionRva} + sectionSize > 0xFFFFFFFFu) Refuse("the image grows beyond 4 GB");

  // Data behind the sections (a symbol table, appended data) moves with the end of the file;
  // the signature is dropped.
  const std::string_view overlay = bytes_.substr(static_cast<std::size_t>(rawEnd));
  std::string_view overlayBeforeSignature = overlay;
  std::string_view overlayAfterSignature;
  bool droppedSignature = false;
  if (dataDirectoryCount_ > kSecurityDirectory) {
    const uint32_t signatureAt = Get32(bytes_, dataDirectoryOffset_ + kSecurityDirectory * 8);
    const uint32_t signatureSize = Get32(bytes_, dataDirectoryOffset_ + kSecurityDirectory * 8 + 4);
    if (signatureSize != 0) {
      // The security directory holds a file offset, not a virtual address as other directories do,
      // so it can be compared with rawEnd directly.
      if (signatureAt < rawEnd || !Fits(bytes_.size(), signatureAt, signatureSize)) {
        Refuse("the signature does not lie behind the sections");
      }
      // With rawEnd 0x5000 and a signature of 0x800 bytes at 0x5400, the first 0x400 bytes of the
      // overlay are kept, and so is everything from 0x5C00 on.
      overlayBeforeSignature = overlay.substr(0, signatureAt - rawEnd);
      overlayAfterSignature = overlay.substr(signatureAt - rawEnd + signatureSize);
      droppedSignature = true;
    }
  }

  // Everything before the new section is the stub's own bytes with a few header fields changed.
  std::string head(bytes_.substr(0, static_cast<std::size_t>(inPlace ? last.rawPointer : rawEnd)));
  // The gap up to the page boundary is filled with zeros: a section that began at 0x2600 now
  // begins at 0x3000.
  head.resize(static_cast<std::size_t>(rawStart), '\0');
  // When the section shrinks in place this wraps around below zero; adding it and cutting the sum
  // to 32 bits still gives the smaller offset.
  const uint64_t overlayShift = rawStart + sectionRawSize - rawEnd;

  const uint32_t coff = peOffset_ + 4;
  uint32_t header = sectionTableOffset_ + lastVirtual * kSectionHeaderSize;
  uint32_t previousRawSize = last.rawSize;
  const uint64_t checksumOffset = optionalHeaderOffset_ + 64;
  // The fields patched below are written straight into head, which in place stops at the old
  // section's first byte, so they must all lie within it.
  if (std::max<uint64_t>({uint64_t{header} + kSectionHeaderSize,
                          uint64_t{dataDirectoryOffset_} + kSecurityDirectory * 8 + 8,
                          checksumOffset + 4}) > head.size()) {
    Refuse("the headers overlap the resource section");
  }
  if (!inPlace) {
    header = sectionTableOffset_ + static_cast<uint32_t>(sections_.size()) * kSectionHeaderSize;
    uint64_t firstRaw = sizeOfHeaders_;
    for (const Section& s : sections_) {
      if (s.rawSize != 0) firstRaw = std::min<uint64_t>(firstRaw, s.rawPointer);
    }
    // The new header must end before the first section's bytes, and its slot must be all zeros:
    // some linkers put other data, such as bound imports, right behind the section table. When
    // only zeros follow, the search returns npos, which passes.
    if (uint64_t{header} + kSectionHeaderSize > std::min<uint64_t>(firstRaw, head.size()) ||
        head.find_first_not_of('\0', header) < header + kSectionHeaderSize) {
      Refuse("no room for another section header");
    }
    // A new section replaces no earlier one, so nothing is subtracted from the initialised data
    // size below.
    previousRawSize = 0;
    std::memcpy(head.data() + header, ".rsrc\0\0\0", 8);
    // The header's relocation and line number fields are not written, as the slot was just found
    // to be zero.
    Put32(head, header + 36, kResourceSectionFlags);
    Put16(head, coff + 2, static_cast<uint16_t>(sections_.size() + 1));
  }
  // These four fields are the virtual size, virtual address, raw size and raw pointer; the virtual
  // size is exact, while the raw size is rounded up to the file alignment.
  Put32(head, header + 8, static_cast<uint32_t>(sectionSize));
  Put32(head, header + 12, sectionRva);
  Put32(head, header + 16, static_cast<uint32_t>(sectionRawSize));
  Put32(head, header + 20, static_cast<uint32_t>(rawStart));

  Put32(head, dataDirectoryOffset_ + kResourceDirectory * 8, sectionRva);
  Put32(head, dataDirectoryOffset_ + kResourceDirectory * 8 + 4,
        static_cast<uint32_t>(sectionSize));
  if (droppedSignature) {
    Put32(head, dataDirectoryOffset_ + kSecurityDirectory * 8, 0);
    Put32(head, dataDirectoryOffset_ + kSecurityDirectory * 8 + 4, 0);
  }
  const uint32_t symbolTable = Get32(head, coff + 8);
  if (symbolTable != 0 && symbolTable >= rawEnd) {
    Put32(head, coff + 8, static_cast<uint32_t>(symbolTable + overlayShift));
  }
  // The total keeps the other sections' share: 0x3000 with an old section of 0x400 and a new one
  // of 0xA00 becomes 0x3600.
  const uint32_t initialisedData = Get32(head, optionalHeaderOffset_ + 8);
  Put32(head, optionalHeaderOffset_ + 8,
        static_cast<uint32_t>(initialisedData - previousRawSize + sectionRawSize));
  Put32(head, optionalHeaderOffset_ + 56,
        static_cast<uint32_t>(AlignUp(uint64_t{sectionRva} + sectionSize, sectionAlignment_)));
  // The field must be zero while the head is summed: zero words add nothing, which matches
  // PeChecksum skipping them.
  Put32(head, static_cast<std::size_t>(checksumOffset), 0);

  ChecksummedWriter out(sink);
  out.Write(head);
  writer.WriteTo(out);
  out.WriteZeros(sectionRawSize - sectionSize);
  out.Write(overlayBeforeSignature);
  out.Write(overlayAfterSignature);
  char checksum[4];
  Put32(checksum, 0, out.Checksum().Finish());
  // The checksum covers the bytes behind the header too, so it is known only now. It goes to the
  // sink directly, past the checksummed writer, so that it is neither summed nor counted in the
  // returned length.
  sink.WriteAt(checksumOffset, std::string_view(checksum, 4));
  return out.Checksum().Length();
}

}  // namespace tessel::pack
