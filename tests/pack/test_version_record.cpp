// The version record: what is written reads back field for field, the stub's own record (written
// by windres) reads as Windows reads it, and cut or damaged records never read outside the bytes.
#include <gtest/gtest.h>

#include "PackTestSupport.h"
#include "base/Exception.h"
#include "pack/pe/PeResources.h"
#include "pack/pe/VersionRecord.h"

namespace tessel::pack {
namespace {

// Checks the version record by writing it, reading it back and damaging it. Sample supplies the
// one record that the write tests turn into bytes with WriteVersionRecord, and ReadVersionRecord
// must give back an equal record or, for bytes it cannot use, an empty optional. The stub test
// takes its bytes from a built executable's resources instead, so reader and writer cannot merely
// agree with each other. The last test covers the two text checks, ParseVersionNumbers and
// CheckVersionText, at their limits.
VersionRecord Sample() {
  VersionRecord record;
  record.fileVersion = {2, 4, 1, 0};
  record.productVersion = {65535, 0, 7, 1};
  record.language = 0x0419;
  record.codePage = 1251;
  record.strings = {{"CompanyName", "\xD0\x9E\xD0\x9E\xD0\x9E \"T\""},
                    {"FileDescription", "x"},  // odd lengths pad the next block
                    {"LegalCopyright", "\xC2\xA9 \xF0\x9F\x98\x80"},  // beyond 16 bits
                    {"ProductName", std::string(256, 'p')}};
  return record;
}

TEST(VersionRecord, WrittenRecordReadsBackFieldForField) {
  const VersionRecord written = Sample();
  const std::string bytes = WriteVersionRecord(written);
  EXPECT_EQ(bytes.size() % 4, 0u);
  const std::optional<VersionRecord> read = ReadVersionRecord(bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->fileVersion, written.fileVersion);
  EXPECT_EQ(read->productVersion, written.productVersion);
  EXPECT_EQ(read->language, 0x0419);
  EXPECT_EQ(read->codePage, 1251);
  EXPECT_EQ(read->strings, written.strings);
  // Windows finds the string table by its key: language then code page, in hexadecimal.
  const std::string key("0\0004\0001\0009\0000\0004\000E\0003\0", 16);
  // Language 0x0419 and code page 1251 (0x04E3) give the key 041904E3, stored as UTF-16 with a
  // zero byte after each digit. The explicit length of 16 is needed because the literal holds zero
  // bytes.
  EXPECT_NE(bytes.find(key), std::string::npos);
}

TEST(VersionRecord, TheStubsOwnRecordReads) {
  TESSEL_REQUIRE_STUB(testing::kStub64);
  const PeImage stub(testing::ReadBytes(testing::kStub64), "stub");
  std::optional<VersionRecord> record;
  for (const Resource& resource : stub.Resources()) {
    if (resource.type == ResourceId::Number(kRtVersion)) record = ReadVersionRecord(resource.data);
  }
  // The loop leaves the optional empty when no version resource is found or its data does not
  // read, so this must stop the test before the dereferences below.
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->fileVersion, (VersionNumbers{1, 2, 3, 4}));
  EXPECT_EQ(record->codePage, 1200);
  ASSERT_NE(record->Find("FileDescription"), nullptr);
  EXPECT_EQ(*record->Find("FileDescription"), "Tessel test stub");
}

TEST(VersionRecord, CutOrDamagedRecordsAreReadWithinTheirBytes) {
  const std::string bytes = WriteVersionRecord(Sample());
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const std::optional<VersionRecord> read = ReadVersionRecord(bytes.substr(0, length));
    // A cut record may still read in part, so neither outcome is a failure; it just may not yield
    // more strings than the four that were written.
    if (read) {
      EXPECT_LE(read->strings.size(), Sample().strings.size()) << length;
    }
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(0xFF);
    ReadVersionRecord(damaged);  // the sanitizer build checks every read
  }
  EXPECT_FALSE(ReadVersionRecord("").has_value());
}

TEST(VersionRecord, VersionNumbersAndTexts) {
  const std::pair<const char*, VersionNumbers> accepted[] = {
      {"7", {7, 0, 0, 0}},
      {"0.0", {0, 0, 0, 0}},
      {"1.2.3", {1, 2, 3, 0}},
      {"65535.65535.65535.65535", {65535, 65535, 65535, 65535}},
      {"007.1", {7, 1, 0, 0}}};
  for (const auto& [text, numbers] : accepted)
    EXPECT_EQ(ParseVersionNumbers(text), numbers) << text;
  for (const char* refused : {"", ".", "1.", ".1", " 1", "1 ", "+1", "-1", "1.2.3.4.5", "65536",
                              "99999999999", "1,2", "\xD9\xA1"}) {
    // Each part must fit 16 bits, so 65535 passes and 65536 does not. Only ASCII digits count: the
    // last text is an Arabic-Indic digit one in UTF-8.
    EXPECT_THROW(ParseVersionNumbers(refused), Exception) << refused;
  }
  EXPECT_EQ(VersionText({1, 2, 3, 4}), "1.2.3.4");
  EXPECT_NO_THROW(CheckVersionText(std::string(256, 'a')));
  EXPECT_NO_THROW(CheckVersionText("\xF0\x9F\x98\x80 smile"));
  for (const std::string& refused :
       {std::string(), std::string(257, 'a'), std::string("a\0b", 3), std::string("\x7F"),
        std::string("\xC2\x9F"), std::string("\xFF"),
        std::string(128, 'a') + std::string(64, 'b') + "\xF0\x9F\x98\x80" + std::string(63, 'c')}) {
    // The limit of 256 counts UTF-16 units. The last text has 128 + 64 + 63 = 255 letters and one
    // character that takes two units, 257 in all, though it is only 256 characters.
    EXPECT_THROW(CheckVersionText(refused), Exception) << refused.size();
  }
}

}  // namespace
}  // namespace tessel::pack
