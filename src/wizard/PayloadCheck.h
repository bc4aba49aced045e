// Reads the payload package's file list in one walk and checks the whole package before the
// installation writes anything: a name for every file, every name usable on Windows
// (format/FileNameRules.h), none of them the installer's own files, every path within Windows'
// length, all names distinct as the file system compares names, every file element present, and
// every file's decoded bytes matching the size and checksum the package records for it. A
// package that fails any check installs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wizard/Platform.h"

namespace tessel {

class TXmlDDocument;
class TXmlDNode;

// One payload file as the run writes it.
struct PayloadEntry {
  std::string name;                  // as listed in the package
  std::string path;                  // destination, backslash, name; backslash pairs collapsed
  const TXmlDNode* element;          // the file's element inside the loaded package
  std::optional<uint64_t> size;      // decoded length, when the package gives one
  std::optional<uint64_t> checksum;  // XXH3 of the decoded bytes, when the package gives one
};

// Refuses a package whose load ended inside an element (a package cut short).
void RequireWholePackage(const TXmlDDocument& payload);

// Files 1 to `fileCount` of the `externalfiles` element, named by the list `fileNames` (the text
// of its `filenames` element), with their paths under `destination`.
// Throws Exception, naming the file, for a file count beyond the names listed, an empty name, a
// name that leaves the destination or that Windows refuses, a name of the installer's own files,
// a path too long for Windows, a missing file element, an unreadable size or checksum attribute,
// two names for the same file, or a name used both as a file and as a folder. Memory grows with
// the package, never with the file count it states.
std::vector<PayloadEntry> ReadPayloadEntries(Platform& platform, const TXmlDNode& externalFiles,
                                             std::string_view fileNames,
                                             const std::string& destination, int32_t fileCount);

// Decodes payload files in pieces of a bounded size into one buffer that it keeps: memory stays
// small whatever the size of a file, and the caller can do other work between two pieces.
class PayloadDecoder {
 public:
  // Decoded bytes in one piece at most; a piece decodes and writes in a few milliseconds.
  static constexpr std::size_t kPieceBytes = std::size_t{3} << 20;

  // Hands the decoded bytes of `entry` to `piece`, in order, in pieces of at most kPieceBytes
  // (none for an empty file). The view is valid during the call.
  void Decode(const PayloadEntry& entry, const std::function<void(std::string_view)>& piece);

 private:
  std::string bytes_;
};

// Decodes every file in turn and checks it against its size and checksum, keeping only one
// piece of bytes at a time; throws Exception naming the first file that does not match.
// `betweenPieces` runs after every file and every piece of a large one.
void VerifyPayloadContents(const std::vector<PayloadEntry>& entries,
                           const std::function<void()>& betweenPieces);

}  // namespace tessel
