// tessel-pack inspect and extract: read the packages back out of a finished installer with the
// same core code that the installer uses (document model, list field rule, base64 decoder), so
// that what they show is what an installation would get. The installer file is mapped, not read:
// only its headers and resource tree are looked at, and the payload package is read from the file
// as a stream, as the installer reads it: one walk finds the files, and each file's text is read
// again when it is decoded. Memory never holds the package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pack/ProductIdentity.h"

namespace tessel::pack {

struct PayloadEntry {
  std::string name;   // as the package holds it: code-page bytes, backslashes
  std::string bytes;  // decoded; filled by ReadInstaller, empty in an InstallerReader's list
  std::optional<uint64_t> recordedSize;  // the element's size attribute, when it has one
  std::string recordedChecksum;          // the element's xxh3 attribute, empty when none
};

struct InstallerContent {
  bool isScreensaver = false;
  std::vector<std::pair<std::string, std::string>> attributes;  // exeinstaller, in package order
  std::string banner;
  std::string sidePicture;
  std::string licence;
  std::vector<PayloadEntry> files;
  ShownIdentity identity;             // the installer's icon and version record
  ShownIdentity uninstallerIdentity;  // the carried uninstaller's
};

// An installer opened for reading. Throws Exception on a file that is no PE, a missing resource, a
// package that the reader rejects, that is cut short or that lacks an element; on a title or
// install folder that is not a plain file name; on a file count that the names do not reach, on a
// file name that could not be installed safely (as stored or once converted from `codePage`),
// that would replace the installer's own files or whose path below the default destination is
// too long for Windows (the rules of format/FileNameRules.h, which the installer checks too), and
// on names that would clash on Windows.
class InstallerReader {
 public:
  InstallerReader(const std::filesystem::path& path, int codePage);
  ~InstallerReader();
  InstallerReader(const InstallerReader&) = delete;
  InstallerReader& operator=(const InstallerReader&) = delete;

  // The settings and the file list; the files' bytes are left empty.
  const InstallerContent& Content() const { return content_; }
  int CodePage() const { return codePage_; }
  // File `index`'s name as UTF-8 path parts: folders, then the file's own name.
  const std::vector<std::string>& PathParts(std::size_t index) const { return parts_[index]; }
  // The decoded bytes of file `index`; throws Exception naming the file when they do not match
  // the size or checksum that the package records for it.
  std::string Decode(std::size_t index) const;
  // The decoded length of file `index`, checked as Decode checks it, without holding its bytes.
  uint64_t DecodedSize(std::size_t index) const;

 private:
  void RequireIntact(std::size_t index, uint64_t size, uint64_t checksum) const;
  void DecodeInPieces(std::size_t index, const std::function<void(std::string_view)>& piece) const;

  struct Payload;
  InstallerContent content_;
  std::vector<std::vector<std::string>> parts_;
  std::unique_ptr<Payload> payload_;
  int codePage_;
};

// Reads both packages and decodes every file (for small installers and tests).
InstallerContent ReadInstaller(const std::filesystem::path& path, int codePage = 1252);

// Prints the settings (texts as UTF-8, control bytes escaped), the picture and licence sizes, the
// icon's sizes and the version records of the installer and its uninstaller, and the file list:
// decoded size, recorded checksum and name of each file. Throws Exception after the list when a
// file does not match what the package records for it.
void PrintInstaller(const InstallerReader& reader, std::ostream& out);

// Writes every payload file below `folder` (created when missing). Every target is checked and
// every file decoded and checked before the first one is written; links inside `folder` are never
// followed, and existing files are replaced only with `replaceExisting`.
void ExtractPayload(const InstallerReader& reader, const std::filesystem::path& folder,
                    bool replaceExisting);

}  // namespace tessel::pack
