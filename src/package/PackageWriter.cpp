/*
 * Turns bytes into base64 and builds the settings and payload package texts from it. The settings
 * package is put together in one call. The payload package is a head, one element per file and a
 * tail; the in-memory writer and the stream share the helpers for these parts, which keeps their
 * texts alike. The writer expects one AddFileData per name and then Finish, with filesAdded_
 * serving as the next element's number. The stream adds up its length from the listed sizes first,
 * so WriteTo has to refuse files that no longer match what was listed.
 */
#include "package/PackageWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/Exception.h"
#include "base/Stream.h"
#include "format/Checksum.h"
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "xml/XUtils.h"

namespace tessel {
namespace {

// Indexed by a six-bit value: 0 gives 'A', 26 'a', 52 '0' and 63 '/'.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: one lookup writes half a group.
struct Base64PairTable {
  // The pair for a 12-bit value v starts at 2 * v, the character of the upper six bits first, so
  // two bytes copied from there are already in output order. Value 65 is 1 * 64 + 1 and gives
  // "BB".
  std::array<char, 4096 * 2> pairs{};
  constexpr Base64PairTable() {
    for (int value = 0; value < 4096; ++value) {
      pairs[value * 2] = kAlphabet[value >> 6];
      pairs[value * 2 + 1] = kAlphabet[value & 63];
    }
  }
};
// Filled at compile time, so encoding has no set-up step and no start-up order to respect.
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

// Only the value is entity-encoded, which keeps a quote inside it from ending the attribute; the
// name goes in as it is and must already be a valid one.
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

// Rounds up to whole groups of three: 0 bytes give 0 characters, 1 to 3 give 4, and 4 give 8.
std::size_t Base64EncodedLength(std::size_t byteCount) {
  return (byteCount + 2) / 3 * 4;
}

void AppendBase64(std::string& text, std::string_view bytes) {
  const std::size_t start = text.size();
  // The text grows once to its exact final length and is then filled through a raw pointer, so
  // this length and the loop below have to agree. `bytes` must not view `text` itself, as growing
  // may move the storage.
  text.resize(start + Base64EncodedLength(bytes.size()));
  char* out = text.data() + start;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t wholeGroups = bytes.size() / 3;
  const char* pairs = kPairTable.pairs.data();
  for (std::size_t group = 0; group < wholeGroups; ++group, in += 3, out += 4) {
    // "Man" is 0x4D616E: the upper 12 bits, 0x4D6, look up "TW" and the lower 12, 0x16E, look up
    // "Fu", giving "TWFu".
    const uint32_t bits = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, pairs + (bits >> 12) * 2, 2);
    std::memcpy(out + 2, pairs + (bits & 0xFFF) * 2, 2);
  }
  // `in` and `out` now stand just past the whole groups. One byte left over, "M", gives "TQ==";
  // two, "Ma", give "TWE=". With none left the text is already full and nothing may be written.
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

// The short texts travel as attributes of the installer element, the two pictures and the licence
// as base64 elements inside it.
std::string WriteSettingsPackage(const SettingsPackageContent& content) {
  using namespace format;
  std::string text;
  // Sized for the three binary parts plus 1024 characters for tags and texts. This is an estimate,
  // not a limit: longer texts just make the string grow.
  text.reserve(1024 + Base64EncodedLength(content.banner.size()) +
               Base64EncodedLength(content.sidePicture.size()) +
               Base64EncodedLength(content.licence.size()));
  text += '<';
  text += kRootElement;
  AppendAttribute(text, kScreensaverAttribute,
                  content.isScreensaver ? kScreensaverYes : kScreensaverNo);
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
  // One empty file element, number 0, is written although the count above says "0".
  const std::string firstFile = std::string(kFileElementPrefix) + "0";
  AppendOpenTag(text, firstFile);
  AppendCloseTag(text, firstFile);
  AppendCloseTag(text, kFileDataElement);
  AppendCloseTag(text, kExternalFilesElement);

  // The order must be that of kInstallerAttributes, as the two arrays are paired by index. The
  // assertion below catches a missing or extra entry, but not two swapped ones. The views point
  // into `content`.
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
  // A part without bytes still gets its element, with nothing between the tags.
  AppendBase64Element(text, kBannerElement, content.banner);
  AppendBase64Element(text, kSidePictureElement, content.sidePicture);
  AppendBase64Element(text, kLicenceElement, content.licence);
  AppendCloseTag(text, kInstallerElement);
  AppendCloseTag(text, kRootElement);
  return text;
}

namespace {

// The package's text up to the first file element: the names, the authoring-side paths and the
// opening of the data element.
std::string PayloadHead(const std::vector<std::string>& names,
                        const std::vector<std::string>& fullPaths, std::size_t reserveExtra) {
  using namespace format;
  // Names and paths are matched by position alone, so lists of different length are refused before
  // any text is built.
  if (fullPaths.size() != names.size()) {
    throw Exception("The payload needs one authoring-side path per file name");
  }
  std::string nameList;
  for (const std::string& name : names) {
    const std::string problem = format::PayloadNameProblem(name);
    if (!problem.empty()) {
      throw Exception("The file name \"" + name + "\" cannot be installed safely: " + problem);
    }
    // The separator follows each name, the last one included, so the number of separators equals
    // the file count and no names give an empty list.
    nameList += name;
    nameList += kFileNameSeparator;
  }
  std::string pathList;
  for (const std::string& path : fullPaths) {
    pathList += path;
    pathList += kFileNameSeparator;
  }

  std::string text;
  // The doubled list sizes leave room for characters that entity encoding lengthens;
  // `reserveExtra` is the caller's estimate for the file elements that it appends later.
  text.reserve(256 + nameList.size() * 2 + pathList.size() * 2 + reserveExtra);
  AppendOpenTag(text, kRootElement);
  text += '<';
  text += kExternalFilesElement;
  AppendAttribute(text, kFileCountAttribute, std::to_string(names.size()));
  text += '>';
  AppendOpenTag(text, kFileNamesElement);
  text += EncodeEntities(nameList);
  AppendCloseTag(text, kFileNamesElement);
  AppendOpenTag(text, kFullPathsElement);
  text += EncodeEntities(pathList);
  AppendCloseTag(text, kFullPathsElement);
  AppendOpenTag(text, kFileDataElement);
  return text;
}

// Numbers start at 0 and are not padded, so the name gets longer at index 10, 100 and so on;
// FileElementLength allows for this by building the real name.
std::string FileElementName(std::size_t index) {
  return format::kFileElementPrefix + std::to_string(index);
}

// `size` is the count of raw bytes, not of base64 characters. FileElementLength measures the
// output of this function, so an attribute added here is counted in the stream's size as well.
void AppendFileOpenTag(std::string& text, std::size_t index, uint64_t size,
                       std::string_view checksumText) {
  using namespace format;
  text += '<';
  text += FileElementName(index);
  AppendAttribute(text, kFileSizeAttribute, std::to_string(size));
  AppendAttribute(text, kFileChecksumAttribute, checksumText);
  text += '>';
}

void AppendPayloadTail(std::string& text) {
  using namespace format;
  AppendCloseTag(text, kFileDataElement);
  AppendCloseTag(text, kExternalFilesElement);
  AppendCloseTag(text, kRootElement);
}

// The checksum text always has the same length, so an element's length follows from its size.
uint64_t FileElementLength(std::size_t index, uint64_t size) {
  // Measures real tags made with the checksum text of 0. Index and size must be the true ones,
  // since their digits count: size 1000 makes the tag one character longer than 999.
  std::string tags;
  AppendFileOpenTag(tags, index, size, format::PayloadChecksumText(uint64_t{0}));
  AppendCloseTag(tags, FileElementName(index));
  // The same rounding as Base64EncodedLength, but in 64 bits, because a file's size may not fit a
  // 32-bit std::size_t.
  return tags.size() + (size + 2) / 3 * 4;
}

// Whole groups of three bytes: every piece but a file's last one is encoded without padding.
constexpr std::size_t kPieceBytes = 3 << 20;
// A file up to this size is read once, into memory; a larger one is read twice, once for the
// checksum that its element's opening tag carries and once for its text.
constexpr uint64_t kReadOnceBytes = 16 << 20;

[[noreturn]] void RefuseChangedFile(const std::string& label) {
  throw Exception("The product file " + label +
                  " changed while it was packed; pack it again once nothing writes to it");
}

// Reads `size` bytes of `stream` in pieces of at most kPieceBytes.
template <class Piece>
void ReadInPieces(Stream& stream, uint64_t size, std::string& buffer, Piece&& piece) {
  // Going back to the start lets the same stream be read a second time.
  stream.Seek(0);
  for (uint64_t done = 0; done < size;) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<uint64_t>(kPieceBytes, size - done));
    // The last piece may be shorter: 7 MiB arrive as 3, 3 and 1 MiB, and a size of 0 calls `piece`
    // not at all. The view handed over is good only during the call, as the next round overwrites
    // the buffer.
    buffer.resize(length);
    stream.ReadExact(buffer.data(), length);
    piece(std::string_view(buffer));
    done += length;
  }
}

}  // namespace

PayloadPackageWriter::PayloadPackageWriter(const std::vector<std::string>& names,
                                           const std::vector<std::string>& fullPaths,
                                           std::size_t expectedBytes)
    : text_(PayloadHead(names, fullPaths, names.size() * 64 + Base64EncodedLength(expectedBytes))),
      fileCount_(names.size()) {}

void PayloadPackageWriter::AddFileData(std::string_view bytes) {
  // Checked before anything is appended, so a surplus file leaves the text as it was.
  if (filesAdded_ == fileCount_) throw Exception("More payload files added than named");
  AppendFileOpenTag(text_, filesAdded_, bytes.size(), format::PayloadChecksumText(bytes));
  AppendBase64(text_, bytes);
  AppendCloseTag(text_, FileElementName(filesAdded_));
  ++filesAdded_;
}

std::string PayloadPackageWriter::Finish() {
  if (filesAdded_ != fileCount_) {
    throw Exception("The payload names " + std::to_string(fileCount_) + " files but holds " +
                    std::to_string(filesAdded_));
  }
  AppendPayloadTail(text_);
  // Moves the text out instead of copying a possibly large package; the writer is used up
  // afterwards.
  return std::move(text_);
}

PayloadPackageStream::PayloadPackageStream(const std::vector<std::string>& names,
                                           const std::vector<std::string>& fullPaths,
                                           std::vector<PayloadSource> files)
    : head_(PayloadHead(names, fullPaths, 0)), files_(std::move(files)) {
  // PayloadHead has already matched names with paths; this matches names with sources.
  if (files_.size() != names.size()) {
    throw Exception("The payload names " + std::to_string(names.size()) + " files but holds " +
                    std::to_string(files_.size()));
  }
  // The tail is built here only to be measured; WriteTo builds it again.
  std::string tail;
  AppendPayloadTail(tail);
  size_ = head_.size() + tail.size();
  for (std::size_t i = 0; i < files_.size(); ++i) size_ += FileElementLength(i, files_[i].size);
}

void PayloadPackageStream::WriteTo(const std::function<void(std::string_view)>& out,
                                   const std::function<void(uint64_t)>& advanced) const {
  out(head_);
  std::string piece, text;
  format::PayloadChecksumStream checksum;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const PayloadSource& file = files_[i];
    // Opened at the file's turn and closed at the end of this round, so only one product file is
    // open at a time.
    const std::unique_ptr<Stream> stream = file.open();
    // A different size would make the text's length differ from what Size() has promised.
    if (static_cast<uint64_t>(stream->Size()) != file.size) RefuseChangedFile(file.label);
    std::string whole;
    uint64_t expected = 0;
    if (file.size <= kReadOnceBytes) {
      // Checksum and text both come from this one copy in memory, so a small file needs no
      // comparison afterwards.
      whole.resize(static_cast<std::size_t>(file.size));
      stream->ReadExact(whole.data(), whole.size());
      expected = format::PayloadChecksum(whole);
    } else {
      checksum.Reset();
      // The first reading yields only the checksum, which has to be known before the opening tag
      // goes out.
      ReadInPieces(*stream, file.size, piece, [&](std::string_view bytes) { checksum.Add(bytes); });
      expected = checksum.Value();
    }
    text.clear();
    AppendFileOpenTag(text, i, file.size, format::PayloadChecksumText(expected));
    out(text);
    // Holds the base64 text of one piece at a time. `advanced` is told the raw bytes, so its calls
    // for a file add up to file.size.
    const auto encode = [&](std::string_view bytes) {
      text.clear();
      AppendBase64(text, bytes);
      out(text);
      if (advanced) advanced(bytes.size());
    };
    if (file.size <= kReadOnceBytes) {
      // substr cuts the last piece short at the end of the file; an empty file skips the loop and
      // consists of its two tags.
      for (std::size_t at = 0; at < whole.size(); at += kPieceBytes) {
        encode(std::string_view(whole).substr(at, kPieceBytes));
      }
    } else {
      checksum.Reset();
      ReadInPieces(*stream, file.size, piece, [&](std::string_view bytes) {
        // Sums the very bytes being encoded, so the result tells whether the text matches the
        // checksum already sent in the tag.
        checksum.Add(bytes);
        encode(bytes);
      });
      // Known only after the file's text has gone to `out`, so when this throws, the receiver
      // holds an incomplete package that it must drop.
      if (checksum.Value() != expected) RefuseChangedFile(file.label);
    }
    text.clear();
    AppendCloseTag(text, FileElementName(i));
    out(text);
  }
  std::string tail;
  AppendPayloadTail(tail);
  out(tail);
}

}  // namespace tessel
