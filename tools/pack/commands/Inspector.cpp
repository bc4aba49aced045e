#include "pack/commands/Inspector.h"

#include <fstream>

#include "base/Exception.h"
#include "base/NameCase.h"
#include "base/Stream.h"
#include "format/Checksum.h"
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "pack/commands/ExtractFolder.h"
#include "pack/io/CodePage.h"
#include "pack/io/FileIo.h"
#include "pack/pe/PeResources.h"
#include "package/Base64.h"
#include "wizard/FileHelpers.h"
#include "wizard/PayloadDecoder.h"
#include "wizard/PayloadReader.h"
#include "wizard/PayloadScan.h"
#include "xml/XXmlDom.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

constexpr char kSettingsPackage[] = "settings package";
constexpr char kPayloadPackage[] = "payload package";

std::string_view ResourceView(const PeImage& image, const char* name) {
  for (const Resource& resource : image.Resources()) {
    if (resource.type == ResourceId::Number(kRtRcData) && resource.name == ResourceId::Name(name)) {
      return resource.data.View();
    }
  }
  throw Exception("The installer carries no resource " + std::string(name));
}

// The XML reader's own messages are Windows-1251 text; they are kept, with an English
// explanation. Other failures are thrown again as they are.
[[noreturn]] void ThrowNotWellFormed(const Exception& error, const char* package) {
  if (error.CodePage() != MessageCodePage::Windows1251) throw;  // called while handling `error`
  throw Exception(std::string("The ") + package +
                  " is not well-formed XML; the installer's reader reports: " +
                  FromCodePage(error.Message(), 1251));
}

TRef<TXmlDDocument> LoadPackage(Stream& stream, const char* package) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  try {
    document->LoadFromStream(stream);
  } catch (const Exception& error) {
    ThrowNotWellFormed(error, package);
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

// The payload package in one walk over the installer's file, as the installer reads it: no tree,
// and one file's text at a time.
PayloadScan ScanPayloadPackage(Stream& stream) {
  try {
    return ScanPayload(stream, [] {});
  } catch (const Exception& error) {
    ThrowNotWellFormed(error, kPayloadPackage);
  }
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

// The installer refuses an install folder that is not one plain file name at start-up (the
// title is shown as it is, and its shortcut named safely).
void RequirePlainFileNames(const InstallerContent& content, int codePage) {
  for (const auto& [attribute, value] : content.attributes) {
    if (attribute != format::kInstallFolderAttribute) continue;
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

// The payload read as the installer reads it, with what only the tool knows: paths are measured
// below the default destination, names must convert exactly from the code page and are compared
// as Windows compares those characters, and messages show names as UTF-8 without control bytes.
PayloadReading InspectionReading(const std::string& installFolder, int codePage) {
  PayloadReading reading;
  reading.reader = PayloadReading::Reader::Inspection;
  reading.destination = format::kReferenceProgramFiles + installFolder;
  reading.nameKey = [codePage](std::string_view name) {
    return WindowsUpperCase(FromCodePage(name, codePage));
  };
  reading.writtenName = [codePage](std::string_view name) {
    return FromCodePageExactly(name, codePage,
                               "The payload file \"" + Printable(FromCodePage(name, codePage)) +
                                   "\" cannot be created on Windows");
  };
  reading.shown = [codePage](std::string_view text) {
    return Printable(FromCodePage(text, codePage));
  };
  return reading;
}

// The recorded checksum, which the reader found readable, as the writer spells it.
std::string ChecksumShown(const PayloadEntry& entry) {
  const std::optional<std::string> text = entry.file.checksum.Text();
  uint64_t checksum = 0;
  if (!text || !format::ParsePayloadChecksum(*text, checksum)) return "-";
  return format::PayloadChecksumText(checksum);
}

}  // namespace

struct InstallerReader::Payload {
  std::unique_ptr<Stream> stream;  // the payload package in the installer's file
  PayloadScan scan;
  std::unique_ptr<PayloadReader> reader;
  std::vector<PayloadEntry> entries;
  std::unique_ptr<PayloadDecoder> decoder;
};

InstallerReader::InstallerReader(const fs::path& path, int codePage)
    : payload_(std::make_unique<Payload>()), codePage_(codePage) {
  using namespace format;
  RequireSupportedCodePage(codePage);
  auto file = std::make_shared<const MappedInputFile>(path, "installer");
  const PeImage image(file, file->Bytes(), PathToUtf8(path));
  ReadSettings(ResourceView(image, kSettingsResource), content_);
  content_.identity = ReadShownIdentity(image.Resources());
  content_.uninstallerIdentity = ReadCarriedUninstallerIdentity(image.Resources());
  RequirePlainFileNames(content_, codePage);

  const std::string_view payload = ResourceView(image, kPayloadResource);
  const uint64_t offset = payload.empty() ? 0 : payload.data() - file->Bytes().data();
  payload_->stream = OpenInputWindow(path, "installer", offset, payload.size());
  payload_->scan = ScanPayloadPackage(*payload_->stream);
  payload_->decoder = std::make_unique<PayloadDecoder>(*payload_->stream);
  payload_->reader = std::make_unique<PayloadReader>(
      payload_->scan,
      InspectionReading(AttributeValue(content_, format::kInstallFolderAttribute), codePage));
  payload_->entries = payload_->reader->ReadEntries(payload_->reader->RequireFileCount());
  for (const PayloadEntry& entry : payload_->entries) {
    parts_.push_back(SplitParts(FromCodePage(CollapseBackslashPairs(entry.name), codePage)));
  }
}

InstallerReader::~InstallerReader() = default;

const std::vector<PayloadEntry>& InstallerReader::Files() const {
  return payload_->entries;
}

uint64_t InstallerReader::DecodedSize(std::size_t index) const {
  return *payload_->reader->DecodeChecked(*payload_->decoder, payload_->entries[index],
                                          [](std::string_view) { return true; });
}

std::string InstallerReader::Decode(std::size_t index) const {
  std::string bytes;
  payload_->reader->DecodeChecked(*payload_->decoder, payload_->entries[index],
                                  [&bytes](std::string_view piece) {
                                    bytes += piece;
                                    return true;
                                  });
  return bytes;
}

InstallerContent ReadInstaller(const fs::path& path, int codePage) {
  const InstallerReader reader(path, codePage);
  InstallerContent content = reader.Content();
  for (std::size_t i = 0; i < reader.Files().size(); ++i) {
    content.files.push_back({std::string(reader.Files()[i].name), reader.Decode(i)});
  }
  return content;
}

void PrintInstaller(const InstallerReader& reader, std::ostream& out) {
  const InstallerContent& content = reader.Content();
  const int codePage = reader.CodePage();
  out << "settings\n";
  out << "  " << format::kScreensaverAttribute << ": "
      << (content.isScreensaver ? format::kScreensaverYes : format::kScreensaverNo) << "\n";
  for (const auto& [name, value] : content.attributes) {
    out << "  " << name << ": " << Printable(FromCodePage(value, codePage)) << "\n";
  }
  out << "  banner: " << content.banner.size() << " bytes\n";
  out << "  side picture: " << content.sidePicture.size() << " bytes\n";
  out << "  licence: " << content.licence.size() << " bytes\n";
  PrintIdentity("installer", content.identity, out);
  PrintIdentity("uninstaller", content.uninstallerIdentity, out);

  std::vector<std::string> lines;
  std::string firstDamage;
  std::size_t damaged = 0;
  uint64_t total = 0;
  const std::vector<PayloadEntry>& files = reader.Files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PayloadEntry& file = files[i];
    const std::string name = Printable(FromCodePage(file.name, codePage));
    std::string size;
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
  out << "payload: " << files.size() << " files, ";
  if (damaged == 0) {
    out << total << " bytes\n";
  } else {  // a damaged file has no size to count
    out << damaged << " of them DAMAGED; the " << files.size() - damaged << " intact hold " << total
        << " bytes\n";
  }
  out << "  " << format::kFileSizeAttribute << "\t" << format::kFileChecksumAttribute << "\tname\n";
  for (const std::string& line : lines) out << line;
  if (damaged != 0) {
    out.flush();
    throw Exception(std::to_string(damaged) + " payload file" + (damaged == 1 ? "" : "s") +
                    " damaged; the first: " + firstDamage);
  }
}

void ExtractPayload(const InstallerReader& reader, const fs::path& folder, bool replaceExisting) {
  const ExtractFolder target(folder, replaceExisting);
  const std::size_t count = reader.Files().size();
  for (std::size_t i = 0; i < count; ++i) target.Check(reader.PathParts(i));
  for (std::size_t i = 0; i < count; ++i) reader.DecodedSize(i);  // a damaged file stops all
  for (std::size_t i = 0; i < count; ++i) target.Write(reader.PathParts(i), reader.Decode(i));
}

}  // namespace tessel::pack
