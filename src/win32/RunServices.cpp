/*
 * Wraps single Windows queries in functions that share no state and can be called in any order.
 * Failure comes back as an empty value, false or null, without the system's error code. Handles
 * that outlive one call belong to small classes, so that every return closes them.
 */
#include "win32/RunServices.h"

#include <shlobj.h>
#include <windows.h>

#include "win32/UniqueHandle.h"

namespace tessel::win32 {

namespace {

// The lock is the mutex's existence, not its ownership: nothing waits on it, and closing the last
// handle frees the name.
class MutexLock final : public HeldLock {
 public:
  explicit MutexLock(UniqueHandle mutex) : mutex_(std::move(mutex)) {}

 private:
  UniqueHandle mutex_;
};

// Closes a search handle of FindFirstFileA.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    // Search handles must be closed with FindClose, not CloseHandle, so UniqueHandle cannot hold
    // them.
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::string LocalAppDataFolder() {
  char path[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return {};
  }
  std::string folder = path;
  // "D:\Data" becomes "D:\Data\", while a root such as "D:\" stays as it is.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  FindHandle search(FindFirstFileA((folder + "\\*").c_str(), &found));
  if (search.Get() == INVALID_HANDLE_VALUE) return names;
  do {
    // This also drops the "." and ".." entries.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.emplace_back(found.cFileName);
    }
  } while (FindNextFileA(search.Get(), &found));
  return names;
}

bool ReadFileStamp(const std::string& path, format::FileStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // The cast comes before the shift because a DWORD has only 32 bits. High 1 and low 5 give
  // 4294967301.
  stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.lastWrite = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
  return true;
}

std::unique_ptr<HeldLock> TryHoldNamedMutex(const std::string& name) {
  const std::wstring wideName(name.begin(), name.end());  // the names are ASCII
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, wideName.c_str()));
  // CreateMutexW returns a valid handle for an existing mutex too; only the last error tells, so
  // no other system call may come between. Returning null closes that handle again.
  if (!mutex.Valid() || GetLastError() == ERROR_ALREADY_EXISTS) return nullptr;
  return std::make_unique<MutexLock>(std::move(mutex));
}

}  // namespace tessel::win32
