// The payload reader on its own, over small packages: every rule refuses with its own message
// (the installer's wording, and the tool's, which ends at the fault and shows text through its
// hooks), and an accepted package gives each file its name, its collapsed path and its element.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TestPackages.h"
#include "base/Exception.h"
#include "base/NameCase.h"
#include "base/Stream.h"
#include "wizard/BoxText.h"
#include "wizard/PayloadDecoder.h"
#include "wizard/PayloadReader.h"
#include "wizard/PayloadScan.h"

namespace tessel {
namespace {

using testing::BuildCheckedPayloadPackage;
using testing::BuildPayloadPackage;

// A package written by hand: the file count, the name list and the file elements as given.
std::string RawPackage(const std::string& count, const std::string& names,
                       const std::string& elements) {
  // The arguments go in unescaped, so a caller can put any markup into them. Each name in the list
  // ends with a comma, the last one too: "a.txt,b.txt," holds two names.
  return "<app><externalfiles filenum=\"" + count + "\"><filenames>" + names +
         "</filenames><fullpaths></fullpaths><filedata>" + elements +
         "</filedata></externalfiles></app>";
}

// Each element decodes to one byte and states neither a size nor a checksum, so a test that uses
// them fails on the names or the count and not on the contents.
const std::string kTwoElements = "<file0>QQ==</file0><file1>Qg==</file1>";

// The default destination is 7 characters long, and the path length cases count on that: with the
// backslash it leaves 251 characters for a name. The name key decides which names are one file,
// here by the letter case of Windows-1252, so \xE9 and \xC9 are the same letter.
PayloadReading Installation(const std::string& destination = "C:\\Dest") {
  PayloadReading reading;
  reading.destination = destination;
  reading.nameKey = [](std::string_view name) { return Windows1252NameKey(name); };
  return reading;
}

// The tool's reading, with hooks that make their use visible in the messages.
PayloadReading Inspection() {
  // This destination is 23 characters long, which the length cases of the tool's test count on.
  PayloadReading reading = Installation("C:\\Program Files\\Viewer");
  reading.reader = PayloadReading::Reader::Inspection;
  // The angle brackets mark text that went through this hook. A message that quotes a name without
  // them took it from somewhere else.
  reading.shown = [](std::string_view text) { return "<" + std::string(text) + ">"; };
  // The name that would be written can differ from the one in the package. "lpt.txt" is no device
  // name, but the name this hook gives for it is, so the refusal appears only if the reader judges
  // the hook's result.
  reading.writtenName = [](std::string_view name) {
    if (name == "lpt.txt") return std::string("lpt1.txt");  // a device once converted
    return std::string(name);
  };
  return reading;
}

// What reading the whole package and verifying its contents gives: the entries' paths, or the
// first refusal.
struct Outcome {
  // A path is added only after its file has been decoded and checked, so after a refusal the list
  // holds the files that passed before it. An empty failure means that the whole package was
  // accepted.
  std::vector<std::string> paths;
  std::string failure;
  MessageCodePage codePage = MessageCodePage::Ansi;
};

Outcome Read(const std::string& package, PayloadReading reading) {
  ViewStream stream(package);
  // The scan stands outside the try block, so an exception from the walk itself ends the test
  // instead of passing for a refusal by the reader.
  const PayloadScan scan = ScanPayload(stream, [] {});
  Outcome outcome;
  try {
    const PayloadReader reader(scan, std::move(reading));
    // The count is read before the entries, so a faulty count is reported ahead of any fault in
    // the names. ReadEntries then returns all the entries or throws, and no file is decoded before
    // the whole list has passed.
    const std::vector<PayloadEntry> entries = reader.ReadEntries(reader.RequireFileCount());
    PayloadDecoder decoder(stream);
    for (const PayloadEntry& entry : entries) {
      // The callback has to return true to the end: the file gets its verdict only once its last
      // piece is decoded, and false would stop the decoding without one.
      reader.DecodeChecked(decoder, entry, [](std::string_view) { return true; });
      outcome.paths.push_back(entry.path);
    }
  } catch (const Exception& error) {
    outcome.failure = error.Message();
    // The code page is kept with the message because not every refusal has the same one; the
    // missing attribute below comes with Windows-1251.
    outcome.codePage = error.CodePage();
  }
  return outcome;
}

TEST(PayloadReader, RefusesEveryBrokenRuleWithTheInstallersMessage) {
  const std::string good = BuildCheckedPayloadPackage({{"a.txt", "first"}, {"b.txt", "second"}});
  std::string damaged = good;
  // The changed character keeps the text at eight characters, so the file still decodes to six
  // bytes. The size agrees with the record, and only the checksum can tell the damage.
  damaged[damaged.find("</file1>") - 2] = 'A';         // "c2Vjb25k" decodes to other bytes
  const std::string longName = std::string(251, 'n');  // 7 + 1 + 251 = 259 fits
  // Messages are compared whole, so the wording, the quoting and the closing sentence are all
  // fixed here. Each package is meant to break one rule, and where it could break more, the row
  // also fixes which check speaks first. The size 18446744073709551616 is 2 to the power of 64,
  // one more than a 64-bit number holds.
  const struct {
    const char* what;
    std::string package;
    std::string message;
  } cases[] = {
      {"cut short", good.substr(0, good.find("</file0>")),
       "The payload package is cut short: it ends inside an element, so its last files are "
       "incomplete. Nothing was installed."},
      {"empty", "", "The payload package holds no element: it is empty or was not loaded."},
      {"no files element", "<app><other/></app>",
       "The payload package lacks the element \"externalfiles\" in \"app\"."},
      {"a count that is no number", RawPackage("2x", "a.txt,b.txt,", kTwoElements),
       "'2x' is not a valid integer value"},
      {"a negative count", RawPackage("-1", "", ""),
       "The payload package gives a negative number of files: -1."},
      {"no name list", "<app><externalfiles filenum=\"0\"><filedata/></externalfiles></app>",
       "The payload package lacks the element \"filenames\" in \"externalfiles\"."},
      {"no file data",
       "<app><externalfiles filenum=\"1\"><filenames>a,</filenames>"
       "</externalfiles></app>",
       "The payload package lacks the element \"filedata\" in \"externalfiles\"."},
      {"a count beyond the names", RawPackage("3", "a.txt,b.txt,", kTwoElements),
       "The payload package has no name for file 3 of 3. Nothing was installed from it."},
      {"an empty name", RawPackage("2", "a.txt,,", kTwoElements),
       "The payload package has no name for file 2 of 2. Nothing was installed from it."},
      {"a name above the destination", RawPackage("1", "..\\x.txt,", kTwoElements),
       "The payload package names a file outside the destination folder: \"..\\x.txt\". Nothing "
       "was installed from it."},
      {"a device name", RawPackage("1", "sub\\nul.txt,", kTwoElements),
       "The payload file \"sub\\nul.txt\" cannot be created on Windows: its part \"nul.txt\": "
       "\"nul.txt\" is a Windows device name. Nothing was installed."},
      {"the uninstaller", RawPackage("1", "Uninst.EXE,", kTwoElements),
       "The payload package names a file \"Uninst.EXE\" at the top of the destination folder, "
       "where the installer writes its own \"uninst.exe\". Nothing was installed."},
      {"a missing file element", RawPackage("2", "a.txt,b.txt,", "<file0>QQ==</file0>"),
       "The payload package lacks the element \"file1\" in \"filedata\"."},
      {"one file twice, letter case aside",
       RawPackage("2", "d\\\xE9.txt,D\\\xC9.TXT,", kTwoElements),
       "The payload package names the same file twice: \"d\\\xE9.txt\" and \"D\\\xC9.TXT\". "
       "Nothing was installed."},
      {"a file used as a folder", RawPackage("2", "data,DATA\\x.txt,", kTwoElements),
       "The payload package uses \"data\" both as a file and as the folder of \"DATA\\x.txt\". "
       "Nothing was installed."},
      {"a path too long", RawPackage("1", longName + "n,", kTwoElements),
       // The box shows the name alone, in lines short enough for the screen.
       "The payload file \"" + PathForBox(longName + "n") +
           "\" would be written as a 260-character path, and "
           "Windows paths hold at most 259 characters. Please "
           "choose a shorter destination folder. Nothing was installed."},
      {"a size that is no number", RawPackage("1", "a.txt,", "<file0 size=\"1e3\">QQ==</file0>"),
       "The payload package gives the file \"a.txt\" a size that is not a number: \"1e3\". "
       "Nothing was installed."},
      {"a size beyond 64 bits",
       RawPackage("1", "a.txt,", "<file0 size=\"18446744073709551616\">QQ==</file0>"),
       "The payload package gives the file \"a.txt\" the size 18446744073709551616, too large "
       "for any file: sizes go up to 18446744073709551615 bytes. Nothing was installed."},
      {"a checksum that is no checksum",
       RawPackage("1", "a.txt,", "<file0 xxh3=\"ab\">QQ==</file0>"),
       "The payload package gives the file \"a.txt\" a checksum that is not 16 hexadecimal "
       "digits: \"ab\". Nothing was installed."},
      {"a size that is not the file's", RawPackage("1", "a.txt,", "<file0 size=\"2\">QQ==</file0>"),
       "The payload file \"a.txt\" is damaged: it decodes to 1 bytes where the package says 2. "
       "Nothing was installed."},
      {"bytes that are not the file's", damaged,
       "The payload file \"b.txt\" is damaged: its bytes do not match the checksum the package "
       "gives for them. Nothing was installed."},
  };
  for (const auto& c : cases) {
    // An empty failure would mean that the package was accepted, and it matches none of the
    // messages.
    EXPECT_EQ(Read(c.package, Installation()).failure, c.message) << c.what;
  }
  // One character shorter fits.
  EXPECT_EQ(Read(RawPackage("1", longName + ",", kTwoElements), Installation()).failure, "");

  // Without the attribute there is no count to judge, so the message is that of the XML layer and
  // not one of the payload's own.
  const Outcome noCount =
      Read("<app><externalfiles><filenames/></externalfiles></app>", Installation());
  EXPECT_EQ(noCount.failure, "XML: Attribute does not exist.> \"filenum\"");
  // Outcome starts out as Ansi, so this value can only have come from the exception.
  EXPECT_EQ(noCount.codePage, MessageCodePage::Windows1251);
}

TEST(PayloadReader, TheToolsReadingEndsAtTheFaultAndShowsTextThroughItsHooks) {
  const std::string longName = std::string(235, 'n');  // 23 + 1 + 235 = 259 fits
  // These faults are also refused for the installer, but here no sentence says that nothing was
  // installed. The device row shows both hooks at work: the file is named as the package has it,
  // in brackets, while the part at fault is the written name "lpt1.txt". The length message adds
  // the full path, since the tool measures below the default destination and not below one a user
  // chose.
  const struct {
    const char* what;
    std::string package;
    std::string message;
  } cases[] = {
      {"a count beyond the names", RawPackage("3", "a.txt,b.txt,", kTwoElements),
       "The payload package has no name for file 3 of 3."},
      {"one file twice", RawPackage("2", "a.txt,A.txt,", kTwoElements),
       "The payload package names the same file twice: \"<a.txt>\" and \"<A.txt>\"."},
      {"a device once written", RawPackage("1", "lpt.txt,", kTwoElements),
       "The payload file \"<lpt.txt>\" cannot be created on Windows: \"lpt1.txt\" is a Windows "
       "device name."},
      {"a path too long below the default destination",
       RawPackage("1", longName + "n,", kTwoElements),
       "The payload file \"<" + longName +
           "n>\" would be written as a 260-character path below "
           "the default destination, and Windows paths hold at most 259 characters: \"<C:\\Program "
           "Files\\Viewer\\" +
           longName + "n>\"."},
      {"a count that is no number", RawPackage("x", "", ""), "'<x>' is not a valid integer value"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.package, Inspection()).failure, c.message) << c.what;
  // A path of exactly 259 characters passes, so the limit itself is allowed.
  EXPECT_EQ(Read(RawPackage("1", longName + ",", kTwoElements), Inspection()).failure, "");
}

TEST(PayloadReader, GivesEveryFileItsCollapsedPathAndItsElement) {
  // With a count of 0 the missing "filedata" is no fault, while the refusals above show that a
  // count of 1 needs it. In the second row "con" would be refused as a device name if it were
  // read, but the count of 1 ends the reading before it. The last row has two backslashes inside a
  // name, which become one, and a destination that already ends in a backslash, which gets no
  // second one.
  const struct {
    const char* what;
    std::string package;
    std::string destination;
    std::vector<std::string> paths;
  } cases[] = {
      {"no files need no file data",
       "<app><externalfiles filenum=\"0\"><filenames/></externalfiles></app>",
       "C:\\Dest",
       {}},
      {"names beyond the count are not read",
       RawPackage("1", "a.txt,con,", kTwoElements),
       "C:\\Dest",
       {"C:\\Dest\\a.txt"}},
      {"backslash pairs and a drive root",
       RawPackage("2", "sub\\\\a.txt,b.txt,", kTwoElements),
       "D:\\",
       {"D:\\sub\\a.txt", "D:\\b.txt"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Read(c.package, Installation(c.destination));
    EXPECT_EQ(outcome.failure, "") << c.what;
    // The order counts as well: the paths come in the order of the name list.
    EXPECT_EQ(outcome.paths, c.paths) << c.what;
  }

  // The elements by number, whatever their order in the package.
  const std::string package =
      RawPackage("2", "a.txt,b.txt,", "<file1 size=\"1\">Qg==</file1><file0>QQ==</file0>");
  ViewStream stream(package);
  const PayloadScan scan = ScanPayload(stream, [] {});
  // The reader is a temporary that is gone after this statement, while the scan, the stream and
  // the package live on. The entries are used further down, so they must not depend on the reader
  // itself.
  const std::vector<PayloadEntry> entries = PayloadReader(scan, Installation()).ReadEntries(2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[0].file.number, 0u);
  // A size that is not stated is told apart from any stated one. Only the other element carries
  // the attribute, so a mix-up of the two would show here.
  EXPECT_FALSE(entries[0].file.size);
  EXPECT_EQ(entries[1].file.number, 1u);
  EXPECT_EQ(entries[1].file.size.Text(), "1");
  EXPECT_EQ(Read(BuildPayloadPackage({{"a.txt", "x"}}), Installation()).failure, "");
}

// A walk hands the entries over one at a time and ends when the caller says so; a later walk
// over entries that passed holds them against nothing again.
TEST(PayloadReader, WalksTheEntriesUntilTheCallerStops) {
  const std::string package =
      RawPackage("3", "a.txt,b.txt,c.txt,", "<file0>QQ==</file0><file1>Qg==</file1><file2/>");
  ViewStream stream(package);
  const PayloadScan scan = ScanPayload(stream, [] {});
  const PayloadReader reader(scan, Installation());
  std::vector<std::string> names;
  // The callback returns true after "a.txt" and false after "b.txt", when two names are held. The
  // entry that gets false has still been handed over, and "c.txt" is never reached.
  reader.ForEachEntry(3, EntryChecks::All, [&names](const PayloadEntry& entry) {
    names.emplace_back(entry.name);
    return names.size() < 2;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));

  // Both names have the same key, which a reading with all the checks refuses as one file named
  // twice.
  const std::string clash = RawPackage("2", "a.txt,A.TXT,", kTwoElements);
  ViewStream clashStream(clash);
  const PayloadScan clashScan = ScanPayload(clashStream, [] {});
  const PayloadReader clashReader(clashScan, Installation());
  int passed = 0;
  // EntryChecks::Passed leaves out the check for names given twice, so both entries arrive. It
  // suits only a list that an earlier walk with all the checks has accepted; on any other list a
  // clash goes through unnoticed, as it does here.
  clashReader.ForEachEntry(2, EntryChecks::Passed, [&passed](const PayloadEntry&) {
    ++passed;
    return true;
  });
  EXPECT_EQ(passed, 2);
}

// Each file is decoded once: its bytes reach the caller and are held against the record as they
// come, and a caller that stops the decoding gets no verdict on the file.
TEST(PayloadReader, DecodesEachFileOnceAndHoldsItAgainstItsRecord) {
  const std::string package = BuildCheckedPayloadPackage({{"a.txt", "first"}, {"b.txt", "second"}});
  std::string damaged = package;
  damaged[damaged.find("</file1>") - 2] = 'A';
  // The table refers to the two packages instead of copying them, so both strings have to outlive
  // it. In the damaged one the last four characters "b25k" have become "b2Ak", which decode to
  // "o`$" instead of "ond".
  const struct {
    const char* what;
    const std::string& package;
    std::vector<std::string> bytes;
    std::string failure;
  } cases[] = {
      {"intact", package, {"first", "second"}, ""},
      {"the second damaged",
       damaged,
       {"first", "seco`$"},  // written on as they come: the verdict is at the end
       "The payload file \"b.txt\" is damaged: its bytes do not match the checksum the package "
       "gives for them. Nothing was installed."},
  };
  for (const auto& c : cases) {
    ViewStream stream(c.package);
    const PayloadScan scan = ScanPayload(stream, [] {});
    const PayloadReader reader(scan, Installation());
    PayloadDecoder decoder(stream);
    std::vector<std::string> bytes;
    std::string failure;
    try {
      for (const PayloadEntry& entry : reader.ReadEntries(2)) {
        // The string is added before the decoding starts, so the bytes of a file that turns out
        // damaged are still recorded when the exception leaves the loop.
        bytes.emplace_back();
        const std::optional<uint64_t> size =
            reader.DecodeChecked(decoder, entry, [&bytes](std::string_view piece) {
              bytes.back() += piece;
              return true;
            });
        // DecodeChecked returns the number of bytes it handed over. For the damaged file this line
        // is not reached, because the verdict is thrown.
        EXPECT_EQ(size, bytes.back().size()) << c.what;
      }
    } catch (const PayloadDamaged& damage) {
      // Only damage is caught here. Any other refusal leaves the test as an exception and fails
      // it.
      failure = damage.Message();
    }
    EXPECT_EQ(bytes, c.bytes) << c.what;
    EXPECT_EQ(failure, c.failure) << c.what;
  }

  ViewStream stream(damaged);
  const PayloadScan scan = ScanPayload(stream, [] {});
  const PayloadReader reader(scan, Installation());
  PayloadDecoder decoder(stream);
  // The file taken is the damaged one, so a verdict would show as an exception.
  const PayloadEntry second = reader.ReadEntries(2)[1];
  // The callback refuses the first piece. An empty result tells the caller that the file was
  // neither accepted nor found damaged, which a size of 0 could not, since an empty file has that
  // size.
  EXPECT_EQ(reader.DecodeChecked(decoder, second, [](std::string_view) { return false; }),
            std::nullopt);
}

}  // namespace
}  // namespace tessel
