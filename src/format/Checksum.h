// The checksum that a payload package records for every file (see PackageFormat.h): XXH3, 64
// bits, written as 16 lower-case hexadecimal digits. The authoring tool writes it, the installer
// and `tessel-pack extract` check the decoded bytes against it before anything is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessel::format {

uint64_t PayloadChecksum(std::string_view bytes);

// The same checksum over bytes that come in pieces: Add them in order, then read Value.
class PayloadChecksumStream {
 public:
  PayloadChecksumStream();
  ~PayloadChecksumStream();
  PayloadChecksumStream(const PayloadChecksumStream&) = delete;
  PayloadChecksumStream& operator=(const PayloadChecksumStream&) = delete;

  // Starts over, as for new bytes.
  void Reset();
  void Add(std::string_view bytes);
  uint64_t Value() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 16 lower-case hexadecimal digits, most significant first.
std::string PayloadChecksumText(uint64_t checksum);
inline std::string PayloadChecksumText(std::string_view bytes) {
  return PayloadChecksumText(PayloadChecksum(bytes));
}

// Reads the attribute's text back; false unless it is exactly 16 hexadecimal digits (either case).
bool ParsePayloadChecksum(std::string_view text, uint64_t& checksum);

}  // namespace tessel::format
