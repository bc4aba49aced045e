// The installer's identity: build writes the product's icon and version record into the installer
// and the uninstaller it carries, refuses every key that cannot stand there with the key's place
// and the fix, leaves a project without these keys byte for byte as the stub makes it, and the
// result reads back alike through our reader, wrestool and icotool, and after signing.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "pack/commands/Builder.h"
#include "pack/commands/DryRun.h"
#include "pack/commands/Inspector.h"
#include "pack/pe/IconGroup.h"
#include "pack/pe/PeResources.h"
#include "pack/pe/VersionRecord.h"
#include "pack/project/ProductIdentity.h"
#include "pack/project/Project.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// Bytes go out low byte first whatever the host's order, so 0x0120 becomes 20 01. The ICO
// directory, the bitmap header and the PE header that the tests build by hand are all
// little-endian.
void Put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// The low half goes first, so 0x00010020 comes out as 20 00 01 00.
void Put32(std::string& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value & 0xFFFF));
  Put16(out, static_cast<uint16_t>(value >> 16));
}

// A picture whose colours vary across it, with a clear corner.
RgbaPixels Picture(int width, int height) {
  RgbaPixels picture{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Four bytes a pixel, row by row from the top, with no padding between rows; Png passes
      // width * 4 as its stride and relies on that.
      picture.rgba += static_cast<char>(x * 255 / width);
      picture.rgba += static_cast<char>(y * 255 / height);
      picture.rgba += static_cast<char>(0x80);
      // Alpha is 0 in the top left corner, a quarter of the width by a quarter of the height (64 x
      // 64 of a 256 x 256 picture), and opaque elsewhere.
      picture.rgba += static_cast<char>(x < width / 4 && y < height / 4 ? 0 : 0xFF);
    }
  }
  return picture;
}

// Encodes Picture in memory. stb hands its output to the callback, which appends to the string
// behind `context`, so the result is right whether the data comes in one piece or several.
std::string Png(int width, int height) {
  const RgbaPixels picture = Picture(width, height);
  std::string png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
      },
      &png, width, height, 4, picture.rgba.data(), width * 4);
  return png;
}

// A DIB of `side` pixels at `bitCount` bits, with its colour table and AND mask.
std::string Dib(int side, uint16_t bitCount) {
  std::string dib;
  // A BITMAPINFOHEADER begins with its own size, 40 bytes.
  Put32(dib, 40);
  Put32(dib, static_cast<uint32_t>(side));
  // An icon's bitmap states twice its real height, because the colour rows and the mask rows count
  // together: a side of 16 is written as 32.
  Put32(dib, static_cast<uint32_t>(side * 2));
  Put16(dib, 1);
  Put16(dib, bitCount);
  // Compression, image size, two resolutions, colours used and colours that matter. Zero colours
  // used means a full table, which is what the next line writes for the palette depths.
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  // The table has 2^bitCount entries of 4 bytes: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8 bits.
  // Deeper bitmaps have none.
  if (bitCount <= 8) dib += std::string(4u << bitCount, '\x40');
  // Rows are padded to a multiple of 4 bytes. A side of 48 at 24 bits gives (1152 + 31) / 32 * 4 =
  // 144 bytes; the mask, at one bit a pixel, gives 8. A 16 x 16 image at 32 bits takes 40 + (64 +
  // 4) * 16 = 1128 bytes in all, the number the cut-short case expects in its message.
  const int colourRow = (side * bitCount + 31) / 32 * 4;
  const int maskRow = (side + 31) / 32 * 4;
  return dib + std::string(static_cast<std::size_t>((colourRow + maskRow) * side), '\x21');
}

struct IcoImage {
  int side;
  uint16_t bitCount;  // 0: a PNG
};

// A .ico file; `listed` overrides the side its directory gives the first image.
std::string Ico(const std::vector<IcoImage>& images, int listed = 0) {
  std::string directory;
  // The header is a reserved 0, the type 1 for icons and the number of images. An empty list gives
  // just these 6 bytes, a directory without entries.
  Put16(directory, 0);
  Put16(directory, 1);
  Put16(directory, static_cast<uint16_t>(images.size()));
  std::string data;
  // Image data follows the 6-byte header and one 16-byte entry per image, so a single image starts
  // at offset 22 and the first of two at 38. The tests that damage a file count on these offsets.
  const std::size_t start = 6 + 16 * images.size();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IcoImage& image = images[i];
    const std::string bytes =
        image.bitCount == 0 ? Png(image.side, image.side) : Dib(image.side, image.bitCount);
    // Only the directory entry takes the overridden side; the image itself keeps its real one, so
    // the two contradict each other.
    const int side = i == 0 && listed != 0 ? listed : image.side;
    // Width and height have one byte each, so 256 does not fit and the format writes it as 0.
    directory += static_cast<char>(side >= 256 ? 0 : side);
    directory += static_cast<char>(side >= 256 ? 0 : side);
    directory += std::string(2, '\0');
    Put16(directory, 1);
    // A PNG has no depth in IcoImage, its 0 being the marker, so the entry lists it as 32 bits.
    Put16(directory, image.bitCount == 0 ? 32 : image.bitCount);
    Put32(directory, static_cast<uint32_t>(bytes.size()));
    // Offsets count from the start of the file, so the directory's size is part of them; `data`
    // still holds just the earlier images here.
    Put32(directory, static_cast<uint32_t>(start + data.size()));
    data += bytes;
  }
  return directory + data;
}

// What a reader should report for the file Ico makes of the same list: a PNG counts as 32 bits
// with its PNG flag set, and a bitmap keeps its own depth.
std::vector<IconSize> Sizes(const std::vector<IcoImage>& images) {
  std::vector<IconSize> sizes;
  for (const IcoImage& image : images) {
    sizes.push_back({image.side, image.side, image.bitCount == 0 ? uint16_t{32} : image.bitCount,
                     image.bitCount == 0});
  }
  return sizes;
}

// Matches type and name and leaves the language aside, so the first of several languages wins. The
// result points into `resources` and is good only as long as that vector lives unchanged; null
// means no match.
const Resource* FindResource(const std::vector<Resource>& resources, uint16_t type,
                             const ResourceId& name) {
  for (const Resource& resource : resources) {
    if (resource.type == ResourceId::Number(type) && resource.name == name) return &resource;
  }
  return nullptr;
}

// Gives a copy of the carried uninstaller's bytes. Without the resource it gives an empty string,
// so a comparison with the expected image fails instead of a null pointer being read.
std::string Carried(const std::vector<Resource>& resources) {
  const Resource* uninstaller = FindResource(resources, kRtRcData, ResourceId::Name("UNINST"));
  return uninstaller ? std::string(uninstaller->data.View()) : std::string();
}

// The marker tells an absent string from one that is there but empty, and lets a test demand
// absence by comparing with "<missing>".
std::string StringOf(const VersionRecord& record, const char* name) {
  const std::string* value = record.Find(name);
  return value ? *value : "<missing>";
}

// Each test gets its own scratch folder with a stub, a small product and a project_ ready to
// build. Tests change project_ or the files first and call Build afterwards; the output always
// goes to out/viewer-setup.exe.
class Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSEL_REQUIRE_STUB(testing::kStub64);
    TESSEL_REQUIRE_STUB(testing::kImage32);
    // The test stub, carrying the 32-bit test image as its uninstaller.
    const PeImage stub(ReadBytes(testing::kStub64), "stub");
    std::vector<Resource> resources = stub.Resources();
    resources.push_back({ResourceId::Number(kRtRcData), ResourceId::Name("UNINST"), 1033, 0,
                         ReadBytes(testing::kImage32)});
    // The stub goes to disk because the project names it by path. Tests read this same file back
    // as the reference for what build may and may not change.
    WriteBytes(folder_ / "stub.exe", stub.WithResources(resources));
    WriteBytes(folder_ / "product/readme.txt", "read me");
    project_ = testing::ViewerProject(folder_);
    // The é takes two bytes in UTF-8 and one in code page 1252, so the title also exercises the
    // conversion of text.
    project_.title = "Caf\xC3\xA9 Viewer";
    project_.stub = folder_ / "stub.exe";
    project_.output = folder_ / "out/viewer-setup.exe";
    fs::create_directories(folder_ / "out");
  }

  void Build(const Project& project) {
    SilentProgress progress;
    BuildInstaller(project, progress);
  }

  // The project file `text` beside the product, read as build reads it.
  Project FromFile(const std::string& text) {
    WriteBytes(folder_ / "project.toml",
               "product = \"product\"\ntitle = \"Caf\xC3\xA9 Viewer\"\n"
               "installfolder = \"Viewer\"\nlaunch = \"viewer.exe\"\n"
               "stub = \"stub.exe\"\noutput = \"out/viewer-setup.exe\"\n" +
                   text);
    return LoadProjectFile(folder_ / "project.toml");
  }

  ScratchFolder folder_;
  Project project_;
};

TEST_F(Identity, BuildWritesTheIconAndVersionRecordIntoInstallerAndUninstaller) {
  struct Case {
    const char* what;
    std::string iconFile;  // written as icon.png or icon.ico
    std::vector<IconSize> sizes;
    const char* version;
    VersionNumbers numbers;
    std::string publisher;
    int codePage;
  };
  // One PNG gives five images: four 32-bit bitmaps and a 256 image kept as PNG. A source of 600
  // pixels must give the same list, with no larger image added.
  const std::vector<IconSize> fromPicture = {{16, 16, 32, false},
                                             {24, 24, 32, false},
                                             {32, 32, 32, false},
                                             {48, 48, 32, false},
                                             {256, 256, 32, true}};
  const std::vector<IcoImage> full = {{16, 32}, {24, 32}, {32, 32}, {48, 32}, {256, 0}};
  // Covers the three palette depths and 24 bits. Two images share the side 32, so they can be told
  // apart only by depth.
  const std::vector<IcoImage> old = {{16, 4}, {32, 8}, {48, 24}, {32, 1}};
  const Case cases[] = {
      {"PNG of 256", Png(256, 256), fromPicture, "7", {7, 0, 0, 0}, "Tessel", 1252},
      {"PNG of 600, scaled down",
       Png(600, 600),
       fromPicture,
       "2.4",
       {2, 4, 0, 0},
       "M\xC3\xBCller & S\xC3\xB6hne GmbH",
       1252},
      {"ICO 16 to 256", Ico(full), Sizes(full), "2.4.1", {2, 4, 1, 0}, std::string(256, 'P'), 1252},
      {"ICO of palette bitmaps",
       Ico(old),
       Sizes(old),
       "1.2.3.65535",
       {1, 2, 3, 65535},
       "\xD0\x9E\xD0\x9E\xD0\x9E \xC2\xAB\xD0\x98\xD0\xB7\xD0\xB4\xD0\xB0\xD1\x82\xC2\xBB",
       1251},
      {"long non-ASCII publisher",
       Ico({{32, 32}}),
       Sizes({{32, 32}}),
       "0.0.0.1",
       {0, 0, 0, 1},
       [] {
         std::string text;
         // Each round adds 2 characters in 2 + 3 = 5 bytes, so the text is 640 bytes long but
         // exactly 256 characters. A limit that counted UTF-8 bytes would refuse it.
         for (int i = 0; i < 128; ++i) text += "\xC3\x84\xE2\x82\xAC";  // "Ä€", 256 characters
         return text;
       }(),
       1252},
  };
  const PeImage stub(ReadBytes(folder_ / "stub.exe"), "stub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy for each case, so that the title changed for code page 1251 does not reach the next
    // one.
    Project project = project_;
    // An .ico made by Ico starts with two zero bytes, so the PNG signature is enough to choose the
    // file name.
    const bool png = c.iconFile.starts_with("\x89PNG");
    project.icon = folder_ / (png ? "icon.png" : "icon.ico");
    WriteBytes(project.icon, c.iconFile);
    project.version = c.version;
    project.publisher = c.publisher;
    project.copyright = "\xC2\xA9 2026 Tessel";
    project.codePage = c.codePage;
    // Code page 1251 has no é, so the fixture's title could not stand in this record; a Cyrillic
    // one takes its place.
    if (c.codePage == 1251) project.title = "\xD0\x92\xD1\x8C\xD1\x8E\xD0\xB2\xD0\xB5\xD1\x80";
    Build(project);
    const std::string first = ReadBytes(project.output);
    // The second build writes over the first one's output; a time stamp or a changing order of
    // resources would show up as a difference.
    Build(project);
    EXPECT_EQ(ReadBytes(project.output), first) << "the same inputs give the same bytes";

    const PeImage installer(first, "installer");
    const ShownIdentity shown = ReadShownIdentity(installer.Resources());
    EXPECT_EQ(IconSizesText(shown.icon), IconSizesText(c.sizes));
    // The group keeps the stub's name, and the stub's own images are gone, not left behind.
    ASSERT_NE(FindResource(installer.Resources(), kRtGroupIcon, ResourceId::Name("APPICON")),
              nullptr);
    // Counts the images themselves, not the group's entries: an image of the stub that no group
    // lists any more would still raise this number.
    std::size_t images = 0;
    for (const Resource& resource : installer.Resources()) {
      images += resource.type == ResourceId::Number(kRtIcon) ? 1 : 0;
    }
    EXPECT_EQ(images, c.sizes.size());
    // Every other resource of the stub is kept as it was.
    for (const Resource& resource : stub.Resources()) {
      // A type given by name counts as 0, which equals none of the icon and version types, so such
      // resources are compared too.
      const uint16_t type = resource.type.isNumber ? resource.type.number : 0;
      // Icons, group and version record are meant to change, and the uninstaller gets a new
      // identity of its own; the checks around this loop cover them.
      if (type == kRtIcon || type == kRtGroupIcon || type == kRtVersion ||
          resource.name == ResourceId::Name("UNINST")) {
        continue;
      }
      const Resource* kept = FindSameResource(installer.Resources(), resource);
      ASSERT_NE(kept, nullptr) << resource.type.ToString() << "/" << resource.name.ToString();
      EXPECT_EQ(kept->data, resource.data);
    }

    ASSERT_TRUE(shown.record.has_value());
    const VersionRecord& record = *shown.record;
    // The one "version" key feeds both the file version and the product version, as numbers here
    // and as strings below.
    EXPECT_EQ(record.fileVersion, c.numbers);
    EXPECT_EQ(record.productVersion, c.numbers);
    EXPECT_EQ(record.codePage, c.codePage);
    EXPECT_EQ(StringOf(record, "FileVersion"), c.version);
    EXPECT_EQ(StringOf(record, "ProductVersion"), c.version);
    EXPECT_EQ(StringOf(record, "CompanyName"), c.publisher);
    EXPECT_EQ(StringOf(record, "ProductName"), project.title);
    // With no "description" key set, the description is made from the title; the uninstaller's
    // puts "Uninstall " in front instead.
    EXPECT_EQ(StringOf(record, "FileDescription"), project.title + " Setup");
    EXPECT_EQ(StringOf(record, "LegalCopyright"), "\xC2\xA9 2026 Tessel");
    EXPECT_EQ(StringOf(record, "OriginalFilename"), "viewer-setup.exe");

    // The carried uninstaller: the same icon and record, described as the uninstaller.
    const ShownIdentity uninstaller = ReadCarriedUninstallerIdentity(installer.Resources());
    EXPECT_EQ(IconSizesText(uninstaller.icon), IconSizesText(c.sizes));
    ASSERT_TRUE(uninstaller.record.has_value());
    EXPECT_EQ(StringOf(*uninstaller.record, "FileDescription"), "Uninstall " + project.title);
    EXPECT_EQ(StringOf(*uninstaller.record, "OriginalFilename"), "uninst.exe");
    EXPECT_EQ(StringOf(*uninstaller.record, "CompanyName"), c.publisher);
    EXPECT_EQ(uninstaller.record->fileVersion, c.numbers);
  }
}

TEST_F(Identity, ProjectWithoutTheKeysIsPackedExactlyAsBefore) {
  Build(project_);
  const std::string built = ReadBytes(project_.output);
  const PeImage installer(built, "installer");
  // Both packages are taken from the built installer itself, so the comparison below tests how the
  // resources are laid into the stub, not what the packages contain.
  std::string settings, payload;
  for (const Resource& resource : installer.Resources()) {
    if (resource.name == ResourceId::Name("EXFILES")) settings = resource.data;
    if (resource.name == ResourceId::Name("EXDFILES")) payload = resource.data;
  }
  // What build wrote before it knew of icons and version records: the stub with the packages.
  const PeImage stub(ReadBytes(folder_ / "stub.exe"), "stub");
  // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print two whole programs.
  EXPECT_TRUE(built == stub.WithResources(WithPackages(stub.Resources(), settings, payload)));
  EXPECT_EQ(Carried(installer.Resources()), ReadBytes(testing::kImage32));
}

TEST_F(Identity, OnlyTheVersionKeysKeepTheStubsIconAndASignedUninstallerStaysAsItIs) {
  // An uninstaller that carries a signature: a rewrite would break it, so it travels unchanged.
  std::string signedImage = ReadBytes(testing::kImage32);
  // Offset 0x3C holds where the PE header starts. Two of its bytes are read, so the header must
  // begin below 64 KiB; the casts keep a byte of 0x80 or more from being extended with its sign.
  const uint32_t pe = static_cast<unsigned char>(signedImage[0x3C]) |
                      static_cast<unsigned char>(signedImage[0x3D]) << 8;
  // 4 bytes of PE signature and 20 of file header make 24. In a 32-bit image the data directories
  // start 96 bytes into the optional header (a 64-bit one has 112), and the security entry is
  // number 4 at 8 bytes each. With the header at 128 that gives 280.
  const std::size_t security = pe + 24 + 96 + 4 * 8;
  signedImage += std::string(16, '\x55');
  std::string entry;
  // Unlike the other directories, this entry holds a file offset and not a memory address: the
  // filler starts where the image ended before the 16 bytes were added.
  Put32(entry, static_cast<uint32_t>(signedImage.size() - 16));
  Put32(entry, 16);
  signedImage.replace(security, 8, entry);
  // Guards the setup: if the patched entry were not taken for a signature, the rest of the test
  // would prove nothing.
  ASSERT_TRUE(PeImage(signedImage, "signed").HasSignature());
  const PeImage stub(ReadBytes(testing::kStub64), "stub");
  std::vector<Resource> resources = stub.Resources();
  resources.push_back(
      {ResourceId::Number(kRtRcData), ResourceId::Name("UNINST"), 1033, 0, signedImage});
  // Replaces the stub from SetUp, whose uninstaller has no signature; project_.stub already names
  // this path.
  WriteBytes(folder_ / "stub.exe", stub.WithResources(resources));

  // One key is enough for a full version record, while the icon, having no key, must stay the
  // stub's.
  project_.publisher = "Tessel";
  Build(project_);
  const PeImage installer(ReadBytes(project_.output), "installer");
  EXPECT_EQ(IconSizesText(ReadShownIdentity(installer.Resources()).icon),
            IconSizesText(ProgramIconSizes(stub.Resources())));
  const Resource* group =
      FindResource(installer.Resources(), kRtGroupIcon, ResourceId::Name("APPICON"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->data,
            FindResource(stub.Resources(), kRtGroupIcon, ResourceId::Name("APPICON"))->data);
  const std::optional<VersionRecord> record = ReadShownIdentity(installer.Resources()).record;
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(StringOf(*record, "CompanyName"), "Tessel");
  // Without a "version" key the record falls back to "1.0".
  EXPECT_EQ(StringOf(*record, "FileVersion"), "1.0");
  EXPECT_EQ(record->fileVersion, (VersionNumbers{1, 0, 0, 0}));
  // A key that is not given leaves its string out of the record altogether, not present and empty.
  EXPECT_EQ(StringOf(*record, "LegalCopyright"), "<missing>");
  EXPECT_EQ(Carried(installer.Resources()), signedImage);
}

TEST_F(Identity, EveryWrongKeyIsRefusedWithItsPlaceAndTheFix) {
  WriteBytes(folder_ / "text.ico", "just text");
  WriteBytes(folder_ / "empty.ico", Ico({}));
  std::string outside = Ico({{16, 32}});
  // The directory still states the full length, so the image now runs 10 bytes past the end of the
  // file.
  outside.resize(outside.size() - 10);
  WriteBytes(folder_ / "outside.ico", outside);
  WriteBytes(folder_ / "listed.ico", Ico({{16, 32}}, 32));
  std::string damagedPng = Ico({{256, 0}});
  // The PNG starts at 6 + 16 = 22. Its signature, chunk length and chunk type take 16 bytes and
  // the width 4, so this byte belongs to the height.
  damagedPng[6 + 16 + 20] ^= 0x5A;  // inside the PNG's header chunk, which its CRC guards
  WriteBytes(folder_ / "damaged.ico", damagedPng);
  std::string noMask = Ico({{16, 32}});
  noMask.resize(noMask.size() - 64);  // 16 rows of 4 bytes of mask
  // The entry's size field is at 6 + 8 = 14 and is rewritten to match the shortened data, 1128 -
  // 64 = 1064 bytes. Otherwise the image would lie outside the file and be refused for that, not
  // for its missing mask.
  std::string fixed = noMask.substr(0, 14);
  Put32(fixed, static_cast<uint32_t>(noMask.size() - 22));
  WriteBytes(folder_ / "nomask.ico", fixed + noMask.substr(18));
  WriteBytes(folder_ / "compressed.ico", [] {
    std::string ico = Ico({{16, 32}});
    // The image starts at 22 and its compression field is 16 bytes into the bitmap header.
    ico[22 + 16] = 1;  // biCompression
    return ico;
  }());
  // Each of the two pictures breaks one rule only: this one is large enough but not square, the
  // next is square but too small.
  WriteBytes(folder_ / "wide.png", Png(300, 256));
  WriteBytes(folder_ / "small.png", Png(64, 64));
  // The file gets a backslash and a t, which the project reader turns into a real tab, U+0009.
  const std::string control = "\"Tessel\\tLtd\"";

  const std::pair<std::string, std::string> cases[] = {
      {"icon = \"missing.ico\"", ":7:1: Cannot read icon"},
      {"icon = \"text.ico\"",
       ":7:1: The icon " + (folder_ / "text.ico").string() +
           " is not an icon file (.ico): its first bytes are no icon directory (give a .ico "
           "file, or a square PNG of at least 256 x 256 pixels)"},
      {"icon = \"empty.ico\"", "empty.ico holds no image"},
      {"icon = \"outside.ico\"", "has an image 1 of 1 (16 x 16) that lies outside the file"},
      {"icon = \"listed.ico\"",
       "has an image 1 of 1 (32 x 32) that is listed as 32 x 32 but its bitmap is 16 x 16"},
      {"icon = \"damaged.ico\"", "has an image 1 of 1 (256 x 256) that cannot be read"},
      {"icon = \"nomask.ico\"", "that is cut short: its pixels and mask need 1128 bytes"},
      {"icon = \"compressed.ico\"", "is a bitmap of a form icons do not use"},
      {"icon = \"wide.png\"", "is 300 x 256 pixels; an icon is square: crop it to a square"},
      {"icon = \"small.png\"", "give a PNG of at least 256 x 256 pixels"},
      {"icon = \"\"", ":7:1: \"icon\" is empty: leave the key out instead"},
      {"icon = \"out/viewer-setup.exe\"",
       ":6:1: The output " + (folder_ / "out/viewer-setup.exe").string() +
           " is the icon; writing the installer would destroy it"},
      {"version = \"v2\"",
       ":7:1: \"version\" \"v2\" is not made of numbers: write one to four numbers from 0 to "
       "65535 with dots between them, such as \"2.4.1\""},
      {"version = \"1.2.3.4.5\"", "\"1.2.3.4.5\" has more than four parts"},
      {"version = \"1.70000\"", "has the part 70000, beyond 65535"},
      {"version = \"1..2\"", "\"1..2\" is not made of numbers"},
      {"version = \"2.4-beta\"", "\"2.4-beta\" is not made of numbers"},
      {"version = \"\"", "\"\" is not made of numbers"},
      {"version = 2.4",
       ":7:1: \"version\" must be text in quotes, such as \"2.4.1\", not a "
       "decimal number"},
      {"publisher = " + control,
       ":7:1: \"publisher\" cannot stand in the installer's version record: it holds the control "
       "character U+0009, which a file's properties cannot show: keep it to one line of text"},
      {"publisher = \"" + std::string(257, 'x') + "\"",
       "it is 257 characters long; a file's properties show at most 256: shorten it"},
      {"publisher = \"\"",
       ":7:1: \"publisher\" cannot stand in the installer's version record: "
       "it is empty: leave the key out instead"},
      {"publisher = \"\xE6\x97\xA5\xE6\x9C\xAC\"", "has no place in code page 1252"},
      {"description = \"Two\\nlines\"",
       "\"description\" cannot stand in the installer's "
       "version record: it holds the control character U+000A"},
      {"copyright = \"\xC2\x85\"",
       "\"copyright\" cannot stand in the installer's version record: "
       "it holds the control character U+0085"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    // Put back for every case, so that a refused build can be seen to leave the earlier installer
    // alone. It also gives the case that names the output as its icon a file that exists.
    WriteBytes(project_.output, "previous installer");
    try {
      // Reading and building share the try block, so a key may be refused in either step, as long
      // as the message has the right place and text.
      Build(FromFile(line + "\n"));
      ADD_FAILURE() << "accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find(message), std::string::npos) << error.Message();
      EXPECT_TRUE(error.Message().starts_with((folder_ / "project.toml").string() + ":"))
          << error.Message();
    }
    EXPECT_EQ(ReadBytes(project_.output), "previous installer");
  }
}

TEST_F(Identity, InspectAndCheckShowTheIconAndVersionRecord) {
  TESSEL_SKIP_IF_MISSING(
      test_support::MissingFile(TESSEL_SETUP_STUB, "Windows build of tessel-setup.exe"));
  // The real setup program takes the place of the test stub that SetUp made.
  project_.stub = TESSEL_SETUP_STUB;
  project_.icon = folder_ / "icon.png";
  WriteBytes(project_.icon, Png(256, 256));
  project_.version = "3.1";
  project_.publisher = "Tessel & Co";
  Build(project_);

  std::ostringstream listing;
  PrintInstaller(InstallerReader(project_.output, 1252), listing);
  const std::string text = listing.str();
  // Every entry must appear as one unbroken block. The first could begin inside the word
  // "uninstaller", but it ends with the Setup description, which ties it to the installer.
  for (const char* line :
       {"installer\n  icon: 16x16 32-bit, 24x24 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 PNG\n"
        "  file version: 3.1.0.0\n  product version: 3.1.0.0\n  CompanyName: Tessel & Co\n"
        "  FileDescription: Caf\xC3\xA9 Viewer Setup\n",
        "uninstaller\n  icon: 16x16 32-bit, 24x24 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 "
        "PNG\n  file version: 3.1.0.0\n",
        "  FileDescription: Uninstall Caf\xC3\xA9 Viewer\n",
        "  OriginalFilename: viewer-setup.exe\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }

  std::ostringstream json;
  PrintDryRunJson(DryRunInstaller(project_.output), json);
  // Matching the text exactly also fixes the order and indentation of the keys. The comma at the
  // end shows that more strings follow.
  EXPECT_NE(json.str().find("\"versionRecord\": {\n    \"fileVersion\": \"3.1.0.0\",\n"
                            "    \"productVersion\": \"3.1.0.0\",\n    \"language\": 0,\n"
                            "    \"codePage\": 1252,\n    \"strings\": {\n"
                            "      \"CompanyName\": \"Tessel & Co\",\n"
                            "      \"FileDescription\": \"Caf\xC3\xA9 Viewer Setup\","),
            std::string::npos)
      << json.str();
}

// icoutils reads what build wrote as we do: the same icon and version resources, and the icon
// group extracted as a .ico lists the same sizes.
TEST_F(Identity, WrestoolAndIcotoolAgree) {
  TESSEL_SKIP_IF_MISSING(test_support::MissingCommand({"wrestool", "icotool"}));
  project_.icon = folder_ / "icon.ico";
  // Four bitmaps, one of them with a palette, and a PNG, so the outside tools meet each form of
  // image that build can store.
  const std::vector<IcoImage> images = {{16, 32}, {24, 32}, {32, 8}, {48, 32}, {256, 0}};
  WriteBytes(project_.icon, Ico(images));
  project_.version = "2.4.1";
  Build(project_);
  const std::string dir = "'" + folder_.Path().string() + "'";
  // The && chain stops at the first tool that fails and passes its status on. Type 14 is the icon
  // group; wrestool joins it with its images into a .ico file, which icotool then lists.
  const std::string commands = "cd " + dir +
                               " && wrestool -l out/viewer-setup.exe >list.txt && "
                               "wrestool -x -t14 -n APPICON out/viewer-setup.exe -o group.ico && "
                               "icotool -l group.ico >sizes.txt";
  ASSERT_EQ(std::system(commands.c_str()), 0) << ReadBytes(folder_ / "list.txt");
  const std::string list = ReadBytes(folder_ / "list.txt");
  const PeImage installer(ReadBytes(project_.output), "installer");
  for (const Resource& resource : installer.Resources()) {
    const uint16_t type = resource.type.isNumber ? resource.type.number : 0;
    if (type != kRtIcon && type != kRtGroupIcon && type != kRtVersion) continue;
    // wrestool prints a numbered name bare and a text name in single quotes.
    const std::string name = resource.name.isNumber ? std::to_string(resource.name.number)
                                                    : "'" + resource.name.ToString() + "'";
    // The closing " [" ends the language number, so that 103 could not pass for the start of 1033.
    const std::string listed = "--type=" + std::to_string(type) + " --name=" + name +
                               " --language=" + std::to_string(resource.language) + " [";
    EXPECT_NE(list.find(listed), std::string::npos) << listed << "\nin\n" << list;
  }
  // The loop above proves that everything we read is listed; this count proves the reverse, that
  // wrestool sees no further icon, group or version resource.
  std::size_t listedResources = 0;
  for (std::size_t at = 0; (at = list.find("--type=", at)) != std::string::npos; ++at) {
    // The blank after each number keeps a longer type number from matching.
    for (const char* type : {"--type=3 ", "--type=14 ", "--type=16 "}) {
      listedResources += list.compare(at, std::strlen(type), type) == 0 ? 1 : 0;
    }
  }
  // The five images, one group and one version record make 7.
  EXPECT_EQ(listedResources, images.size() + 2);
  const std::string sizes = ReadBytes(folder_ / "sizes.txt");
  for (const IcoImage& image : images) {
    const std::string side = std::to_string(image.side);
    const std::string entry = "--width=" + side + " --height=" + side + " --bit-depth=" +
                              (image.bitCount == 0 ? "32" : std::to_string(image.bitCount));
    EXPECT_NE(sizes.find(entry), std::string::npos) << entry << "\nin\n" << sizes;
  }
}

// Built from the command line alone, signed afterwards: the signature verifies.
TEST_F(Identity, CommandLineBuildSignedAfterwardsVerifies) {
  TESSEL_SKIP_IF_MISSING(test_support::MissingCommand({"osslsigncode", "openssl"}));
  WriteBytes(folder_ / "icon.png", Png(256, 256));
  // The shell changes into the scratch folder first, so the relative paths on the command line are
  // looked up there. Both output streams go to build.txt, which a failure prints.
  const std::string build = "cd '" + folder_.Path().string() + "' && '" + TESSEL_PACK_TOOL +
                            "' build --product product --title Viewer --installfolder Viewer "
                            "--launch viewer.exe --stub stub.exe -o out/viewer-setup.exe "
                            "--icon icon.png --product-version 1.2.3.4 --publisher Tessel "
                            "--description 'Viewer installer' -q >build.txt 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0) << ReadBytes(folder_ / "build.txt");
  // The certificate is self-signed, so the same file serves for signing and as the authority that
  // the check trusts.
  const std::string commands =
      "cd '" + folder_.Path().string() + "' && " +
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 "
      "-subj '/CN=Tessel throwaway' >/dev/null 2>&1 && "
      "osslsigncode sign -certs cert.pem -key key.pem -n Tessel -in out/viewer-setup.exe "
      "-out signed.exe >/dev/null && osslsigncode verify -CAfile cert.pem -in signed.exe "
      ">verify.txt 2>&1";
  ASSERT_EQ(std::system(commands.c_str()), 0) << ReadBytes(folder_ / "verify.txt");
  // Reads the signed copy, not the build output, to show that the resources still read back once a
  // signature is attached.
  const PeImage signedInstaller(ReadBytes(folder_ / "signed.exe"), "signed");
  const std::optional<VersionRecord> record = ReadShownIdentity(signedInstaller.Resources()).record;
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(StringOf(*record, "FileDescription"), "Viewer installer");
  EXPECT_EQ(StringOf(*record, "CompanyName"), "Tessel");
  EXPECT_EQ(record->fileVersion, (VersionNumbers{1, 2, 3, 4}));
  // The five sizes made from one PNG: 16, 24, 32, 48 and 256.
  EXPECT_EQ(ProgramIconSizes(signedInstaller.Resources()).size(), 5u);
}

}  // namespace
}  // namespace tessel::pack
