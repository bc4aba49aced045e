// tessel-pack inspect and extract: read the packages back out of a finished installer with the
// same core code that the installer uses (document model, list field, base64 decoder), so that
// what they show is what an installation would get.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tessel::pack {

struct PayloadEntry {
  std::string name;   // as the package holds it: code-page bytes, backslashes
  std::string bytes;  // decoded
};

struct InstallerContent {
  bool isScreensaver = false;
  std::vector<std::pair<std::string, std::string>> attributes;  // exeinstaller, in package order
  std::string banner;
  std::string sidePicture;
  std::string licence;
  std::vector<PayloadEntry> files;
};

// Reads both packages of the installer at `path`. Throws Exception on a file that is no PE, a
// missing resource, a package that the reader rejects or that lacks an element, and on a file
// name that could not be installed safely (named in the message as UTF-8 from `codePage`).
InstallerContent ReadInstaller(const std::filesystem::path& path, int codePage = 1252);

// Prints the settings (texts shown as UTF-8 from `codePage`), the picture and licence sizes and
// the file list with sizes.
void PrintInstaller(const InstallerContent& content, int codePage, std::ostream& out);

// Writes every payload file below `folder` (created when missing); names arrive in `codePage`.
void ExtractPayload(const InstallerContent& content, int codePage,
                    const std::filesystem::path& folder);

}  // namespace tessel::pack
