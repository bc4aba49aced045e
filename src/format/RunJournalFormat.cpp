/*
 * Turns a journal of file and folder changes into lines of text and back, and derives the names
 * that go with it. A journal is a magic line, header lines closed by a begin line, then one record
 * a line with tabs between its fields. Values are escaped on writing, so a reader can split at
 * line ends and tabs first and decode afterwards. Reading stops at the first line that does not
 * fit and keeps the records before it. The code works on strings alone; the remaining functions
 * bring paths into one form and hash keys into lock and file names.
 */
#include "format/RunJournalFormat.h"

#include <charconv>

namespace tessel::format {

namespace {

constexpr char kLineEnd = '\n';
constexpr char kSeparator = '\t';
constexpr char kEscape = '%';
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kProductField = "product";
constexpr std::string_view kDestinationField = "destination";
constexpr std::string_view kStartMenuField = "startmenu";
constexpr std::string_view kDesktopField = "desktop";
constexpr std::string_view kBeginLine = "begin";

void AppendField(std::string& bytes, std::string_view field) {
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    // A tab becomes %09, a line feed %0A and the percent sign itself %25, so no value can be
    // mistaken for a separator or an escape. Bytes from 0x80 up pass unchanged, thanks to the
    // unsigned cast.
    if (byte < 0x20 || c == kEscape) {
      bytes += kEscape;
      bytes += kHexDigits[byte >> 4];
      bytes += kHexDigits[byte & 0xF];
    } else {
      bytes += c;
    }
  }
}

// Takes only the upper-case digits that AppendField writes; -1 stands for anything else.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool DecodeField(std::string_view field, std::string& text) {
  text.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != kEscape) {
      text += field[i];
      continue;
    }
    // Two digits must follow the sign: "%41" passes, as 0 + 2 is below its length of 3, while a
    // cut "%4" is refused.
    if (i + 2 >= field.size()) return false;
    const int high = HexValue(field[i + 1]);
    const int low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Gives at least one field, even for an empty line, so callers may read fields[0] unchecked. The
// views point into the bytes of `line` and must not outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t end = line.find(kSeparator);
    fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return fields;
    line.remove_prefix(end + 1);
  }
}

bool ParseNumber(std::string_view text, uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing text such as "12x"; a number beyond 64 bits comes back as an
  // error.
  return error == std::errc() && end == text.data() + text.size();
}

// One record line; false when it is none.
bool ParseRecord(std::string_view line, RunRecord& record) {
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields[0].size() != 1) return false;
  record = RunRecord{};
  // A character that names no kind matches no case below and reaches the final return.
  record.kind = static_cast<RunRecordKind>(fields[0][0]);
  switch (record.kind) {
    case RunRecordKind::Folder:
    case RunRecordKind::NewFile:
    case RunRecordKind::Undone:
      return fields.size() == 2 && DecodeField(fields[1], record.path) && !record.path.empty();
    case RunRecordKind::ReplacedFile:
      return fields.size() == 3 && DecodeField(fields[1], record.path) &&
             DecodeField(fields[2], record.backup) && !record.path.empty();
    case RunRecordKind::Written:
      return fields.size() == 3 && ParseNumber(fields[1], record.stamp.size) &&
             ParseNumber(fields[2], record.stamp.lastWrite);
    case RunRecordKind::Commit:
      return fields.size() == 1;
  }
  return false;
}

// One header line "name<TAB>value" into `header`; false when it is none.
bool ParseHeaderLine(std::string_view line, RunJournalHeader& header) {
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != 2) return false;
  // Stays null for an unknown name, which refuses the line. A repeated name replaces the earlier
  // value, because DecodeField clears its target.
  std::string* target = nullptr;
  if (fields[0] == kProductField) target = &header.product;
  if (fields[0] == kDestinationField) target = &header.destination;
  if (fields[0] == kStartMenuField) target = &header.startMenuFolder;
  if (fields[0] == kDesktopField) target = &header.desktopFolder;
  return target != nullptr && DecodeField(fields[1], *target);
}

// 64-bit FNV-1a as 16 hexadecimal digits: short names for long keys. Small on purpose: the
// uninstaller carries this code, and no adversary chooses the keys.
std::string KeyHash(std::string_view key) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  std::string text(16, '0');
  // Takes four bits a digit from the end back, so the text has 16 digits even when the hash starts
  // with zeros.
  for (int digit = 15; digit >= 0; --digit, hash >>= 4) text[digit] = kHexDigits[hash & 0xF];
  return text;
}

// Only the key's hash goes into the name, so neither its length nor its backslashes matter. `kind`
// keeps a product and a folder with equal keys apart.
std::string LockName(std::string_view kind, std::string_view key) {
  return std::string("Local\\TesselRun-") + std::string(kind) + "-" + KeyHash(key);
}

}  // namespace

std::string RunJournalHeaderBytes(const RunJournalHeader& header) {
  std::string bytes = std::string(kRunJournalMagic) + kLineEnd;
  const auto line = [&bytes](std::string_view name, std::string_view value) {
    bytes.append(name) += kSeparator;
    AppendField(bytes, value);
    bytes += kLineEnd;
  };
  line(kProductField, header.product);
  line(kDestinationField, header.destination);
  line(kStartMenuField, header.startMenuFolder);
  line(kDesktopField, header.desktopFolder);
  bytes.append(kBeginLine) += kLineEnd;
  return bytes;
}

void AppendRunRecord(std::string& bytes, const RunRecord& record) {
  bytes += static_cast<char>(record.kind);
  switch (record.kind) {
    case RunRecordKind::Folder:
    case RunRecordKind::NewFile:
    case RunRecordKind::Undone:
      bytes += kSeparator;
      AppendField(bytes, record.path);
      break;
    case RunRecordKind::ReplacedFile:
      bytes += kSeparator;
      AppendField(bytes, record.path);
      bytes += kSeparator;
      AppendField(bytes, record.backup);
      break;
    // This line holds two decimal numbers and no path, so the record reads back with an empty
    // path.
    case RunRecordKind::Written:
      bytes.append(1, kSeparator).append(std::to_string(record.stamp.size));
      bytes.append(1, kSeparator).append(std::to_string(record.stamp.lastWrite));
      break;
    case RunRecordKind::Commit:
      break;
  }
  bytes += kLineEnd;
}

RunJournal ReadRunJournal(std::string_view bytes) {
  RunJournal journal;
  bool first = true;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(kLineEnd);
    // A last line without its line end is not parsed: a number cut from 1234 to 12 would still
    // look whole.
    if (end == std::string_view::npos) {
      journal.cutOff = true;
      break;
    }
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    if (first) {
      journal.isJournal = line == kRunJournalMagic;
      if (!journal.isJournal) return journal;
      first = false;
    } else if (!journal.headerComplete) {
      if (line == kBeginLine) {
        journal.headerComplete = true;
      } else if (!ParseHeaderLine(line, journal.header)) {
        journal.damaged = true;
        break;
      }
    } else {
      RunRecord record;
      if (!ParseRecord(line, record)) {
        journal.damaged = true;
        break;
      }
      journal.records.push_back(std::move(record));
    }
  }
  return journal;
}

// Makes different spellings of a path equal: "C:/Apps//Demo/" becomes "C:\Apps\Demo". Letter case
// stays as it is.
std::string JournalPathForm(std::string_view path) {
  std::string form;
  form.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i] == '/' ? '\\' : path[i];
    const bool keepsPair = i == 1 && form == "\\";  // a network path's opening pair
    if (c == '\\' && !form.empty() && form.back() == '\\' && !keepsPair) continue;
    form += c;
  }
  // "C:\" keeps its backslash, since "C:" alone means the current folder on that drive.
  const bool driveRoot = form.size() == 3 && form[1] == ':';
  if (form.size() > 1 && form.back() == '\\' && !driveRoot) form.pop_back();
  return form;
}

std::string ProductRunLockName(std::string_view productKey) {
  return LockName("Product", productKey);
}

std::string DestinationRunLockName(std::string_view destinationKey) {
  return LockName("Folder", destinationKey);
}

// The hash sees the exact bytes, so one destination must come with the same key each time to find
// its journal again.
std::string RunJournalBaseName(std::string_view destinationKey) {
  return kRunJournalBase + KeyHash(destinationKey);
}

bool IsBackupNameOf(std::string_view backup, std::string_view path) {
  const std::string suffix = std::string(".") + kBackupExtension;
  if (!backup.starts_with(path) || !backup.ends_with(suffix)) return false;
  // When `path` itself ends with the suffix and `backup` equals it, both tests above pass; without
  // this one the length below would wrap around.
  if (backup.size() < path.size() + suffix.size()) return false;
  const std::string_view number =
      backup.substr(path.size(), backup.size() - path.size() - suffix.size());
  // An empty number passes too: the path followed directly by the suffix counts as a backup name.
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace tessel::format
