// The PE header checksum, summed while a rewritten image is written, and the writer that sums it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pack/pe/PeResources.h"

namespace tessel::pack::pe {

// The PE header checksum, summed while the image is written: 16-bit little-endian words folded
// into 16 bits, plus the image's length. The checksum field itself is written as zero first.
class ChecksumAccumulator {
 public:
  void Add(std::string_view bytes) {
    std::size_t i = 0;
    if (oddByte_ && !bytes.empty()) {
      AddWord(*oddByte_ | uint32_t{static_cast<unsigned char>(bytes[0])} << 8);
      oddByte_.reset();
      i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) {
      AddWord(static_cast<unsigned char>(bytes[i]) |
              uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8);
    }
    if (i < bytes.size()) oddByte_ = static_cast<unsigned char>(bytes[i]);
    length_ += bytes.size();
  }
  uint32_t Finish() const {
    uint64_t sum = sum_;
    if (oddByte_) {
      sum += *oddByte_;
      sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length_);
  }
  uint64_t Length() const { return length_; }

 private:
  void AddWord(uint32_t word) {
    sum_ += word;
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
  std::optional<uint32_t> oddByte_;
};

// Writes to a sink and sums the checksum on the way.
class ChecksummedWriter {
 public:
  explicit ChecksummedWriter(ImageSink& sink) : sink_(sink) {}
  void Write(std::string_view bytes) {
    checksum_.Add(bytes);
    sink_.Write(bytes);
  }
  void WriteZeros(uint64_t count) {
    static const std::string kZeros(4096, '\0');
    while (count > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(count, kZeros.size()));
      Write(std::string_view(kZeros).substr(0, piece));
      count -= piece;
    }
  }
  const ChecksumAccumulator& Checksum() const { return checksum_; }

 private:
  ImageSink& sink_;
  ChecksumAccumulator checksum_;
};

}  // namespace tessel::pack::pe
