#include "format/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tessel::format {

namespace {

constexpr int kGzipOnly = 16 + MAX_WBITS;         // a gzip header and trailer, never a zlib one
constexpr std::size_t kTrailerBytes = 8;          // CRC-32, then the length modulo 2^32
constexpr std::size_t kMostDeflateGrowth = 1032;  // no deflate stream unpacks to more per byte

// The length the trailer gives (modulo 2^32), the first guess at the unpacked size; never more
// than the input could unpack to, so that a damaged trailer cannot ask for gigabytes.
std::size_t StatedLength(std::string_view compressed) {
  if (compressed.size() < kTrailerBytes) return 0;
  const auto* end = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size());
  const std::size_t stated =
      static_cast<std::size_t>(end[-4]) | static_cast<std::size_t>(end[-3]) << 8 |
      static_cast<std::size_t>(end[-2]) << 16 | static_cast<std::size_t>(end[-1]) << 24;
  return std::min(stated, compressed.size() * kMostDeflateGrowth);
}

// Inflates the whole member into `out`; true when it ended exactly at the last input byte.
bool Inflate(z_stream& stream, std::string_view compressed, std::string& out) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) out.resize(out.size() + out.size() / 2 + 4096);
    const std::size_t room =
        std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (result == Z_STREAM_END) {
      out.resize(produced);
      return stream.avail_in == 0;
    }
    // Z_BUF_ERROR with room left means the input ended inside the stream.
    if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_out == 0)) return false;
  }
}

}  // namespace

std::optional<std::string> GunzipBytes(std::string_view compressed) {
  // zlib counts its input in uInt: a larger block is no resource of ours.
  if (compressed.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, kGzipOnly) != Z_OK) return std::nullopt;
  std::string out(StatedLength(compressed), '\0');
  const bool whole = Inflate(stream, compressed, out);
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace tessel::format
