/*
 * Opens a finished installer, checks its structure and then lists it, loads it or extracts its
 * payload. The InstallerReader constructor reads the settings, scans the payload package once and,
 * file by file, fills three lists that share one index: the entries, their scanned elements and
 * their path parts. Decoded payload files are not kept in the reader; later calls decode a file by
 * that index. DecodedSize and Decode hold the result against the recorded size and checksum, and
 * ReadInstaller, PrintInstaller and ExtractPayload are built on them.
 */
#include "pack/Inspector.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <unordered_map>

#include "base/Exception.h"
#include "base/Stream.h"
#include "format/Checksum.h"
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "pack/CodePage.h"
#include "pack/ExtractFolder.h"
#include "pack/FileIo.h"
#include "pack/NameCase.h"
#include "pack/PeResources.h"
#include "package/Base64.h"
#include "package/ListField.h"
#include "wizard/FileHelpers.h"
#include "wizard/PayloadCheck.h"
#include "wizard/PayloadScan.h"
#include "xml/XXmlDom.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

constexpr char kSettingsPackage[] = "settings package";
constexpr char kPayloadPackage[] = "payload package";

// Finds a raw data resource by name, taking the first match. The result is a view, and the
// constructor relies on it pointing into the mapped file to work out the payload's offset.
std::string_view ResourceView(const PeImage& image, const char* name) {
  for (const Resource& resource : image.Resources()) {
    if (resource.type == ResourceId::Number(kRtRcData) && resource.name == ResourceId::Name(name)) {
      return resource.data.View();
    }
  }
  throw Exception("The installer carries no resource " + std::string(name));
}

// The reader's own messages are Windows-1251 text; they are kept, with an English explanation.
TRef<TXmlDDocument> LoadPackage(Stream& stream, const char* package) {
  // Gives a document that has a root element and did not end early, so callers can use
  // DocumentElement() unchecked.
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  try {
    document->LoadFromStream(stream);
  } catch (const Exception& error) {
    if (error.CodePage() != MessageCodePage::Windows1251) throw;
    throw Exception(std::string("The ") + package +
                    " is not well-formed XML; the installer's reader reports: " +
                    FromCodePage(error.Message(), 1251));
  }
  // A cut-off package can load without an exception, so this has to be asked separately. It comes
  // before the root check, which a package cut in the middle could pass.
  if (document->EndedInsideElement()) {
    throw Exception(std::string("The ") + package +
                    " is cut short: it ends inside an element, so the installer is damaged or "
                    "incomplete");
  }
  if (document->DocumentElement() == nullptr) {
    throw Exception(std::string("The ") + package + " has no root element");
  }
  return document;
}

// The payload package in one walk over the installer's file, as the installer reads it: no tree,
// and one file's text at a time.
PayloadScan ScanPayloadPackage(Stream& stream) {
  try {
    return ScanPayload(stream, [] {});
  } catch (const Exception& error) {
    if (error.CodePage() != MessageCodePage::Windows1251) throw;
    throw Exception(std::string("The ") + kPayloadPackage +
                    " is not well-formed XML; the installer's reader reports: " +
                    FromCodePage(error.Message(), 1251));
  }
}

Exception LacksElement(const std::string& element, const std::string& parent) {
  return Exception(std::string("The ") + kPayloadPackage + " lacks the element " + element +
                   " below " + parent);
}

// The package whole, with its files element and file count.
void RequireWholePayload(const PayloadScan& scan) {
  using namespace format;
  // The cut is tested first because a package that ends early may lack the later parts too, and
  // those messages would hide the cause. Once this function returns, the scan's file count can be
  // dereferenced.
  if (scan.endedInsideElement) {
    throw Exception(std::string("The ") + kPayloadPackage +
                    " is cut short: it ends inside an element, so the installer is damaged or "
                    "incomplete");
  }
  if (!scan.hasRoot)
    throw Exception(std::string("The ") + kPayloadPackage + " has no root element");
  if (!scan.hasExternalFiles) throw LacksElement(kExternalFilesElement, scan.rootName);
  if (!scan.fileCount) {
    throw Exception(std::string("The ") + kPayloadPackage + "'s element " + kExternalFilesElement +
                    " lacks the attribute " + kFileCountAttribute);
  }
}

// Never returns null, so calls can be chained; the parent must not be null.
TXmlDNode* RequireChild(const TXmlDNode* parent, const std::string& name, const char* package) {
  TXmlDNode* child = parent->FindChild(name);
  if (child == nullptr) {
    throw Exception(std::string("The ") + package + " lacks the element " + name + " below " +
                    parent->NodeName());
  }
  return child;
}

std::string RequireAttribute(const TXmlDNode* element, const char* name, const char* package) {
  const TXmlDNode* attribute = element->Attributes()->GetNamedItem(name);
  if (attribute == nullptr) {
    throw Exception(std::string("The ") + package + "'s element " + element->NodeName() +
                    " lacks the attribute " + name);
  }
  return attribute->GetText();
}

// The entire text has to be the number: "12" passes, while "12x", " 12" and "" fail. For "12x" the
// value is still set to 12, so it may be used only when this returns true.
template <class Number>
bool ParseWhole(const std::string& text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Digits that ParseWhole refused all the same: a number beyond the type's range.
bool OnlyDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The count as the installer reads it; no count at all, or a negative one, is refused.
std::size_t RequireFileCount(const std::string& text) {
  // Refusing negative counts here keeps the cast to size_t from turning -1 into a huge number.
  const std::optional<int32_t> count = ParseFileCount(text);
  if (!count || *count < 0) {
    throw Exception("The payload's file count \"" + Printable(text) + "\" is not a number");
  }
  return static_cast<std::size_t>(*count);
}

void ReadSettings(std::string_view bytes, InstallerContent& content) {
  using namespace format;
  // The raw node pointers below are used only while document holds the tree; what is kept is
  // stored in content.
  MemoryStream stream{std::string(bytes)};
  TRef<TXmlDDocument> document = LoadPackage(stream, kSettingsPackage);
  TXmlDElement* app = document->DocumentElement();
  content.isScreensaver =
      RequireAttribute(app, kScreensaverAttribute, kSettingsPackage) == kScreensaverYes;
  TXmlDNode* installer = RequireChild(app, kInstallerElement, kSettingsPackage);
  // Each attribute in the table is required, and the table's order is the order in which
  // PrintInstaller shows them.
  for (const char* attribute : kInstallerAttributes) {
    content.attributes.emplace_back(attribute,
                                    RequireAttribute(installer, attribute, kSettingsPackage));
  }
  content.banner =
      DecodeBase64Text(RequireChild(installer, kBannerElement, kSettingsPackage)->GetText());
  content.sidePicture =
      DecodeBase64Text(RequireChild(installer, kSidePictureElement, kSettingsPackage)->GetText());
  content.licence =
      DecodeBase64Text(RequireChild(installer, kLicenceElement, kSettingsPackage)->GetText());
}

// The first `count` names of the list, each as the installer's list-field rule reads it. A count
// beyond the names the list holds would give the installer empty or repeated names: refused
// before anything is sized by the count, which may be any number.
std::vector<std::string> SplitNames(std::string_view list, std::size_t count) {
  const std::size_t listed = CountListFields(list, format::kFileNameSeparator);
  if (count > listed) {
    throw Exception("The payload's file count is " + std::to_string(count) +
                    " but its name list holds only " + std::to_string(listed) + " names");
  }
  // The cast cannot overflow, because the count was read as an int32_t. The fields are views, so
  // they are copied into strings on return.
  const std::vector<std::string_view> fields =
      ExtractListFields(list, format::kFileNameSeparator, static_cast<int32_t>(count));
  return {fields.begin(), fields.end()};
}

// The installer refuses an install folder that is not one plain file name at start-up (the
// title is shown as it is, and its shortcut named safely).
void RequirePlainFileNames(const InstallerContent& content, int codePage) {
  for (const auto& [attribute, value] : content.attributes) {
    if (attribute != "installfolder") continue;
    const std::string shown = FromCodePage(value, codePage);
    // Checked both as raw bytes and as decoded text, since a byte can stand for a different
    // character once it is converted. The second check runs only if the first finds nothing.
    std::string problem = format::FileNameProblem(value);
    if (problem.empty()) problem = format::FileNameProblem(shown);
    if (!problem.empty()) {
      throw Exception("The settings package's " + attribute + " \"" + Printable(shown) +
                      "\" names the installed folder and shortcuts, so it must be a plain file "
                      "name, but " +
                      Printable(problem));
    }
  }
}

std::string AttributeValue(const InstallerContent& content, std::string_view name) {
  for (const auto& [attribute, value] : content.attributes) {
    if (attribute == name) return value;
  }
  return {};
}

// "data\img\a.png" gives data, img and a.png. There is at least one part, and two backslashes in a
// row give an empty one between them. For the last part end is npos, and substr stops at the end
// of the text.
std::vector<std::string> SplitParts(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('\\', start);
    parts.push_back(name.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void PrintIdentity(const std::string& what, const ShownIdentity& identity, std::ostream& out) {
  out << what << "\n";
  out << "  icon: " << (identity.icon.empty() ? "none" : IconSizesText(identity.icon)) << "\n";
  if (!identity.record) {
    out << "  version record: none\n";
    return;
  }
  const VersionRecord& record = *identity.record;
  out << "  file version: " << VersionText(record.fileVersion) << "\n";
  out << "  product version: " << VersionText(record.productVersion) << "\n";
  for (const auto& [name, value] : record.strings) {
    out << "  " << Printable(name) << ": " << Printable(value) << "\n";
  }
}

std::string ChecksumShown(const PayloadEntry& entry) {
  return entry.recordedChecksum.empty() ? "-" : entry.recordedChecksum;
}

}  // namespace

// The order of the members matters: decoder works on stream, and being declared last it is
// destroyed first. The pointers in elements lead into scan.files, which must not change once they
// are taken.
struct InstallerReader::Payload {
  std::unique_ptr<Stream> stream;  // the payload package in the installer's file
  PayloadScan scan;
  std::vector<const PayloadFileElement*> elements;  // the element of each file, in list order
  std::unique_ptr<PayloadDecoder> decoder;
};

// The checks run from the whole package to the single file, and the first problem throws, so an
// object that exists has passed them all. Decoded contents are not held against their records yet;
// that waits for DecodedSize or Decode.
InstallerReader::InstallerReader(const fs::path& path, int codePage)
    : payload_(std::make_unique<Payload>()), codePage_(codePage) {
  using namespace format;
  if (!IsSupportedCodePage(codePage)) {
    throw Exception("Code page " + std::to_string(codePage) +
                    " is not a single-byte Windows code page (874, 1250 to 1258)");
  }
  auto file = std::make_shared<const MappedInputFile>(path, "installer");
  const PeImage image(file, file->Bytes(), PathToUtf8(path));
  ReadSettings(ResourceView(image, kSettingsResource), content_);
  content_.identity = ReadShownIdentity(image.Resources());
  content_.uninstallerIdentity = ReadCarriedUninstallerIdentity(image.Resources());
  RequirePlainFileNames(content_, codePage);
  const std::string installFolder = AttributeValue(content_, "installfolder");

  const std::string_view payload = ResourceView(image, kPayloadResource);
  // The offset is the distance from the start of the mapped file to the view: a file mapped at
  // 0x10000 with its payload at 0x14200 gives 0x4200. An empty view need not point into the file,
  // so it gets offset 0.
  const uint64_t offset = payload.empty() ? 0 : payload.data() - file->Bytes().data();
  payload_->stream = OpenInputWindow(path, "installer", offset, payload.size());
  payload_->scan = ScanPayloadPackage(*payload_->stream);
  payload_->decoder = std::make_unique<PayloadDecoder>(*payload_->stream);
  const PayloadScan& scan = payload_->scan;
  RequireWholePayload(scan);
  const std::size_t count = RequireFileCount(*scan.fileCount);
  if (!scan.hasFileNames) throw LacksElement(kFileNamesElement, kExternalFilesElement);
  const std::vector<std::string> names = SplitNames(scan.fileNames, count);
  if (!scan.hasFileData) throw LacksElement(kFileDataElement, kExternalFilesElement);
  // By number, the first of a repeated name, as the installer finds them.
  auto element = scan.files.begin();

  std::vector<std::string> shownNames;
  for (std::size_t i = 0; i < count; ++i) {
    PayloadEntry entry;
    entry.name = names[i];
    const std::string what =
        "The payload's file name \"" + Printable(FromCodePage(entry.name, codePage)) + "\"";
    // Judged as the installer writes it, backslash pairs collapsed, and checked again as the text
    // the files are written under.
    const std::string written = CollapseBackslashPairs(entry.name);
    std::string problem = format::PayloadNameProblem(written);
    const std::string shown = FromCodePageExactly(written, codePage, what);
    if (problem.empty()) problem = format::PayloadNameProblem(shown);
    if (!problem.empty()) throw Exception(what + " cannot be installed safely: " + problem);
    if (const char* own = format::InstallerFileReplacedBy(shown, WindowsUpperCase)) {
      throw Exception(what + " lies at the top of the destination folder, where the installer " +
                      "writes its own " + own + " (Windows ignores letter case)");
    }
    // The supported code pages use one byte for each character, so the byte count is the length in
    // characters. A path of exactly kMaxPathCharacters passes.
    const std::size_t length = format::ReferencePayloadPath(installFolder, written).size();
    if (length > format::kMaxPathCharacters) {
      throw Exception(what + " would be installed as a " + std::to_string(length) +
                      "-character path below the default destination " +
                      format::kReferenceProgramFiles + "<installfolder>\\; Windows paths hold " +
                      "at most " + std::to_string(format::kMaxPathCharacters) + " characters");
    }

    while (element != scan.files.end() && element->number < i) ++element;
    // The iterator only moves forward, so scan.files has to be in ascending order of number. With
    // 0, 1, 1, 2 the first 1 is taken for file 1 and the second is skipped on the way to 2; a gap
    // such as 0, 2 is refused at 1.
    if (element == scan.files.end() || element->number != i) {
      throw Exception(std::string("The payload package lacks the element ") + kFileElementPrefix +
                      std::to_string(i) + " below " + kFileDataElement);
    }
    if (const auto size = element->size.Text()) {
      uint64_t value = 0;
      // Tells overflow from nonsense: 18446744073709551616 has only digits but is one above the
      // uint64_t limit, so it is called too large, while "12x" falls to the next check.
      if (!ParseWhole(*size, value) && OnlyDigits(*size)) {
        throw Exception(what + " records the size " + *size +
                        ", too large for any file: sizes go up to " +
                        std::to_string(std::numeric_limits<uint64_t>::max()) + " bytes");
      }
      if (!ParseWhole(*size, value)) {
        throw Exception(what + " records the size \"" + Printable(*size) + "\", not a number");
      }
      entry.recordedSize = value;
    }
    if (const auto checksum = element->checksum.Text()) {
      uint64_t value = 0;
      if (!format::ParsePayloadChecksum(*checksum, value)) {
        throw Exception(what + " records the checksum \"" + Printable(*checksum) +
                        "\", not 16 hexadecimal digits");
      }
      // Stored in the form PayloadChecksumText gives, so that RequireIntact can compare it as text
      // with a checksum it has just formatted.
      entry.recordedChecksum = format::PayloadChecksumText(value);
    }
    // These lists grow together, which keeps index i the same file in all of them.
    payload_->elements.push_back(&*element);
    parts_.push_back(SplitParts(shown));
    shownNames.push_back(shown);
    content_.files.push_back(std::move(entry));
  }
  const std::string clash = NameClashProblem(shownNames);
  if (!clash.empty()) throw Exception("The payload's file names clash: " + Printable(clash));
}

// Defined here because destroying Payload needs its full definition.
InstallerReader::~InstallerReader() = default;

// The size is compared first, then the checksum. A record that is absent is skipped, so a file
// with neither passes.
void InstallerReader::RequireIntact(std::size_t index, uint64_t size, uint64_t checksum) const {
  const PayloadEntry& entry = content_.files[index];
  const auto damaged = [&](const std::string& why) {
    return Exception("The payload file \"" + Printable(FromCodePage(entry.name, codePage_)) +
                     "\" is damaged: " + why);
  };
  if (entry.recordedSize && *entry.recordedSize != size) {
    throw damaged("it decodes to " + std::to_string(size) + " bytes, but the package " +
                  "records " + std::to_string(*entry.recordedSize));
  }
  const std::string decodedChecksum = format::PayloadChecksumText(checksum);
  if (!entry.recordedChecksum.empty() && decodedChecksum != entry.recordedChecksum) {
    throw damaged("its checksum is " + decodedChecksum + ", but the package records " +
                  entry.recordedChecksum);
  }
}

void InstallerReader::DecodeInPieces(std::size_t index,
                                     const std::function<void(std::string_view)>& piece) const {
  // The qualified name picks the entry type in tessel over the one of the same name in this
  // namespace, which content_.files holds.
  const tessel::PayloadEntry entry{content_.files[index].name, {}, payload_->elements[index]};
  payload_->decoder->Decode(entry, piece);
}

uint64_t InstallerReader::DecodedSize(std::size_t index) const {
  const PayloadFileElement& element = *payload_->elements[index];
  // The walk decoded the text of every file with a recorded size or checksum: what it found is
  // held against the record without decoding again.
  if (element.size || element.checksum) {
    RequireIntact(index, element.decodedSize, element.decodedChecksum);
    return element.decodedSize;
  }
  // Nothing is recorded to compare with, so the pieces are only counted and not gathered into one
  // string.
  uint64_t size = 0;
  DecodeInPieces(index, [&size](std::string_view bytes) { size += bytes.size(); });
  return size;
}

std::string InstallerReader::Decode(std::size_t index) const {
  const PayloadFileElement& element = *payload_->elements[index];
  std::string bytes;
  // decodedSize is used only for a file with a record, since the scan decoded just those.
  if (element.size || element.checksum) bytes.reserve(element.decodedSize);
  DecodeInPieces(index, [&bytes](std::string_view piece) { bytes += piece; });
  // The bytes about to be returned are checked themselves, not just what the scan found earlier.
  RequireIntact(index, bytes.size(), format::PayloadChecksum(bytes));
  return bytes;
}

InstallerContent ReadInstaller(const fs::path& path, int codePage) {
  const InstallerReader reader(path, codePage);
  InstallerContent content = reader.Content();
  // Fills in the copy, so the reader's own entries stay as they were. The whole payload is in
  // memory at the end, unlike in ExtractPayload, which decodes and writes one file at a time.
  for (std::size_t i = 0; i < content.files.size(); ++i) content.files[i].bytes = reader.Decode(i);
  return content;
}

void PrintInstaller(const InstallerReader& reader, std::ostream& out) {
  const InstallerContent& content = reader.Content();
  const int codePage = reader.CodePage();
  out << "settings\n";
  out << "  isscreensaver: " << (content.isScreensaver ? "Yes" : "No") << "\n";
  for (const auto& [name, value] : content.attributes) {
    out << "  " << name << ": " << Printable(FromCodePage(value, codePage)) << "\n";
  }
  out << "  banner: " << content.banner.size() << " bytes\n";
  out << "  side picture: " << content.sidePicture.size() << " bytes\n";
  out << "  licence: " << content.licence.size() << " bytes\n";
  PrintIdentity("installer", content.identity, out);
  PrintIdentity("uninstaller", content.uninstallerIdentity, out);

  // The lines are held back because the totals, known only after the loop, are printed above them.
  std::vector<std::string> lines;
  std::string firstDamage;
  std::size_t damaged = 0;
  uint64_t total = 0;
  for (std::size_t i = 0; i < content.files.size(); ++i) {
    const PayloadEntry& file = content.files[i];
    const std::string name = Printable(FromCodePage(file.name, codePage));
    std::string size;
    // A damaged file is caught here so that the listing goes on. DecodedSize throws before total
    // is changed, so total covers intact files only.
    try {
      const uint64_t decoded = reader.DecodedSize(i);
      total += decoded;
      size = std::to_string(decoded);
    } catch (const Exception& error) {
      if (damaged++ == 0) firstDamage = error.Message();
      size = "DAMAGED";
    }
    lines.push_back("  " + size + "\t" + ChecksumShown(file) + "\t" + name + "\n");
  }
  out << "payload: " << content.files.size() << " files, ";
  if (damaged == 0) {
    out << total << " bytes\n";
  } else {  // a damaged file has no size to count
    out << damaged << " of them DAMAGED; the " << content.files.size() - damaged << " intact hold "
        << total << " bytes\n";
  }
  out << "  size\txxh3\tname\n";
  for (const std::string& line : lines) out << line;
  if (damaged != 0) {
    // Flushed first so that the whole listing is out before the exception is reported.
    out.flush();
    throw Exception(std::to_string(damaged) + " payload file" + (damaged == 1 ? "" : "s") +
                    " damaged; the first: " + firstDamage);
  }
}

// Works in three passes so that no payload file is written until every target path has been
// checked and every file measured. Files with no recorded size or checksum are decoded twice, in
// the second pass and again for writing.
void ExtractPayload(const InstallerReader& reader, const fs::path& folder, bool replaceExisting) {
  const ExtractFolder target(folder, replaceExisting);
  const std::size_t count = reader.Content().files.size();
  for (std::size_t i = 0; i < count; ++i) target.Check(reader.PathParts(i));
  for (std::size_t i = 0; i < count; ++i) reader.DecodedSize(i);  // a damaged file stops all
  for (std::size_t i = 0; i < count; ++i) target.Write(reader.PathParts(i), reader.Decode(i));
}

}  // namespace tessel::pack
