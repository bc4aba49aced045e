// End-to-end scenario of an installer written by tessel-pack: the demo product packed into the
// real installer stub, signed afterwards, then installed under Wine. The Windows loader must
// find the rewritten resources, the wizard must show the converted texts, and every installed
// file must match the file that was packed.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "InstallerFixture.h"
#include "PackedDemo.h"
#include "WineSession.h"
#include "pack/commands/Inspector.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

// Builds installers with the packer, runs them under Wine and compares the results byte for byte
// with the packer's input. One test follows the files from the product folder through the signed
// installer to the destination, another checks the icon and version records, and the last repeats
// the packing with the Windows build. PackedInstaller does its work once and leaves its product
// folder and unsigned output on disk, where the first and last tests read them. The identity test
// packs into a folder of its own, so the tests can run in any order.
const ProductTexts kPacked{"Packed & Tessel's Demo", "Tessel Packed",
                           "Choose the folder for the packed demo.", "Copying the packed demo.",
                           "The packed demo is installed."};
// The escapes are the UTF-8 bytes of an en dash and an accented e. With the & and the apostrophe
// in the product title, they show whether texts survive the project file, the packer's conversion
// and the window's labels unchanged.
const std::string kWelcome = "Welcome to the packed demo \xE2\x80\x93 caf\xC3\xA9 edition.";

// Packs the demo product once per run and signs the result with a throwaway certificate.
std::string PackedInstaller() {
  // A function-local static runs the lambda on the first call only. A failure is remembered too,
  // as an empty string, so each test that calls this checks for empty first.
  static const std::string signedInstaller = [] {
    const fs::path folder = fs::path(OutputFolder()) / "packed";
    PackDemo(folder, kPacked, kWelcome, "packed-setup.exe");
    // The && chain makes any failing step give a nonzero status. The certificate is self-signed,
    // so the verify step has to name that same certificate as its authority. Signing writes a
    // second file and leaves packed-setup.exe unsigned for the last test to compare with.
    const std::string sign =
        "cd '" + folder.string() + "' && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 "
        "-subj '/CN=Tessel throwaway' >/dev/null 2>&1 && "
        "osslsigncode sign -certs cert.pem -key key.pem -n Tessel -in packed-setup.exe "
        "-out packed-setup-signed.exe >/dev/null && "
        "osslsigncode verify -CAfile cert.pem -in packed-setup-signed.exe >/dev/null";
    return std::system(sign.c_str()) == 0 ? (folder / "packed-setup-signed.exe").string()
                                          : std::string();
  }();
  return signedInstaller;
}

// A PNG of one colour that nothing else in the window has.
void WriteMagentaPicture(const std::string& path, int side) {
  std::string rgba;
  // The explicit length 4 is needed because the green byte is zero and would otherwise end the
  // string after one byte. The fourth byte is full opacity.
  for (int i = 0; i < side * side; ++i) rgba += std::string("\xFF\x00\xFF\xFF", 4);
  std::string png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
      },
      &png, side, side, 4, rgba.data(), side * 4);
  WriteWholeFile(path, png);
}

// Pixels of a 24-bit bottom-up BMP that are near magenta, within `width` x `height` at its top
// left.
int MagentaPixelsAtTopLeft(const std::string& bmp, int width, int height) {
  // 54 bytes are the 14-byte file header and the 40-byte info header, so the reads at offsets 10,
  // 18 and 22 below stay in range. The result -1 means an unusable file and fails the caller's
  // minimum, just as too few pixels would.
  if (bmp.size() < 54) return -1;
  const auto get32 = [&](std::size_t at) {
    // Little-endian, as BMP stores its numbers. The casts to unsigned char stop bytes of 0x80 and
    // above from being sign-extended and spoiling the other bits.
    return static_cast<int32_t>(static_cast<unsigned char>(bmp[at]) |
                                static_cast<unsigned char>(bmp[at + 1]) << 8 |
                                static_cast<unsigned char>(bmp[at + 2]) << 16 |
                                static_cast<unsigned char>(bmp[at + 3]) << 24);
  };
  const int32_t bmpWidth = get32(18);
  const int32_t bmpHeight = get32(22);
  // Each BMP row is padded to a multiple of 4 bytes: a width of 50 gives 150 bytes of pixels and
  // (150 + 3) / 4 * 4 = 152 per row.
  const std::size_t row = (static_cast<std::size_t>(bmpWidth) * 3 + 3) / 4 * 4;
  int count = 0;
  for (int y = 0; y < std::min(height, bmpHeight); ++y) {
    for (int x = 0; x < std::min(width, bmpWidth); ++x) {
      // Row 0 of the file is the bottom of the picture, so y = 0, the top line, is found at row
      // bmpHeight - 1. The pixel data starts at the offset stored at byte 10.
      const std::size_t at = static_cast<std::size_t>(get32(10)) +
                             static_cast<std::size_t>(bmpHeight - 1 - y) * row +
                             static_cast<std::size_t>(x) * 3;
      if (at + 3 > bmp.size()) return -1;
      const auto blue = static_cast<unsigned char>(bmp[at]);
      const auto green = static_cast<unsigned char>(bmp[at + 1]);
      const auto red = static_cast<unsigned char>(bmp[at + 2]);
      // The limits are loose so that pixels slightly changed by scaling the icon still count.
      count += red > 200 && blue > 200 && green < 60 ? 1 : 0;
    }
  }
  return count;
}

class PackedScenario : public InstallerFixture {
 protected:
  PackedScenario() : InstallerFixture(kPacked) { screenshotPrefix_ = "packed-page"; }
};

TEST_F(PackedScenario, SignedPackedInstallerInstallsExactlyWhatWasPacked) {
  const std::string installer = PackedInstaller();
  ASSERT_FALSE(installer.empty()) << "packing or signing failed";
  const pack::InstallerContent content = pack::ReadInstaller(installer);
  // The packed order is kept because LogLines below receives these names and the log is compared
  // as one exact string.
  std::vector<std::string> names;
  for (const pack::DecodedFile& file : content.files) names.push_back(file.name);
  ASSERT_EQ(names.back(), "recorder.exe") << "the launched program is listed last";

  const std::string destination = "C:\\Tessel Packed Test";
  const std::string startMenuName = "Tessel Packed Test";
  StartClean(destination, startMenuName);
  StartInstaller(installer);
  ExpectPage(pages_.welcome);
  DriverResult texts = Drive({"text", "Label1", "text", "Label3"});
  ASSERT_TRUE(texts.ok) << texts.output;
  EXPECT_EQ(texts.Value("text Label1"), kWelcome);
  EXPECT_EQ(texts.Value("text Label3"), kPacked.title);

  InstallQuickly(destination, startMenuName);
  ExpectPage(pages_.finish);
  for (const pack::DecodedFile& file : content.files) {
    SCOPED_TRACE(file.name);
    const std::string installed = wine_.UnixPath(destination + "\\" + file.name);
    ASSERT_TRUE(PathExists(installed));
    // Two comparisons share file.bytes: this one checks the installer's unpacking, the one below
    // checks the packer against its source. Their separate failures show which side changed the
    // file.
    EXPECT_TRUE(ReadWholeFile(installed) == file.bytes);
    std::string source = file.name;
    // Packed names use backslashes, while the product folder is read through host paths.
    for (char& c : source) c = c == '\\' ? '/' : c;
    EXPECT_TRUE(file.bytes == ReadWholeFile(OutputFolder() + "/packed/product/" + source));
  }
  std::string expectedLog;
  // Every line of the log ends in CR LF, the last one included.
  for (const std::string& line : LogLines(destination, programs_ + startMenuName, names)) {
    expectedLog += line + "\r\n";
  }
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(destination + "\\uninst.ddd")), expectedLog);
  DriverResult link = wine_.Drive({"read-shortcut", DesktopShortcut()});
  ASSERT_TRUE(link.ok) << link.output;
  EXPECT_EQ(link.Value("shortcut target"), destination + "\\recorder.exe");

  // Button1 on the finish page launches recorder.exe, whose recorder-ran.txt is the proof that it
  // ran. The file comparisons above are made before this.
  EndInstallerWith("Button1");
  EXPECT_TRUE(PathExists(wine_.UnixPath(destination + "\\recorder-ran.txt")))
      << "Finish starts the program named by launch";
}

// The product's identity, as Windows shows it: the window's title bar draws the product's icon
// (the installer loads it from its own icon group), and GetFileVersionInfoW / VerQueryValueW read
// the version records of the installer and of the uninstaller it writes.
TEST_F(PackedScenario, TitleBarShowsTheProductIconAndWindowsReadsTheVersionRecords) {
  const std::string icon = OutputFolder() + "/identity-icon.png";
  WriteMagentaPicture(icon, 256);
  const std::string installer =
      PackDemo(fs::path(OutputFolder()) / "packed-identity", kPacked, kWelcome,
               "identity-setup.exe", [&](pack::Project& project) {
                 project.icon = icon;
                 project.version = "2.4.1";
                 project.publisher = "Tessel Test Publisher";
                 project.copyright = "\xC2\xA9 2026 Tessel";
               });

  const std::string destination = "C:\\Tessel Identity Test";
  const std::string startMenuName = "Tessel Identity Test";
  StartClean(destination, startMenuName);
  StartInstaller(installer);
  const std::string bmp = OutputFolder() + "/packed-identity-title-bar.bmp";
  DriverResult shown = Drive({"screenshot", WineSession::WindowsPath(bmp), "version-info",
                              WineSession::WindowsPath(installer)});
  ASSERT_TRUE(shown.ok) << shown.output;
  // The small icon sits at the left of the title bar: 16 x 16 at 96 DPI.
  const int magenta = MagentaPixelsAtTopLeft(ReadWholeFile(bmp), 48, 48);
  ConvertToPng(bmp);
  // A 16 x 16 icon has 256 pixels, so at least half must be magenta. The 48 x 48 search area
  // leaves room for the window's border and the icon's offset.
  EXPECT_GE(magenta, 128) << "the title bar does not show the product's icon";
  EXPECT_EQ(shown.Value("version file"), "2.4.1.0");
  EXPECT_EQ(shown.Value("version product"), "2.4.1.0");
  EXPECT_EQ(shown.Value("version translation"), "000004E4");
  EXPECT_EQ(shown.Value("version CompanyName"), "Tessel Test Publisher");
  EXPECT_EQ(shown.Value("version FileDescription"), kPacked.title + " Setup");
  EXPECT_EQ(shown.Value("version FileVersion"), "2.4.1");
  EXPECT_EQ(shown.Value("version ProductName"), kPacked.title);
  EXPECT_EQ(shown.Value("version LegalCopyright"), "\xC2\xA9 2026 Tessel");
  EXPECT_EQ(shown.Value("version OriginalFilename"), "identity-setup.exe");

  InstallQuickly(destination, startMenuName);
  DriverResult uninstaller = wine_.Drive({"version-info", destination + "\\uninst.exe"});
  ASSERT_TRUE(uninstaller.ok) << uninstaller.output;
  // The uninstaller carries its own description and file name but the version number of the
  // product, so its records cannot be a plain copy of the installer's.
  EXPECT_EQ(uninstaller.Value("version FileDescription"), "Uninstall " + kPacked.title);
  EXPECT_EQ(uninstaller.Value("version OriginalFilename"), "uninst.exe");
  EXPECT_EQ(uninstaller.Value("version file"), "2.4.1.0");
  EndInstallerWith("Button1");

  // The Windows build of tessel-pack scales and writes the icon to the same bytes.
  const std::string folder = OutputFolder() + "/packed-identity";
  // The output goes to a subfolder under the same file name, because the version records hold that
  // name as OriginalFilename and a different one would change the bytes. The single quotes around
  // the icon path make it a TOML literal string, in which backslashes are not escapes.
  WriteWholeFile(folder + "/project.toml",
                 DemoProjectFile(kPacked, kWelcome, "\"product\"", "\"windows/identity-setup.exe\"",
                                 "icon = '" + WineSession::WindowsPath(icon) +
                                     "'\nversion = \"2.4.1\"\npublisher = \"Tessel Test "
                                     "Publisher\"\ncopyright = \"\xC2\xA9 2026 Tessel\"\n"));
  fs::create_directories(folder + "/windows");
  const CommandResult run = wine_.Run({WindowsBuildFile("tools/pack/tessel-pack.exe"), "build",
                                       WineSession::WindowsPath(folder + "/project.toml"), "-q"},
                                      120);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(ReadWholeFile(folder + "/windows/identity-setup.exe") == ReadWholeFile(installer));
}

// The Windows build of tessel-pack, run under Wine on the same project, writes the same bytes.
TEST_F(PackedScenario, WindowsBuildOfThePackerWritesTheSameInstaller) {
  // Called for its side effect as well: it creates the product folder and packed-setup.exe, so
  // this test also works when run alone.
  ASSERT_FALSE(PackedInstaller().empty());
  const std::string folder = OutputFolder() + "/packed";
  WriteWholeFile(
      folder + "/project.toml",
      DemoProjectFile(kPacked, kWelcome, "'" + WineSession::WindowsPath(folder + "/product") + "'",
                      "\"packed-setup-windows.exe\""));
  const CommandResult run = wine_.Run({WindowsBuildFile("tools/pack/tessel-pack.exe"), "build",
                                       WineSession::WindowsPath(folder + "/project.toml"), "-q"},
                                      120);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The comparison is with the unsigned file, as signing adds data that the packer does not write.
  // The two outputs have different names here and must still be equal.
  EXPECT_TRUE(ReadWholeFile(folder + "/packed-setup-windows.exe") ==
              ReadWholeFile(folder + "/packed-setup.exe"));
}

}  // namespace
}  // namespace tessel::e2e
