// End-to-end scenario of an installer written by tessel-pack: the demo product packed into the
// real installer stub, signed afterwards, then installed under Wine. The Windows loader must
// find the rewritten resources, the wizard must show the converted texts, and every installed
// file must match the file that was packed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "InstallerFixture.h"
#include "PackedDemo.h"
#include "WineSession.h"
#include "pack/Inspector.h"

namespace tessel::e2e {
namespace {

namespace fs = std::filesystem;

const ProductTexts kPacked{"Packed & Tessel's Demo", "Tessel Packed",
                           "Choose the folder for the packed demo.", "Copying the packed demo.",
                           "The packed demo is installed."};
const std::string kWelcome = "Welcome to the packed demo \xE2\x80\x93 caf\xC3\xA9 edition.";

// Packs the demo product once per run and signs the result with a throwaway certificate.
std::string PackedInstaller() {
  static const std::string signedInstaller = [] {
    const fs::path folder = fs::path(OutputFolder()) / "packed";
    PackDemo(folder, kPacked, kWelcome, "packed-setup.exe");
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

class PackedScenario : public InstallerFixture {
 protected:
  PackedScenario() : InstallerFixture(kPacked) { screenshotPrefix_ = "packed-page"; }
};

TEST_F(PackedScenario, SignedPackedInstallerInstallsExactlyWhatWasPacked) {
  const std::string installer = PackedInstaller();
  ASSERT_FALSE(installer.empty()) << "packing or signing failed";
  const pack::InstallerContent content = pack::ReadInstaller(installer);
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
    EXPECT_TRUE(ReadWholeFile(installed) == file.bytes);
    std::string source = file.name;
    for (char& c : source) c = c == '\\' ? '/' : c;
    EXPECT_TRUE(file.bytes == ReadWholeFile(OutputFolder() + "/packed/product/" + source));
  }
  std::string expectedLog;
  for (const std::string& line : LogLines(destination, programs_ + startMenuName, names)) {
    expectedLog += line + "\r\n";
  }
  EXPECT_EQ(ReadWholeFile(wine_.UnixPath(destination + "\\uninst.ddd")), expectedLog);
  DriverResult link = wine_.Drive({"read-shortcut", DesktopShortcut()});
  ASSERT_TRUE(link.ok) << link.output;
  EXPECT_EQ(link.Value("shortcut target"), destination + "\\recorder.exe");

  EndInstallerWith("Button1");
  EXPECT_TRUE(PathExists(wine_.UnixPath(destination + "\\recorder-ran.txt")))
      << "Finish starts the program named by launch";
}

// The Windows build of tessel-pack, run under Wine on the same project, writes the same bytes.
TEST_F(PackedScenario, WindowsBuildOfThePackerWritesTheSameInstaller) {
  ASSERT_FALSE(PackedInstaller().empty());
  const std::string folder = OutputFolder() + "/packed";
  const std::string packages = std::string(TESSEL_E2E_SOURCE_DIR) + "/windows/packages";
  auto windowsPath = [](const std::string& path) {
    return "'" + WineSession::WindowsPath(path) + "'";
  };
  WriteWholeFile(
      folder + "/project.toml",
      "product = " + windowsPath(folder + "/product") + "\ntitle = \"" + kPacked.title +
          "\"\ninstallfolder = \"" + kPacked.installFolder + "\"\nwelcomescreen = \"" + kWelcome +
          "\"\nfolderscreen = \"" + kPacked.folderScreen + "\"\ninstallationscreen = \"" +
          kPacked.installationScreen + "\"\nfinishedscreen = \"" + kPacked.finishedScreen +
          "\"\nlaunch = \"recorder.exe\"\nbanner = " + windowsPath(packages + "/banner.bmp") +
          "\nsidepicture = " + windowsPath(packages + "/side.bmp") +
          "\nlicence = " + windowsPath(packages + "/licence.rtf") +
          "\nstub = " + windowsPath(WindowsBuildFile("src/wizard/win32/tessel-setup.exe")) +
          "\noutput = \"packed-setup-windows.exe\"\n");
  const CommandResult run = wine_.Run({WindowsBuildFile("tools/pack/tessel-pack.exe"), "build",
                                       WineSession::WindowsPath(folder + "/project.toml"), "-q"},
                                      120);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(ReadWholeFile(folder + "/packed-setup-windows.exe") ==
              ReadWholeFile(folder + "/packed-setup.exe"));
}

}  // namespace
}  // namespace tessel::e2e
