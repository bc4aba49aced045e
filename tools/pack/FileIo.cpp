/*
 * Moves whole files between disk and memory, turning failures into exceptions that carry the
 * system's reason where there is one, and finds the setup stub, where failure is an empty path
 * instead. The path conversions here also supply the names used in the messages.
 */
#include "pack/FileIo.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/Exception.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessel::pack {
namespace fs = std::filesystem;

// Going through u8string makes the library read the bytes as UTF-8; a plain std::string would be
// read in the system's code page on Windows.
fs::path PathFromUtf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadInputFile(const fs::path& path, std::string_view what) {
  const std::string label = std::string(what) + " " + PathToUtf8(path);
  std::error_code error;
  // Opening a folder can succeed on some systems and fail only at the read, so it is refused
  // first.
  if (fs::is_directory(path, error)) throw Exception("Cannot read " + label + ": it is a folder");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Exception("Cannot read " + label + ": " + std::strerror(errno));
  std::string bytes;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  // An empty file skips the read and gives an empty string.
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    file.read(bytes.data(), size);
  }
  if (!file) throw Exception("Cannot read " + label + ": read error");
  return bytes;
}

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  fs::path temporary = path;
  temporary += ".partial";
  try {
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      if (!file)
        throw Exception("Cannot create " + PathToUtf8(temporary) + ": " + std::strerror(errno));
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      file.flush();
      if (!file)
        throw Exception("Cannot write " + PathToUtf8(temporary) + ": " + std::strerror(errno));
    }
    // The stream is closed by now, which Windows needs before the file can be renamed.
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) throw Exception("Cannot write " + PathToUtf8(path) + ": " + error.message());
  } catch (...) {
    // Removing the leftover must not throw, or the first error would be lost.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

fs::path DefaultStub() {
#ifdef _WIN32
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
  const fs::path tool(std::wstring(buffer, length));
#else
  std::error_code error;
  const fs::path tool = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
#endif
  // Beside the tool (a build folder, a Windows zip), then where `cmake --install` puts it.
  for (const fs::path& stub :
       {tool.parent_path() / "tessel-setup.exe",
        tool.parent_path().parent_path() / "share/tessel/tessel-setup.exe"}) {
    std::error_code missing;
    if (fs::is_regular_file(stub, missing)) return stub;
  }
  return {};
}

}  // namespace tessel::pack
