// tessel-pack build, inspect and extract on a small product: the installer carries every file
// and text in the chosen code page, builds are repeatable, and every input problem is refused
// with a message naming it while the output stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "format/Checksum.h"
#include "pack/commands/Bench.h"
#include "pack/commands/Builder.h"
#include "pack/commands/Inspector.h"
#include "pack/pe/PeResources.h"
#include "pack/project/Project.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Builds a 24-bit BMP in memory: 54 bytes of headers, then rows padded to a multiple of 4 bytes.
// For 504 x 57 a row is 1512 bytes and the whole picture 54 + 1512 * 57 = 86238.
std::string Bitmap(int width, int height) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + rowBytes * height;
  std::string bmp(size, '\0');
  // BMP numbers are little-endian, so the lowest byte goes first: a height of 57 is stored as 39
  // 00 00 00 in hex.
  auto put32 = [&](std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(value >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, size);
  // The pixels start after the 14-byte file header and the 40-byte info header, whose own size is
  // the next field.
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  bmp[26] = 1;
  bmp[28] = 24;
  // As 31 is odd, the bytes run through all 256 values before they repeat. Neighbouring rows of
  // the two pictures used here therefore differ, and a shifted or flipped copy would not compare
  // equal.
  for (uint32_t i = 54; i < size; ++i) bmp[i] = static_cast<char>(i * 31);
  return bmp;
}

// Gives each test its own scratch folder with a complete, valid project, so that a test only
// changes the part it is about. The product holds four files: viewer.exe from ViewerProject and
// the three that SetUp adds.
class Build : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSEL_REQUIRE_STUB(testing::kStub64);
    project_ = testing::ViewerProject(folder_);
    // The appended character is a real NUL, which makes the file 5001 bytes long and shows whether
    // contents are handled as binary data or cut like a C string.
    WriteBytes(folder_ / "product/data/movie.swf", std::string(5000, '\x7F') + '\0');
    // The name is split after \x9C because a hex escape takes every hex digit that follows, and
    // the "be" of "ber" would be read as part of it.
    WriteBytes(folder_ /
                   "product/\xC3\x9C"
                   "ber & mehr.txt",
               "caf\xC3\xA9");  // "Über & mehr.txt"
    // An empty file with a blank in its name: it must be carried as an entry of its own, with no
    // bytes.
    WriteBytes(folder_ / "product/zz last.dat", "");
    WriteBytes(folder_ / "banner.bmp", Bitmap(504, 57));
    WriteBytes(folder_ / "side.bmp", Bitmap(164, 314));
    // Starts with a byte order mark and holds two characters beyond ASCII, so that both the
    // removal of the mark and the conversion to the code page can be seen.
    WriteBytes(folder_ / "licence.txt", "\xEF\xBB\xBFLicence \xE2\x80\x93 na\xC3\xAFve\n");
    project_.title = "Caf\xC3\xA9 Viewer";
    // The ampersand here and the quotes and angle brackets below have a meaning in XML, in which
    // the packages are written, so they come back unchanged only if they are escaped and read
    // correctly.
    project_.installFolder = "Viewer & Co";
    project_.welcomeScreen = "Welcome to \"the\" <viewer>";
    project_.folderScreen = "Pick a folder";
    project_.installationScreen = "Installing";
    project_.finishedScreen = "Done";
    project_.banner = folder_ / "banner.bmp";
    project_.sidePicture = folder_ / "side.bmp";
    project_.licence = folder_ / "licence.txt";
    project_.output = folder_ / "out/setup.exe";
    // The builder refuses an output folder that does not exist. A folder of its own also lets
    // tests count its entries to find temporary files left behind.
    fs::create_directories(folder_ / "out");
  }

  BuildSummary Run() { return BuildInstaller(project_, progress_); }

  ScratchFolder folder_;
  Project project_;
  SilentProgress progress_;
};

// Returns the first value stored under `name`. The marker for an absent attribute keeps it apart
// from one that is present but empty, as "topimagefilename" is when there is no banner.
std::string AttributeOf(const InstallerContent& content, const std::string& name) {
  for (const auto& [key, value] : content.attributes) {
    if (key == name) return value;
  }
  return "<missing>";
}

TEST_F(Build, InstallerCarriesEveryFileAndTextInTheCodePage) {
  const BuildSummary summary = Run();
  EXPECT_EQ(summary.fileCount, 4u);
  const InstallerContent content = ReadInstaller(project_.output);

  // Sorted by name, the launched program last: the installer's shortcuts point at the last one.
  ASSERT_EQ(content.files.size(), 4u);
  // In plain name order viewer.exe would stand between the data folder and "zz last.dat"; as the
  // launched program it moves to the end. The accented name follows "zz" because its first byte is
  // above every ASCII letter.
  const std::pair<std::string, std::string> files[] = {
      {"data\\movie.swf", std::string(5000, '\x7F') + '\0'},
      {"zz last.dat", ""},
      {"\xDC"
       "ber & mehr.txt",
       "caf\xC3\xA9"},  // names converted, contents never
      {"viewer.exe", "MZ viewer"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(content.files[i].name, files[i].first);
    EXPECT_EQ(content.files[i].bytes, files[i].second) << files[i].first;
  }
  EXPECT_FALSE(content.isScreensaver);
  EXPECT_EQ(AttributeOf(content, "title"), "Caf\xE9 Viewer");
  EXPECT_EQ(AttributeOf(content, "installfolder"), "Viewer & Co");
  EXPECT_EQ(AttributeOf(content, "welcomescreen"), "Welcome to \"the\" <viewer>");
  EXPECT_EQ(AttributeOf(content, "launch"), "viewer.exe");
  EXPECT_EQ(AttributeOf(content, "topimagefilename"), "banner.bmp");
  EXPECT_EQ(AttributeOf(content, "tncfilename"), "licence.txt");
  EXPECT_EQ(content.banner, Bitmap(504, 57));  // already of the shown size: kept byte for byte
  EXPECT_EQ(content.sidePicture, Bitmap(164, 314));
  EXPECT_EQ(content.licence, "Licence \x96 na\xEFve\n");  // BOM dropped, Windows-1252

  // The same inputs give the same bytes, and no temporary file is left behind.
  const std::string first = ReadBytes(project_.output);
  // This second build also has to replace an installer that already exists at the output path.
  Run();
  EXPECT_EQ(ReadBytes(project_.output), first);
  // The single entry expected is setup.exe itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "out"), fs::directory_iterator()), 1);
}

// Commas separate only the payload's names: a title or install folder may hold them.
TEST_F(Build, CommasInTheTitleAndInstallFolderArePacked) {
  // The same character is refused in the name of a product file, as the "comma in a name" case
  // below shows, because the payload lists its names with a comma after each one.
  project_.title = "Mine Field, Deluxe";
  project_.installFolder = "Mine Field, Deluxe";
  Run();
  const InstallerContent content = ReadInstaller(project_.output);
  EXPECT_EQ(AttributeOf(content, "title"), "Mine Field, Deluxe");
  EXPECT_EQ(AttributeOf(content, "installfolder"), "Mine Field, Deluxe");
}

TEST_F(Build, OptionalPartsAndOtherCodePages) {
  // Windows-1251 has one byte for each of the title's six Cyrillic letters, so the 12 bytes of
  // UTF-8 come back as 6.
  project_.codePage = 1251;
  project_.title = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Привет"
  project_.launch = "";
  // With nothing to launch, `program` chooses the file that is packed last. In name order
  // data\movie.swf would come first, so finding it at the back shows that the choice was used. It
  // is given with a forward slash and stored with a backslash.
  project_.program = "data/movie.swf";
  project_.screensaver = true;
  project_.banner.clear();
  project_.sidePicture.clear();
  // The \'e9 is RTF's own ASCII spelling of a character, so an RTF licence has to pass through
  // without any conversion of its text.
  WriteBytes(folder_ / "licence.rtf", "{\\rtf1 \\'e9 kept as it is}");
  project_.licence = folder_ / "licence.rtf";
  fs::remove(folder_ /
             "product/\xC3\x9C"
             "ber & mehr.txt");  // Ü is not in Windows-1251
  Run();
  const InstallerContent content = ReadInstaller(project_.output);
  EXPECT_TRUE(content.isScreensaver);
  EXPECT_EQ(AttributeOf(content, "title"), "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(AttributeOf(content, "launch"), "Select...");
  // A banner left out is stored as an empty name, whereas a launch or licence left out is stored
  // as "Select...".
  EXPECT_EQ(AttributeOf(content, "topimagefilename"), "");
  EXPECT_EQ(content.banner, "");
  EXPECT_EQ(content.licence, "{\\rtf1 \\'e9 kept as it is}");
  EXPECT_EQ(content.files.back().name, "data\\movie.swf");

  project_.licence.clear();
  Run();
  EXPECT_EQ(AttributeOf(ReadInstaller(project_.output), "tncfilename"), "Select...");
}

TEST_F(Build, RefusesBadInputNamingItAndLeavesTheOutputAlone) {
  // One way to spoil a valid project. `change` may edit the project's settings, the files in the
  // scratch folder it is given, or both.
  struct Case {
    // Names the case in failure output; it is not compared with anything.
    const char* what;
    std::function<void(Project&, const fs::path&)> change;
    // A part of the expected message, which as a rule names the offending file, key or value.
    const char* message;
  };
  // Several cases put names on disk that Windows could not hold, or hold side by side, such as
  // "a:b.txt" or Data/Movie.swf next to data/movie.swf. The test therefore needs a file system
  // that accepts them and tells upper from lower case.
  const Case cases[] = {
      {"missing product", [](Project& p, const fs::path& f) { p.product = f / "nothing"; },
       "nothing"},
      {"colon in a name",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/a:b.txt", "x"); }, "a:b.txt"},
      {"device name",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/sub/CON.txt", "x"); },
       "sub\\CON.txt"},
      {"trailing dot", [](Project&, const fs::path& f) { WriteBytes(f / "product/end.", "x"); },
       "end."},
      {"comma in a name",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/a,b.txt", "x"); }, "a,b.txt"},
      {"names differing in case only",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/Data/Movie.swf", "x"); },
       "data\\movie.swf"},
      {"banner not a picture",
       [](Project&, const fs::path& f) { WriteBytes(f / "banner.bmp", "GIF89a"); }, "banner.bmp"},
      {"missing side picture",
       [](Project& p, const fs::path& f) { p.sidePicture = f / "gone.bmp"; }, "gone.bmp"},
      {"launch outside the product", [](Project& p, const fs::path&) { p.launch = "gone.exe"; },
       "gone.exe"},
      {"stub not a PE", [](Project& p, const fs::path& f) { p.stub = f / "licence.txt"; },
       "licence.txt: not a usable Windows executable"},
      {"missing stub", [](Project& p, const fs::path& f) { p.stub = f / "no-stub.exe"; },
       "no-stub.exe"},
      {"title outside the code page",
       [](Project& p, const fs::path&) { p.title = "\xE6\x97\xA5\xE6\x9C\xAC"; }, "title"},
      {"name outside the code page",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/\xE2\x82\xAC\xE2\x98\x83", "x"); },
       "\xE2\x98\x83"},
      {"multi-byte code page", [](Project& p, const fs::path&) { p.codePage = 932; }, "932"},
      {"empty title", [](Project& p, const fs::path&) { p.title = ""; }, "title"},
      {"install folder that is a device",
       [](Project& p, const fs::path&) { p.installFolder = "Con.txt"; },
       "\"installfolder\" (Con.txt) names the installed folder and shortcuts"},
      {"install folder ending with a dot",
       [](Project& p, const fs::path&) { p.installFolder = "V."; },
       "it ends with a dot or a blank"},
      {"empty install folder", [](Project& p, const fs::path&) { p.installFolder = ""; },
       "\"installfolder\" must not be empty"},
      {"the installer's own uninstaller",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/Uninst.EXE", "x"); },
       "Uninst.EXE lies at the top of the destination folder, where the installer writes its own "
       "uninst.exe"},
      {"the installer's own uninstall log",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/uninst.ddd", "x"); },
       "where the installer writes its own uninst.ddd"},
      {"licence outside the code page",
       [](Project&, const fs::path& f) { WriteBytes(f / "licence.txt", "\xE2\x98\x83"); },
       "licence"},
      {"names differing in accented letter case",
       [](Project&, const fs::path& f) {
         // The product already holds this name with a capital letter (C3 9C against C3 BC in
         // UTF-8), so the comparison has to fold case beyond ASCII.
         WriteBytes(f / "product/\xC3\xBC"
                        "ber & mehr.txt",
                    "x");
       },
       "differ only in letter case"},
      {"a file where a folder is needed",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/Data", "x"); },
       "Data is a file, but data\\movie.swf needs a folder"},
      {"product is a file", [](Project& p, const fs::path& f) { p.product = f / "banner.bmp"; },
       "is a file, not a folder"},
      {"backslash inside a Linux name",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/a\\b.txt", "x"); },
       "backslash in a name"},
      {"name not UTF-8",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/caf\xE9.txt", "x"); },
       "caf\\xE9.txt: it is not valid UTF-8"},
      {"dangling link",
       [](Project&, const fs::path& f) {
         // The target is not created anywhere, so the link itself exists while following it fails.
         fs::create_symlink(f / "nowhere", f / "product/dangling");
       },
       "dangling is a link to something that does not exist"},
      {"superscript port name",
       [](Project&, const fs::path& f) { WriteBytes(f / "product/COM\xC2\xB9.txt", "x"); },
       "is a Windows device name"},
      {"port zero", [](Project&, const fs::path& f) { WriteBytes(f / "product/lpt0.log", "x"); },
       "is a Windows device name"},
      {"empty licence", [](Project&, const fs::path& f) { WriteBytes(f / "licence.txt", ""); },
       "is empty"},
      {"name too long for a Windows path",
       [](Project&, const fs::path& f) {
         // The name has 244 characters, few enough for the test's own file system to create it.
         // The 273 in the message counts 29 more, so the limit is applied to the whole installed
         // path and not to the name alone.
         WriteBytes(f / "product" / (std::string(240, 'n') + ".txt"), "x");
       },
       "273-character path"},
      {"link to the product folder",
       [](Project&, const fs::path& f) {
         // A relative target is resolved from the folder that holds the link, so ".." in
         // product/data is the product folder.
         fs::create_directory_symlink("..", f / "product/data/up");
       },
       "The product's link data/up leads to the product folder, which holds the link: a link "
       "loop"},
      {"link to a folder above the product",
       [](Project&, const fs::path& f) { fs::create_directory_symlink(f, f / "product/data/top"); },
       "The product's link data/top leads to /"},
      {"link to itself",
       [](Project&, const fs::path& f) { fs::create_symlink("self", f / "product/self"); },
       "The product's link self is a link loop: it never reaches a file"},
      {"two links that lead into each other",
       [](Project&, const fs::path& f) {
         // Neither link points at a folder above itself, so each looks harmless alone. The loop
         // appears only on following both: data/to-b leads to b, and b/to-data leads back to data.
         fs::create_directories(f / "product/b");
         fs::create_directory_symlink("../b", f / "product/data/to-b");
         fs::create_directory_symlink("../data", f / "product/b/to-data");
       },
       "which holds the link: a link loop"},
      {"payload beyond 2 GB, refused before it is read",
       [](Project&, const fs::path& f) {
         WriteBytes(f / "product/big.bin", "");
         // The file is below 2 GB by itself, but file contents are stored as Base64, four
         // characters for every three bytes: 1,700,000,000 bytes become 2,266,666,668 characters,
         // more than the 2,147,483,648 of 2 GB. The limit must thus be checked against the encoded
         // size.
         fs::resize_file(f / "product/big.bin", 1700000000);  // sparse: nothing is written
       },
       "beyond the 2 GB"},
  };
  for (const Case& c : cases) {
    // Every case works on its own copy of the fixture's folder, so the damage done by one cannot
    // cause the refusal expected from the next.
    ScratchFolder scratch;
    Project project = project_;
    fs::copy(folder_.Path(), scratch.Path(), fs::copy_options::recursive);
    // The copied project still points into the fixture's folder, so its paths are moved to the
    // copy. The stub stays where it is, as it lies outside the folder.
    project.product = scratch / "product";
    project.banner = scratch / "banner.bmp";
    project.sidePicture = scratch / "side.bmp";
    project.licence = scratch / "licence.txt";
    project.output = scratch / "out/setup.exe";
    WriteBytes(project.output, "previous installer");
    // Runs after the paths are set and the old output is written, so that a case can override any
    // of them.
    c.change(project, scratch.Path());
    try {
      BuildInstaller(project, progress_);
      // Records the failure without leaving the loop, so the output checks and the remaining cases
      // still run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find(c.message), std::string::npos)
          << c.what << ": " << error.Message();
    }
    // A refusal must leave the earlier installer as it was, whether the problem was found before
    // or during the writing.
    EXPECT_EQ(ReadBytes(project.output), "previous installer") << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "out"), fs::directory_iterator()), 1)
        << c.what << ": a temporary file was left behind";
  }
}

TEST_F(Build, RefusesAnOutputThatWouldReplaceAnInput) {
  // The stub is copied into the scratch folder so that a case can name it as the output without
  // putting the shared test image at risk.
  fs::copy_file(testing::kStub64, folder_ / "stub.exe");
  project_.stub = folder_ / "stub.exe";
  // The project is built in memory here; its file is recorded only so that the builder knows which
  // path to protect.
  project_.projectFile = folder_ / "project.toml";
  WriteBytes(project_.projectFile, "title = \"T\"\n");
  // The link lies in the output folder but leads into the product, so comparing the path as
  // written would not reveal the clash. The "out/../project.toml" case needs the same resolving of
  // paths.
  fs::create_symlink(folder_ / "product/viewer.exe", folder_ / "out/link.exe");
  const std::pair<fs::path, const char*> cases[] = {
      {folder_ / "product/viewer.exe", "lies inside the product folder"},
      {folder_ / "product/new/setup.exe", "lies inside the product folder"},
      {folder_ / "out/link.exe", "lies inside the product folder"},
      {folder_ / "stub.exe", "is the installer stub"},
      {folder_ / "out/../project.toml", "is the project file"},
      {folder_ / "licence.txt", "is the licence"},
      {folder_ / "banner.bmp", "is the banner"},
      {folder_ / "side.bmp", "is the side picture"},
  };
  for (const auto& [output, message] : cases) {
    // For product/new/setup.exe there is no file, and ReadBytes gives an empty string both before
    // and after.
    const std::string before = ReadBytes(output);
    project_.output = output;
    try {
      Run();
      ADD_FAILURE() << output << ": accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find(message), std::string::npos) << error.Message();
    }
    EXPECT_EQ(ReadBytes(output), before) << output;
  }
}

// The output's folder is checked before anything is read: here the product is missing too, and
// the message is about the output. Nothing is made.
TEST_F(Build, RefusesAnOutputFolderThatCannotTakeItBeforeReadingTheProduct) {
  WriteBytes(folder_ / "plain.txt", "a file");
  fs::create_directories(folder_ / "locked");
  // Read and search rights without write: the folder can be entered and listed, but no file can be
  // made in it.
  fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // A second problem on purpose: if the product were looked at first, the message would be about
  // this folder and the exact comparison below would fail.
  project_.product = folder_ / "no-product";
  const std::string base = folder_.Path().string();
  const std::pair<fs::path, std::string> cases[] = {
      {folder_ / "missing/deeper/setup.exe",
       "The output folder " + base +
           "/missing/deeper does not exist: create it first, or give an "
           "output in a folder that exists"},
      {folder_ / "plain.txt/setup.exe",
       "The output folder " + base + "/plain.txt is a file, not a folder"},
      {folder_ / "locked/setup.exe", "The output folder " + base + "/locked cannot be written to"},
  };
  for (const auto& [output, message] : cases) {
    if (output.parent_path() == folder_ / "locked" && geteuid() == 0) continue;  // root may
    project_.output = output;
    try {
      Run();
      ADD_FAILURE() << output << ": accepted";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
  // Refusing must not create the missing folders on the way, nor leave a trial file in the locked
  // one.
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
  EXPECT_TRUE(fs::is_empty(folder_ / "locked"));
}

// The payload is written from the product's files as the installer is written; the result is the
// image that the same packages give when they are rewritten from memory, byte for byte (offsets,
// alignment and header checksum included).
TEST_F(Build, StreamedInstallerIsTheImageWrittenFromMemory) {
  // 3,145,733 bytes become 4,194,312 characters of Base64, just above the 4 MiB asserted below.
  // The size is not a multiple of three, so the end of the encoding needs padding as well.
  WriteBytes(folder_ / "product/data/large.bin", std::string((3 << 20) + 5, '\x5A'));
  Run();
  const std::string built = ReadBytes(project_.output);
  const PeImage packed(built, "setup");
  const PeImage stub(ReadBytes(testing::kStub64), "stub");
  // Both packages are taken from the finished installer, so the comparison is about how the image
  // is laid out around them and not about how they were encoded.
  std::string settings, payload;
  for (const Resource& resource : packed.Resources()) {
    if (resource.name == ResourceId::Name("EXFILES")) settings = resource.data;
    if (resource.name == ResourceId::Name("EXDFILES")) payload = resource.data;
  }
  // Makes sure the large file really went into the payload; with a small one the comparison would
  // say little about streaming.
  ASSERT_GT(payload.size(), 4u << 20);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both images, several megabytes each,
  // when they differ.
  EXPECT_TRUE(stub.WithResources(WithPackages(stub.Resources(), settings, payload)) == built);
}

TEST_F(Build, NeverFollowsALinkWhereTheTemporaryFileGoes) {
  WriteBytes(folder_ / "victim.txt", "keep me");
  // The link occupies the output's name with ".partial" added. Writing through it would overwrite
  // victim.txt, so the build has to get past it and still produce a complete installer, which the
  // last two checks confirm.
  fs::create_symlink(folder_ / "victim.txt", folder_ / "out/setup.exe.partial");
  Run();
  EXPECT_EQ(ReadBytes(folder_ / "victim.txt"), "keep me");
  EXPECT_EQ(ReadInstaller(project_.output).files.size(), 4u);
}

TEST_F(Build, LinksInTheProductKeepTheirOwnNames) {
  WriteBytes(folder_ / "elsewhere/notes.txt", "notes");
  // One link leads to a file inside the product and the other to a file outside it. Both are
  // packed as ordinary files, with the link's name and the target's bytes.
  fs::create_symlink(folder_ / "product/viewer.exe", folder_ / "product/alias.exe");
  fs::create_symlink(folder_ / "elsewhere/notes.txt", folder_ / "product/notes.txt");
  Run();
  std::map<std::string, std::string> files;
  for (const DecodedFile& file : ReadInstaller(project_.output).files) {
    files[file.name] = file.bytes;
  }
  // Looking up a name that was not packed yields an empty string here, so a missing file fails the
  // comparison too.
  EXPECT_EQ(files["alias.exe"], "MZ viewer");
  EXPECT_EQ(files["notes.txt"], "notes");
}

TEST_F(Build, RefusesInputsThatAreNotRegularFilesWithoutWaiting) {
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // does here. A build that opened its inputs without checking their kind first would hang this
  // test instead of failing it.
  ASSERT_EQ(mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  const std::function<void(Project&)> changes[] = {
      [&](Project& p) { p.licence = folder_ / "pipe"; },
      [&](Project& p) { p.banner = folder_ / "pipe"; },
      [&](Project& p) { p.sidePicture = folder_ / "pipe"; },
      [&](Project& p) { p.stub = folder_ / "pipe"; },
      [&](Project& p) { p = LoadProjectFile(folder_ / "pipe"); },
  };
  for (const auto& change : changes) {
    Project project = project_;
    try {
      // Stays inside the try block because the last change loads the project file from the FIFO
      // and so throws before BuildInstaller is reached.
      change(project);
      BuildInstaller(project, progress_);
      ADD_FAILURE() << "a FIFO accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find("pipe: it is not a regular file"), std::string::npos)
          << error.Message();
    }
  }
}

TEST(ProjectFile, ReadsEveryKeyRelativeToItsFolder) {
  ScratchFolder folder;
  // None of the files named here exist, apart from the project file itself: loading only reads the
  // settings, and checking the inputs is left to the build.
  WriteBytes(folder / "sample/project.toml",
             "product = \"files\"\ntitle = \"T\"\ninstallfolder = \"F\"\n"
             "welcomescreen = \"w\"\nfolderscreen = \"f\"\ninstallationscreen = \"i\"\n"
             "finishedscreen = \"d\"\nlaunch = \"a.exe\"\nprogram = \"b.exe\"\n"
             "screensaver = true\nbanner = \"b.bmp\"\nsidepicture = \"s.bmp\"\n"
             "licence = \"l.rtf\"\nstub = \"../stub.exe\"\noutput = \"out/setup.exe\"\n"
             "codepage = 1250\n");
  const Project project = LoadProjectFile(folder / "sample/project.toml");
  const fs::path base = folder / "sample";
  EXPECT_EQ(project.product, base / "files");
  // Paths compare element by element, so this also shows that ".." is kept as written and not
  // resolved while loading.
  EXPECT_EQ(project.stub, base / "../stub.exe");
  EXPECT_EQ(project.output, base / "out/setup.exe");
  EXPECT_EQ(project.licence, base / "l.rtf");
  EXPECT_EQ(project.welcomeScreen, "w");
  EXPECT_EQ(project.finishedScreen, "d");
  EXPECT_EQ(project.program, "b.exe");
  EXPECT_TRUE(project.screensaver);
  EXPECT_EQ(project.codePage, 1250);
}

TEST(ProjectFile, RefusesUnknownKeysWrongKindsAndBadSyntax) {
  // The last code page is 2^32 + 1252. Cut to 32 bits it would become the valid 1252, so the range
  // has to be checked before the number is narrowed.
  const std::pair<const char*, const char*> cases[] = {
      {"titel = \"typo\"\n", "unknown key \"titel\""},
      {"screensaver = \"yes\"\n", "\"screensaver\" must be true or false"},
      {"codepage = \"1252\"\n", "\"codepage\" must be a whole number"},
      {"title = 5\n", "\"title\" must be text"},
      {"title = \"open\n", "project.toml:1:"},
      {"codepage = 4294968548\n", "\"codepage\" = 4294968548 is not a single-byte"},
  };
  for (const auto& [text, message] : cases) {
    ScratchFolder folder;
    WriteBytes(folder / "project.toml", text);
    try {
      LoadProjectFile(folder / "project.toml");
      ADD_FAILURE() << text << " accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find(message), std::string::npos) << error.Message();
    }
  }
}

TEST(BenchOptions, PayloadSizeIsRangeChecked) {
  // 0 and 1537 lie just outside the range. 17592186044416 is 2^44, and that many megabytes is 2^64
  // bytes, which would wrap to 0 in 64-bit arithmetic. "64MB" starts with a valid number, so the
  // whole text has to be checked.
  for (const char* refused : {"-1", "0", "1537", "17592186044416", "abc", "", "64MB"}) {
    try {
      ParseBenchMegabytes(refused);
      ADD_FAILURE() << refused << " accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find("from 1 to 1536"), std::string::npos) << error.Message();
    }
  }
  EXPECT_EQ(ParseBenchMegabytes("1"), 1u);
  EXPECT_EQ(ParseBenchMegabytes("1536"), 1536u);
}

TEST_F(Build, InspectAndExtractRefuseUnsafeOrBrokenPackages) {
  const PeImage stub(ReadBytes(testing::kStub64), "stub");
  Run();
  const PeImage packed(ReadBytes(project_.output), "setup");
  // The settings come from a working installer, so that the payload is the only thing wrong in
  // each image below.
  std::string settings;
  for (const Resource& resource : packed.Resources()) {
    if (resource.name == ResourceId::Name("EXFILES")) settings = resource.data;
  }
  // The first payload has a name that climbs out of the destination folder. The second announces
  // two files but holds data for file0 only, so the message must name file1. The third has a count
  // that is not a number.
  const std::pair<const char*, const char*> payloads[] = {
      {"<app><externalfiles filenum=\"1\"><filenames>..\\evil.dll,</filenames><fullpaths/>"
       "<filedata><file0>QQ==</file0></filedata></externalfiles></app>",
       "..\\evil.dll"},
      {"<app><externalfiles filenum=\"2\"><filenames>a,b,</filenames><fullpaths/>"
       "<filedata><file0>QQ==</file0></filedata></externalfiles></app>",
       "file1"},
      {"<app><externalfiles filenum=\"x\"></externalfiles></app>",
       "'x' is not a valid integer value"},
  };
  for (const auto& [payload, message] : payloads) {
    WriteBytes(folder_ / "bad.exe",
               stub.WithResources(WithPackages(stub.Resources(), settings, payload)));
    try {
      ReadInstaller(folder_ / "bad.exe");
      ADD_FAILURE() << payload << " accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find(message), std::string::npos) << error.Message();
    }
  }
}

TEST_F(Build, CommandLineBuildsInspectsAndExtracts) {
  const std::string tool = TESSEL_PACK_TOOL;
  const fs::path project = folder_ / "project.toml";
  WriteBytes(project,
             "product = \"product\"\ntitle = \"From file\"\ninstallfolder = \"Viewer\"\n"
             "launch = \"viewer.exe\"\nbanner = \"banner.bmp\"\nstub = \"" +
                 std::string(testing::kStub64) + "\"\noutput = \"setup.exe\"\n");
  // Quoted for the shell, and entered by each command before the tool runs, so that the relative
  // file names and the redirected output both refer to the scratch folder.
  const std::string dir = "'" + folder_.Path().string() + "'";
  // The title is given in the project file and again as an option; the listing below must show the
  // option's.
  const std::string build = "cd " + dir + " && '" + tool +
                            "' build project.toml --title 'From options' -q >build.txt 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << ReadBytes(folder_ / "build.txt");
  const std::string inspect = "cd " + dir + " && '" + tool + "' inspect setup.exe >inspect.txt";
  ASSERT_EQ(std::system(inspect.c_str()), 0);
  const std::string listing = ReadBytes(folder_ / "inspect.txt");
  EXPECT_NE(listing.find("title: From options\n"), std::string::npos) << listing;
  // A listing row is the size, the checksum and the name with tabs between them; 5001 is the 5000
  // filler bytes plus the NUL.
  EXPECT_NE(
      listing.find("  5001\t" + format::PayloadChecksumText(std::string(5000, '\x7F') + '\0') +
                   "\tdata\\movie.swf\n"),
      std::string::npos)
      << listing;
  EXPECT_NE(listing.find("\xC3\x9C"
                         "ber & mehr.txt"),
            std::string::npos)
      << listing;  // as UTF-8

  const std::string extract = "cd " + dir + " && '" + tool + "' extract setup.exe copy >/dev/null";
  ASSERT_EQ(std::system(extract.c_str()), 0);
  // Extracting has to undo both changes made to names while packing: backslashes become folders
  // again and the code page becomes UTF-8.
  for (const char* name : {"viewer.exe", "data/movie.swf",
                           "\xC3\x9C"
                           "ber & mehr.txt",
                           "zz last.dat"}) {
    EXPECT_EQ(ReadBytes(folder_ / "copy" / name), ReadBytes(folder_ / "product" / name)) << name;
  }

  // A package the XML reader rejects: its message is shown as readable text.
  const PeImage stub(ReadBytes(testing::kStub64), "stub");
  WriteBytes(folder_ / "broken.exe",
             stub.WithResources(WithPackages(stub.Resources(), "<app><unclosed", "<app></app>")));
  // Only the error stream goes to the file, so the message is found there only if the tool does
  // not print it as ordinary output.
  const std::string broken = "cd " + dir + " && '" + tool + "' inspect broken.exe 2>error.txt";
  EXPECT_NE(std::system(broken.c_str()), 0);
  const std::string error = ReadBytes(folder_ / "error.txt");
  EXPECT_TRUE(error.starts_with("tessel-pack: ")) << error;
  // \xD0 is a byte that begins many Cyrillic letters in UTF-8, so the match requires the reader's
  // own text to follow directly after the English words.
  EXPECT_NE(error.find("is not well-formed XML; the installer's reader reports: \xD0"),
            std::string::npos)
      << "no English explanation beside the reader's own Cyrillic text: " << error;
}

}  // namespace
}  // namespace tessel::pack
