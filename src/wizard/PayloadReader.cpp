#include "wizard/PayloadReader.h"

#include <charconv>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "base/Exception.h"
#include "base/HashSet.h"
#include "format/Checksum.h"
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "package/ListField.h"
#include "wizard/BoxText.h"
#include "wizard/FileHelpers.h"
#include "wizard/PackageAccess.h"

namespace tessel {

namespace {

constexpr char kMissingAttribute[] = "XML: Attribute does not exist.> ";

std::string Quote(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The name as the file system resolves it inside the destination: segments split at either
// slash, empty and "." segments dropped, trailing dots and blanks cut.
std::string ResolvedName(std::string_view name) {
  std::string joined;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    while (!segment.empty() && (segment.back() == '.' || segment.back() == ' ')) {
      segment.remove_suffix(1);
    }
    if (!segment.empty()) {
      if (!joined.empty()) joined += '\\';
      joined += segment;
    }
    start = end + 1;
  }
  return joined;
}

}  // namespace

// Finds two names for one file, and a name that another name needs as a folder, by the hashes
// of their keys; a hash met twice is confirmed on the names themselves before it is told.
class PayloadReader::ClashCheck {
 public:
  // False when a file listed before may have the same key.
  bool AddFile(const std::string& key) {
    const uint64_t hash = HashOf(key);
    const bool first = files_.Insert(hash);
    if (first && folders_.Contains(hash)) Suspect(hash);
    for (std::size_t slash = key.find('\\'); slash != std::string::npos;
         slash = key.find('\\', slash + 1)) {
      const uint64_t folder = HashOf(std::string_view(key).substr(0, slash));
      if (folders_.Insert(folder) && files_.Contains(folder)) Suspect(folder);
    }
    return first;
  }

  // Hashes of keys that may be both a file and a folder, in the order they were met.
  const std::vector<uint64_t>& FileAsFolderSuspects() const { return suspects_; }

 private:
  void Suspect(uint64_t hash) { suspects_.push_back(hash); }

  HashSet files_;
  HashSet folders_;
  std::vector<uint64_t> suspects_;
};

PayloadReader::PayloadReader(const PayloadScan& payload, PayloadReading reading)
    : payload_(payload), reading_(std::move(reading)) {}

std::string PayloadReader::Shown(std::string_view text) const {
  return reading_.shown ? reading_.shown(text) : std::string(text);
}

std::string PayloadReader::Quoted(std::string_view text) const {
  return Quote(Shown(text));
}

// What a refused package means for an installation; the tool says the fault only.
std::string PayloadReader::NothingInstalled(bool fromPackage) const {
  if (reading_.reader == PayloadReading::Reader::Inspection) return {};
  return fromPackage ? " Nothing was installed from it." : " Nothing was installed.";
}

std::string PayloadReader::Key(std::string_view name) const {
  return reading_.nameKey(ResolvedName(name));
}

void PayloadReader::RequireWholePackage() const {
  if (payload_.endedInsideElement) {
    throw Exception(
        "The payload package is cut short: it ends inside an element, so its last files are "
        "incomplete." +
        NothingInstalled());
  }
  // The document element and the files element: their absence is told before anything else.
  if (!payload_.hasRoot) {
    throw Exception("The " + std::string(kPayloadPackage) +
                    " holds no element: it is empty or was not loaded.");
  }
  if (!payload_.hasExternalFiles) {
    ThrowMissingChild(format::kExternalFilesElement, Shown(payload_.rootName), kPayloadPackage);
  }
}

int32_t PayloadReader::RequireFileCount() const {
  RequireWholePackage();
  if (!payload_.fileCount) {
    // Worded, and marked, as the document model words a missing attribute.
    throw Exception(std::string(kMissingAttribute) + "\"" + format::kFileCountAttribute + "\"",
                    MessageCodePage::Windows1251);
  }
  const std::string& text = *payload_.fileCount;
  const std::optional<int32_t> count = ParseFileCount(text);
  if (!count) throw Exception("'" + Shown(text) + "' is not a valid integer value");
  if (*count < 0) {
    throw Exception("The payload package gives a negative number of files: " + text + ".");
  }
  return *count;
}

// The file count comes from the package and may be any number: it is held against the names
// the list holds before anything is sized by it.
void PayloadReader::RequireNameForEveryFile(int32_t fileCount) const {
  const std::size_t listed = payload_.fileNames.Count();
  if (static_cast<std::size_t>(fileCount) > listed) {
    throw Exception("The payload package has no name for file " + std::to_string(listed + 1) +
                    " of " + std::to_string(fileCount) + "." + NothingInstalled(true));
  }
}

// A name inside the destination, that Windows takes (device names, reserved characters, trailing
// dots), and none of the installer's own files, which a payload file must not replace.
void PayloadReader::RequireInstallableName(std::size_t index, int32_t fileCount,
                                           std::string_view name) const {
  if (name.empty()) {
    throw Exception("The payload package has no name for file " + std::to_string(index + 1) +
                    " of " + std::to_string(fileCount) + "." + NothingInstalled(true));
  }
  if (!IsNameInsideFolder(name)) {
    throw Exception("The payload package names a file outside the destination folder: " +
                    Quoted(name) + "." + NothingInstalled(true));
  }
  // Judged as the run writes it, backslash pairs collapsed, and again as the text the file system
  // gets, when that is other text (shown as it is: it is no longer the package's).
  const std::string written = CollapseBackslashPairs(name);
  std::string problem = format::PayloadNameProblem(written);
  if (!problem.empty()) {
    problem = Shown(problem);
  } else if (reading_.writtenName) {
    problem = format::PayloadNameProblem(reading_.writtenName(written));
  }
  if (!problem.empty()) {
    throw Exception("The payload file " + Quoted(name) +
                    " cannot be created on Windows: " + problem + "." + NothingInstalled());
  }
  const char* own = format::InstallerFileReplacedBy(written, reading_.nameKey);
  if (own != nullptr) {
    throw Exception("The payload package names a file " + Quoted(name) +
                    " at the top of the destination folder, where the installer writes its own " +
                    Quote(own) + "." + NothingInstalled());
  }
}

// The installer's box shows the name alone, broken into lines when long: with the whole path
// the box grew wider than the screen.
void PayloadReader::RequireShortEnoughPath(std::string_view name, const std::string& path) const {
  if (path.size() <= format::kMaxPathCharacters) return;
  const std::string length = std::to_string(path.size()) + "-character path";
  const std::string limit =
      "Windows paths hold at most " + std::to_string(format::kMaxPathCharacters) + " characters";
  if (reading_.reader == PayloadReading::Reader::Installation) {
    throw Exception("The payload file " + Quoted(PathForBox(std::string(name))) +
                    " would be written as a " + length + ", and " + limit +
                    ". Please choose a shorter destination folder." + NothingInstalled());
  }
  throw Exception("The payload file " + Quoted(name) + " would be written as a " + length +
                  " below the default destination, and " + limit + ": " + Quoted(path) + "." +
                  NothingInstalled());
}

// The element of file `index`; `next` walks the elements, which are by number, each number once.
const PayloadFileElement& PayloadReader::RequireFileElement(PayloadFileList::Iterator& next,
                                                            std::size_t index) const {
  while (next != payload_.files.end() && next->number < index) ++next;
  if (next == payload_.files.end() || next->number != index) {
    throw Exception("The payload package lacks the element " +
                    Quote(format::kFileElementPrefix + std::to_string(index)) + " in " +
                    Quote(format::kFileDataElement) + ".");
  }
  return *next;
}

std::optional<uint64_t> PayloadReader::ReadSize(const PayloadStatedValue& stated,
                                                std::string_view name) const {
  if (const std::optional<uint64_t> plain = stated.PlainDecimal()) return plain;
  const std::optional<std::string> statedText = stated.Text();
  if (!statedText) return std::nullopt;
  const std::string& text = *statedText;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    throw Exception("The payload package gives the file " + Quoted(name) + " the size " + text +
                    ", too large for any file: sizes go up to " +
                    std::to_string(std::numeric_limits<uint64_t>::max()) + " bytes." +
                    NothingInstalled());
  }
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw Exception("The payload package gives the file " + Quoted(name) +
                    " a size that is not a number: " + Quoted(text) + "." + NothingInstalled());
  }
  return value;
}

std::optional<uint64_t> PayloadReader::ReadChecksum(const PayloadStatedValue& stated,
                                                    std::string_view name) const {
  if (const std::optional<uint64_t> plain = stated.PlainHex()) return plain;
  const std::optional<std::string> text = stated.Text();
  if (!text) return std::nullopt;
  uint64_t value = 0;
  if (!format::ParsePayloadChecksum(*text, value)) {
    throw Exception("The payload package gives the file " + Quoted(name) +
                    " a checksum that is not 16 hexadecimal digits: " + Quoted(*text) + "." +
                    NothingInstalled());
  }
  return value;
}

void PayloadReader::ForEachEntry(int32_t fileCount, EntryChecks checks,
                                 const std::function<bool(const PayloadEntry&)>& each) const {
  if (!payload_.hasFileNames) {
    ThrowMissingChild(format::kFileNamesElement, format::kExternalFilesElement, kPayloadPackage);
  }
  if (fileCount <= 0) return;
  if (!payload_.hasFileData) {
    ThrowMissingChild(format::kFileDataElement, format::kExternalFilesElement, kPayloadPackage);
  }
  RequireNameForEveryFile(fileCount);
  const bool checking = checks == EntryChecks::All;
  ClashCheck clashes;
  ListFields::Cursor names(payload_.fileNames);
  auto element = payload_.files.begin();
  for (std::size_t index = 0; index < static_cast<std::size_t>(fileCount); ++index) {
    const std::string_view name = names.Next();
    if (checking) RequireInstallableName(index, fileCount, name);
    const PayloadFileElement& file = RequireFileElement(element, index);
    if (checking) RequireDistinct(clashes, index, name);
    PayloadEntry entry{std::string(name), {}, file};
    entry.path = CollapseBackslashPairs(reading_.destination + "\\" + entry.name);
    if (checking) {
      RequireShortEnoughPath(name, entry.path);
      ReadSize(file.size, name);
      ReadChecksum(file.checksum, name);
    }
    if (!each(entry)) return;
  }
  if (checking) RequireNoFileAsFolder(clashes, fileCount);
}

std::vector<PayloadEntry> PayloadReader::ReadEntries(int32_t fileCount) const {
  std::vector<PayloadEntry> entries;
  ForEachEntry(fileCount, EntryChecks::All, [&entries](const PayloadEntry& entry) {
    entries.push_back(entry);
    return true;
  });
  return entries;
}

// The names before file `index` are walked again only when a hash says that one of them may
// name the same file: a clash is rare, and is told only when the keys themselves are equal.
void PayloadReader::RequireDistinct(ClashCheck& clashes, std::size_t index,
                                    std::string_view name) const {
  const std::string key = Key(name);
  if (clashes.AddFile(key)) return;
  ListFields::Cursor names(payload_.fileNames);
  for (std::size_t before = 0; before < index; ++before) {
    const std::string_view first = names.Next();
    if (Key(first) == key) {
      throw Exception("The payload package names the same file twice: " + Quoted(first) + " and " +
                      Quoted(name) + "." + NothingInstalled());
    }
  }
}

void PayloadReader::RequireNoFileAsFolder(const ClashCheck& clashes, int32_t fileCount) const {
  for (const uint64_t suspect : clashes.FileAsFolderSuspects()) {
    ListFields::Cursor names(payload_.fileNames);
    for (int32_t index = 0; index < fileCount; ++index) {
      const std::string_view file = names.Next();
      const std::string key = Key(file);
      if (HashOf(key) != suspect) continue;
      // The first name below the file's name, if any: the hash alone may have matched.
      ListFields::Cursor below(payload_.fileNames);
      for (int32_t other = 0; other < fileCount; ++other) {
        const std::string_view name = below.Next();
        const std::string otherKey = Key(name);
        if (otherKey.size() > key.size() && otherKey[key.size()] == '\\' &&
            otherKey.starts_with(key)) {
          throw Exception("The payload package uses " + Quoted(file) +
                          " both as a file and as the folder of " + Quoted(name) + "." +
                          NothingInstalled());
        }
      }
    }
  }
}

void PayloadReader::RequireIntact(const PayloadEntry& entry, uint64_t size,
                                  uint64_t checksum) const {
  // Read again rather than kept: both were found readable when the entries were made.
  const std::optional<uint64_t> statedSize = ReadSize(entry.file.size, entry.name);
  if (statedSize && size != *statedSize) {
    throw PayloadDamaged("The payload file " + Quoted(entry.name) + " is damaged: it decodes to " +
                         std::to_string(size) + " bytes where the package says " +
                         std::to_string(*statedSize) + "." + NothingInstalled());
  }
  const std::optional<uint64_t> statedChecksum = ReadChecksum(entry.file.checksum, entry.name);
  if (statedChecksum && checksum != *statedChecksum) {
    throw PayloadDamaged("The payload file " + Quoted(entry.name) +
                         " is damaged: its bytes do not match the checksum the package gives for "
                         "them." +
                         NothingInstalled());
  }
}

std::optional<uint64_t> PayloadReader::DecodeChecked(
    PayloadDecoder& decoder, const PayloadEntry& entry,
    const std::function<bool(std::string_view)>& piece) const {
  // The checksum is worked out only where the package states one to compare with.
  const bool hashing = static_cast<bool>(entry.file.checksum);
  format::PayloadChecksumStream& checksum = checksum_;
  checksum.Reset();
  uint64_t size = 0;
  const bool whole = decoder.DecodeWhile(entry.file, [&](std::string_view bytes) {
    size += bytes.size();
    // Handed out first: a writer in the background writes the piece while it is hashed here.
    const bool going = piece(bytes);
    if (hashing) checksum.Add(bytes);
    return going;
  });
  if (!whole) return std::nullopt;
  RequireIntact(entry, size, hashing ? checksum.Value() : 0);
  return size;
}

}  // namespace tessel
