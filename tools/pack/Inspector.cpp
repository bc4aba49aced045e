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
#include "xml/XXmlDom.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

constexpr char kSettingsPackage[] = "settings package";
constexpr char kPayloadPackage[] = "payload package";

// A byte range of a file as a stream, read in pieces as the reader asks for them.
class FileRangeStream final : public Stream {
 public:
  FileRangeStream(const fs::path& path, uint64_t offset, uint64_t size)
      : file_(path, std::ios::binary), offset_(offset), size_(static_cast<int64_t>(size)) {
    if (!file_) throw Exception("Cannot read installer " + PathToUtf8(path));
    file_.seekg(static_cast<std::streamoff>(offset_));
  }
  int64_t Size() const override { return size_; }
  int64_t Position() const override { return position_; }
  void Seek(int64_t position) override {
    if (position < 0 || position > size_) throw Exception("Stream read error");
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset_ + static_cast<uint64_t>(position)));
    position_ = position;
  }
  void ReadExact(void* buffer, std::size_t count) override {
    if (count > static_cast<uint64_t>(size_ - position_)) throw Exception("Stream read error");
    if (count == 0) return;
    file_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(file_.gcount()) != count) throw Exception("Stream read error");
    position_ += static_cast<int64_t>(count);
  }

 private:
  std::ifstream file_;
  uint64_t offset_;
  int64_t size_;
  int64_t position_ = 0;
};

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
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  try {
    document->LoadFromStream(stream);
  } catch (const Exception& error) {
    if (error.CodePage() != MessageCodePage::Windows1251) throw;
    throw Exception(std::string("The ") + package +
                    " is not well-formed XML; the installer's reader reports: " +
                    FromCodePage(error.Message(), 1251));
  }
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

std::optional<std::string> OptionalAttribute(const TXmlDNode* element, const char* name) {
  const TXmlDNode* attribute = element->Attributes()->GetNamedItem(name);
  if (attribute == nullptr) return std::nullopt;
  return attribute->GetText();
}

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

std::size_t ParseFileCount(const std::string& text) {
  int count = -1;
  if (!ParseWhole(text, count) || count < 0) {
    throw Exception("The payload's file count \"" + Printable(text) + "\" is not a number");
  }
  return static_cast<std::size_t>(count);
}

void ReadSettings(std::string_view bytes, InstallerContent& content) {
  using namespace format;
  MemoryStream stream{std::string(bytes)};
  TRef<TXmlDDocument> document = LoadPackage(stream, kSettingsPackage);
  TXmlDElement* app = document->DocumentElement();
  content.isScreensaver =
      RequireAttribute(app, kScreensaverAttribute, kSettingsPackage) == kScreensaverYes;
  TXmlDNode* installer = RequireChild(app, kInstallerElement, kSettingsPackage);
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
  const std::vector<std::string_view> fields =
      ExtractListFields(list, format::kFileNameSeparator, static_cast<int32_t>(count));
  return {fields.begin(), fields.end()};
}

// The installer refuses a title or install folder that is not one plain file name at start-up.
void RequirePlainFileNames(const InstallerContent& content, int codePage) {
  for (const auto& [attribute, value] : content.attributes) {
    if (attribute != "title" && attribute != "installfolder") continue;
    const std::string shown = FromCodePage(value, codePage);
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

std::string ChecksumShown(const PayloadEntry& entry) {
  return entry.recordedChecksum.empty() ? "-" : entry.recordedChecksum;
}

}  // namespace

struct InstallerReader::Payload {
  TRef<TXmlDDocument> document;
  std::vector<TXmlDNode*> elements;  // the element of each file, in list order
};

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
  RequirePlainFileNames(content_, codePage);
  const std::string installFolder = AttributeValue(content_, "installfolder");

  const std::string_view payload = ResourceView(image, kPayloadResource);
  const uint64_t offset = payload.empty() ? 0 : payload.data() - file->Bytes().data();
  FileRangeStream stream(path, offset, payload.size());
  payload_->document = LoadPackage(stream, kPayloadPackage);

  TXmlDNode* files =
      RequireChild(payload_->document->DocumentElement(), kExternalFilesElement, kPayloadPackage);
  const std::size_t count =
      ParseFileCount(RequireAttribute(files, kFileCountAttribute, kPayloadPackage));
  const std::vector<std::string> names =
      SplitNames(RequireChild(files, kFileNamesElement, kPayloadPackage)->GetText(), count);

  // Every element of filedata, walked once; the installer takes the first of a repeated name.
  TXmlDNode* data = RequireChild(files, kFileDataElement, kPayloadPackage);
  std::unordered_map<std::string_view, TXmlDNode*> elements;
  for (TXmlDNode* child = data->FirstChild(); child != nullptr; child = child->NextSibling()) {
    elements.emplace(child->NodeName(), child);
  }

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
    const std::size_t length = format::ReferencePayloadPath(installFolder, written).size();
    if (length > format::kMaxPathCharacters) {
      throw Exception(what + " would be installed as a " + std::to_string(length) +
                      "-character path below the default destination " +
                      format::kReferenceProgramFiles + "<installfolder>\\; Windows paths hold " +
                      "at most " + std::to_string(format::kMaxPathCharacters) + " characters");
    }

    const std::string elementName = kFileElementPrefix + std::to_string(i);
    const auto element = elements.find(elementName);
    if (element == elements.end()) {
      throw Exception("The payload package lacks the element " + elementName + " below " +
                      kFileDataElement);
    }
    if (const auto size = OptionalAttribute(element->second, kFileSizeAttribute)) {
      uint64_t value = 0;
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
    if (const auto checksum = OptionalAttribute(element->second, kFileChecksumAttribute)) {
      uint64_t value = 0;
      if (!format::ParsePayloadChecksum(*checksum, value)) {
        throw Exception(what + " records the checksum \"" + Printable(*checksum) +
                        "\", not 16 hexadecimal digits");
      }
      entry.recordedChecksum = format::PayloadChecksumText(value);
    }
    payload_->elements.push_back(element->second);
    parts_.push_back(SplitParts(shown));
    shownNames.push_back(shown);
    content_.files.push_back(std::move(entry));
  }
  const std::string clash = NameClashProblem(shownNames);
  if (!clash.empty()) throw Exception("The payload's file names clash: " + Printable(clash));
}

InstallerReader::~InstallerReader() = default;

std::string InstallerReader::Decode(std::size_t index) const {
  const PayloadEntry& entry = content_.files[index];
  std::string bytes = DecodeBase64Text(payload_->elements[index]->GetText());
  const auto damaged = [&](const std::string& why) {
    return Exception("The payload file \"" + Printable(FromCodePage(entry.name, codePage_)) +
                     "\" is damaged: " + why);
  };
  if (entry.recordedSize && *entry.recordedSize != bytes.size()) {
    throw damaged("it decodes to " + std::to_string(bytes.size()) + " bytes, but the package " +
                  "records " + std::to_string(*entry.recordedSize));
  }
  if (!entry.recordedChecksum.empty() &&
      format::PayloadChecksumText(bytes) != entry.recordedChecksum) {
    throw damaged("its checksum is " + format::PayloadChecksumText(bytes) +
                  ", but the package records " + entry.recordedChecksum);
  }
  return bytes;
}

InstallerContent ReadInstaller(const fs::path& path, int codePage) {
  const InstallerReader reader(path, codePage);
  InstallerContent content = reader.Content();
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

  std::vector<std::string> lines;
  std::string firstDamage;
  std::size_t damaged = 0;
  uint64_t total = 0;
  for (std::size_t i = 0; i < content.files.size(); ++i) {
    const PayloadEntry& file = content.files[i];
    const std::string name = Printable(FromCodePage(file.name, codePage));
    std::string size;
    try {
      const std::size_t decoded = reader.Decode(i).size();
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
    out.flush();
    throw Exception(std::to_string(damaged) + " payload file" + (damaged == 1 ? "" : "s") +
                    " damaged; the first: " + firstDamage);
  }
}

void ExtractPayload(const InstallerReader& reader, const fs::path& folder, bool replaceExisting) {
  const ExtractFolder target(folder, replaceExisting);
  const std::size_t count = reader.Content().files.size();
  for (std::size_t i = 0; i < count; ++i) target.Check(reader.PathParts(i));
  for (std::size_t i = 0; i < count; ++i) reader.Decode(i);  // a damaged file stops everything
  for (std::size_t i = 0; i < count; ++i) target.Write(reader.PathParts(i), reader.Decode(i));
}

}  // namespace tessel::pack
