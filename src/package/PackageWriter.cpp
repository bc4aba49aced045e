#include "package/PackageWriter.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/Exception.h"
#include "format/Checksum.h"
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "xml/XUtils.h"

namespace tessel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: one lookup writes half a group.
struct Base64PairTable {
  std::array<char, 4096 * 2> pairs{};
  constexpr Base64PairTable() {
    for (int value = 0; value < 4096; ++value) {
      pairs[value * 2] = kAlphabet[value >> 6];
      pairs[value * 2 + 1] = kAlphabet[value & 63];
    }
  }
};
constexpr Base64PairTable kPairTable;

void AppendOpenTag(std::string& text, std::string_view name) {
  text += '<';
  text += name;
  text += '>';
}

void AppendCloseTag(std::string& text, std::string_view name) {
  text += "</";
  text += name;
  text += '>';
}

void AppendAttribute(std::string& text, std::string_view name, std::string_view value) {
  text += ' ';
  text += name;
  text += "=\"";
  text += EncodeEntities(value);
  text += '"';
}

// Base64 text holds none of the five entity characters, so it goes in without encoding.
void AppendBase64Element(std::string& text, std::string_view name, std::string_view bytes) {
  AppendOpenTag(text, name);
  AppendBase64(text, bytes);
  AppendCloseTag(text, name);
}

}  // namespace

std::size_t Base64EncodedLength(std::size_t byteCount) {
  return (byteCount + 2) / 3 * 4;
}

void AppendBase64(std::string& text, std::string_view bytes) {
  const std::size_t start = text.size();
  text.resize(start + Base64EncodedLength(bytes.size()));
  char* out = text.data() + start;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t wholeGroups = bytes.size() / 3;
  const char* pairs = kPairTable.pairs.data();
  for (std::size_t group = 0; group < wholeGroups; ++group, in += 3, out += 4) {
    const uint32_t bits = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, pairs + (bits >> 12) * 2, 2);
    std::memcpy(out + 2, pairs + (bits & 0xFFF) * 2, 2);
  }
  switch (bytes.size() % 3) {
    case 1:
      out[0] = kAlphabet[in[0] >> 2];
      out[1] = kAlphabet[(in[0] & 3) << 4];
      out[2] = '=';
      out[3] = '=';
      break;
    case 2:
      out[0] = kAlphabet[in[0] >> 2];
      out[1] = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
      out[2] = kAlphabet[(in[1] & 15) << 2];
      out[3] = '=';
      break;
    default:
      break;
  }
}

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  AppendBase64(text, bytes);
  return text;
}

std::string WriteSettingsPackage(const SettingsPackageContent& content) {
  using namespace format;
  std::string text;
  text.reserve(1024 + Base64EncodedLength(content.banner.size()) +
               Base64EncodedLength(content.sidePicture.size()) +
               Base64EncodedLength(content.licence.size()));
  text += '<';
  text += kRootElement;
  AppendAttribute(text, kScreensaverAttribute, content.isScreensaver ? kScreensaverYes : "No");
  text += '>';

  // The empty shape of the payload package's element; the installer does not read it here.
  text += '<';
  text += kExternalFilesElement;
  AppendAttribute(text, kFileCountAttribute, "0");
  text += '>';
  for (const char* element : {kFileNamesElement, kFullPathsElement}) {
    AppendOpenTag(text, element);
    AppendCloseTag(text, element);
  }
  AppendOpenTag(text, kFileDataElement);
  AppendOpenTag(text, "file0");
  AppendCloseTag(text, "file0");
  AppendCloseTag(text, kFileDataElement);
  AppendCloseTag(text, kExternalFilesElement);

  const std::string_view values[] = {content.topImageFileName,
                                     content.installerImageFileName,
                                     content.title,
                                     content.welcomeScreen,
                                     content.folderScreen,
                                     content.installationScreen,
                                     content.finishedScreen,
                                     content.installFolder,
                                     content.tncFileName,
                                     content.launch};
  static_assert(std::size(values) == std::size(kInstallerAttributes));
  text += '<';
  text += kInstallerElement;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    AppendAttribute(text, kInstallerAttributes[i], values[i]);
  }
  text += '>';
  AppendBase64Element(text, kBannerElement, content.banner);
  AppendBase64Element(text, kSidePictureElement, content.sidePicture);
  AppendBase64Element(text, kLicenceElement, content.licence);
  AppendCloseTag(text, kInstallerElement);
  AppendCloseTag(text, kRootElement);
  return text;
}

PayloadPackageWriter::PayloadPackageWriter(const std::vector<std::string>& names,
                                           const std::vector<std::string>& fullPaths,
                                           std::size_t expectedBytes)
    : fileCount_(names.size()) {
  using namespace format;
  if (fullPaths.size() != names.size()) {
    throw Exception("The payload needs one authoring-side path per file name");
  }
  std::string nameList;
  for (const std::string& name : names) {
    const std::string problem = format::PayloadNameProblem(name);
    if (!problem.empty()) {
      throw Exception("The file name \"" + name + "\" cannot be installed safely: " + problem);
    }
    nameList += name;
    nameList += kFileNameSeparator;
  }
  std::string pathList;
  for (const std::string& path : fullPaths) {
    pathList += path;
    pathList += kFileNameSeparator;
  }

  text_.reserve(256 + nameList.size() * 2 + pathList.size() * 2 + names.size() * 64 +
                Base64EncodedLength(expectedBytes));
  AppendOpenTag(text_, kRootElement);
  text_ += '<';
  text_ += kExternalFilesElement;
  AppendAttribute(text_, kFileCountAttribute, std::to_string(names.size()));
  text_ += '>';
  AppendOpenTag(text_, kFileNamesElement);
  text_ += EncodeEntities(nameList);
  AppendCloseTag(text_, kFileNamesElement);
  AppendOpenTag(text_, kFullPathsElement);
  text_ += EncodeEntities(pathList);
  AppendCloseTag(text_, kFullPathsElement);
  AppendOpenTag(text_, kFileDataElement);
}

void PayloadPackageWriter::AddFileData(std::string_view bytes) {
  using namespace format;
  if (filesAdded_ == fileCount_) throw Exception("More payload files added than named");
  const std::string element = kFileElementPrefix + std::to_string(filesAdded_);
  text_ += '<';
  text_ += element;
  AppendAttribute(text_, kFileSizeAttribute, std::to_string(bytes.size()));
  AppendAttribute(text_, kFileChecksumAttribute, format::PayloadChecksumText(bytes));
  text_ += '>';
  AppendBase64(text_, bytes);
  AppendCloseTag(text_, element);
  ++filesAdded_;
}

std::string PayloadPackageWriter::Finish() {
  using namespace format;
  if (filesAdded_ != fileCount_) {
    throw Exception("The payload names " + std::to_string(fileCount_) + " files but holds " +
                    std::to_string(filesAdded_));
  }
  AppendCloseTag(text_, kFileDataElement);
  AppendCloseTag(text_, kExternalFilesElement);
  AppendCloseTag(text_, kRootElement);
  return std::move(text_);
}

}  // namespace tessel
