/*
 * Gets a shortcut's target from an open handle rather than from a path. ReadAll loads the file
 * into memory, the shell link object is loaded from a stream over those bytes, and ToAnsi converts
 * the path it gives. A failure at any stage comes back as nullopt, which the caller must treat as
 * an unknown target.
 */
#include "uninstaller/win32/ShortcutTarget.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

namespace tessel {
namespace {

// No shortcut the installer writes comes near this; a larger file is no shortcut of ours.
constexpr DWORD kLargestShortcut = 1 << 20;

// Owns one COM reference and releases it on scope exit. A copy would release the same reference
// twice, so these objects must not be copied.
template <typename Interface>
struct Released {
  Interface* pointer = nullptr;
  ~Released() {
    if (pointer) pointer->Release();
  }
};

std::optional<std::vector<BYTE>> ReadAll(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > kLargestShortcut) return std::nullopt;
  std::vector<BYTE> bytes(static_cast<std::size_t>(size.QuadPart));
  // The zero offset makes the read start at the beginning, wherever the handle's file pointer
  // stands.
  OVERLAPPED fromStart{};
  DWORD read = 0;
  if (!bytes.empty() &&
      (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, &fromStart) ||
       read != bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> ToAnsi(const wchar_t* text) {
  // With a length of -1 the size includes the terminating zero: "C:\A" gives 5, and the resize
  // below cuts it to 4.
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(size), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), size, nullptr, &lossy);
  if (lossy) return std::nullopt;
  ansi.resize(static_cast<std::size_t>(size) - 1);
  return ansi;
}

}  // namespace

std::optional<std::string> ShortcutTarget(HANDLE openedFile) {
  std::optional<std::vector<BYTE>> bytes = ReadAll(openedFile);
  if (!bytes || bytes->empty()) return std::nullopt;
  Released<IStream> stream{SHCreateMemStream(bytes->data(), static_cast<UINT>(bytes->size()))};
  Released<IShellLinkW> link;
  Released<IPersistStream> persist;
  if (!stream.pointer ||
      FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link.pointer))) ||
      FAILED(link.pointer->QueryInterface(IID_IPersistStream,
                                          reinterpret_cast<void**>(&persist.pointer))) ||
      FAILED(persist.pointer->Load(stream.pointer))) {
    return std::nullopt;
  }
  wchar_t target[32768] = {};
  // GetPath returns S_FALSE for a link that has no path, such as one to a virtual folder. That is
  // a success code, so the test must be for S_OK exactly.
  if (link.pointer->GetPath(target, static_cast<int>(std::size(target)), nullptr, SLGP_RAWPATH) !=
      S_OK) {
    return std::nullopt;
  }
  return ToAnsi(target);
}

}  // namespace tessel
