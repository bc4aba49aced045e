// The preview as a user gets it: the Debian package (made by cpack) unpacked into a scratch root,
// and its tessel-pack previewing the sample into an empty folder. A PNG of every page appears
// there, and outside that folder nothing changes but the preview's Wine prefix in the cache
// folder (its own display and prefix: it needs neither from scripts/e2e). Then the build tree's
// tool into a folder of the user's own files: they stay byte for byte, whether the preview works
// or fails, and the cached prefix stays whole, its fonts included, even for a product installed
// as "Fonts"; no preview's installation is left in it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "WineSession.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tessel-preview-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

int Shell(const std::string& command, const fs::path& log) {
  const int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every entry below `root` with its size and modification time, leaving out the given folders.
std::map<std::string, std::string> Snapshot(const fs::path& root,
                                            const std::vector<fs::path>& leftOut) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    bool skipped = false;
    for (const fs::path& folder : leftOut) skipped = skipped || it->path() == folder;
    if (skipped) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code error;
    const auto size = it->is_regular_file(error) ? it->file_size(error) : 0;
    const auto time = fs::last_write_time(it->path(), error).time_since_epoch().count();
    entries[it->path().string()] = std::to_string(size) + "@" + std::to_string(time);
  }
  return entries;
}

fs::path BuildDebianPackage(const Scratch& scratch, const fs::path& log) {
  if (Shell("'" TESSEL_CPACK "' -G DEB --config '" TESSEL_BINARY_DIR "/CPackConfig.cmake' -B '" +
                (scratch / "package").string() + "'",
            log) != 0) {
    return {};
  }
  for (const auto& entry : fs::directory_iterator(scratch / "package")) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  return {};
}

TEST(InstalledPreview, PreviewsTheSampleIntoAnEmptyFolderAndNowhereElse) {
  const std::string missing = WineSession::MissingEnvironment();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (std::system("command -v dpkg-deb >/dev/null") != 0) GTEST_SKIP() << "no dpkg-deb";
  Scratch scratch;
  const fs::path log = scratch / "log.txt";
  const fs::path deb = BuildDebianPackage(scratch, log);
  ASSERT_FALSE(deb.empty()) << ReadBytes(log);
  ASSERT_EQ(Shell("dpkg-deb -x '" + deb.string() + "' '" + (scratch / "root").string() + "'", log),
            0)
      << ReadBytes(log);
  const fs::path tool = scratch / "root/usr/bin/tessel-pack";
  ASSERT_TRUE(fs::exists(scratch / "root/usr/share/tessel/tessel-driver.exe"));
  ASSERT_TRUE(fs::exists(scratch / "root/usr/share/tessel/tessel-preview"));

  // The sample's program is built from source elsewhere: a stand-in takes its place.
  fs::copy(fs::path(TESSEL_SOURCE_DIR) / "examples/sample/product", scratch / "product",
           fs::copy_options::recursive);
  std::ofstream(scratch / "product/sample.exe", std::ios::binary) << "MZ sample";
  fs::create_directories(scratch / "pictures");
  // The cache folder exists already, as in a user's home: only what is inside it may change.
  const fs::path cache = scratch / "home/.cache/tessel";
  fs::create_directories(cache);
  const std::vector<fs::path> changing = {scratch / "pictures", cache, scratch / "log.txt"};
  const auto before = Snapshot(scratch.Path(), changing);
  const auto sourcesBefore = Snapshot(fs::path(TESSEL_SOURCE_DIR) / "examples/sample", {});

  // No display, no prefix, no cache folder named: the preview makes its own.
  const int status = Shell("env -u DISPLAY -u WINEPREFIX -u XDG_CACHE_HOME HOME='" +
                               (scratch / "home").string() + "' '" + tool.string() +
                               "' preview '" TESSEL_SOURCE_DIR "/examples/sample/sample.toml' '" +
                               (scratch / "pictures").string() + "' --product '" +
                               (scratch / "product").string() + "'",
                           log);
  ASSERT_EQ(status, 0) << ReadBytes(log);

  for (const char* page : {"page0-welcome", "page1-licence", "page2-destination",
                           "page3-start-menu", "page4-installation", "page5-finish"}) {
    const std::string png = ReadBytes(scratch / "pictures" / (std::string(page) + ".png"));
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << page << "\n" << ReadBytes(log);
    EXPECT_GT(png.size(), 2000u) << page;
  }
  EXPECT_FALSE(fs::exists(scratch / "pictures/error-box.png"));
  EXPECT_TRUE(fs::exists(scratch / "pictures/preview-setup.exe"));
  EXPECT_TRUE(fs::exists(scratch / "pictures/preview-check.txt"));
  for (const auto& entry : fs::directory_iterator(scratch / "pictures")) {
    EXPECT_FALSE(entry.is_directory()) << "work folder left behind: " << entry.path();
  }
  EXPECT_TRUE(fs::exists(cache / "preview/wineprefix/system.reg"));
  EXPECT_EQ(Snapshot(scratch.Path(), changing), before);
  EXPECT_EQ(Snapshot(fs::path(TESSEL_SOURCE_DIR) / "examples/sample", {}), sourcesBefore);
}

// Every file below `root` with its bytes, and every folder.
std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> contents;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    contents[it->path().string()] = it->is_regular_file() ? ReadBytes(it->path()) : "/";
  }
  return contents;
}

// The names of every entry below the prefix's user folders, its Program Files and its C: drive
// root: where an installation, its shortcuts or a preview's leftovers would show.
std::map<std::string, std::string> Installed(const fs::path& prefix) {
  std::map<std::string, std::string> names;
  for (const char* folder : {"drive_c/users", "drive_c/Program Files"}) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(prefix / folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      const std::string name = it->path().string();
      if (name.find("/Temp") == std::string::npos) names[name] = "";
    }
  }
  for (const auto& entry : fs::directory_iterator(prefix / "drive_c")) {
    names[entry.path().string()] = "";
  }
  return names;
}

std::string ProjectWithInstallFolder(const std::string& installFolder) {
  std::string project = ReadBytes(fs::path(TESSEL_SOURCE_DIR) / "examples/sample/sample.toml");
  const std::string key = "installfolder = \"Tessel Sample\"";
  project.replace(project.find(key), key.size(), "installfolder = \"" + installFolder + "\"");
  for (const char* file : {"banner.bmp", "side.bmp", "licence.rtf"}) {
    const std::string quoted = std::string("\"") + file + "\"";
    project.replace(project.find(quoted), quoted.size(),
                    "\"" TESSEL_SOURCE_DIR "/examples/sample/" + std::string(file) + "\"");
  }
  return project;
}

TEST(PreviewSafety, LeavesTheUsersFilesAndTheCachedPrefixWhole) {
  const std::string missing = WineSession::MissingEnvironment();
  if (!missing.empty()) GTEST_SKIP() << missing;
  Scratch scratch;
  const fs::path log = scratch / "log.txt";
  fs::copy(fs::path(TESSEL_SOURCE_DIR) / "examples/sample/product", scratch / "product",
           fs::copy_options::recursive);
  std::ofstream(scratch / "product/sample.exe", std::ios::binary) << "MZ sample";
  std::ofstream(scratch / "sample.toml") << ProjectWithInstallFolder("Tessel Sample");
  std::ofstream(scratch / "fonts.toml") << ProjectWithInstallFolder("Fonts");
  fs::create_directories(scratch / "pictures");
  for (const char* name :
       {"setup.exe", "check.txt", "page3-sketch.png", "page0-welcome-old.png", "notes.txt"}) {
    std::ofstream(scratch / "pictures" / name, std::ios::binary) << "mine: " << name;
  }
  const auto mine = Contents(scratch / "pictures");
  const auto preview = [&](const std::string& project, const fs::path& product) {
    return Shell("env -u DISPLAY -u WINEPREFIX -u XDG_CACHE_HOME HOME='" +
                     (scratch / "home").string() +
                     "' '" TESSEL_BINARY_DIR "/tools/pack/tessel-pack' preview '" +
                     (scratch / project).string() + "' '" + (scratch / "pictures").string() +
                     "' --product '" + product.string() +
                     "' --stub '" TESSEL_WIN_BUILD_DIR
                     "/src/wizard/win32/tessel-setup.exe' --driver '" TESSEL_WIN_BUILD_DIR
                     "/tests/e2e/windows/tessel-driver.exe'",
                 log);
  };
  const auto ownFilesAreMine = [&] {
    for (const auto& [path, bytes] : mine) {
      EXPECT_EQ(ReadBytes(path), bytes) << path;
    }
  };

  // A preview that fails (no product folder) touches nothing.
  fs::create_directories(scratch / "home");
  EXPECT_EQ(preview("sample.toml", scratch / "gone"), 1) << ReadBytes(log);
  EXPECT_NE(ReadBytes(log).find("does not exist"), std::string::npos) << ReadBytes(log);
  EXPECT_EQ(Contents(scratch / "pictures"), mine);
  EXPECT_TRUE(fs::is_empty(scratch / "home"));

  // One that works adds its own results and keeps the user's files.
  ASSERT_EQ(preview("sample.toml", scratch / "product"), 0) << ReadBytes(log);
  ownFilesAreMine();
  EXPECT_TRUE(fs::exists(scratch / "pictures/page5-finish.png")) << ReadBytes(log);
  EXPECT_TRUE(fs::exists(scratch / "pictures/preview-setup.exe"));
  const fs::path prefix = scratch / "home/.cache/tessel/preview/wineprefix";
  const auto fonts = Contents(prefix / "drive_c/windows/Fonts");
  EXPECT_FALSE(fonts.empty());
  const auto installed = Installed(prefix);
  EXPECT_FALSE(fs::exists(prefix / "drive_c/tessel-preview"));
  for (const auto& [path, unused] : installed) {
    EXPECT_EQ(path.find("Tessel Sample"), std::string::npos) << "left behind: " << path;
  }

  // A product installed as "Fonts", with its desktop shortcut "Fonts.lnk": the prefix's fonts
  // stay, and this installation goes as the first did.
  ASSERT_EQ(preview("fonts.toml", scratch / "product"), 0) << ReadBytes(log);
  ownFilesAreMine();
  EXPECT_TRUE(Contents(prefix / "drive_c/windows/Fonts") == fonts);
  EXPECT_EQ(Installed(prefix), installed);
}

}  // namespace
}  // namespace tessel::e2e
