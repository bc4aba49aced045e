// The streamed walk over the payload package against the document model: for every package,
// well formed or not, the walk must find what a load and lookups by name find, and fail where the
// load fails with the same message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "PayloadAsDocument.h"
#include "base/Exception.h"
#include "format/Checksum.h"
#include "package/Base64.h"
#include "wizard/PayloadScan.h"
#include "xml/XXmlDom.h"

namespace tessel {
namespace {

using testing::PayloadAsDocument;
using testing::ReadAsDocument;
using testing::TextOf;

// The document model is read first and serves as the expected result, so a new package needs no
// expectations of its own. If either side fails, both have to fail with the same message, and
// nothing else is compared.
void ExpectSameAsDocument(const std::string& package) {
  SCOPED_TRACE(package);
  const PayloadAsDocument expected = ReadAsDocument(package);
  ViewStream stream(package);
  PayloadScan scan;
  try {
    scan = ScanPayload(stream, [] {});
  } catch (const Exception& failure) {
    // ASSERT leaves this function at once, so a walk that fails where the document loads is
    // reported with its own message and not compared with an empty one.
    ASSERT_TRUE(expected.failed) << failure.Message();
    EXPECT_EQ(failure.Message(), expected.failure);
    return;
  }
  ASSERT_FALSE(expected.failed) << expected.failure;
  EXPECT_EQ(scan.endedInsideElement, expected.endedInsideElement);
  EXPECT_EQ(scan.hasRoot, expected.hasRoot);
  EXPECT_EQ(scan.rootName, expected.rootName);
  EXPECT_EQ(scan.hasExternalFiles, expected.hasExternalFiles);
  // The count is compared as the package states it, so "x" and "-1" pass through here; judging
  // them is left to the reader.
  EXPECT_EQ(scan.fileCount, expected.fileCount);
  EXPECT_EQ(scan.hasFileNames, expected.hasFileNames);
  EXPECT_EQ(scan.fileNames.Text(), expected.fileNames);
  EXPECT_EQ(scan.hasFileData, expected.hasFileData);
  EXPECT_EQ(scan.fileDataChildren, expected.children);
  // The loop below indexes both lists by the walk's size, so a difference in length has to end the
  // comparison here.
  ASSERT_EQ(scan.files.size(), expected.files.size());
  for (std::size_t index = 0; index < scan.files.size(); ++index) {
    const PayloadFileElement& file = scan.files[index];
    const PayloadAsDocument::File& want = expected.files[index];
    EXPECT_EQ(file.number, want.number);
    EXPECT_EQ(file.size.Text(), want.size);
    EXPECT_EQ(file.checksum.Text(), want.checksum);
    // A file element may hold only the places of its text, so the package is needed to get the
    // characters back.
    EXPECT_EQ(TextOf(file, package), want.text);
  }
}

// Names, data and count go in unescaped, so a test can place entities, comments or broken markup
// in them. The line breaks and blanks put text between the elements, which the walk has to pass
// over as the document model does.
std::string Package(const std::string& names, const std::string& data,
                    const std::string& count = "2") {
  return "<?xml version=\"1.0\"?>\n<app>\n <externalfiles filenum=\"" + count +
         "\">\n  <filenames>" + names + "</filenames>\n  <filedata>" + data +
         "</filedata>\n </externalfiles>\n</app>\n";
}

TEST(PayloadScan, FindsWhatTheDocumentModelFinds) {
  const std::string aGroup = "aGVsbG8=";  // "hello"
  // The package cut at 120 characters ends inside the text of its first file: that text starts at
  // offset 114, so "aGVsbG" is left of "aGVsbG8=". The size "18446744073709551616" does not fit in
  // 64 bits, and "05" would lose its zero as a number, so both have to come back as text.
  const std::vector<std::string> packages = {
      Package("a.txt,b.txt",
              "<file0 size=\"5\" xxh3=\"00\">" + aGroup + "</file0><file1 size=\"0\"></file1>"),
      // what a package writer never makes: entities, CDATA, comments and elements inside a text
      Package("a&amp;b.txt,c.txt", "<file0 size=\"5\">aGVs&#x62;G8=</file0><file1>x</file1>"),
      Package("a,b",
              "<file0 size=\"5\">aGV<![CDATA[sbG]]>8=</file0><file1 size=\"1\">QQ==</file1>"),
      Package("a,b", "<file0 size=\"5\">aGVs<!--c-->bG8=</file0><file1>QQ<i>==</i></file1>"),
      Package("a,<x>b</x>", "<file0 size=\"5\" size=\"6\">aGVsbG8=</file0><file1/>"),
      // stated values in every form, those a package writer makes and others, kept as stated
      Package("a,b", "<file0 size=\"05\" xxh3=\"7C0F2DE6A3A2C1B4\">" + aGroup +
                         "</file0><file1 size=\"+1\" xxh3=\"0123456789abcdef\">QQ==</file1>"),
      Package("a,b",
              "<file0 size=\"5 \" xxh3=\"\">" + aGroup +
                  "</file0><file1 size=\"18446744073709551616\" xxh3=\"1&#x32;\">QQ==</file1>"),
      // the first element of a number counts; numbers past the children count find nothing
      Package("a,b", "<file1 size=\"1\">QQ==</file1><file1 size=\"2\">QUI=</file1>"),
      Package("a,b", "<file01>QQ==</file01><file0>QQ==</file0>  <file1>QQ==</file1>"),
      Package("a,b", "\n  <file0>QQ==</file0>\n  <!-- c --><file1>QQ==</file1>\n", "3"),
      Package("a,b", "<file0>QQ==</file0><file1>QQ==</file1>", "x"),
      Package("a,b", "<file0>QQ==</file0>", "-1"),
      // only the first of each element counts, and only the document's first element
      "<app><externalfiles filenum=\"1\"><filenames>a</filenames><filedata><file0>QQ==</file0>"
      "</filedata></externalfiles><externalfiles filenum=\"2\"/></app><app2/>",
      "<app><externalfiles><filedata/><filedata><file0/></filedata></externalfiles></app>",
      "<!-- nothing --><?pi x?>",
      "<app><other/></app>",
      // cut short, and not well formed
      Package("a,b", "<file0 size=\"5\">aGVsbG8=</file0><file1>QQ").substr(0, 120),
      "<app><externalfiles></app></externalfiles>",
      "text<app/>",
      "<app><a></b></app>",
      "<app attr=\"1\"><![CDATA[x]]></app><![CDATA[y]]>",
      "<!DOCTYPE app><app><!DOCTYPE inner></app>",
  };
  for (const std::string& package : packages) ExpectSameAsDocument(package);
}

TEST(PayloadStatedValue, GivesBackTheTextAsStated) {
  // Each text has to come back character for character, whether or not it can be held as a number.
  // The neighbours around 18446744073709551615 lie on either side of the 64-bit limit.
  const char* texts[] = {"0",
                         "5",
                         "18446744073709551615",
                         "18446744073709551616",
                         "05",
                         "+5",
                         "-5",
                         " 5",
                         "",
                         "x",
                         "0123456789abcdef",
                         "0123456789ABCDEF",
                         "1234567890123456"};
  for (const char* text : texts) {
    EXPECT_EQ(PayloadStatedValue(text).Text(), text) << text;
  }
  // A value never stated has no text at all, unlike the empty text in the list above, which comes
  // back as an empty string.
  EXPECT_FALSE(PayloadStatedValue().Text());
  EXPECT_FALSE(static_cast<bool>(PayloadStatedValue()));
  // Sixteen digits are taken as hexadecimal, the form of a checksum, even where each of them is
  // also a decimal digit. A value is therefore plain in one form at most, and a size written with
  // 16 digits gives no plain decimal.
  EXPECT_EQ(PayloadStatedValue("1234567890123456").PlainDecimal(), std::nullopt);
  EXPECT_EQ(PayloadStatedValue("1234567890123456").PlainHex(), 0x1234567890123456u);
  // Held as the number 5, this text would come back without its zero. Upper-case hexadecimal
  // digits below are likewise not plain, because the number alone does not tell the letter case.
  EXPECT_EQ(PayloadStatedValue("05").PlainDecimal(), std::nullopt);
  EXPECT_EQ(PayloadStatedValue("5").PlainDecimal(), 5u);
  EXPECT_EQ(PayloadStatedValue("0123456789ABCDEF").PlainHex(), std::nullopt);
}

TEST(PayloadScan, KeepsNoTextOfAWrittenPackageButWhereItLies) {
  std::string package = Package("a,b", "<file0 size=\"5\">aGVsbG8=</file0><file1>QUJD</file1>");
  ViewStream stream(package);
  int calls = 0;
  const PayloadScan scan = ScanPayload(stream, [&calls] { ++calls; });
  ASSERT_EQ(scan.files.size(), 2u);
  for (const PayloadFileElement& file : scan.files) {
    ASSERT_EQ(file.text.size(), 1u);
    // An empty text in a piece means that its characters lie in the package at the given offset
    // and length. Memory for the list then does not grow with the size of the files.
    EXPECT_TRUE(file.text[0].text.empty());
    EXPECT_GT(file.text[0].length, 0);
  }
  // The offset counts from the start of the package and points at the first character of the text,
  // behind the start tag.
  EXPECT_EQ(package.substr(scan.files[1].text[0].offset, 4), "QUJD");
  EXPECT_GE(calls, 2);  // the caller gets its turn after every file
}

TEST(PayloadScan, GivesTheCallerItsTurnWhileALargeTextIsStillBeingRead) {
  const std::string text(12 << 20, 'A');  // twelve megabytes of text in one item
  const std::string package = Package("a,b", "<file0 size=\"1\">" + text + "</file0><file1/>");
  ViewStream stream(package);
  // The offset where the large text ends. A turn given with the stream before this point came
  // while the text was still being read.
  const int64_t textEnd = static_cast<int64_t>(package.find("</file0>"));
  // Starting at the largest value makes the test fail if the caller never gets a turn.
  int64_t earliest = INT64_MAX;
  ScanPayload(stream, [&] { earliest = std::min(earliest, stream.Position()); });
  EXPECT_LT(earliest, textEnd);
}

TEST(PayloadScan, EndsWithNothingWhenTheCallerStopsIt) {
  const std::string package = Package("a,b", "<file0>QQ==</file0><file1>QQ==</file1>");
  ViewStream stream(package);
  int turns = 0;
  // The first turn returns true and the second false, so the walk is stopped at its second turn
  // and gives no scan at all, not a partial one.
  EXPECT_FALSE(ScanPayloadWhile(stream, [&turns] { return ++turns < 2; }));
  // After a false the caller is not asked again.
  EXPECT_EQ(turns, 2);
  // The first stream was left wherever the stopped walk ended, so the full walk gets a stream of
  // its own.
  ViewStream again(package);
  EXPECT_TRUE(ScanPayloadWhile(again, [] { return true; }));
}

}  // namespace
}  // namespace tessel
