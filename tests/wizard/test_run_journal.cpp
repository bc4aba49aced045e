// The run journal's format: written records read back as they were, any byte in a field, and
// what a reader makes of a journal cut off, damaged or not a journal at all.
#include <gtest/gtest.h>

#include "format/RunJournalFormat.h"

namespace tessel::format {
namespace {

// Shared by the scenarios below; a test that needs other fields copies it first, as the header
// with odd bytes does, so the expected values elsewhere stay put.
const RunJournalHeader kHeader = {"Moon Clock", "C:\\Program Files\\Moon", "C:\\SM\\Moon",
                                  "C:\\Users\\Ann\\Desktop"};

// Each kind fills different fields: a replaced file carries both its path and its backup, Written
// has a stamp but no path, and Commit has nothing beyond its kind. The stamp's second number is
// far above 32 bits, so a reader that narrowed it would fail the comparison.
const std::vector<RunRecord> kRecords = {
    {RunRecordKind::Folder, "C:\\Program Files\\Moon", "", {}},
    {RunRecordKind::NewFile, "C:\\Program Files\\Moon\\a.txt", "", {}},
    {RunRecordKind::Written, "", "", {12, 133456789012345678}},
    {RunRecordKind::ReplacedFile,
     "C:\\Program Files\\Moon\\b.txt",
     "C:\\Program Files\\Moon\\b.txt.~tsbak",
     {}},
    {RunRecordKind::Undone, "C:\\SM\\Moon\\Moon.lnk", "", {}},
    {RunRecordKind::Commit, "", "", {}},
};

// The header goes first and the records are appended to the same string, so the first
// RunJournalHeaderBytes(header).size() bytes are exactly the header. The cut-off scenario relies
// on that to tell where the records begin.
std::string JournalBytes(const RunJournalHeader& header, const std::vector<RunRecord>& records) {
  std::string bytes = RunJournalHeaderBytes(header);
  for (const RunRecord& record : records) AppendRunRecord(bytes, record);
  return bytes;
}

// The size check is an ASSERT because the loop indexes both lists by the length of one. It leaves
// only this helper, so a caller carries on after a mismatch.
void ExpectSameRecords(const std::vector<RunRecord>& read, const std::vector<RunRecord>& written) {
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].kind, written[i].kind) << i;
    EXPECT_EQ(read[i].path, written[i].path) << i;
    EXPECT_EQ(read[i].backup, written[i].backup) << i;
    EXPECT_EQ(read[i].stamp, written[i].stamp) << i;
  }
}

TEST(RunJournalFormat, RecordsReadBackAsWrittenWhateverBytesTheirFieldsHold) {
  RunJournalHeader odd = kHeader;
  // The length is given explicitly and must match the 29 bytes of the literal when it is edited.
  // The text %41 would come back as A if the writer left the percent sign as it is and the reader
  // took it for an escape.
  odd.product = std::string("Fish %41 & Chips\t<Deluxe>\r\n\x01\xFF", 29);
  std::vector<RunRecord> records = kRecords;
  // Tab separates fields and newline ends a record, so unescaped they would split this path into
  // extra fields and lines.
  records[1].path = "C:\\Program Files\\Moon\\100%\tsure\n.txt";
  for (const RunJournalHeader& header : {kHeader, odd}) {
    const RunJournal journal = ReadRunJournal(JournalBytes(header, records));
    EXPECT_TRUE(journal.isJournal);
    EXPECT_TRUE(journal.headerComplete);
    EXPECT_FALSE(journal.cutOff);
    EXPECT_FALSE(journal.damaged);
    EXPECT_EQ(journal.header.product, header.product);
    EXPECT_EQ(journal.header.destination, header.destination);
    EXPECT_EQ(journal.header.startMenuFolder, header.startMenuFolder);
    EXPECT_EQ(journal.header.desktopFolder, header.desktopFolder);
    ExpectSameRecords(journal.records, records);
  }
}

TEST(RunJournalFormat, EveryCutOffPrefixKeepsTheWholeRecordsBeforeIt) {
  const std::string bytes = JournalBytes(kHeader, kRecords);
  const std::size_t headerSize = RunJournalHeaderBytes(kHeader).size();
  // Size 0 is included and the full journal is not. Nothing at all counts as neither cut off nor
  // damaged, only as a header that is not complete.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    const std::string_view prefix = std::string_view(bytes).substr(0, size);
    const RunJournal journal = ReadRunJournal(prefix);
    EXPECT_FALSE(journal.damaged);
    EXPECT_EQ(journal.headerComplete, size >= headerSize);
    // Each written record ends in its only newline, so the newlines after the header count the
    // whole records. Below headerSize the start iterator would lie past the end of the prefix,
    // hence the fixed 0.
    const std::size_t whole =
        size < headerSize
            ? 0
            : static_cast<std::size_t>(std::count(
                  prefix.begin() + static_cast<std::ptrdiff_t>(headerSize), prefix.end(), '\n'));
    EXPECT_EQ(journal.records.size(), whole);
    // Only a missing final newline marks a cut: a prefix that ends exactly between two lines reads
    // as a shorter journal. The size test comes first because back() on an empty view is
    // undefined.
    EXPECT_EQ(journal.cutOff, size > 0 && prefix.back() != '\n');
  }
}

TEST(RunJournalFormat, DamagedLinesEndTheReadingAndForeignFilesAreNoJournal) {
  const std::string header = RunJournalHeaderBytes(kHeader);
  // Placed after a bad line, this valid record shows that reading stops there: good, X, good must
  // give 1 record, not 2.
  const std::string good = "N\tC:\\Program Files\\Moon\\a.txt\n";
  const struct {
    const char* what;
    std::string bytes;
    bool isJournal;
    bool headerComplete;
    std::size_t records;
  } cases[] = {
      {"another file", "[Settings]\nkey=value\n", false, false, 0},
      {"another version", "TESSEL RUN JOURNAL 2\n" + header.substr(header.find('\n') + 1), false,
       false, 0},
      {"unknown header line", "TESSEL RUN JOURNAL 1\nowner\tme\nbegin\n" + good, true, false, 0},
      {"unknown record", header + good + "X\tC:\\x\n" + good, true, true, 1},
      {"record without its path", header + "N\n" + good, true, true, 0},
      {"replaced without backup", header + "R\tC:\\Program Files\\Moon\\a.txt\n", true, true, 0},
      {"stamp not a number", header + good + "W\t12\tsoon\n", true, true, 1},
      {"broken escape", header + "N\tC:\\a%4\n", true, true, 0},
      {"zero bytes of a lost write", header + good + std::string(40, '\0') + "\n", true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunJournal journal = ReadRunJournal(c.bytes);
    EXPECT_EQ(journal.isJournal, c.isJournal);
    EXPECT_EQ(journal.headerComplete, c.headerComplete);
    EXPECT_EQ(journal.records.size(), c.records);
    // Every journal in the table that is recognised has a fault, so damaged equals isJournal here.
    // Foreign bytes and another version number are not reported as damage.
    EXPECT_EQ(journal.damaged, c.isJournal);
  }
}

TEST(RunJournalFormat, PathFormsBackupNamesAndLockNames) {
  // Slashes become backslashes, runs of them shrink to one and a trailing one goes. The exceptions
  // are the root C:\, which keeps its backslash, and the pair that starts a server path.
  const std::pair<const char*, const char*> forms[] = {
      {"C:\\Apps\\Moon\\", "C:\\Apps\\Moon"},
      {"C:/Apps//Moon", "C:\\Apps\\Moon"},
      {"C:\\", "C:\\"},
      {"\\\\server\\\\share\\", "\\\\server\\share"},
      {"C:\\Apps\\\\\\Moon", "C:\\Apps\\Moon"}};
  for (const auto& [path, form] : forms) EXPECT_EQ(JournalPathForm(path), form) << path;

  // Between the file's path and the suffix only digits may stand: 12 passes, x does not. The last
  // name starts and ends correctly but climbs out of the folder with .. in between, so comparing
  // just the two ends would accept it.
  EXPECT_TRUE(IsBackupNameOf("C:\\a\\b.txt.~tsbak", "C:\\a\\b.txt"));
  EXPECT_TRUE(IsBackupNameOf("C:\\a\\b.txt12.~tsbak", "C:\\a\\b.txt"));
  EXPECT_FALSE(IsBackupNameOf("C:\\a\\b.txtx.~tsbak", "C:\\a\\b.txt"));
  EXPECT_FALSE(IsBackupNameOf("C:\\Windows\\win.ini", "C:\\a\\b.txt"));
  EXPECT_FALSE(IsBackupNameOf("C:\\a\\b.txt\\..\\..\\x.~tsbak", "C:\\a\\b.txt"));

  // The same text used as a product and as a destination must give two locks, or unrelated runs
  // would block each other.
  EXPECT_NE(ProductRunLockName("MOON"), DestinationRunLockName("MOON"));
  EXPECT_EQ(DestinationRunLockName("C:\\APPS"), DestinationRunLockName("C:\\APPS"));
  EXPECT_NE(DestinationRunLockName("C:\\APPS"), DestinationRunLockName("C:\\APPS2"));
  EXPECT_TRUE(DestinationRunLockName("C:\\APPS").starts_with("Local\\"));
  // The search starts at 6, just past Local\. Windows allows no further backslash in a kernel
  // object's name after that prefix, so those of the path must not reach the name.
  EXPECT_EQ(DestinationRunLockName("C:\\APPS").find('\\', 6), std::string::npos);
}

}  // namespace
}  // namespace tessel::format
