// The packages as the installer reads them back: exact shape of the settings package, every name
// and byte of the payload through the document model, and base64 against the installer's
// decoder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/Stream.h"
#include "format/Checksum.h"
#include "package/Base64.h"
#include "package/ListField.h"
#include "package/PackageWriter.h"
#include "xml/XXmlDom.h"

namespace tessel {
namespace {

TRef<TXmlDDocument> Load(const std::string& package) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  MemoryStream stream(package);
  document->LoadFromStream(stream);
  return document;
}

std::string Attribute(TXmlDNode* node, const char* name) {
  return node->Attributes()->RequireNamedItem(name)->GetText();
}

TEST(Base64Encoder, KnownTexts) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {std::string("\0\xFF\xFE", 3), "AP/+"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(EncodeBase64(bytes), text) << text;
}

TEST(Base64Encoder, InstallerDecodesEveryLengthAndByteBack) {
  std::string bytes;
  for (int length = 0; length < 600; ++length) {
    const std::string text = EncodeBase64(bytes);
    ASSERT_EQ(text.size(), Base64EncodedLength(bytes.size()));
    ASSERT_EQ(DecodeBase64Text(text), bytes) << "length " << length;
    bytes += static_cast<char>((length * 167 + 13) & 0xFF);
  }
}

TEST(SettingsPackage, HasTheExactShapeTheInstallerExpects) {
  SettingsPackageContent content;
  content.isScreensaver = true;
  content.topImageFileName = "top.bmp";
  content.title = "R&D <Viewer>";
  content.welcomeScreen = "Say \"hi\" it's";
  content.installFolder = "Viewer";
  content.tncFileName = "Select...";
  content.launch = "Select...";
  content.banner = "BM";
  EXPECT_EQ(WriteSettingsPackage(content),
            "<app isscreensaver=\"Yes\"><externalfiles filenum=\"0\"><filenames></filenames>"
            "<fullpaths></fullpaths><filedata><file0></file0></filedata></externalfiles>"
            "<exeinstaller topimagefilename=\"top.bmp\" installerimagefilename=\"\" "
            "title=\"R&amp;D &lt;Viewer&gt;\" welcomescreen=\"Say &quot;hi&quot; it&apos;s\" "
            "folderscreen=\"\" installationscreen=\"\" finishedscreen=\"\" "
            "installfolder=\"Viewer\" tncfilename=\"Select...\" launch=\"Select...\">"
            "<topimagedata>Qk0=</topimagedata><installerimagedata></installerimagedata>"
            "<tncdata></tncdata></exeinstaller></app>");
  content.isScreensaver = false;
  EXPECT_TRUE(WriteSettingsPackage(content).starts_with("<app isscreensaver=\"No\">"));
}

TEST(SettingsPackage, ReadsBackThroughTheDocumentModel) {
  SettingsPackageContent content;
  content.topImageFileName = "b&w.bmp";
  content.installerImageFileName = "side.bmp";
  content.title = "Caf\xE9 <&> \"'";
  content.welcomeScreen = "Line one\r\nLine two";
  content.folderScreen = "folder";
  content.installationScreen = "installing";
  content.finishedScreen = "done";
  content.installFolder = "Caf\xE9";
  content.tncFileName = "licence.rtf";
  content.launch = "bin\\app.exe";
  content.banner = std::string("BM\0\x01\x02", 5);
  content.sidePicture = "BMside";
  content.licence = "{\\rtf1 licence}";

  TRef<TXmlDDocument> document = Load(WriteSettingsPackage(content));
  TXmlDElement* app = document->DocumentElement();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(Attribute(app, "isscreensaver"), "No");
  TXmlDNode* installer = app->FindChild("exeinstaller");
  ASSERT_NE(installer, nullptr);
  const std::pair<const char*, std::string> expected[] = {
      {"topimagefilename", content.topImageFileName},
      {"installerimagefilename", content.installerImageFileName},
      {"title", content.title},
      {"welcomescreen", content.welcomeScreen},
      {"folderscreen", content.folderScreen},
      {"installationscreen", content.installationScreen},
      {"finishedscreen", content.finishedScreen},
      {"installfolder", content.installFolder},
      {"tncfilename", content.tncFileName},
      {"launch", content.launch}};
  for (const auto& [name, value] : expected) EXPECT_EQ(Attribute(installer, name), value) << name;
  EXPECT_EQ(DecodeBase64Text(installer->FindChild("topimagedata")->GetText()), content.banner);
  EXPECT_EQ(DecodeBase64Text(installer->FindChild("installerimagedata")->GetText()),
            content.sidePicture);
  EXPECT_EQ(DecodeBase64Text(installer->FindChild("tncdata")->GetText()), content.licence);
  // The empty payload shape is there although the installer does not read it.
  TXmlDNode* externalFiles = app->FindChild("externalfiles");
  ASSERT_NE(externalFiles, nullptr);
  EXPECT_EQ(Attribute(externalFiles, "filenum"), "0");
  EXPECT_NE(externalFiles->FindChild("filedata")->FindChild("file0"), nullptr);
}

TEST(PayloadPackage, InstallerReadsEveryNameAndByteBack) {
  const std::vector<std::string> names = {"R&D's notes.txt", "data\\x.swf", "empty.dat",
                                          "\xC4\xE5\xEC\xEE.exe"};
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7);
  const std::vector<std::string> contents = {"a & b < c", binary, "", std::string("\0\r\n", 3)};

  PayloadPackageWriter writer(names, names);
  for (const std::string& bytes : contents) writer.AddFileData(bytes);
  const std::string package = writer.Finish();
  EXPECT_TRUE(package.starts_with("<app><externalfiles filenum=\"4\"><filenames>"));
  // XXH3-64 of the empty input is a published test vector.
  EXPECT_NE(package.find("<file2 size=\"0\" xxh3=\"2d06800538d394c2\"></file2>"),
            std::string::npos);
  EXPECT_NE(package.find("<file3 size=\"3\" xxh3=\"" + format::PayloadChecksumText(contents[3]) +
                         "\">AA0K</file3></filedata></externalfiles></app>"),
            std::string::npos);

  TRef<TXmlDDocument> document = Load(package);
  TXmlDNode* files = document->DocumentElement()->FindChild("externalfiles");
  ASSERT_NE(files, nullptr);
  ASSERT_EQ(Attribute(files, "filenum"), "4");
  const std::string nameList = files->FindChild("filenames")->GetText();
  TXmlDNode* data = files->FindChild("filedata");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ExtractListField(nameList, ",", i + 1), names[i]);
    TXmlDNode* file = data->FindChild("file" + std::to_string(i));
    ASSERT_NE(file, nullptr) << i;
    const std::string bytes = DecodeBase64Text(file->GetText());
    EXPECT_EQ(bytes, contents[i]) << names[i];
    EXPECT_EQ(Attribute(file, "size"), std::to_string(bytes.size()));
    uint64_t checksum = 0;
    ASSERT_TRUE(format::ParsePayloadChecksum(Attribute(file, "xxh3"), checksum));
    EXPECT_EQ(checksum, format::PayloadChecksum(bytes));
  }
  // The shortcuts point at the last name listed, field number filenum.
  EXPECT_EQ(ExtractListField(nameList, ",", 4), names[3]);
  EXPECT_EQ(ExtractListField(nameList, ",", 5), "");
}

TEST(PayloadPackage, RefusesUnsafeNamesAndMiscountedFiles) {
  EXPECT_THROW(PayloadPackageWriter({"..\\evil.exe"}, {"..\\evil.exe"}), Exception);
  EXPECT_THROW(PayloadPackageWriter({"a.exe"}, {}), Exception);

  PayloadPackageWriter tooFew({"a.exe", "b.exe"}, {"a.exe", "b.exe"});
  tooFew.AddFileData("a");
  EXPECT_THROW(tooFew.Finish(), Exception);

  PayloadPackageWriter tooMany({"a.exe"}, {"a.exe"});
  tooMany.AddFileData("a");
  EXPECT_THROW(tooMany.AddFileData("b"), Exception);
}

// Bytes that look random to the encoder, different for each seed.
std::string Noise(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

std::vector<PayloadSource> Sources(const std::vector<std::string>& contents) {
  std::vector<PayloadSource> sources;
  for (const std::string& bytes : contents) {
    sources.push_back(
        {bytes.size(), [bytes] { return std::make_unique<MemoryStream>(bytes); }, "x"});
  }
  return sources;
}

std::string Streamed(const PayloadPackageStream& package) {
  std::string text;
  package.WriteTo([&](std::string_view piece) { text += piece; });
  return text;
}

// Read in pieces straight from the files, the package is the same text as the one written in
// memory, and exactly as long as it said before: across piece boundaries, for files read once and
// for those read twice (above 16 MB).
TEST(PayloadPackage, StreamedFromTheFilesItIsTheSameTextOfTheLengthToldBefore) {
  constexpr std::size_t kPiece = 3 << 20;
  const std::vector<std::vector<std::string>> cases = {
      {""},
      {"a", "bc", "def", "ghij"},
      {Noise(kPiece - 1, 1), Noise(kPiece, 2), Noise(kPiece + 1, 3), Noise(kPiece + 2, 4)},
      {Noise((16 << 20) + 2, 5), "last"},
  };
  for (const std::vector<std::string>& contents : cases) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < contents.size(); ++i) names.push_back("f" + std::to_string(i));
    PayloadPackageWriter writer(names, names);
    for (const std::string& bytes : contents) writer.AddFileData(bytes);
    const std::string expected = writer.Finish();

    const PayloadPackageStream package(names, names, Sources(contents));
    EXPECT_EQ(package.Size(), expected.size()) << contents.size() << " files";
    uint64_t advanced = 0;
    std::string text;
    package.WriteTo([&](std::string_view piece) { text += piece; },
                    [&](uint64_t bytes) { advanced += bytes; });
    EXPECT_TRUE(text == expected) << contents.size() << " files";
    uint64_t total = 0;
    for (const std::string& bytes : contents) total += bytes.size();
    EXPECT_EQ(advanced, total);
  }
}

// A stream whose bytes change once they have been read through: a file written to while the
// package is made.
class ChangingStream final : public Stream {
 public:
  explicit ChangingStream(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override {
    if (position_ == Size()) bytes_[bytes_.size() / 2] ^= 1;
    position_ = position;
  }
  void ReadExact(void* buffer, std::size_t count) override {
    bytes_.copy(static_cast<char*>(buffer), count, static_cast<std::size_t>(position_));
    position_ += static_cast<int64_t>(count);
  }

 private:
  std::string bytes_;
  int64_t position_ = 0;
};

TEST(PayloadPackage, StreamedRefusesAFileThatChangedSinceItWasListed) {
  const std::string large = Noise((16 << 20) + 1, 9);
  struct Case {
    const char* what;
    PayloadSource source;
  };
  const Case cases[] = {
      {"grew", {3, [] { return std::make_unique<MemoryStream>("abcd"); }, "\"grew.dat\""}},
      {"shrank", {5, [] { return std::make_unique<MemoryStream>("abcd"); }, "\"shrank.dat\""}},
      {"changed between its two readings",
       {large.size(), [&] { return std::make_unique<ChangingStream>(large); }, "\"big.dat\""}},
  };
  for (const Case& c : cases) {
    const PayloadPackageStream package({"a.dat"}, {"a.dat"}, {c.source});
    try {
      Streamed(package);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), "The product file " + c.source.label +
                                     " changed while it was packed; pack it again once nothing "
                                     "writes to it")
          << c.what;
    }
  }
  EXPECT_THROW(PayloadPackageStream({"a.dat", "b.dat"}, {"a.dat", "b.dat"}, Sources({"a"})),
               Exception);
}

}  // namespace
}  // namespace tessel
