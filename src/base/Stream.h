// Byte streams for the text reader and the document loader: a size, a position and an
// exact-count read that fails when the bytes are not there. A read-only file stream that lets
// other programs read the file but not write it, an in-memory stream, a stream over bytes held
// elsewhere, and a window onto a part of another stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace tessel {

class Stream {
 public:
  virtual ~Stream() = default;
  virtual int64_t Size() const = 0;
  virtual int64_t Position() const = 0;
  virtual void Seek(int64_t position) = 0;
  // Reads exactly `count` bytes or throws Exception ("Stream read error") without a partial
  // guarantee about the buffer's content.
  virtual void ReadExact(void* buffer, std::size_t count) = 0;
};

class MemoryStream final : public Stream {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  void ReadExact(void* buffer, std::size_t count) override;
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int64_t position_ = 0;
};

class FileStream final : public Stream {
 public:
  // Opens `path` (bytes in the ANSI code page) for reading, others may read but not write it.
  // Throws Exception naming the file when it cannot be opened.
  static std::unique_ptr<FileStream> OpenRead(const std::string& path);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  int64_t Size() const override { return size_; }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  void ReadExact(void* buffer, std::size_t count) override;

 private:
  FileStream(std::FILE* file, int64_t size) : file_(file), size_(size) {}
  std::FILE* file_;
  int64_t size_;
  int64_t position_ = 0;
};

// Reads bytes that live elsewhere and outlive the stream; nothing is copied until read.
class ViewStream final : public Stream {
 public:
  explicit ViewStream(std::string_view bytes) : bytes_(bytes) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  void ReadExact(void* buffer, std::size_t count) override;

 private:
  std::string_view bytes_;
  int64_t position_ = 0;
};

// The bytes `offset` to `offset + size` of another stream, as a stream of their own: positions
// count from the window's start, and reading stops at its end.
class StreamWindow final : public Stream {
 public:
  // Throws Exception when the window does not lie inside `whole`.
  StreamWindow(std::unique_ptr<Stream> whole, int64_t offset, int64_t size);
  int64_t Size() const override { return size_; }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  void ReadExact(void* buffer, std::size_t count) override;

 private:
  std::unique_ptr<Stream> whole_;
  int64_t offset_;
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace tessel
