#include "uninstaller/win32/FinalPath.h"

#include <algorithm>

namespace tessel {

std::size_t GrownFinalPathBuffer(std::size_t bufferSize, std::size_t reported) {
  if (reported < bufferSize || bufferSize > kLongestFinalPath) return 0;
  // Windows counts the terminating zero in a "too small" answer and Wine does not: both fit in
  // one more, and growing by half at least ends any answer that keeps coming back the same.
  return std::min(std::max(reported + 1, bufferSize + bufferSize / 2), kLongestFinalPath + 1);
}

namespace {

// Wine's ANSI form gives up on answers longer than MAX_PATH: the wide one is asked, and its
// answer put into the code page the log's paths are in.
std::string Ansi(const std::wstring& wide) {
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), size,
                      nullptr, &lossy);
  return lossy ? std::string() : ansi;
}

}  // namespace

std::string FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    std::size_t grown = GrownFinalPathBuffer(path.size(), length);
    if (grown == 0) return length < path.size() ? Ansi(path.substr(0, length)) : std::string();
    path.assign(grown, L'\0');
  }
}

}  // namespace tessel
