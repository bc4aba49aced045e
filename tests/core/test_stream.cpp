// Byte streams: exact-count reads that fail when the bytes are not there, seeking, and the file
// stream's open failure naming the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/Exception.h"
#include "base/Stream.h"

namespace tessel {
namespace {

std::string ReadString(Stream& stream, std::size_t count) {
  std::string bytes(count, '\0');
  stream.ReadExact(bytes.data(), count);
  return bytes;
}

// The same checks for every kind of stream over the bytes "0123456789".
void ExpectStreamBehaviour(Stream& stream) {
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(ReadString(stream, 4), "0123");
  EXPECT_EQ(stream.Position(), 4);
  EXPECT_EQ(ReadString(stream, 0), "");
  stream.Seek(8);
  EXPECT_EQ(ReadString(stream, 2), "89");
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_THROW(ReadString(stream, 1), Exception);  // nothing left

  stream.Seek(7);
  EXPECT_THROW(ReadString(stream, 4), Exception);  // fewer bytes left than asked for
  stream.Seek(0);
  EXPECT_EQ(ReadString(stream, 10), "0123456789");
}

TEST(Stream, MemoryStream) {
  MemoryStream stream("0123456789");
  ExpectStreamBehaviour(stream);
  EXPECT_THROW(stream.Seek(11), Exception);
  EXPECT_THROW(stream.Seek(-1), Exception);
}

TEST(Stream, FileStream) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tessel-stream-test-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << "0123456789";
  {
    std::unique_ptr<FileStream> stream = FileStream::OpenRead(path.string());
    ExpectStreamBehaviour(*stream);
    // A second reader may open the file while the first holds it.
    std::unique_ptr<FileStream> second = FileStream::OpenRead(path.string());
    EXPECT_EQ(ReadString(*second, 3), "012");
  }
  std::filesystem::remove(path);

  try {
    FileStream::OpenRead(path.string());
    FAIL() << "opened a missing file";
  } catch (const Exception& error) {
    EXPECT_NE(error.Message().find(path.string()), std::string::npos) << error.Message();
  }
}

}  // namespace
}  // namespace tessel
