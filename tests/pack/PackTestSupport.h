// Shared by the packing tests: the test executables built with MinGW, whole-file helpers, a
// scratch folder that is removed at the end of each test, and the sample projects they pack.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pack/project/Project.h"
#include "support/Skips.h"

namespace tessel::pack::testing {

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The 64-bit console stub (resources before .reloc) and the 32-bit image (resources last).
inline const char* const kStub64 = TESSEL_PACK_STUB64;
inline const char* const kImage32 = TESSEL_PACK_IMAGE32;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel-pack-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The smallest product that builds: `folder`/product holding viewer.exe, packed as "Viewer" with
// the 64-bit test stub into `folder`/setup.exe, viewer.exe started at the end.
inline Project ViewerProject(const ScratchFolder& folder) {
  WriteBytes(folder / "product/viewer.exe", "MZ viewer");
  Project project;
  project.product = folder / "product";
  project.title = "Viewer";
  project.installFolder = "Viewer";
  project.launch = "viewer.exe";
  project.stub = kStub64;
  project.output = folder / "setup.exe";
  return project;
}

// The product of examples/sample copied into `folder`/product, with a stand-in for its program
// (which the Windows build makes).
inline void CopySampleProduct(const ScratchFolder& folder) {
  std::filesystem::copy(std::filesystem::path(TESSEL_SOURCE_DIR) / "examples/sample/product",
                        folder / "product", std::filesystem::copy_options::recursive);
  WriteBytes(folder / "product/sample.exe", "MZ sample");
}

// The sample's own project file as build reads it, for its product as CopySampleProduct puts it
// into `folder`: packed with `stub` into `folder`/setup.exe.
inline Project SampleProject(const ScratchFolder& folder, const std::filesystem::path& stub) {
  Project project =
      LoadProjectFile(std::filesystem::path(TESSEL_SOURCE_DIR) / "examples/sample/sample.toml");
  project.product = folder / "product";
  project.stub = stub;
  project.output = folder / "setup.exe";
  return project;
}

}  // namespace tessel::pack::testing

#define TESSEL_REQUIRE_STUB(path) \
  TESSEL_SKIP_IF_MISSING(::tessel::test_support::MissingFile(path, "MinGW-built test image"))
