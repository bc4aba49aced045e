// io/: the tool's files, its progress on the terminal, and code pages.
//
// Whole-file reads and writes for the authoring tool, with messages that name the file, and
// UTF-8 paths on every platform. Inputs must be regular files (a FIFO or a device is refused
// without blocking on it). Outputs are written to a fresh temporary file beside the target,
// created without following links, and renamed into place, so that a failed run leaves nothing
// half-written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"

namespace tessel::pack {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// All bytes of `path`; throws Exception "Cannot read <what> <path>: <reason>", also when the
// path is a folder or not a regular file.
std::string ReadInputFile(const std::filesystem::path& path, std::string_view what);

// The size of the regular file at `path`; throws like ReadInputFile.
uint64_t InputFileSize(const std::filesystem::path& path, std::string_view what);

// The bytes `offset` to `offset + size` of a regular file as a stream read in pieces: memory
// holds only what is read. Throws like ReadInputFile, and when the file is shorter.
std::unique_ptr<Stream> OpenInputWindow(const std::filesystem::path& path, std::string_view what,
                                        uint64_t offset, uint64_t size);

// A regular file mapped read-only into memory: only the pages that are looked at are read.
class MappedInputFile {
 public:
  MappedInputFile(const std::filesystem::path& path, std::string_view what);
  ~MappedInputFile();
  MappedInputFile(const MappedInputFile&) = delete;
  MappedInputFile& operator=(const MappedInputFile&) = delete;

  std::string_view Bytes() const { return {data_, size_}; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
#ifdef _WIN32
  void* mapping_ = nullptr;
#endif
};

// A new file that replaces `path` only when Commit() is called; until then the bytes go to a
// temporary file of a unique name in the same folder, which is removed when the object goes
// away uncommitted.
class AtomicOutputFile {
 public:
  explicit AtomicOutputFile(const std::filesystem::path& path);
  ~AtomicOutputFile();
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  void Write(std::string_view bytes);
  // Overwrites bytes already written, starting at `offset`.
  void WriteAt(uint64_t offset, std::string_view bytes);
  void Commit();

 private:
  [[noreturn]] void Fail(const char* action) const;
  void Close();

  std::filesystem::path path_;
  std::filesystem::path temporary_;
  bool committed_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int descriptor_ = -1;
#endif
};

// Replaces `path` with `bytes` through an AtomicOutputFile.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// tessel-setup.exe beside the running tool, else in ../share/tessel/ from the tool's folder (an
// installed tool), else an empty path.
std::filesystem::path DefaultStub();

}  // namespace tessel::pack
