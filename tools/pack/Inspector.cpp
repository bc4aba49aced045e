#include "pack/Inspector.h"

#include <charconv>
#include <fstream>

#include "base/Exception.h"
#include "base/Stream.h"
#include "pack/CodePage.h"
#include "pack/FileIo.h"
#include "pack/PeResources.h"
#include "package/Base64.h"
#include "package/ListField.h"
#include "package/PackageFormat.h"
#include "package/PackageWriter.h"
#include "xml/XXmlDom.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

std::string ResourceData(const PeImage& image, const char* name) {
  for (const Resource& resource : image.Resources()) {
    if (resource.type == ResourceId::Number(kRtRcData) && resource.name == ResourceId::Name(name)) {
      return resource.data;
    }
  }
  throw Exception("The installer carries no resource " + std::string(name));
}

TRef<TXmlDDocument> LoadPackage(const std::string& bytes) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  MemoryStream stream(bytes);
  document->LoadFromStream(stream);
  if (document->DocumentElement() == nullptr) throw Exception("The package has no root element");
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

int ParseFileCount(const std::string& text) {
  int count = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 0) {
    throw Exception("The payload's file count \"" + text + "\" is not a number");
  }
  return count;
}

void ReadSettings(const std::string& bytes, InstallerContent& content) {
  using namespace package;
  TRef<TXmlDDocument> document = LoadPackage(bytes);
  TXmlDElement* app = document->DocumentElement();
  content.isScreensaver =
      app->Attributes()->RequireNamedItem(kScreensaverAttribute)->GetText() == kScreensaverYes;
  TXmlDNode* installer = RequireChild(app, kInstallerElement, "settings package");
  for (const char* attribute : kInstallerAttributes) {
    content.attributes.emplace_back(
        attribute, installer->Attributes()->RequireNamedItem(attribute)->GetText());
  }
  content.banner =
      DecodeBase64Text(RequireChild(installer, kBannerElement, "settings package")->GetText());
  content.sidePicture =
      DecodeBase64Text(RequireChild(installer, kSidePictureElement, "settings package")->GetText());
  content.licence =
      DecodeBase64Text(RequireChild(installer, kLicenceElement, "settings package")->GetText());
}

void ReadPayload(const std::string& bytes, int codePage, InstallerContent& content) {
  using namespace package;
  TRef<TXmlDDocument> document = LoadPackage(bytes);
  TXmlDNode* files =
      RequireChild(document->DocumentElement(), kExternalFilesElement, "payload package");
  const int count =
      ParseFileCount(files->Attributes()->RequireNamedItem(kFileCountAttribute)->GetText());
  const std::string names = RequireChild(files, kFileNamesElement, "payload package")->GetText();
  TXmlDNode* data = RequireChild(files, kFileDataElement, "payload package");
  for (int i = 0; i < count; ++i) {
    PayloadEntry entry;
    entry.name = ExtractListField(names, kFileNameSeparator, i + 1);
    const std::string problem = InstallableNameProblem(entry.name);
    if (!problem.empty()) {
      throw Exception("The payload's file name \"" + FromCodePage(entry.name, codePage) +
                      "\" cannot be installed safely: " + problem);
    }
    entry.bytes = DecodeBase64Text(
        RequireChild(data, kFileElementPrefix + std::to_string(i), "payload package")->GetText());
    content.files.push_back(std::move(entry));
  }
}

std::string Shown(const std::string& bytes, int codePage) {
  return FromCodePage(bytes, codePage);
}

}  // namespace

InstallerContent ReadInstaller(const fs::path& path, int codePage) {
  const PeImage image(ReadInputFile(path, "installer"), PathToUtf8(path));
  InstallerContent content;
  ReadSettings(ResourceData(image, package::kSettingsResource), content);
  ReadPayload(ResourceData(image, package::kPayloadResource), codePage, content);
  return content;
}

void PrintInstaller(const InstallerContent& content, int codePage, std::ostream& out) {
  out << "settings\n";
  out << "  isscreensaver: " << (content.isScreensaver ? "Yes" : "No") << "\n";
  for (const auto& [name, value] : content.attributes) {
    out << "  " << name << ": " << Shown(value, codePage) << "\n";
  }
  out << "  banner: " << content.banner.size() << " bytes\n";
  out << "  side picture: " << content.sidePicture.size() << " bytes\n";
  out << "  licence: " << content.licence.size() << " bytes\n";
  uint64_t total = 0;
  for (const PayloadEntry& file : content.files) total += file.bytes.size();
  out << "payload: " << content.files.size() << " files, " << total << " bytes\n";
  for (const PayloadEntry& file : content.files) {
    out << "  " << file.bytes.size() << "\t" << Shown(file.name, codePage) << "\n";
  }
}

void ExtractPayload(const InstallerContent& content, int codePage, const fs::path& folder) {
  for (const PayloadEntry& file : content.files) {
    fs::path target = folder;
    std::string name = Shown(file.name, codePage);
    std::size_t start = 0;
    while (true) {
      const std::size_t end = name.find('\\', start);
      target /= PathFromUtf8(name.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    if (!out) throw Exception("Cannot write " + PathToUtf8(target));
  }
}

}  // namespace tessel::pack
