/*
 * Opens files for reading and serves them as streams with a known size and position. Both public
 * open functions go through Open and differ in the path's encoding and in what others may do to
 * the file meanwhile. Size and position are kept in the object, and Seek and ReadExact keep
 * position_ in step with the handle's own file pointer. Failures are thrown as Exception;
 * ReadWholeFile turns them into false.
 */
#include "win32/HandleStream.h"

#include <algorithm>
#include <utility>

#include "base/Exception.h"
#include "win32/SystemError.h"

namespace tessel::win32 {

namespace {

std::string AnsiFromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int wideLength = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), wideLength, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::wstring WideFromAnsi(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), length);
  return text;
}

[[noreturn]] void ThrowOpenError(const std::wstring& path) {
  // Read before anything else, since the calls that build the message may change the thread's last
  // error.
  const DWORD error = GetLastError();
  throw Exception("Cannot open file \"" + AnsiFromWide(path) + "\". " + SystemErrorText(error) +
                  ".");
}

}  // namespace

std::unique_ptr<HandleStream> HandleStream::OpenRead(const std::wstring& path) {
  return Open(path, FILE_SHARE_READ | FILE_SHARE_DELETE);
}

std::unique_ptr<HandleStream> HandleStream::OpenReadAnsi(const std::string& path) {
  return Open(WideFromAnsi(path), FILE_SHARE_READ);
}

std::unique_ptr<HandleStream> HandleStream::Open(const std::wstring& path, DWORD sharing) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) ThrowOpenError(path);
  LARGE_INTEGER size{};
  // The size is asked once and kept: neither caller of Open shares writing, so it holds while the
  // file is open.
  if (!GetFileSizeEx(file.Get(), &size)) ThrowOpenError(path);
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<HandleStream>(new HandleStream(std::move(file), size.QuadPart));
}

void HandleStream::Seek(int64_t position) {
  LARGE_INTEGER target{};
  target.QuadPart = position;
  // The end itself is a valid position: a file of 100 bytes takes 0 to 100 and refuses 101. A
  // refused seek leaves position_ as it was.
  if (position < 0 || position > size_ ||
      !SetFilePointerEx(file_.Get(), target, nullptr, FILE_BEGIN)) {
    throw Exception("Stream seek error");
  }
  position_ = position;
}

void HandleStream::ReadExact(void* buffer, std::size_t count) {
  auto* into = static_cast<char*>(buffer);
  while (count > 0) {
    // One ReadFile reads fewer than 4 GiB; any call may also stop short of what it was asked.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    DWORD done = 0;
    // Success with 0 bytes means the end of the file, so asking for more than is left throws. The
    // pieces read before that stay in the buffer and are counted in position_.
    if (!ReadFile(file_.Get(), into, piece, &done, nullptr) || done == 0) {
      throw Exception("Stream read error");
    }
    into += done;
    count -= done;
    position_ += done;
  }
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  try {
    const std::unique_ptr<HandleStream> file = HandleStream::OpenReadAnsi(path);
    std::string read(static_cast<std::size_t>(file->Size()), '\0');
    file->ReadExact(read.data(), read.size());
    // Handed over only after a complete read, so a failure leaves the caller's bytes untouched. An
    // empty file succeeds: ReadExact then has nothing to read.
    bytes = std::move(read);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::wstring ProgramFilePath() {
  // The path may be longer than MAX_PATH: grow the buffer until the whole path fits, up to the
  // longest path Windows can name.
  constexpr std::size_t kLongestPath = 32768;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut and the buffer's full size returned, so only a smaller
    // length proves it whole.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // Checked after the attempt: the buffer doubles from 260 to 33280, the first size above the
    // limit, and is tried at that size before giving up.
    if (path.size() > kLongestPath) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace tessel::win32
