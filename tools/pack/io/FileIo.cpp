/*
 * Reads, maps and writes files, turning system failures into Exceptions that name the path. Inputs
 * pass through InputHandle, which opens the file, refuses what is not a regular file and notes its
 * size; reading, mapping and size queries build on it, and a stream window runs the same check
 * before it opens its own stream. For output, the constructor creates a temporary file, writes
 * fill it, and Commit closes and renames it; the destructor cleans up when that point is not
 * reached.
 */
#include "pack/io/FileIo.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "base/Exception.h"

#ifdef _WIN32
#include <windows.h>

#include "win32/HandleStream.h"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

// Never returns, so the code after a failed check may rely on the check having passed. Anything
// that must be released has to be released before the call.
[[noreturn]] void RefuseInput(const fs::path& path, std::string_view what,
                              const std::string& reason) {
  throw Exception("Cannot read " + std::string(what) + " " + PathToUtf8(path) + ": " + reason);
}

#ifdef _WIN32

// An open input file handle, checked to be a regular file.
class InputHandle {
 public:
  InputHandle(const fs::path& path, std::string_view what) {
    std::error_code error;
    // The error_code form does not throw. A missing or unreachable path passes both tests below,
    // and CreateFileW then supplies the system's own reason.
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) RefuseInput(path, what, "it is a folder");
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      RefuseInput(path, what, "it is not a regular file");
    }
    handle_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      RefuseInput(path, what, std::system_category().message(static_cast<int>(GetLastError())));
    }
    // Asks the open handle itself, since the path may name something else by now than when its
    // status was read.
    if (GetFileType(handle_) != FILE_TYPE_DISK) {
      // A constructor that throws gets no destructor call, so the handle is closed by hand here.
      CloseHandle(handle_);
      RefuseInput(path, what, "it is not a regular file");
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(handle_, &size);
    size_ = static_cast<uint64_t>(size.QuadPart);
  }
  ~InputHandle() { CloseHandle(handle_); }
  InputHandle(const InputHandle&) = delete;
  InputHandle& operator=(const InputHandle&) = delete;
  uint64_t Size() const { return size_; }
  HANDLE Native() const { return handle_; }

  bool ReadAll(char* buffer, std::size_t size) {
    while (size > 0) {
      DWORD done = 0;
      // ReadFile counts in 32 bits, so a request is capped at 1 GiB: a buffer of 2.5 GiB takes at
      // least three calls. A count of zero means the file ended early and fails the read.
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
      if (!ReadFile(handle_, buffer, piece, &done, nullptr) || done == 0) return false;
      buffer += done;
      size -= done;
    }
    return true;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
};

#else

// An open input file descriptor, checked to be a regular file. The file is opened without
// blocking so that a FIFO with no writer is refused instead of waited for.
class InputHandle {
 public:
  InputHandle(const fs::path& path, std::string_view what) {
    descriptor_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) RefuseInput(path, what, std::strerror(errno));
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) {
      // Saved first because close may overwrite errno, and the message must give the reason fstat
      // failed.
      const int error = errno;
      close(descriptor_);
      RefuseInput(path, what, std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
      close(descriptor_);
      RefuseInput(path, what,
                  S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
    }
    size_ = static_cast<uint64_t>(status.st_size);
  }
  ~InputHandle() { close(descriptor_); }
  InputHandle(const InputHandle&) = delete;
  InputHandle& operator=(const InputHandle&) = delete;
  uint64_t Size() const { return size_; }
  int Native() const { return descriptor_; }

  // Fills the whole buffer or returns false. A short read just moves the buffer on, an interrupted
  // one is repeated, and end of file before `size` bytes is a failure. A size of zero succeeds
  // without a read.
  bool ReadAll(char* buffer, std::size_t size) {
    while (size > 0) {
      const ssize_t done = read(descriptor_, buffer, std::min<std::size_t>(size, 1u << 30));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      buffer += done;
      size -= static_cast<std::size_t>(done);
    }
    return true;
  }

 private:
  int descriptor_ = -1;
  uint64_t size_ = 0;
};

#endif

// A name for the temporary output that no other run picks: random, checked by exclusive creation.
std::string RandomSuffix() {
  static std::random_device device;
  static std::mt19937_64 generator(device());
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  // Ten digits of base 36 give about 3.7e15 names, so a clash is rare; the caller's exclusive
  // creation catches one if it happens.
  for (int i = 0; i < 10; ++i) suffix += kDigits[generator() % 36];
  return suffix;
}

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) {
  // Going through char8_t tells the path that the bytes are UTF-8. A plain char string would be
  // read in the ANSI code page on Windows.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadInputFile(const fs::path& path, std::string_view what) {
  InputHandle input(path, what);
  // Keeps the size within what a string can be asked to hold. With a 32-bit size_t the limit is
  // just under 2 GiB, and the cast below cannot cut the value short.
  if (input.Size() > SIZE_MAX / 2) RefuseInput(path, what, "it is too large");
  std::string bytes(static_cast<std::size_t>(input.Size()), '\0');
  // The size was fixed at opening: a file that has shrunk since then ends as a read error, and
  // bytes added since then are left out.
  if (!input.ReadAll(bytes.data(), bytes.size())) RefuseInput(path, what, "read error");
  return bytes;
}

uint64_t InputFileSize(const fs::path& path, std::string_view what) {
  return InputHandle(path, what).Size();
}

#ifdef _WIN32

MappedInputFile::MappedInputFile(const fs::path& path, std::string_view what) : path_(path) {
  InputHandle input(path, what);
  size_ = static_cast<std::size_t>(input.Size());
  // Windows cannot map an empty file. Both pointers stay null, Bytes() gives an empty view and the
  // destructor has nothing to release.
  if (size_ == 0) return;
  // Zero for the maximum size means the file's current size. The mapping keeps the file open by
  // itself, so `input` may close its handle when the constructor ends.
  mapping_ = CreateFileMappingW(input.Native(), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping_ == nullptr) RefuseInput(path, what, "it cannot be mapped into memory");
  data_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
  if (data_ == nullptr) {
    CloseHandle(mapping_);
    RefuseInput(path, what, "it cannot be mapped into memory");
  }
}

MappedInputFile::~MappedInputFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

AtomicOutputFile::AtomicOutputFile(const fs::path& path) : path_(path) {
  // A name that is already taken leads to another try with a new suffix; any other error ends the
  // loop at once. After 100 taken names the constructor gives up.
  for (int attempt = 0; attempt < 100 && handle_ == nullptr; ++attempt) {
    fs::path candidate = path;
    candidate += ".partial-" + RandomSuffix();
    HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
      temporary_ = candidate;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      temporary_ = candidate;
      Fail("create");
    }
  }
  if (handle_ == nullptr) Fail("create");
}

void AtomicOutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle_, bytes.data(), piece, &done, nullptr)) Fail("write");
    bytes.remove_prefix(done);
  }
}

void AtomicOutputFile::WriteAt(uint64_t offset, std::string_view bytes) {
  LARGE_INTEGER end{}, zero{}, at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  // Moving by zero from the current position is how the position is read. It is kept in `end`,
  // because Write below moves it.
  if (!SetFilePointerEx(handle_, zero, &end, FILE_CURRENT) ||
      !SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) {
    Fail("write");
  }
  Write(bytes);
  // Back to the old position, so that the next Write appends again instead of continuing after the
  // patched bytes.
  if (!SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN)) Fail("write");
}

void AtomicOutputFile::Close() {
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

#else

MappedInputFile::MappedInputFile(const fs::path& path, std::string_view what) : path_(path) {
  InputHandle input(path, what);
  size_ = static_cast<std::size_t>(input.Size());
  // mmap refuses a length of zero, so an empty file keeps a null pointer and reads as an empty
  // view.
  if (size_ == 0) return;
  // The mapping outlives the descriptor, which `input` closes on leaving the constructor.
  void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, input.Native(), 0);
  // Failure is MAP_FAILED, not null, and must be tested before data_ is set: the destructor takes
  // any pointer that is not null for a live mapping.
  if (data == MAP_FAILED) RefuseInput(path, what, std::strerror(errno));
  data_ = static_cast<const char*>(data);
}

MappedInputFile::~MappedInputFile() {
  if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
}

AtomicOutputFile::AtomicOutputFile(const fs::path& path) : path_(path) {
  // O_EXCL creates a new file or fails, also when the name is a link: nothing is followed.
  for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
    temporary_ = path;
    temporary_ += ".partial-" + RandomSuffix();
    descriptor_ =
        open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor_ < 0 && errno != EEXIST) Fail("create");
  }
  if (descriptor_ < 0) Fail("create");
}

void AtomicOutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done =
        write(descriptor_, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) Fail("write");
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
}

void AtomicOutputFile::WriteAt(uint64_t offset, std::string_view bytes) {
  // pwrite leaves the descriptor's own position alone, so later calls to Write still append. After
  // a partial write both the view and `offset` move on by the same count.
  while (!bytes.empty()) {
    const ssize_t done =
        pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) Fail("write");
    bytes.remove_prefix(static_cast<std::size_t>(done));
    offset += static_cast<uint64_t>(done);
  }
}

void AtomicOutputFile::Close() {
  // close can report a write error that the system had held back, so its result counts as long as
  // the file is uncommitted. The descriptor is cleared before the throw, which keeps the
  // destructor from closing it twice.
  if (descriptor_ >= 0 && close(descriptor_) != 0 && !committed_) {
    descriptor_ = -1;
    Fail("write");
  }
  descriptor_ = -1;
}

#endif

// Reads the last system error, so it must be called right after the call that failed. The message
// names the temporary file, not the target.
void AtomicOutputFile::Fail(const char* action) const {
#ifdef _WIN32
  const std::string reason = std::system_category().message(static_cast<int>(GetLastError()));
#else
  const std::string reason = std::strerror(errno);
#endif
  throw Exception("Cannot " + std::string(action) + " " + PathToUtf8(temporary_) + ": " + reason);
}

void AtomicOutputFile::Commit() {
  // Closing comes before the rename: Windows opened the file without sharing, and on POSIX a late
  // write error must stop the old target from being replaced.
  Close();
  std::error_code error;
  // Both names are in one folder, so the rename replaces the target without copying. If it fails,
  // committed_ stays false and the destructor removes the temporary file.
  fs::rename(temporary_, path_, error);
  if (error) throw Exception("Cannot write " + PathToUtf8(path_) + ": " + error.message());
  committed_ = true;
}

AtomicOutputFile::~AtomicOutputFile() {
  if (committed_) return;
#ifdef _WIN32
  if (handle_ != nullptr) CloseHandle(handle_);
#else
  if (descriptor_ >= 0) close(descriptor_);
#endif
  // The error is dropped because a destructor must not throw, least of all while another exception
  // is on its way.
  std::error_code ignored;
  if (!temporary_.empty()) fs::remove(temporary_, ignored);
}

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  AtomicOutputFile file(path);
  file.Write(bytes);
  file.Commit();
}

fs::path DefaultStub() {
#ifdef _WIN32
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
  const fs::path tool(std::wstring(buffer, length));
#else
  std::error_code error;
  // The link leads to the running program's real file, so a tool started through a symbolic link
  // still looks beside its true location.
  const fs::path tool = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
#endif
  // Beside the tool (a build folder, a Windows zip), then where `cmake --install` puts it.
  for (const fs::path& stub :
       {tool.parent_path() / "tessel-setup.exe",
        tool.parent_path().parent_path() / "share/tessel/tessel-setup.exe"}) {
    // For a tool at /usr/bin/tessel-pack the candidates are /usr/bin/tessel-setup.exe, then
    // /usr/share/tessel/tessel-setup.exe. A candidate that is absent or unreadable is skipped
    // without an exception.
    std::error_code missing;
    if (fs::is_regular_file(stub, missing)) return stub;
  }
  return {};
}

std::unique_ptr<Stream> OpenInputWindow(const fs::path& path, std::string_view what,
                                        uint64_t offset, uint64_t size) {
  InputFileSize(path, what);  // refuses a folder, a FIFO or a device before it is opened
#ifdef _WIN32
  std::unique_ptr<Stream> whole = win32::HandleStream::OpenRead(path.wstring());
#else
  std::unique_ptr<Stream> whole = FileStream::OpenRead(path.string());
#endif
  // Testing the offset first keeps the subtraction from wrapping, and `offset + size` is avoided
  // because it could overflow. In a file of 120 bytes, offset 100 with size 50 is refused, as 50
  // exceeds the 20 left.
  if (offset > static_cast<uint64_t>(whole->Size()) ||
      size > static_cast<uint64_t>(whole->Size()) - offset) {
    RefuseInput(path, what, "it is shorter than its resource table says");
  }
  return std::make_unique<StreamWindow>(std::move(whole), static_cast<int64_t>(offset),
                                        static_cast<int64_t>(size));
}

}  // namespace tessel::pack
