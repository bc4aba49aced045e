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

#include "base/Stream.h"
#include "package/Base64.h"
#include "wizard/PayloadScan.h"
#include "wizard/Platform.h"

namespace tessel {

// One payload file as the run writes it.
struct PayloadEntry {
  std::string_view name;           // as listed: a view of the scan's list of file names
  std::string path;                // destination, backslash, name; backslash pairs collapsed
  const PayloadFileElement* file;  // the file's element as the walk over the package found it
};

// Refuses a package that ended inside an element (a package cut short).
void RequireWholePackage(const PayloadScan& payload);

// The file count the package states; throws Exception when there is none or it is no count.
int32_t RequireFileCount(const PayloadScan& payload);

// Files 1 to `fileCount` of the package, named by its list of file names, with their paths under
// `destination`. The entries view `payload`, which must outlive them.
// Throws Exception, naming the file, for a file count beyond the names listed, an empty name, a
// name that leaves the destination or that Windows refuses, a name of the installer's own files,
// a path too long for Windows, a missing file element, an unreadable size or checksum attribute,
// two names for the same file, or a name used both as a file and as a folder. Memory grows with
// the package, never with the file count it states. `betweenFiles` runs after every file.
std::vector<PayloadEntry> ReadPayloadEntries(Platform& platform, const PayloadScan& payload,
                                             const std::string& destination, int32_t fileCount,
                                             const std::function<void()>& betweenFiles);

// Decodes payload files in pieces of a bounded size, reading their text again from the package:
// memory stays small whatever the size of a file, and the caller can do other work between two
// pieces.
class PayloadDecoder {
 public:
  // Decoded bytes in one piece at most; a piece decodes and writes in a few milliseconds.
  static constexpr std::size_t kPieceBytes = Base64PieceDecoder::kPieceBytes;

  // `package` is the stream the walk read; it must outlive the decoder.
  explicit PayloadDecoder(Stream& package) : package_(package) {}

  // Hands the decoded bytes of `entry` to `piece`, in order, in pieces of at most kPieceBytes
  // (none for an empty file). The view is valid during the call.
  void Decode(const PayloadEntry& entry, const std::function<void(std::string_view)>& piece);

 private:
  // Bytes read ahead at once for the texts of small files.
  static constexpr std::size_t kReadAhead = std::size_t{1} << 20;

  // `count` bytes of the package from `offset`, valid until the next call.
  std::string_view ReadRun(int64_t offset, std::size_t count);

  Stream& package_;
  std::string window_;  // the package's bytes from windowStart_ on
  int64_t windowStart_ = 0;
  std::string text_;
  Base64PieceDecoder decoder_;
};

// Holds every file against its size and checksum, as the walk over the package decoded it; throws
// Exception naming the first file that does not match.
void VerifyPayloadContents(const std::vector<PayloadEntry>& entries);

}  // namespace tessel
