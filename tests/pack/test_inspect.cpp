// tessel-pack inspect and extract on installers whose packages are hand-made: damaged, cut or
// hostile payloads are refused before anything is written, recorded sizes and checksums are shown
// and checked, control bytes never reach the terminal, and extract never writes through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "format/Checksum.h"
#include "pack/commands/Builder.h"
#include "pack/commands/Inspector.h"
#include "pack/pe/PeResources.h"
#include "package/PackageWriter.h"

namespace tessel::pack {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

std::string Payload(const std::vector<std::string>& names, const std::vector<std::string>& files) {
  PayloadPackageWriter writer(names, names);
  for (const std::string& file : files) writer.AddFileData(file);
  return writer.Finish();
}

// A payload written by hand: the name list and file elements exactly as given.
std::string RawPayload(int fileCount, const std::string& names, const std::string& elements) {
  return "<app><externalfiles filenum=\"" + std::to_string(fileCount) + "\"><filenames>" + names +
         "</filenames><fullpaths></fullpaths><filedata>" + elements +
         "</filedata></externalfiles></app>";
}

// `payload` with the first base64 character of file `index` replaced by another alphabet one.
std::string WithOneCharacterChanged(std::string payload, int index) {
  const std::size_t at = payload.find('>', payload.find("<file" + std::to_string(index))) + 1;
  payload[at] = payload[at] == 'A' ? 'B' : 'A';
  return payload;
}

// The title names a shortcut, so it must be a plain file name; the welcome text may hold anything.
std::string Settings(const std::string& welcome = "Welcome") {
  SettingsPackageContent content;
  content.title = "Viewer";
  content.welcomeScreen = welcome;
  content.installFolder = "Viewer";
  content.tncFileName = "Select...";
  content.launch = "Select...";
  return WriteSettingsPackage(content);
}

class Inspect : public ::testing::Test {
 protected:
  void SetUp() override { TESSEL_REQUIRE_STUB(testing::kStub64); }

  fs::path Installer(const std::string& payload, const std::string& settings = Settings()) {
    if (!stub_) stub_ = std::make_unique<PeImage>(ReadBytes(testing::kStub64), "stub");
    const fs::path path = folder_ / "setup.exe";
    WriteBytes(path, stub_->WithResources(WithPackages(stub_->Resources(), settings, payload)));
    return path;
  }

  ScratchFolder folder_;
  std::unique_ptr<PeImage> stub_;
};

std::string RefusalOf(const fs::path& installer, int codePage = 1252) {
  try {
    ReadInstaller(installer, codePage);
  } catch (const Exception& error) {
    return error.Message();
  }
  return "accepted";
}

TEST_F(Inspect, RefusesBrokenOrClashingPayloadsNamingTheFault) {
  const std::string good = Payload({"a.txt", "b.txt"}, {"first file", "second file"});
  std::string textCut = good;
  textCut.erase(textCut.rfind("</file1>") - 4, 4);
  const std::string elements = "<file0>QQ==</file0><file1>Qg==</file1>";
  const struct {
    const char* what;
    std::string payload;
    const char* message;
  } cases[] = {
      {"package cut after an element", good.substr(0, good.find("</file0>") + 8), "cut short"},
      {"one character changed", WithOneCharacterChanged(good, 1),
       "The payload file \"b.txt\" is damaged: its bytes do not match the checksum the package "
       "gives for them."},
      {"file text cut", textCut,
       "The payload file \"b.txt\" is damaged: it decodes to 9 bytes where the package says 11."},
      {"name listed twice", RawPayload(2, "a.txt,a.txt,", elements),
       "The payload package names the same file twice: \"a.txt\" and \"a.txt\"."},
      {"names differing in ASCII case", RawPayload(2, "A.txt,a.txt,", elements),
       "names the same file twice: \"A.txt\" and \"a.txt\"."},
      {"names differing in accented case", RawPayload(2, "\xC9.txt,\xE9.txt,", elements),
       "names the same file twice: \"\xC3\x89.txt\" and \"\xC3\xA9.txt\"."},
      {"a file where a folder is needed", RawPayload(2, "Data,data\\x.txt,", elements),
       "The payload package uses \"Data\" both as a file and as the folder of \"data\\x.txt\"."},
      {"fewer names than files", RawPayload(2, "a.txt,", elements),
       "The payload package has no name for file 2 of 2."},
      {"a name with no character in the code page", RawPayload(1, "\x81.txt,", elements),
       "The payload file \"?.txt\" cannot be created on Windows: the byte 0x81 has no character "
       "in code page 1252"},
      {"missing file element", RawPayload(2, "a.txt,b.txt,", "<file0>QQ==</file0>"),
       "The payload package lacks the element \"file1\" in \"filedata\"."},
      {"size not a number", RawPayload(1, "a.txt,", "<file0 size=\"-3\">QQ==</file0>"),
       "The payload package gives the file \"a.txt\" a size that is not a number: \"-3\"."},
      {"size beyond 64 bits",
       RawPayload(1, "a.txt,", "<file0 size=\"18446744073709551621\">QQ==</file0>"),
       "the size 18446744073709551621, too large for any file: sizes go up to "
       "18446744073709551615 bytes."},
  };
  for (const auto& c : cases) {
    EXPECT_NE(RefusalOf(Installer(c.payload)).find(c.message), std::string::npos)
        << c.what << ": " << RefusalOf(Installer(c.payload));
  }
}

TEST_F(Inspect, EveryCutOfThePayloadIsRefused) {
  const std::string good = Payload({"a.txt", "b.txt"}, {"first file", "second file"});
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_NE(RefusalOf(Installer(good.substr(0, length))), "accepted") << length;
  }
}

TEST_F(Inspect, AcceptsOnlyTheSingleByteCodePagesThatBuildWrites) {
  const fs::path installer = Installer(Payload({"a.txt"}, {"x"}));
  for (const int codePage : {500, 932, 65001, 0, -1252}) {
    EXPECT_NE(RefusalOf(installer, codePage).find("not a single-byte Windows code page"),
              std::string::npos)
        << codePage;
  }
  EXPECT_EQ(ReadInstaller(installer, 1251).files.at(0).bytes, "x");
}

TEST_F(Inspect, OldPackagesWithoutSizesOrChecksumsStillRead) {
  const fs::path installer = Installer(RawPayload(1, "a.txt,", "<file0>QQ==</file0>"));
  const InstallerContent content = ReadInstaller(installer);
  ASSERT_EQ(content.files.size(), 1u);
  EXPECT_EQ(content.files[0].bytes, "A");
  std::ostringstream listing;
  PrintInstaller(InstallerReader(installer, 1252), listing);
  EXPECT_NE(listing.str().find("  1\t-\ta.txt\n"), std::string::npos) << listing.str();
}

TEST_F(Inspect, ListingShowsSizesChecksumsAndEscapesControlBytes) {
  const fs::path installer = Installer(Payload({"dir\\a.bin", "tab\x7Fname"}, {"12345", ""}),
                                       Settings("Bell\x07 and \x1B[2J escape"));
  std::ostringstream listing;
  PrintInstaller(InstallerReader(installer, 1252), listing);
  const std::string text = listing.str();
  EXPECT_NE(text.find("welcomescreen: Bell\\x07 and \\x1B[2J escape\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  5\t" + format::PayloadChecksumText(std::string_view("12345")) +
                      "\tdir\\a.bin\n"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("  0\t" + format::PayloadChecksumText(std::string_view()) + "\ttab\\x7Fname\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);

  // A damaged file is marked in the listing, the total counts the intact files only and says so,
  // and the listing ends in an error.
  const std::string damaged =
      WithOneCharacterChanged(Payload({"a.bin", "b.bin"}, {"12345", "123"}), 0);
  std::ostringstream partial;
  EXPECT_THROW(PrintInstaller(InstallerReader(Installer(damaged), 1252), partial), Exception);
  EXPECT_NE(partial.str().find("  DAMAGED\t"), std::string::npos) << partial.str();
  EXPECT_NE(partial.str().find("payload: 2 files, 1 of them DAMAGED; the 1 intact hold 3 bytes\n"),
            std::string::npos)
      << partial.str();
}

class Extract : public Inspect {
 protected:
  void SetUp() override {
    Inspect::SetUp();
    if (IsSkipped()) return;
    installer_ = Installer(Payload({"readme.txt", "sub\\x.txt"}, {"new readme", "new x"}));
    WriteBytes(folder_ / "outside/readme.txt", "outside readme");
    fs::create_directories(folder_ / "dir");
  }

  std::string Run(bool replaceExisting) {
    try {
      ExtractPayload(InstallerReader(installer_, 1252), folder_ / "dir", replaceExisting);
    } catch (const Exception& error) {
      return error.Message();
    }
    return "extracted";
  }

  fs::path installer_;
};

TEST_F(Extract, NeverWritesThroughALinkInsideTheFolder) {
  const struct {
    const char* what;
    const char* link;
    const char* target;
  } cases[] = {
      {"a folder link", "dir/sub", "outside"},
      {"a file link", "dir/readme.txt", "outside/readme.txt"},
      {"a dangling file link", "dir/readme.txt", "outside/missing.txt"},
  };
  for (const auto& c : cases) {
    for (const bool force : {false, true}) {
      fs::remove_all(folder_ / "dir");
      fs::create_directories(folder_ / "dir");
      fs::create_symlink(folder_ / c.target, folder_ / c.link);
      const std::string result = Run(force);
      EXPECT_NE(result.find("it is a link"), std::string::npos) << c.what << ": " << result;
      EXPECT_EQ(ReadBytes(folder_ / "outside/readme.txt"), "outside readme") << c.what;
      EXPECT_FALSE(fs::exists(folder_ / "outside/x.txt")) << c.what;
      EXPECT_FALSE(fs::exists(folder_ / "outside/missing.txt")) << c.what;
    }
  }
}

TEST_F(Extract, ReplacesExistingFilesOnlyWhenForced) {
  WriteBytes(folder_ / "dir/sub/x.txt", "old x");
  EXPECT_NE(Run(false).find("exists already (--force replaces it)"), std::string::npos);
  EXPECT_EQ(ReadBytes(folder_ / "dir/sub/x.txt"), "old x");
  EXPECT_FALSE(fs::exists(folder_ / "dir/readme.txt"));  // refused before anything was written

  EXPECT_EQ(Run(true), "extracted");
  EXPECT_EQ(ReadBytes(folder_ / "dir/sub/x.txt"), "new x");
  EXPECT_EQ(ReadBytes(folder_ / "dir/readme.txt"), "new readme");
}

TEST_F(Extract, ADamagedFileStopsTheRunBeforeTheFirstWrite) {
  installer_ = Installer(WithOneCharacterChanged(Payload({"a.txt", "z.txt"}, {"good", "last"}), 1));
  EXPECT_NE(Run(false).find("\"z.txt\" is damaged"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(folder_ / "dir"));
}

TEST(InputFiles, FifosAndFoldersAreRefusedWithoutWaiting) {
  ScratchFolder folder;
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  fs::create_directories(folder / "folder");
  const std::pair<const char*, const char*> cases[] = {{"pipe", "is not a regular file"},
                                                       {"folder", "is a folder"}};
  for (const auto& [name, message] : cases) {
    try {
      InstallerReader(folder / name, 1252);
      ADD_FAILURE() << name << " accepted";
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find(message), std::string::npos) << error.Message();
    }
  }
}

}  // namespace
}  // namespace tessel::pack
