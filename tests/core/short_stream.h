// Test stream that claims more bytes than it holds, so that the exact-count read of the block
// reaching past its bytes fails with "short read".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "base/Exception.h"
#include "base/Stream.h"

namespace tessel::testing {

class ShortStream final : public Stream {
 public:
  ShortStream(std::string bytes, int64_t claimedSize)
      : bytes_(std::move(bytes)), claimedSize_(claimedSize) {}
  int64_t Size() const override { return claimedSize_; }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override { position_ = position; }
  void ReadExact(void* buffer, std::size_t count) override {
    if (count == 0) return;
    if (position_ + static_cast<int64_t>(count) > static_cast<int64_t>(bytes_.size())) {
      throw Exception("short read");
    }
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += static_cast<int64_t>(count);
  }

 private:
  std::string bytes_;
  int64_t claimedSize_;
  int64_t position_ = 0;
};

}  // namespace tessel::testing
