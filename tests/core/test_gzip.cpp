// The gzip form of the installer's built-in pictures and uninstaller: what zlib's gzip writer
// makes comes back byte for byte, and every kind of damage gives nothing instead of bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "format/Gzip.h"

namespace tessel::format {
namespace {

// One gzip member, as `gzip -9` writes it.
std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string RandomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(GzipTest, UnpacksWhatWasPackedByteForByte) {
  const std::string cases[] = {
      "",
      "BM",
      std::string(300000, '\0') + "MZ",  // far smaller packed than its trailer's first guess
      RandomBytes(70000),                // larger packed than unpacked
      std::string(200000, 'x') + RandomBytes(5000),
  };
  for (const std::string& bytes : cases) {
    const std::optional<std::string> unpacked = GunzipBytes(Gzip(bytes));
    ASSERT_TRUE(unpacked.has_value()) << bytes.size() << " bytes";
    EXPECT_TRUE(*unpacked == bytes) << bytes.size() << " bytes";
  }
}

// The build packs a rewritten uninstaller again: the member must unpack to the same bytes and be
// the same on every machine (no time, the header's system byte fixed).
TEST(GzipTest, PackedMembersUnpackAndCarryNoTimeNorLocalSystem) {
  for (const std::string& bytes : {std::string(), RandomBytes(70000), std::string(90000, 'u')}) {
    const std::string packed = GzipBytes(bytes);
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(packed.substr(4, 4), std::string(4, '\0')) << "modification time";
    EXPECT_EQ(packed[9], '\x03') << "system byte";
    EXPECT_EQ(GzipBytes(bytes), packed);
    const std::optional<std::string> unpacked = GunzipBytes(packed);
    ASSERT_TRUE(unpacked.has_value()) << bytes.size() << " bytes";
    EXPECT_TRUE(*unpacked == bytes) << bytes.size() << " bytes";
  }
}

TEST(GzipTest, EveryCutOffPrefixIsRefused) {
  const std::string packed = Gzip("a picture or a program " + RandomBytes(40));
  for (std::size_t size = 0; size < packed.size(); ++size) {
    EXPECT_FALSE(GunzipBytes(packed.substr(0, size)).has_value()) << "first " << size << " bytes";
  }
}

TEST(GzipTest, DamageIsRefused) {
  const std::string bytes = std::string(5000, 'p') + RandomBytes(3000);
  const std::string packed = Gzip(bytes);
  struct Case {
    const char* what;
    std::string input;
  };
  auto flipped = [&](std::size_t at) {
    std::string copy = packed;
    copy[at] = static_cast<char>(copy[at] ^ 0x5A);
    return copy;
  };
  auto zlibForm = [&] {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()));
    out.resize(size);
    return out;
  };
  const Case cases[] = {
      {"not gzip at all", "MZ\x90\x00 plain program bytes"},
      {"a zlib stream, not a gzip member", zlibForm()},
      {"a wrong magic byte", flipped(1)},
      {"a changed byte inside the data", flipped(packed.size() / 2)},
      {"a wrong CRC-32", flipped(packed.size() - 8)},
      {"a wrong length", flipped(packed.size() - 2)},
      {"bytes after the member", packed + "tail"},
      {"two members", packed + packed},
  };
  for (const Case& c : cases) EXPECT_FALSE(GunzipBytes(c.input).has_value()) << c.what;
}

}  // namespace
}  // namespace tessel::format
