// tessel-pack inspect and extract: read the packages back out of a finished installer with the
// same core code that the installer uses (document model, payload reader and decoder), so that
// what they show is what an installation would get. The installer file is mapped, not read:
// only its headers and resource tree are looked at, and the payload package is read from the file
// as a stream, as the installer reads it: one walk finds the files, and each file's text is read
// again when it is decoded. Memory never holds the package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pack/project/ProductIdentity.h"
#include "wizard/PayloadReader.h"

namespace tessel::pack {

// A payload file as ReadInstaller decodes it.
struct DecodedFile {
  std::string name;  // as the package holds it: code-page bytes, backslashes
  std::string bytes;
};

struct InstallerContent {
  bool isScreensaver = false;
  std::vector<std::pair<std::string, std::string>> attributes;  // exeinstaller, in package order
  std::string banner;
  std::string sidePicture;
  std::string licence;
  std::vector<DecodedFile> files;     // filled by ReadInstaller only
  ShownIdentity identity;             // the installer's icon and version record
  ShownIdentity uninstallerIdentity;  // the carried uninstaller's
};

// An installer opened for reading. Throws Exception on a file that is no PE, a missing resource, a
// settings package that the XML reader rejects, that is cut short or that lacks an element; on a
// title or install folder that is not a plain file name; and on a payload that the installer's
// own payload reader (wizard/PayloadReader.h) refuses, with its messages, measuring paths below
// the default destination and requiring every name to convert exactly from `codePage`.
class InstallerReader {
 public:
  InstallerReader(const std::filesystem::path& path, int codePage);
  ~InstallerReader();
  InstallerReader(const InstallerReader&) = delete;
  InstallerReader& operator=(const InstallerReader&) = delete;

  // The settings; the files are listed by Files().
  const InstallerContent& Content() const { return content_; }
  // The payload files, in the package's order.
  const std::vector<PayloadEntry>& Files() const;
  int CodePage() const { return codePage_; }
  // File `index`'s name as UTF-8 path parts: folders, then the file's own name.
  const std::vector<std::string>& PathParts(std::size_t index) const { return parts_[index]; }
  // The decoded bytes of file `index`; throws Exception naming the file when they do not match
  // the size or checksum that the package records for it.
  std::string Decode(std::size_t index) const;
  // The decoded length of file `index`, checked as Decode checks it, without holding its bytes.
  uint64_t DecodedSize(std::size_t index) const;

 private:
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
