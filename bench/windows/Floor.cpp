// tessel-floor.exe: the floor of the installation benchmark. It writes the benchmark's product
// (the same files and bytes as tessel_bench_product) into a folder with nothing but
// CreateDirectoryW, CreateFileW, WriteFile and CloseHandle, and times that part itself: no
// installer can write the same files faster through the same system.
//
//   tessel-floor.exe DESTINATION FILES MIN_BYTES MAX_BYTES FOLDERS
//
// Like an installer, it writes distinct bytes for every file: each file's own bytes (the
// product's), in a buffer of its own, never one buffer written again and again. The bytes are
// made before the clock starts. Prints "floor-ms=N" (the folders and the files, from the first
// call to the last handle closed) and exits 0, or prints the failing call and exits 1.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ProductShape.h"

namespace {

using tessel::bench::ProductShape;

struct PlannedFile {
  std::wstring path;
  std::vector<char> bytes;
};

// Every folder to create, parents first, and every file with its bytes.
struct Plan {
  std::vector<std::wstring> folders;
  std::vector<PlannedFile> files;
};

std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the benchmark's names are ASCII
}

// The destination's own folders, from the drive down: C:\a\b gives C:\a and C:\a\b.
std::vector<std::wstring> FoldersDownTo(const std::wstring& destination) {
  std::vector<std::wstring> folders;
  for (std::size_t slash = destination.find(L'\\', 3); slash != std::wstring::npos;
       slash = destination.find(L'\\', slash + 1)) {
    folders.push_back(destination.substr(0, slash));
  }
  folders.push_back(destination);
  return folders;
}

Plan MakePlan(const std::wstring& destination, const ProductShape& shape) {
  Plan plan;
  plan.folders = FoldersDownTo(destination);
  std::set<std::wstring> known(plan.folders.begin(), plan.folders.end());
  tessel::bench::ForEachFile(shape, [&](std::uint64_t file, const std::vector<char>& bytes) {
    const std::wstring folder = Widen(tessel::bench::FolderOf(shape, file, '\\'));
    std::wstring path = destination;
    if (!folder.empty()) {
      const std::wstring first = destination + L'\\' + folder.substr(0, folder.find(L'\\'));
      const std::wstring second = destination + L'\\' + folder;
      for (const std::wstring& parent : {first, second}) {
        if (known.insert(parent).second) plan.folders.push_back(parent);
      }
      path = second;
    }
    plan.files.push_back({path + L'\\' + Widen(tessel::bench::FileNameOf(file)), bytes});
  });
  return plan;
}

[[noreturn]] void Fail(const char* call, const std::wstring& path) {
  std::printf("FAILED %s %ls: error %lu\n", call, path.c_str(), GetLastError());
  std::fflush(stdout);
  std::exit(1);
}

void WriteAll(const Plan& plan) {
  for (const std::wstring& folder : plan.folders) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      Fail("CreateDirectoryW", folder);
    }
  }
  for (const PlannedFile& file : plan.files) {
    HANDLE handle = CreateFileW(file.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) Fail("CreateFileW", file.path);
    const char* data = file.bytes.data();
    const std::size_t size = file.bytes.size();
    for (std::size_t done = 0; done < size;) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle, data + done, piece, &written, nullptr) || written == 0) {
        Fail("WriteFile", file.path);
      }
      done += written;
    }
    if (!CloseHandle(handle)) Fail("CloseHandle", file.path);
  }
}

std::uint64_t Count(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') throw std::invalid_argument(std::string("not a count: ") + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: tessel-floor.exe DESTINATION FILES MIN_BYTES MAX_BYTES FOLDERS\n");
    return 2;
  }
  ProductShape shape;
  try {
    shape = {Count(argv[2]), Count(argv[3]), Count(argv[4]), Count(argv[5])};
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessel-floor.exe: %s\n", error.what());
    return 2;
  }
  if (shape.minBytes > shape.maxBytes) {
    std::fprintf(stderr, "tessel-floor.exe: MIN_BYTES is larger than MAX_BYTES\n");
    return 2;
  }
  const Plan plan = MakePlan(Widen(argv[1]), shape);

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  WriteAll(plan);
  QueryPerformanceCounter(&end);
  std::printf("floor-ms=%.1f\n", (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
  return 0;
}
