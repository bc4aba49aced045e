/*
 * Checks a scanned payload package and decodes its files for the run. RequireWholePackage and
 * RequireFileCount judge the scan as a whole. ReadPayloadEntries then goes through the listed
 * names and the numbered file elements side by side, making one entry for each file, and
 * VerifyPayloadContents compares those entries with the size and checksum found during the scan.
 * PayloadDecoder reads the text of an entry from the package stream again and passes on its bytes.
 * The checks report a failure by throwing, so no partial list of entries is returned.
 */
#include "wizard/PayloadCheck.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/Exception.h"
#include "format/Checksum.h"
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "package/Base64.h"
#include "package/ListField.h"
#include "wizard/BoxText.h"
#include "wizard/FileHelpers.h"
#include "wizard/PackageAccess.h"

namespace tessel {

namespace {

constexpr char kNothingInstalled[] = " Nothing was installed.";
constexpr char kMissingAttribute[] = "XML: Attribute does not exist.> ";

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The file count comes from the package and may be any number: it is held against the names
// the list holds before anything is sized by it.
void RequireNameForEveryFile(std::string_view fileNames, int32_t fileCount) {
  const std::size_t listed = CountListFields(fileNames, format::kFileNameSeparator);
  // The cast is sound because ReadPayloadEntries has already returned for a count of zero or less.
  // With 3 names and a count of 5, the message speaks of file 4 of 5.
  if (static_cast<std::size_t>(fileCount) > listed) {
    throw Exception("The payload package has no name for file " + std::to_string(listed + 1) +
                    " of " + std::to_string(fileCount) + ". Nothing was installed from it.");
  }
}

// Windows' own rules for a name (device names, reserved characters, trailing dots), and the
// installer's own files, which a payload file must not replace. The name is judged as the run
// writes it, backslash pairs collapsed.
void RequireInstallableName(Platform& platform, const std::string& name) {
  const std::string written = CollapseBackslashPairs(name);
  const std::string problem = format::PayloadNameProblem(written);
  if (!problem.empty()) {
    throw Exception("The payload file " + Quoted(name) +
                    " cannot be created on Windows: " + problem + "." + kNothingInstalled);
  }
  // The platform's key function is handed over so that the comparison with the installer's own
  // names folds them as the file system does. Null means no clash.
  const char* own = format::InstallerFileReplacedBy(written, [&platform](std::string_view text) {
    return platform.FileNameKey(std::string(text));
  });
  if (own != nullptr) {
    throw Exception("The payload package names a file " + Quoted(name) +
                    " at the top of the destination folder, where the installer writes its own " +
                    Quoted(own) + "." + kNothingInstalled);
  }
}

// The name alone, broken into lines when long: with the whole path the box grew wider than the
// screen.
void RequireShortEnoughPath(const std::string& name, const std::string& path) {
  // A path of exactly the greatest length passes.
  if (path.size() <= format::kMaxPathCharacters) return;
  throw Exception("The payload file " + Quoted(PathForBox(name)) + " would be written as a " +
                  std::to_string(path.size()) + "-character path, and Windows paths hold at most " +
                  std::to_string(format::kMaxPathCharacters) +
                  " characters. Please choose a shorter destination folder." + kNothingInstalled);
}

// Returns nothing when the package states no size, which is no error: there is then nothing to
// compare. A value available as a plain decimal is taken at once, and only other texts are parsed
// and can be refused here.
std::optional<uint64_t> ReadSize(const PayloadStatedValue& stated, std::string_view name) {
  if (const std::optional<uint64_t> plain = stated.PlainDecimal()) return plain;
  const std::optional<std::string> statedText = stated.Text();
  if (!statedText) return std::nullopt;
  const std::string& text = *statedText;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // On overflow the parser still runs past all the digits, so reaching the end of the text means a
  // pure number that is too large, such as 18446744073709551616. The same digits followed by a
  // letter stop short of the end and are reported below as no number.
  if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    throw Exception("The payload package gives the file " + Quoted(name) + " the size " + text +
                    ", too large for any file: sizes go up to " +
                    std::to_string(std::numeric_limits<uint64_t>::max()) + " bytes." +
                    kNothingInstalled);
  }
  // The whole text must be used up: "12x" stops at the letter, while "-5" and " 5" fail at once,
  // because the parser takes neither a minus sign for an unsigned value nor leading blanks.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw Exception("The payload package gives the file " + Quoted(name) +
                    " a size that is not a number: " + Quoted(text) + "." + kNothingInstalled);
  }
  return value;
}

// Works as ReadSize does: no stated checksum gives no value, while a stated one that cannot be
// read throws.
std::optional<uint64_t> ReadChecksum(const PayloadStatedValue& stated, std::string_view name) {
  if (const std::optional<uint64_t> plain = stated.PlainHex()) return plain;
  const std::optional<std::string> text = stated.Text();
  if (!text) return std::nullopt;
  uint64_t value = 0;
  if (!format::ParsePayloadChecksum(*text, value)) {
    throw Exception("The payload package gives the file " + Quoted(name) +
                    " a checksum that is not 16 hexadecimal digits: " + Quoted(*text) + "." +
                    kNothingInstalled);
  }
  return value;
}

// The name as the file system resolves it inside the destination: segments split at either
// slash, empty and "." segments dropped, trailing dots and blanks cut, letter case folded.
std::string NameKey(Platform& platform, std::string_view name) {
  std::string joined;
  std::size_t start = 0;
  // The bound includes the size itself, so that an empty name or one ending in a slash gives one
  // last empty segment, which is dropped; start then passes the end and the loop stops.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    // Cutting the dots also empties a "." segment, so no separate test is needed: "a/./b. "
    // becomes "a\b" before the letter case is folded.
    while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) {
      segment.remove_suffix(1);
    }
    if (!segment.empty()) {
      if (!joined.empty()) joined += '\\';
      joined += segment;
    }
    start = end + 1;
  }
  return platform.FileNameKey(joined);
}

// Refuses two names for one file and a name that another name needs as a folder.
class NameClashCheck {
 public:
  explicit NameClashCheck(Platform& platform) : platform_(platform) {}

  void Add(const std::string& name) {
    std::string key = NameKey(platform_, name);
    // When the key is already there, emplace keeps the earlier name and returns its entry, so the
    // message can show both spellings as the package lists them.
    auto [file, added] = files_.emplace(key, name);
    if (!added) {
      throw Exception("The payload package names the same file twice: " + Quoted(file->second) +
                      " and " + Quoted(name) + "." + kNothingInstalled);
    }
    // Records every folder above the file: the key "a\b\c" adds "a" and "a\b". A folder keeps the
    // first name that needed it, for use in the message.
    for (std::size_t slash = key.find('\\'); slash != std::string::npos;
         slash = key.find('\\', slash + 1)) {
      folders_.emplace(key.substr(0, slash), name);
    }
  }

  // To be called after the last Add, because a file may be listed after the name that uses it as a
  // folder: "a\b" first, then "a".
  void RequireNoFileAsFolder() const {
    for (const auto& [key, user] : folders_) {
      auto file = files_.find(key);
      if (file != files_.end()) {
        throw Exception("The payload package uses " + Quoted(file->second) +
                        " both as a file and as the folder of " + Quoted(user) + "." +
                        kNothingInstalled);
      }
    }
  }

 private:
  Platform& platform_;
  std::unordered_map<std::string, std::string> files_;    // key -> name
  std::unordered_map<std::string, std::string> folders_;  // key -> first name below it
};

}  // namespace

void RequireWholePackage(const PayloadScan& payload) {
  if (payload.endedInsideElement) {
    throw Exception(
        "The payload package is cut short: it ends inside an element, so its last files are "
        "incomplete." +
        std::string(kNothingInstalled));
  }
}

int32_t RequireFileCount(const PayloadScan& payload) {
  if (!payload.fileCount) {
    // Worded, and marked, as the document model words a missing attribute.
    throw Exception(std::string(kMissingAttribute) + "\"" + format::kFileCountAttribute + "\"",
                    MessageCodePage::Windows1251);
  }
  const std::string& text = *payload.fileCount;
  // Parsing and range are judged apart, so that text that is no integer and a negative number get
  // different messages. Zero is accepted and leads to an empty list of entries.
  const std::optional<int32_t> count = ParseFileCount(text);
  if (!count) throw Exception("'" + text + "' is not a valid integer value");
  if (*count < 0) {
    throw Exception("The payload package gives a negative number of files: " + text + ".");
  }
  return *count;
}

std::vector<PayloadEntry> ReadPayloadEntries(Platform& platform, const PayloadScan& payload,
                                             const std::string& destination, int32_t fileCount,
                                             const std::function<void()>& betweenFiles) {
  std::vector<PayloadEntry> entries;
  // Comes before the test for the file data element, so a package that states no files may lack
  // that element.
  if (fileCount <= 0) return entries;
  if (!payload.hasFileData) {
    ThrowMissingChild(format::kFileDataElement, format::kExternalFilesElement, kPayloadPackage);
  }
  const std::string_view fileNames = payload.fileNames;
  RequireNameForEveryFile(fileNames, fileCount);
  const std::vector<std::string_view> names =
      ExtractListFields(fileNames, format::kFileNameSeparator, fileCount);
  NameClashCheck clashes(platform);
  entries.reserve(names.size());
  // Both sequences run upwards, so one pass over the elements is enough and the iterator never
  // goes back. Elements are numbered from 0, while the messages count files from 1.
  auto element = payload.files.begin();  // by number, each number once
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string_view listed = names[index];
    const std::string name(listed);
    if (name.empty()) {
      throw Exception("The payload package has no name for file " + std::to_string(index + 1) +
                      " of " + std::to_string(fileCount) + ". Nothing was installed from it.");
    }
    if (!IsNameInsideFolder(name)) {
      throw Exception("The payload package names a file outside the destination folder: " +
                      Quoted(name) + ". Nothing was installed from it.");
    }
    RequireInstallableName(platform, name);
    while (element != payload.files.end() && element->number < index) ++element;
    // The element reached must carry this very number: with elements 0, 1 and 3, index 2 stops at
    // 3 and is reported as missing. Elements numbered at or beyond the file count are never asked
    // for.
    if (element == payload.files.end() || element->number != index) {
      throw Exception("The payload package lacks the element " +
                      Quoted(format::kFileElementPrefix + std::to_string(index)) + " in " +
                      Quoted(format::kFileDataElement) + ".");
    }
    clashes.Add(name);
    // Collapsing after the join also covers a destination that ends in a backslash: "C:\" and
    // "a.txt" give "C:\a.txt".
    std::string path = CollapseBackslashPairs(destination + "\\" + name);
    RequireShortEnoughPath(name, path);
    // The results of these two calls are dropped: they are made for their exceptions, so that an
    // unreadable value is refused before any entry list is handed out.
    ReadSize(element->size, name);
    ReadChecksum(element->checksum, name);
    // The entry keeps the view into the scan's list, not the local copy of the name, which ends
    // with this turn of the loop.
    entries.push_back({listed, std::move(path), &*element});
    betweenFiles();
  }
  clashes.RequireNoFileAsFolder();
  return entries;
}

void PayloadDecoder::Decode(const PayloadEntry& entry,
                            const std::function<void(std::string_view)>& piece) {
  // Empty pieces are held back here, so the caller's function is not called at all for an empty
  // file.
  const Base64PieceDecoder::Piece nonEmpty = [&piece](std::string_view bytes) {
    if (!bytes.empty()) piece(bytes);
  };
  // One decoder serves file after file, so each begins with Start and ends with Finish, which may
  // still hand over bytes.
  decoder_.Start();
  constexpr auto kTextPiece = static_cast<int64_t>(Base64PieceDecoder::kTextPiece);
  for (const PayloadTextPiece& part : entry.file->text) {
    // A length of zero marks text carried in the part itself; otherwise the part gives an offset
    // and a length in the package, to be read again.
    if (part.length == 0) {
      decoder_.Add(part.text, nonEmpty);
      continue;
    }
    for (int64_t done = 0; done < part.length;) {
      // Long runs are read in steps, the last one shorter: a run of two and a half text pieces
      // takes three turns. This bounds the memory used, however large the file.
      const auto count = static_cast<std::size_t>(std::min(kTextPiece, part.length - done));
      decoder_.Add(ReadRun(part.offset + done, count), nonEmpty);
      done += static_cast<int64_t>(count);
    }
  }
  decoder_.Finish(nonEmpty);
}

std::string_view PayloadDecoder::ReadRun(int64_t offset, std::size_t count) {
  const auto end = offset + static_cast<int64_t>(count);
  // Both ends must lie in the window. With bytes 1000 to 1999 held, 500 bytes from 1500 are served
  // from memory, but 501 are read anew.
  if (offset >= windowStart_ && end <= windowStart_ + static_cast<int64_t>(window_.size())) {
    return std::string_view(window_).substr(static_cast<std::size_t>(offset - windowStart_), count);
  }
  package_.Seek(offset);
  // A large request goes into its own buffer and leaves window_ and windowStart_ untouched, so the
  // window still matches its offset for later small requests.
  if (count >= kReadAhead) {
    text_.resize(count);
    package_.ReadExact(text_.data(), count);
    return text_;
  }
  // The texts of small files lie one after another: one read brings in those that follow.
  window_.resize(static_cast<std::size_t>(
      std::max<int64_t>(end - offset, std::min<int64_t>(kReadAhead, package_.Size() - offset))));
  // Near the end of the package the window shrinks to what is left, but it never holds less than
  // count, which the view returned below relies on.
  package_.ReadExact(window_.data(), window_.size());
  windowStart_ = offset;
  return std::string_view(window_).substr(0, count);
}

// Decodes nothing itself: the scan has already recorded the decoded size and checksum in each
// element. Files are taken in list order, and a size or checksum that the package does not state
// is passed over.
void VerifyPayloadContents(const std::vector<PayloadEntry>& entries) {
  for (const PayloadEntry& entry : entries) {
    // Read again rather than kept: both were found readable when the entries were made.
    const std::optional<uint64_t> size = ReadSize(entry.file->size, entry.name);
    // Size is compared before the checksum, so that a file of the wrong length is reported with
    // both lengths.
    if (size && entry.file->decodedSize != *size) {
      throw Exception("The payload file " + Quoted(entry.name) + " is damaged: it decodes to " +
                      std::to_string(entry.file->decodedSize) + " bytes where the package says " +
                      std::to_string(*size) + "." + kNothingInstalled);
    }
    const std::optional<uint64_t> checksum = ReadChecksum(entry.file->checksum, entry.name);
    if (checksum && entry.file->decodedChecksum != *checksum) {
      throw Exception("The payload file " + Quoted(entry.name) +
                      " is damaged: its bytes do not match the checksum the package gives "
                      "for them." +
                      kNothingInstalled);
    }
  }
}

}  // namespace tessel
