/*
 * Bounds-checked reading from memory, from a file and from a window onto another stream. Each
 * stream keeps its own position, which Seek sets and a successful ReadExact advances, so after a
 * failed memory or view read it still stands where it was. Failures leave as Exception.
 */
#include "base/Stream.h"

#include <cstring>

#include "base/Exception.h"

#ifdef _WIN32
#include <share.h>
#endif

namespace tessel {

namespace {

[[noreturn]] void ThrowReadError() {
  throw Exception("Stream read error");
}

std::FILE* OpenSharedForReading(const std::string& path) {
#ifdef _WIN32
  // Others may read the file while it is open, but not write it.
  return _fsopen(path.c_str(), "rb", _SH_DENYWR);
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

// Measures by seeking to the end, then rewinds so that the first read starts at byte 0, matching
// the stream's initial position_. Returns -1 when the end cannot be reached.
int64_t FileSize(std::FILE* file) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  const int64_t size = _ftelli64(file);
  _fseeki64(file, 0, SEEK_SET);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const int64_t size = ftello(file);
  fseeko(file, 0, SEEK_SET);
#endif
  return size;
}

}  // namespace

void MemoryStream::Seek(int64_t position) {
  if (position < 0 || position > Size()) throw Exception("Stream seek error");
  position_ = position;
}

void MemoryStream::ReadExact(void* buffer, std::size_t count) {
  if (count > static_cast<std::size_t>(Size() - position_)) ThrowReadError();
  // An empty read skips memcpy, which must not be given a null pointer even for zero bytes.
  if (count != 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += static_cast<int64_t>(count);
}

std::unique_ptr<FileStream> FileStream::OpenRead(const std::string& path) {
  std::FILE* file = OpenSharedForReading(path);
  if (file == nullptr) throw Exception("Cannot open file \"" + path + "\"");
  const int64_t size = FileSize(file);
  if (size < 0) {
    // No FileStream owns the handle yet, so it is closed here before throwing.
    std::fclose(file);
    throw Exception("Cannot open file \"" + path + "\"");
  }
  return std::unique_ptr<FileStream>(new FileStream(file, size));
}

FileStream::~FileStream() {
  std::fclose(file_);
}

void FileStream::Seek(int64_t position) {
#ifdef _WIN32
  const int failed = _fseeki64(file_, position, SEEK_SET);
#else
  const int failed = fseeko(file_, position, SEEK_SET);
#endif
  if (position < 0 || failed != 0) throw Exception("Stream seek error");
  position_ = position;
}

void FileStream::ReadExact(void* buffer, std::size_t count) {
  if (count == 0) return;
  if (std::fread(buffer, 1, count, file_) != count) ThrowReadError();
  position_ += static_cast<int64_t>(count);
}

void ViewStream::Seek(int64_t position) {
  if (position < 0 || position > Size()) throw Exception("Stream seek error");
  position_ = position;
}

void ViewStream::ReadExact(void* buffer, std::size_t count) {
  if (count > static_cast<std::size_t>(Size() - position_)) ThrowReadError();
  if (count != 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += static_cast<int64_t>(count);
}

StreamWindow::StreamWindow(std::unique_ptr<Stream> whole, int64_t offset, int64_t size)
    : whole_(std::move(whole)), offset_(offset), size_(size) {
  // Subtracting instead of adding offset and size keeps huge values from overflowing: in a
  // 100-byte stream, offset 90 allows a size of at most 10.
  if (offset < 0 || size < 0 || offset > whole_->Size() || size > whole_->Size() - offset) {
    throw Exception("Stream seek error");
  }
  // Reads go straight to whole_, so its position must stay at offset_ + position_, starting here.
  whole_->Seek(offset_);
}

void StreamWindow::Seek(int64_t position) {
  if (position < 0 || position > size_) throw Exception("Stream seek error");
  whole_->Seek(offset_ + position);
  position_ = position;
}

void StreamWindow::ReadExact(void* buffer, std::size_t count) {
  // The window's own end is checked first, since whole_ may well hold more bytes beyond it.
  if (count > static_cast<std::size_t>(size_ - position_)) ThrowReadError();
  whole_->ReadExact(buffer, count);
  position_ += static_cast<int64_t>(count);
}

}  // namespace tessel
