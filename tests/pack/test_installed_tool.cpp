// The Debian package: unpacked into a scratch root, its tessel-pack finds the stub it ships
// (stripped, in share/tessel) without --stub and packs and checks the sample.
#include <gtest/gtest.h>

#include "PackTestSupport.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

int Shell(const std::string& command, const fs::path& log) {
  return std::system((command + " >'" + log.string() + "' 2>&1").c_str());
}

TEST(DebianPackage, InstalledToolPacksTheSampleWithItsOwnStub) {
  TESSEL_SKIP_IF_MISSING(
      test_support::MissingFile(TESSEL_SETUP_STUB, "Windows build of tessel-setup.exe"));
  TESSEL_SKIP_IF_MISSING(test_support::MissingCommand({"dpkg-deb"}));
  ScratchFolder folder;
  const fs::path log = folder / "log.txt";
  ASSERT_EQ(Shell("'" + std::string(TESSEL_CPACK) +
                      "' -G DEB --config '" TESSEL_BINARY_DIR "/CPackConfig.cmake' -B '" +
                      (folder / "package").string() + "'",
                  log),
            0)
      << ReadBytes(log);
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(folder / "package")) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << ReadBytes(log);
  ASSERT_EQ(Shell("dpkg -x '" + deb.string() + "' '" + (folder / "root").string() + "'", log), 0)
      << ReadBytes(log);

  const fs::path root = folder / "root/usr";
  const fs::path stub = root / "share/tessel/tessel-setup.exe";
  ASSERT_TRUE(fs::exists(stub));
  // The build strips the stub already; the package must not bring debug information back.
  EXPECT_EQ(ReadBytes(stub).find(".debug_info"), std::string::npos) << "stub not stripped";
  EXPECT_LE(fs::file_size(stub), fs::file_size(TESSEL_SETUP_STUB));
  EXPECT_TRUE(fs::exists(root / "share/tessel/authoring.md"));
  EXPECT_TRUE(fs::exists(root / "share/tessel/README.md"));
  const std::string tool = "'" + (root / "bin/tessel-pack").string() + "'";
  ASSERT_EQ(Shell(tool + " --version", log), 0);
  EXPECT_EQ(ReadBytes(log), "tessel-pack " TESSEL_VERSION "\n");

  fs::copy(fs::path(TESSEL_SOURCE_DIR) / "examples/sample/product", folder / "product",
           fs::copy_options::recursive);
  WriteBytes(folder / "product/sample.exe", "MZ sample");
  const std::string setup = "'" + (folder / "setup.exe").string() + "'";
  ASSERT_EQ(Shell(tool + " build '" TESSEL_SOURCE_DIR "/examples/sample/sample.toml' --product '" +
                      (folder / "product").string() + "' -o " + setup + " -q",
                  log),
            0)
      << ReadBytes(log);
  EXPECT_EQ(Shell(tool + " check " + setup, log), 0) << ReadBytes(log);
  EXPECT_NE(ReadBytes(log).find("result: the installation succeeds"), std::string::npos);
}

}  // namespace
}  // namespace tessel::pack
