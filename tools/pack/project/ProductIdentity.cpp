/*
 * Gives an installer, and the uninstaller it carries, the product's icon and version record.
 * ReadProductIdentity checks the project's keys and gathers both records up front, so bad text is
 * reported before any resource is touched. WithProductIdentity then applies the result to a copy
 * of the resource list and repeats the work inside the carried uninstaller, which has resources of
 * its own. The two ReadShown and ReadCarried functions go the other way and report what a finished
 * resource list actually holds.
 */
#include "pack/project/ProductIdentity.h"

#include "base/Exception.h"
#include "format/Gzip.h"
#include "format/PackageFormat.h"
#include "pack/io/CodePage.h"
#include "pack/io/FileIo.h"
#include "pack/pictures/Pictures.h"

namespace tessel::pack {
namespace {

constexpr char kInstalledUninstallerName[] = "uninst.exe";
constexpr char kDefaultVersion[] = "1.0";
// 16 * 1,048,576 bytes; the message in ReadIcon states the same limit in words, so change both
// together.
constexpr uint64_t kMaxIconFileBytes = 16u << 20;
constexpr uint16_t kVersionResourceNumber = 1;
constexpr uint16_t kUsEnglish = 0x0409;
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1A\n", 8);

// The comparison of normalised paths works even when the output does not exist yet; `equivalent`
// catches two spellings or links that lead to one existing file. Its error_code form returns false
// instead of throwing when the output is missing.
void RefuseOutputOverIcon(const Project& project) {
  std::error_code error;
  if (!project.icon.empty() &&
      (project.output.lexically_normal() == project.icon.lexically_normal() ||
       std::filesystem::equivalent(project.output, project.icon, error))) {
    throw Exception("The output " + PathToUtf8(project.output) +
                    " is the icon; writing the installer would destroy it");
  }
}

// A key present with an empty value counts as given if KeyPlace finds it, so it goes through the
// checks instead of being treated as left out.
bool KeyGiven(const Project& project, std::string_view key, bool hasValue) {
  return hasValue || !KeyPlace(project, key).empty();
}

std::vector<IconImage> ReadIcon(const std::filesystem::path& path) {
  const std::string label = PathToUtf8(path);
  // The size is asked for before reading, so a huge file given by mistake is not loaded into
  // memory.
  if (InputFileSize(path, "icon") > kMaxIconFileBytes) {
    throw Exception("The icon " + label + " is larger than 16 MB, which no icon needs: give a " +
                    ".ico or a PNG of 256 x 256 pixels");
  }
  const std::string bytes = ReadInputFile(path, "icon");
  try {
    // The content decides, not the extension: a PNG named .ico is decoded as a picture, and
    // whatever lacks the PNG signature goes to the .ico reader.
    if (bytes.starts_with(kPngSignature)) {
      return IconFromPicture(DecodePicture(bytes, "PNG", "picture"));
    }
    return ReadIcoFile(bytes);
  } catch (const Exception& error) {
    throw Exception("The icon " + label + " " + error.Message() +
                    " (give a .ico file, or a square PNG of at least 256 x 256 pixels)");
  }
}

// A text of the record: shown as UTF-16, but readers of the older kind convert it to the users'
// code page, so it must fit there too.
std::string RecordText(const Project& project, const char* key, const std::string& value) {
  return AtKey(project, key, [&] {
    try {
      CheckVersionText(value);
      // Called for its failure alone: the converted text is dropped and the UTF-8 value is
      // returned unchanged.
      ToCodePage(value, project.codePage, key);
    } catch (const Exception& error) {
      throw Exception("\"" + std::string(key) + "\" cannot stand in the installer's version " +
                      "record: " + error.Message());
    }
    return value;
  });
}

// The version as written; "1.0" when the key is left out.
std::string VersionKeyText(const Project& project) {
  // The default applies only when the key is absent. A version key written with no text hands that
  // empty text on to ParseVersionNumbers.
  return KeyGiven(project, "version", !project.version.empty()) ? project.version : kDefaultVersion;
}

VersionNumbers ReadVersion(const Project& project) {
  return AtKey(project, "version", [&] {
    try {
      return ParseVersionNumbers(VersionKeyText(project));
    } catch (const Exception& error) {
      throw Exception("\"version\" " + error.Message());
    }
  });
}

// Both records share everything but the description and file name. The strings taken from
// `project` are used as they are, so the caller must have run them through RecordText first.
VersionRecord Record(const Project& project, const VersionNumbers& version,
                     const std::string& versionText, const std::string& description,
                     const std::string& fileName) {
  VersionRecord record;
  record.fileVersion = version;
  record.productVersion = version;
  record.codePage = static_cast<uint16_t>(project.codePage);
  const auto add = [&](const char* name, const std::string& value) {
    // An empty value gets no entry, so a project without a publisher has no blank "CompanyName"
    // line.
    if (!value.empty()) record.strings.emplace_back(name, value);
  };
  add("CompanyName", project.publisher);
  add("FileDescription", description);
  add("FileVersion", versionText);
  add("LegalCopyright", project.copyright);
  add("OriginalFilename", fileName);
  add("ProductName", project.title);
  add("ProductVersion", versionText);
  return record;
}

// Replaces every version resource with `record`, under the name and language of the first.
std::vector<Resource> WithVersionRecord(const std::vector<Resource>& resources,
                                        const VersionRecord& record) {
  const ResourceId versionType = ResourceId::Number(kRtVersion);
  std::optional<Resource> first;
  std::vector<Resource> kept;
  for (const Resource& resource : resources) {
    if (resource.type == versionType) {
      // Several version resources, say one for each of two languages, collapse into one that keeps
      // the first one's name and language.
      if (!first) first = resource;
      continue;
    }
    kept.push_back(resource);
  }
  const ResourceId name = first ? first->name : ResourceId::Number(kVersionResourceNumber);
  uint16_t language = first ? first->language : kUsEnglish;
  // With no version resource to copy from, the language of the first resource of any kind is
  // borrowed; US English is left for an empty list.
  if (!first && !resources.empty()) language = resources.front().language;
  kept.push_back({versionType, name, language, 0, WriteVersionRecord(record)});
  return kept;
}

// The two parts are independent: an empty icon list leaves the file's icon alone, and an absent
// record leaves its version resource alone.
std::vector<Resource> WithIdentity(const std::vector<Resource>& resources,
                                   const std::vector<IconImage>& icon,
                                   const std::optional<VersionRecord>& record) {
  std::vector<Resource> result = icon.empty() ? resources : WithIcon(resources, icon);
  if (record) result = WithVersionRecord(result, *record);
  return result;
}

// Language is not compared, so a copy under any language matches.
bool IsCarriedUninstaller(const Resource& resource) {
  return resource.type == ResourceId::Number(kRtRcData) &&
         resource.name == ResourceId::Name(format::kUninstallerResource);
}

// The carried uninstaller with the product's identity; its own bytes when it is signed (the
// signature would no longer match) or cannot be rewritten.
// The stub carries it packed (gzip); it is packed again once rewritten.
ResourceBytes RewrittenUninstaller(const ResourceBytes& carried, const ProductIdentity& identity) {
  // No value means the bytes were not unpacked as gzip; they are then read as a plain program, and
  // the result is stored plain again to match.
  const std::optional<std::string> unpacked = format::GunzipBytes(carried.View());
  try {
    const PeImage uninstaller(unpacked ? *unpacked : std::string(carried.View()),
                              "the carried uninstaller");
    // Checked before anything is rewritten, so a signed uninstaller keeps the exact bytes its
    // signature covers.
    if (uninstaller.HasSignature()) return carried;
    std::string rewritten = uninstaller.WithResources(
        WithIdentity(uninstaller.Resources(), identity.icon, identity.uninstallerRecord));
    return unpacked ? format::GzipBytes(rewritten) : rewritten;
  } catch (const Exception&) {
    // Failing to rewrite does not stop the build: the installer then carries the uninstaller as it
    // came, without the product's icon and record.
    return carried;
  }
}

}  // namespace

ProductIdentity ReadProductIdentity(const Project& project) {
  ProductIdentity identity;
  if (KeyGiven(project, "icon", !project.icon.empty())) {
    // Runs before the icon is read and under the "output" key, since the output path is what the
    // author has to change.
    AtKey(project, "output", [&] { RefuseOutputOverIcon(project); });
    identity.icon = AtKey(project, "icon", [&] {
      if (project.icon.empty()) throw Exception("\"icon\" is empty: leave the key out instead");
      return ReadIcon(project.icon);
    });
  }
  // An icon alone is enough to ask for a record. A title alone is not: with none of these keys the
  // identity goes back as it was created and no text is checked.
  const bool recordAsked = !identity.icon.empty() ||
                           KeyGiven(project, "version", !project.version.empty()) ||
                           KeyGiven(project, "publisher", !project.publisher.empty()) ||
                           KeyGiven(project, "description", !project.description.empty()) ||
                           KeyGiven(project, "copyright", !project.copyright.empty());
  if (!recordAsked) return identity;

  const VersionNumbers version = ReadVersion(project);
  const std::string versionText = VersionKeyText(project);
  if (KeyGiven(project, "publisher", !project.publisher.empty())) {
    RecordText(project, "publisher", project.publisher);
  }
  if (KeyGiven(project, "copyright", !project.copyright.empty())) {
    RecordText(project, "copyright", project.copyright);
  }
  const bool described = KeyGiven(project, "description", !project.description.empty());
  // Without a description, the title "Foo" gives "Foo Setup". That text is checked under "title",
  // the key it was built from.
  const std::string description = described
                                      ? RecordText(project, "description", project.description)
                                      : RecordText(project, "title", project.title + " Setup");
  // This also checks the title itself, which both records use as "ProductName", when a description
  // was given and the fallback above did not run.
  const std::string uninstallDescription =
      RecordText(project, "title", "Uninstall " + project.title);
  // Just the last part of the path goes into the record. It is checked here and not by RecordText
  // because the message speaks of the output's name, not of a key's value.
  const std::string fileName = AtKey(project, "output", [&] {
    const std::string name = PathToUtf8(project.output.filename());
    try {
      CheckVersionText(name);
      ToCodePage(name, project.codePage, "the output's name");
    } catch (const Exception& error) {
      throw Exception("The output's name cannot stand in the installer's version record: " +
                      error.Message());
    }
    return name;
  });
  identity.installerRecord = Record(project, version, versionText, description, fileName);
  // The uninstaller's record names uninst.exe, whatever the output file is called.
  identity.uninstallerRecord =
      Record(project, version, versionText, uninstallDescription, kInstalledUninstallerName);
  return identity;
}

std::vector<Resource> WithProductIdentity(const std::vector<Resource>& resources,
                                          const ProductIdentity& identity) {
  // Nothing was asked for, so the resources, including the carried uninstaller, come back as they
  // were.
  if (identity.Empty()) return resources;
  std::vector<Resource> result = WithIdentity(resources, identity.icon, identity.installerRecord);
  // Works on the new list, so the caller's resources stay as they are. The installer gets
  // installerRecord, while RewrittenUninstaller applies uninstallerRecord with the same icon.
  for (Resource& resource : result) {
    if (IsCarriedUninstaller(resource))
      resource.data = RewrittenUninstaller(resource.data, identity);
  }
  return result;
}

ShownIdentity ReadShownIdentity(const std::vector<Resource>& resources) {
  ShownIdentity shown;
  shown.icon = ProgramIconSizes(resources);
  for (const Resource& resource : resources) {
    if (resource.type == ResourceId::Number(kRtVersion)) {
      shown.record = ReadVersionRecord(resource.data.View());
      // The first version resource wins, the same one whose name and language WithVersionRecord
      // keeps. With none, `record` stays as it was created.
      break;
    }
  }
  return shown;
}

// Unpacks the first carried uninstaller in the same way as RewrittenUninstaller and reads its own
// resources. An empty result can mean that there is no uninstaller or that it could not be read;
// the caller cannot tell which.
ShownIdentity ReadCarriedUninstallerIdentity(const std::vector<Resource>& resources) {
  for (const Resource& resource : resources) {
    if (!IsCarriedUninstaller(resource)) continue;
    try {
      const std::optional<std::string> unpacked = format::GunzipBytes(resource.data.View());
      const PeImage uninstaller(unpacked ? *unpacked : std::string(resource.data.View()),
                                "the carried uninstaller");
      return ReadShownIdentity(uninstaller.Resources());
    } catch (const Exception&) {
      return {};
    }
  }
  return {};
}

}  // namespace tessel::pack
