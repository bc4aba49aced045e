#include <zlib.h>

#include <new>

#include "format/Gzip.h"

// Packing lives apart from unpacking: the installer only unpacks, and the linker keeps every
// function of an object file it pulls in (their unwind entries hold them), so a packer beside the
// unpacker would bring zlib's whole compressor into every installer.
namespace tessel::format {

namespace {

constexpr int kGzipOnly = 16 + MAX_WBITS;  // a gzip header and trailer, never a zlib one
constexpr int kMemoryLevel = 8;            // zlib's and gzip's own default
constexpr int kUnixSystem = 3;             // the header's system byte, as gzip -n writes it

}  // namespace

std::string GzipBytes(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipOnly, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  gz_header header{};
  header.os = kUnixSystem;
  deflateSetHeader(&stream, &header);
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::bad_alloc();  // deflateBound leaves room for all of it
  return out;
}

}  // namespace tessel::format
