/*
 * Turns Windows state into UTF-8 strings or files that a test can compare, and makes shortcuts for
 * tests to use. The functions share no state, and each releases the handles and COM objects it
 * opens before it returns or throws. Shortcut access goes through one helper that supplies both
 * shell interfaces. Screen capture flows from the screen into a memory bitmap and from there into
 * a BMP writer. Absence is reported in two ways: lookups return an empty value, null or nothing,
 * while captures, shortcuts and version records throw std::runtime_error.
 */
#include "tests/e2e/windows/DriverSupport.h"

// clang-format off
#include <objbase.h>
#include <shlobj.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tessel::e2e {
namespace {

// Waited after the window has answered, because the capture copies the screen itself and the new
// pixels need time to arrive there.
constexpr DWORD kPaintSettleMs = 200;

// Carries the wanted ID into VisitDescendant and the match back out; `found` stays null when no
// window matches.
struct DescendantSearch {
  int id;
  HWND found;
};

// Returning TRUE asks EnumChildWindows for the next window and FALSE ends the walk, so the first
// match is kept.
BOOL CALLBACK VisitDescendant(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<DescendantSearch*>(data);
  if (GetDlgCtrlID(window) != search->id) return TRUE;
  search->found = window;
  return FALSE;
}

// Lets unique_ptr drop a COM reference with Release instead of delete. unique_ptr skips the
// deleter for a null pointer, so no check is needed here.
struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T>
using ComPointer = std::unique_ptr<T, ComRelease>;

// Owns the GDI objects of one capture, so that a throw at any step still frees them. `screen` must
// be declared before `memory`, which is created from it. The bitmap must no longer be selected
// into `memory` when the destructor runs, since GDI does not delete a selected bitmap.
struct ScreenCapture {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = nullptr;
  ~ScreenCapture() {
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }
};

// A shell link object and its file interface, as a shortcut is read or written through them.
struct ShellLink {
  ComPointer<IShellLinkA> link;
  ComPointer<IPersistFile> file;
};

// Both interfaces belong to the same COM object and each holds its own reference. The calling
// thread must have initialised COM, or CoCreateInstance fails and this throws.
ShellLink NewShellLink() {
  IShellLinkA* rawLink = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&rawLink)))) {
    throw std::runtime_error("no shell link object");
  }
  ShellLink shellLink;
  // Owned before QueryInterface is tried, so that the throw below releases the object.
  shellLink.link.reset(rawLink);
  IPersistFile* rawFile = nullptr;
  if (FAILED(rawLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile)))) {
    throw std::runtime_error("no IPersistFile");
  }
  shellLink.file.reset(rawFile);
  return shellLink;
}

// Expects `biSizeImage` to be filled in, since it decides how many pixel bytes are written. The
// pixels start right after the two headers, at 14 + 40 = 54.
void WriteBitmapFile(const std::string& path, const BITMAPINFOHEADER& header, const void* pixels) {
  DWORD pixelBytes = header.biSizeImage;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + pixelBytes;
  std::unique_ptr<FILE, int (*)(FILE*)> out(_wfopen(FromUtf8(path).c_str(), L"wb"), std::fclose);
  if (!out) throw std::runtime_error("cannot write " + path);
  std::fwrite(&file, sizeof file, 1, out.get());
  std::fwrite(&header, sizeof header, 1, out.get());
  std::fwrite(pixels, 1, pixelBytes, out.get());
}

}  // namespace

std::string ShowControlCharacters(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::wstring FromUtf8(const std::string& text) {
  // UTF-16 never needs more units than UTF-8 needs bytes: a two-byte letter becomes one unit and a
  // four-byte character two. The input's byte count is therefore enough room, and the resize below
  // cuts the rest.
  std::wstring wide(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

std::string ToUtf8(const std::wstring& text) {
  // A length of zero is an error to WideCharToMultiByte, so empty text is answered here.
  if (text.empty()) return {};
  // With no output buffer the call only returns the number of bytes needed; the second call
  // converts into a string of that size.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

std::optional<std::string> ReadWindowText(HWND window, DWORD timeoutMs) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, timeoutMs, &length)) {
    return std::nullopt;
  }
  // WM_GETTEXT counts the terminator in the buffer size but not in its reply. Text of 5 characters
  // needs room for 6 and answers 5, and the resize to `copied` drops the terminator. It also
  // shortens the string if the text shrank between the two messages.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_NORMAL, timeoutMs, &copied)) {
    return std::nullopt;
  }
  text.resize(copied);
  return ToUtf8(text);
}

HWND FindDescendantById(HWND parent, int id) {
  DescendantSearch search{id, nullptr};
  EnumChildWindows(parent, VisitDescendant, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void SaveWindowImage(HWND window, const std::string& path) {
  RECT place;
  if (!GetWindowRect(window, &place)) throw std::runtime_error("no window to capture");
  int width = place.right - place.left;
  int height = place.bottom - place.top;
  // Let the window's own thread finish painting (a message box may just have closed over it).
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // WM_NULL has no effect of its own; its reply shows that the window's thread is handling
  // messages again. The result is ignored, so a window that stays silent for 5 seconds is still
  // captured.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
  Sleep(kPaintSettleMs);

  ScreenCapture capture;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // Each row is padded to a multiple of 4 bytes: a width of 101 gives 303 bytes of colour and a
  // row of 304.
  info.bmiHeader.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
  void* pixels = nullptr;
  capture.bitmap = CreateDIBSection(capture.screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!capture.bitmap) throw std::runtime_error("cannot create the capture bitmap");
  HGDIOBJ previous = SelectObject(capture.memory, capture.bitmap);
  BOOL copied = BitBlt(capture.memory, 0, 0, width, height, capture.screen, place.left, place.top,
                       SRCCOPY | CAPTUREBLT);
  // GDI may batch drawing calls, so the copy must be completed before the pixels are read directly
  // from memory.
  GdiFlush();
  // Deselects the bitmap so that ScreenCapture can delete it. `pixels` belongs to the bitmap and
  // stays valid until `capture` goes out of scope.
  SelectObject(capture.memory, previous);
  if (!copied) throw std::runtime_error("cannot copy the screen");
  WriteBitmapFile(path, info.bmiHeader, pixels);
}

void WriteShortcut(const std::string& path, const std::string& target) {
  const ShellLink shortcut = NewShellLink();
  wchar_t widePath[MAX_PATH];
  if (FAILED(shortcut.link->SetPath(target.c_str())) ||
      !MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path.c_str(), -1, widePath, MAX_PATH) ||
      FAILED(shortcut.file->Save(widePath, TRUE))) {
    throw std::runtime_error("cannot save " + path);
  }
}

std::vector<std::string> ReadShortcut(const std::string& path) {
  const ShellLink shortcut = NewShellLink();
  const ComPointer<IShellLinkA>& link = shortcut.link;
  wchar_t widePath[MAX_PATH];
  if (!MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, widePath, MAX_PATH) ||
      FAILED(shortcut.file->Load(widePath, STGM_READ))) {
    throw std::runtime_error("cannot load " + path);
  }

  char text[MAX_PATH * 4];
  std::vector<std::string> fields;
  // Reads the shared `text` buffer, which the call in the second argument has filled by the time
  // the body runs. A failed call gives "?", which keeps it apart from an empty field.
  auto add = [&](const char* name, HRESULT result) {
    fields.push_back(std::string(name) + "=" + (SUCCEEDED(result) ? text : "?"));
  };
  // Cleared before each call, so that a call that succeeds without writing shows an empty field
  // and not the previous one's text.
  text[0] = '\0';
  add("target", link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH));
  text[0] = '\0';
  add("arguments", link->GetArguments(text, sizeof text));
  text[0] = '\0';
  add("working-folder", link->GetWorkingDirectory(text, sizeof text));
  text[0] = '\0';
  add("description", link->GetDescription(text, sizeof text));
  int iconIndex = -1;
  text[0] = '\0';
  HRESULT icon = link->GetIconLocation(text, sizeof text, &iconIndex);
  fields.push_back(std::string("icon=") + (SUCCEEDED(icon) ? text : "?") + "," +
                   std::to_string(iconIndex));
  int showCommand = -1;
  link->GetShowCmd(&showCommand);
  fields.push_back("show-command=" + std::to_string(showCommand));
  WORD hotKey = 0xFFFF;
  link->GetHotkey(&hotKey);
  fields.push_back("hot-key=" + std::to_string(hotKey));
  return fields;
}

std::string ShellFolder(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    return {};
  }
  char value[MAX_PATH * 4];
  // Holds back one byte for the terminator added below, because a registry string may be stored
  // without one.
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  LONG result =
      RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  // A value of another type, or one too long for the buffer, counts as absent. REG_EXPAND_SZ text
  // is returned with its %VARIABLES% unexpanded.
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  value[size] = '\0';
  return value;
}

}  // namespace tessel::e2e

namespace tessel::e2e {

std::vector<std::string> ReadVersionInfo(const std::string& path) {
  const std::wstring widePath(path.begin(), path.end());
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
  // The pointers that VerQueryValueW returns below point into this buffer, so it must outlive
  // them.
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoW(widePath.c_str(), 0, size, data.data())) {
    throw std::runtime_error("no version record in " + path);
  }
  std::vector<std::string> lines;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    const auto numbers = [](DWORD high, DWORD low) {
      return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
             std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
    };
    lines.push_back("file=" + numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    lines.push_back("product=" + numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
  }
  WORD* translation = nullptr;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < 4) {
    return lines;
  }
  wchar_t table[16];
  // The string table is named by eight hex digits: language 0x0409 with code page 0x04B0 gives
  // "040904B0". A string missing from that table is left out of the result.
  swprintf(table, 16, L"%04X%04X", translation[0], translation[1]);
  lines.push_back("translation=" + ToUtf8(table));
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                              L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
    wchar_t* value = nullptr;
    if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) &&
        value) {
      lines.push_back(ToUtf8(name) + "=" + ToUtf8(value));
    }
  }
  return lines;
}

}  // namespace tessel::e2e
