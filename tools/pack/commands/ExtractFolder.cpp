#include "pack/commands/ExtractFolder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/Exception.h"
#include "pack/io/FileIo.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

constexpr char kLinkRefused[] = "it is a link, and extract never writes through a link";

bool IsLink(const fs::path& path, const fs::file_status& status) {
  if (fs::is_symlink(status)) return true;
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  (void)path;
  return false;
#endif
}

#ifndef _WIN32

class Descriptor {
 public:
  explicit Descriptor(int value) : value_(value) {}
  ~Descriptor() {
    if (value_ >= 0) close(value_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return value_; }
  void Reset(int value) {
    if (value_ >= 0) close(value_);
    value_ = value;
  }
  int Release() {
    const int value = value_;
    value_ = -1;
    return value;
  }

 private:
  int value_;
};

#endif

}  // namespace

ExtractFolder::ExtractFolder(fs::path root, bool replaceExisting)
    : root_(std::move(root)), replaceExisting_(replaceExisting) {}

std::string ExtractFolder::Shown(const std::vector<std::string>& parts, std::size_t count) const {
  fs::path path = root_;
  for (std::size_t i = 0; i < count; ++i) path /= PathFromUtf8(parts[i]);
  return PathToUtf8(path);
}

void ExtractFolder::Refuse(const std::vector<std::string>& parts, std::size_t count,
                           const std::string& why) const {
  throw Exception("Cannot extract to " + Shown(parts, count) + ": " + why);
}

void ExtractFolder::Check(const std::vector<std::string>& parts) const {
  fs::path path = root_;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path /= PathFromUtf8(parts[i]);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) return;  // nothing below a missing folder exists either
    if (IsLink(path, status)) Refuse(parts, i + 1, kLinkRefused);
    const bool isFile = i + 1 == parts.size();
    if (!isFile && !fs::is_directory(status)) {
      Refuse(parts, i + 1, "it is not a folder, but the payload puts files into it");
    }
    if (isFile && !fs::is_regular_file(status)) Refuse(parts, i + 1, "it is not a regular file");
    if (isFile && !replaceExisting_) {
      Refuse(parts, i + 1, "the file exists already (--force replaces it)");
    }
  }
}

#ifdef _WIN32

void ExtractFolder::Write(const std::vector<std::string>& parts, std::string_view bytes) const {
  Check(parts);
  fs::path path = root_;
  std::error_code error;
  fs::create_directories(root_, error);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    path /= PathFromUtf8(parts[i]);
    fs::create_directory(path, error);
  }
  Check(parts);
  path /= PathFromUtf8(parts.back());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Refuse(parts, parts.size(), "write error");
}

#else

void ExtractFolder::Write(const std::vector<std::string>& parts, std::string_view bytes) const {
  std::error_code ignored;
  fs::create_directories(root_, ignored);
  Descriptor folder(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) Refuse(parts, 0, std::strerror(errno));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    if (mkdirat(folder.Get(), part, 0777) != 0 && errno != EEXIST) {
      Refuse(parts, i + 1, std::strerror(errno));
    }
    const int next = openat(folder.Get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      Refuse(parts, i + 1,
             errno == ELOOP ? kLinkRefused
             : errno == ENOTDIR ? "it is not a folder, but the payload puts files into it"
                                : std::strerror(errno));
    }
    folder.Reset(next);
  }
  const int mode =
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (replaceExisting_ ? 0 : O_EXCL);
  Descriptor file(openat(folder.Get(), parts.back().c_str(), mode, 0666));
  if (file.Get() < 0) {
    Refuse(parts, parts.size(),
           errno == ELOOP ? kLinkRefused
           : errno == EEXIST ? "the file exists already (--force replaces it)"
                             : std::strerror(errno));
  }
  struct stat status {};
  if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    Refuse(parts, parts.size(), "it is not a regular file");
  }
  if (ftruncate(file.Get(), 0) != 0) Refuse(parts, parts.size(), std::strerror(errno));
  while (!bytes.empty()) {
    const ssize_t done =
        write(file.Get(), bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) Refuse(parts, parts.size(), std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  if (close(file.Release()) != 0) Refuse(parts, parts.size(), std::strerror(errno));
}

#endif

}  // namespace tessel::pack
