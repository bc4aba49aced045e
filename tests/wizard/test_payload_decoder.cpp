// The payload decoder on its own: every file's bytes come back whole, in pieces no larger than
// its bound, from runs of the package and from texts held apart, in any order of files, within
// and beyond the window it reads ahead, and the texts of small files that follow one another
// cost one read of the package.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "TestPackages.h"
#include "base/Stream.h"
#include "wizard/PayloadDecoder.h"
#include "wizard/PayloadScan.h"

namespace tessel {
namespace {

// A package stream that counts the reads the decoder makes.
class CountingStream final : public Stream {
 public:
  explicit CountingStream(std::string_view bytes) : bytes_(bytes) {}
  int64_t Size() const override { return bytes_.Size(); }
  int64_t Position() const override { return bytes_.Position(); }
  void Seek(int64_t position) override { bytes_.Seek(position); }
  void ReadExact(void* buffer, std::size_t count) override {
    ++reads;
    bytes_.ReadExact(buffer, count);
  }
  int reads = 0;

 private:
  ViewStream bytes_;
};

// Bytes that differ from piece to piece, so that a piece out of place shows.
std::string Bytes(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 4096);
  return bytes;
}

std::string DecodeOne(PayloadDecoder& decoder, const PayloadFileElement& file) {
  std::string bytes;
  decoder.Decode(file, [&bytes](std::string_view piece) {
    EXPECT_FALSE(piece.empty());
    EXPECT_LE(piece.size(), PayloadDecoder::kPieceBytes);
    bytes += piece;
  });
  return bytes;
}

TEST(PayloadDecoder, GivesBackEveryFileWholeInBoundedPiecesInAnyOrder) {
  const std::vector<testing::PayloadFile> files = {
      {"empty", ""},
      {"small", Bytes(1000, 'a')},
      {"beyond the read-ahead", Bytes(PayloadDecoder::kReadAhead, 'b')},
      {"many pieces", Bytes(PayloadDecoder::kPieceBytes * 2 + 5, 'c')},
      {"small after", Bytes(3, 'd')},
  };
  // A CDATA section, which a package writer never makes, is decoded from the text itself.
  std::string package = testing::BuildPayloadPackage(files);
  const std::size_t last = package.find("<file4>") + 7;
  package.insert(last + 4, "]]>");
  package.insert(last, "<![CDATA[");
  CountingStream stream(package);
  const PayloadScan scan = ScanPayload(stream, [] {});
  ASSERT_EQ(scan.files.size(), files.size());

  const std::vector<std::vector<std::size_t>> orders = {
      {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {3, 1, 4, 1, 2, 0}};
  for (const std::vector<std::size_t>& order : orders) {
    PayloadDecoder decoder(stream);
    for (const std::size_t index : order) {
      EXPECT_EQ(DecodeOne(decoder, scan.files[index]), files[index].bytes) << files[index].name;
    }
  }
}

TEST(PayloadDecoder, ReadsTheTextsOfSmallFilesAheadInOneRead) {
  std::vector<testing::PayloadFile> files;
  for (int i = 0; i < 50; ++i) files.push_back({"f" + std::to_string(i), Bytes(100, 'a' + i)});
  const std::string package = testing::BuildPayloadPackage(files);
  CountingStream stream(package);
  const PayloadScan scan = ScanPayload(stream, [] {});
  PayloadDecoder decoder(stream);
  stream.reads = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    EXPECT_EQ(DecodeOne(decoder, scan.files[index]), files[index].bytes) << index;
  }
  EXPECT_EQ(stream.reads, 1);

  // A file before the window is read again, and the window then starts there.
  PayloadDecoder backwards(stream);
  stream.reads = 0;
  EXPECT_EQ(DecodeOne(backwards, scan.files[49]), files[49].bytes);
  EXPECT_EQ(DecodeOne(backwards, scan.files[0]), files[0].bytes);
  EXPECT_EQ(stream.reads, 2);
  for (std::size_t index = 1; index < files.size(); ++index)
    DecodeOne(backwards, scan.files[index]);
  EXPECT_EQ(stream.reads, 2);
}

}  // namespace
}  // namespace tessel
