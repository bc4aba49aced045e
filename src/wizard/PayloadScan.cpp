#include "wizard/PayloadScan.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "format/Checksum.h"
#include "format/PackageFormat.h"
#include "package/Base64.h"
#include "xml/XXml.h"
#include "xml/XXmlDom.h"

namespace tessel {

namespace {

// The largest block the reader takes from the stream at once.
constexpr uint16_t kReadBlock = 65535;

// Items between two calls of the caller's work when no file element ends meanwhile.
constexpr int kItemsBetweenPieces = 4096;

// The text of one piece of the work on a large text.
constexpr std::size_t kTextPiece = Base64PieceDecoder::kTextPiece;

// The part an open element plays in the package.
enum class Role : uint8_t {
  Other,
  Root,
  ExternalFiles,
  FileNames,
  FileData,
  FileElement,
  InsideFileNames,
  InsideFileElement,
};

std::optional<uint64_t> FileElementNumber(std::string_view name) {
  const std::string_view prefix = format::kFileElementPrefix;
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  uint64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// The package as the reader takes it, giving the caller its turn every few megabytes: the
// reader gathers a large file's text in one item, and the caller must not wait that long.
class PausingStream final : public Stream {
 public:
  PausingStream(Stream& package, const std::function<void()>& betweenPieces)
      : package_(package), betweenPieces_(betweenPieces) {}
  int64_t Size() const override { return package_.Size(); }
  int64_t Position() const override { return package_.Position(); }
  void Seek(int64_t position) override { package_.Seek(position); }
  void ReadExact(void* buffer, std::size_t count) override {
    package_.ReadExact(buffer, count);
    sincePause_ += count;
    if (sincePause_ >= kTextPiece) {
      sincePause_ = 0;
      betweenPieces_();
    }
  }

 private:
  Stream& package_;
  const std::function<void()>& betweenPieces_;
  std::size_t sincePause_ = 0;
};

class Scanner {
 public:
  Scanner(Stream& package, const std::function<void()>& betweenPieces)
      : package_(package), betweenPieces_(betweenPieces), source_(package, betweenPieces) {
    reader_.Open(&source_, false, kReadBlock);
  }

  PayloadScan Run() {
    WalkXmlTopLevel(
        reader_, [this] { Next(); }, [this] { WalkElement(); });
    KeepFile();
    DecodeEntityTexts();
    scan_.files.KeepFirstOfEachNumber(scan_.fileDataChildren);
    return std::move(scan_);
  }

 private:
  struct Open {
    std::string name;
    Role role;
  };

  void Next() {
    if (++items_ % kItemsBetweenPieces == 0) betweenPieces_();
    reader_.ReadNext();
  }

  // One top-level element and everything inside it, as the load walks it: an explicit stack, so
  // that deep input cannot exhaust the caller's stack.
  void WalkElement() {
    open_.clear();
    StartElement(Role::Other);
    while (!open_.empty()) {
      switch (reader_.ItemKind) {
        case xiEndOfDocument:
          // Input that ends inside elements closes them all, as a load does.
          scan_.endedInsideElement = true;
          while (!open_.empty()) EndElement();
          return;
        case xiDocumentType:
          FailXmlDocumentTypeInElement();
        case xiProcessingInstruction:
        case xiComment:
          CountChild();
          Next();
          break;
        case xiCDATASection:
          CountChild();
          AddText(reader_.Value, false);
          Next();
          break;
        case xiText:
          if (InFileElement()) {
            AddSummarisedFileText();
          } else if (XmlLoadKeepsText(reader_.ValueView())) {
            CountChild();
            AddText(reader_.Value, true);
          }
          Next();
          break;
        case xiAttribute:
          SetAttribute();
          Next();
          break;
        case xiElementStart:
          if (static_cast<int>(open_.size()) >= TXmlDDocument::MaxElementDepth) {
            FailXmlNestingTooDeep();
          }
          CountChild();
          StartElement(open_.back().role);
          break;
        case xiElementEnd:
          if (reader_.Name != open_.back().name) FailXmlTagNamesDiffer();
          EndElement();
          Next();
          break;
        default:
          FailMisplacedXmlItem();
      }
    }
  }

  // The child nodes of the file data element are counted as the tree would hold them.
  void CountChild() {
    if (open_.back().role == Role::FileData) ++scan_.fileDataChildren;
  }

  void StartElement(Role parent) {
    const Role role = RoleOf(parent, reader_.Name);
    if (role == Role::FileElement) {
      KeepFile();
      file_.emplace().number = static_cast<uint32_t>(*FileElementNumber(reader_.Name));
    }
    open_.push_back({std::move(reader_.Name), role});
    KeepTextsOutsideFiles();
    Next();
  }

  bool InFileElement() const {
    return !open_.empty() &&
           (open_.back().role == Role::FileElement || open_.back().role == Role::InsideFileElement);
  }

  // A file's text, the bulk of the package, is only placed, never held: the reader summarises it.
  void KeepTextsOutsideFiles() { reader_.KeepTexts(!InFileElement()); }

  Role RoleOf(Role parent, const std::string& name) {
    switch (parent) {
      case Role::Other:
        if (open_.empty() && !scan_.hasRoot) {
          scan_.hasRoot = true;
          scan_.rootName = name;
          return Role::Root;
        }
        return Role::Other;
      case Role::Root:
        return FirstOf(scan_.hasExternalFiles, name, format::kExternalFilesElement,
                       Role::ExternalFiles);
      case Role::ExternalFiles:
        if (name == format::kFileNamesElement) {
          return FirstOf(scan_.hasFileNames, name, format::kFileNamesElement, Role::FileNames);
        }
        return FirstOf(scan_.hasFileData, name, format::kFileDataElement, Role::FileData);
      case Role::FileData: {
        const std::optional<uint64_t> number = FileElementNumber(name);
        return number && *number < usableFileCount_ ? Role::FileElement : Role::Other;
      }
      case Role::FileNames:
      case Role::InsideFileNames:
        return Role::InsideFileNames;
      case Role::FileElement:
      case Role::InsideFileElement:
        return Role::InsideFileElement;
    }
    return Role::Other;
  }

  static uint64_t UsableFileCount(std::string_view text) {
    const std::optional<int32_t> count = ParseFileCount(text);
    return count && *count > 0 ? static_cast<uint64_t>(*count) : 0;
  }

  static Role FirstOf(bool& seen, const std::string& name, std::string_view wanted, Role role) {
    if (seen || name != wanted) return Role::Other;
    seen = true;
    return role;
  }

  void SetAttribute() {
    const Role role = open_.back().role;
    // Copied, not taken: the reader's value keeps the room it grew for the large texts.
    if (role == Role::ExternalFiles && reader_.Name == format::kFileCountAttribute) {
      scan_.fileCount = XmlLoadedValue(reader_.Value);
      usableFileCount_ = UsableFileCount(*scan_.fileCount);
    } else if (role == Role::FileElement && reader_.Name == format::kFileSizeAttribute) {
      file_->size = PayloadStatedValue(XmlLoadedValue(reader_.Value));
    } else if (role == Role::FileElement && reader_.Name == format::kFileChecksumAttribute) {
      file_->checksum = PayloadStatedValue(XmlLoadedValue(reader_.Value));
    }
  }

  // A text or CDATA section inside the element on top; `raw` texts still hold entity references.
  // The value is only read: the reader keeps its room for the next text.
  void AddText(const std::string& value, bool raw) {
    const Role role = open_.back().role;
    if (role == Role::FileNames || role == Role::InsideFileNames) {
      scan_.fileNames.Append(raw ? XmlLoadedValue(value) : value);
    } else if (InFileElement() && !value.empty()) {
      // A CDATA section: file texts themselves come summarised (AddSummarisedFileText).
      file_->text.Add({0, 0, value});
    }
  }

  // A text the reader summarised: its place in the package, or, when it holds entity references
  // (which no package writer makes), its place until the walk is over and it can be read again.
  void AddSummarisedFileText() {
    const TXmlTextSummary& summary = reader_.TextSummary();
    if (!XmlLoadKeepsText(summary)) return;
    CountChild();
    if (summary.length == 0) return;
    file_->text.Add({reader_.ValueOffset(), summary.length, {}});
    if (summary.hasAmpersand) entityPieces_.push_back(file_->text.size() - 1);
  }

  // Adds the file element the walk was in, once no more of it can come: the next one starts, or
  // the walk is over.
  void KeepFile() {
    if (!file_) return;
    PayloadFileElement* kept = scan_.files.Add(std::move(*file_), !entityPieces_.empty());
    for (const std::size_t piece : entityPieces_) entityTexts_.push_back({kept, piece});
    entityPieces_.clear();
    file_.reset();
  }

  // Reads the texts with entity references again and keeps them decoded.
  void DecodeEntityTexts() {
    for (const auto& [file, index] : entityTexts_) {
      const PayloadTextPiece piece = file->text[index];
      std::string raw(static_cast<std::size_t>(piece.length), '\0');
      package_.Seek(piece.offset);
      package_.ReadExact(raw.data(), raw.size());
      file->text.Replace(index, {0, 0, XmlLoadedValue(std::move(raw))});
    }
  }

  void EndElement() {
    if (open_.back().role == Role::FileElement) betweenPieces_();
    open_.pop_back();
    KeepTextsOutsideFiles();
  }

  Stream& package_;
  const std::function<void()>& betweenPieces_;
  PausingStream source_;
  TXmlReader reader_;
  PayloadScan scan_;
  std::vector<Open> open_;
  uint64_t items_ = 0;
  // The file element the walk is in, or was in last, until the next one starts.
  std::optional<PayloadFileElement> file_;
  // Of its pieces of text, those that hold entity references.
  std::vector<std::size_t> entityPieces_;
  // Texts of file elements that hold entity references: the file and the piece's index.
  std::vector<std::pair<PayloadFileElement*, std::size_t>> entityTexts_;
  // Files numbered from this on are not looked for: the run refuses a package whose count is no
  // number before it looks at any file.
  uint64_t usableFileCount_ = 0;
};

}  // namespace

std::optional<int32_t> ParseFileCount(std::string_view text) {
  int32_t count = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, count);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return count;
}

PayloadScan ScanPayload(Stream& package, const std::function<void()>& betweenPieces) {
  return Scanner(package, betweenPieces).Run();
}

std::optional<PayloadScan> ScanPayloadWhile(Stream& package, const std::function<bool()>& going) {
  struct Abandoned {};
  const std::function<void()> turn = [&going] {
    if (!going()) throw Abandoned{};
  };
  try {
    return Scanner(package, turn).Run();
  } catch (const Abandoned&) {
    return std::nullopt;
  }
}

}  // namespace tessel
