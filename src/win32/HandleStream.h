// A read-only stream over a Windows file handle, read with ReadFile in the caller's pieces: only
// the caller's buffer ever holds the file's bytes, however large the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/Stream.h"
#include "win32/UniqueHandle.h"

namespace tessel::win32 {

class HandleStream final : public Stream {
 public:
  // Opens `path` for reading front to back; others may read, rename or delete it meanwhile, but
  // not write it. Throws Exception naming the file when it cannot be opened.
  static std::unique_ptr<HandleStream> OpenRead(const std::wstring& path);
  // Opens `path` (bytes in the ANSI code page) for reading; others may read it meanwhile, but
  // neither write, rename nor delete it. Throws like OpenRead.
  static std::unique_ptr<HandleStream> OpenReadAnsi(const std::string& path);

  int64_t Size() const override { return size_; }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override;
  void ReadExact(void* buffer, std::size_t count) override;

 private:
  HandleStream(UniqueHandle file, int64_t size) : file_(std::move(file)), size_(size) {}
  static std::unique_ptr<HandleStream> Open(const std::wstring& path, DWORD sharing);
  UniqueHandle file_;
  int64_t size_;
  int64_t position_ = 0;
};

// Every byte of the file at `path` (ANSI code page) into `bytes`; false when the file cannot be
// opened or read to its end.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// The path of this program's own executable file.
std::wstring ProgramFilePath();

}  // namespace tessel::win32
