// Reads the payload package's file list from one walk over the package (wizard/PayloadScan.h)
// and holds the package against every rule: the package whole, a file count, a name for every
// file, every name usable on Windows (format/FileNameRules.h), none of them the installer's own
// files, every path within Windows' length, all names distinct as the file system compares names,
// every file element present with readable stated values, and, as each file is decoded, its bytes
// matching the size and checksum the package records for it. The installer and the authoring
// tool's check, inspect and extract read a payload through this one reader, so that they accept
// and refuse the same packages with the same messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Exception.h"
#include "format/Checksum.h"
#include "wizard/PayloadDecoder.h"
#include "wizard/PayloadScan.h"

namespace tessel {

// A payload file whose decoded bytes differ from what the package records for them.
class PayloadDamaged : public Exception {
 public:
  using Exception::Exception;
};

// One payload file as the package lists it.
struct PayloadEntry {
  std::string name;         // as listed
  std::string path;         // destination, backslash, name; backslash pairs collapsed
  PayloadFileElement file;  // the file's element as the walk over the package found it
};

// What differs between the programs that read a payload.
struct PayloadReading {
  using TextMap = std::function<std::string(std::string_view)>;

  // The installation, which reads before it writes into the destination the user chose, or the
  // authoring tool, which measures paths below the default destination and whose messages tell
  // the fault without saying what an installation did about it.
  enum class Reader { Installation, Inspection };
  Reader reader = Reader::Installation;
  std::string destination;  // the folder the files are written below
  // The key under which the file system compares a name: two names for one file have one key.
  // Required.
  TextMap nameKey;
  // The name as the files are written under it, when that is other text than the package's (the
  // tool writes UTF-8); throws Exception for a name that has none. It is held against the name
  // rules as the package's own text is. Empty: the package's text.
  TextMap writtenName;
  // How messages show text taken from the package. Empty: as it is.
  TextMap shown;
};

// Which rules a walk over the entries holds them against.
enum class EntryChecks {
  All,     // every rule: the first walk
  Passed,  // none: a later walk over entries that passed them all
};

class PayloadReader {
 public:
  // `payload` must outlive the reader and the entries it makes.
  PayloadReader(const PayloadScan& payload, PayloadReading reading);

  // The file count the package states, once the package was found whole, with its document
  // element and its files element; throws Exception otherwise, or when the count is no count.
  int32_t RequireFileCount() const;

  // Hands files 1 to `fileCount` of the package to `each` in order, named by its list of file
  // names, with their paths under the destination; stops when `each` returns false. With
  // EntryChecks::All, throws Exception, naming the file, for a missing list of names or file data,
  // a file count beyond the names listed, an empty name, a name that leaves the destination or
  // that Windows refuses, a name of the installer's own files, a path too long for Windows, a
  // missing file element, an unreadable size or checksum attribute, two names for the same file,
  // or a name used both as a file and as a folder (found once every entry was handed over).
  // Memory grows with the package, by a few bytes a file, never with the count it states.
  void ForEachEntry(int32_t fileCount, EntryChecks checks,
                    const std::function<bool(const PayloadEntry&)>& each) const;

  // Every entry at once, for a reader that keeps them all; checked as ForEachEntry.
  std::vector<PayloadEntry> ReadEntries(int32_t fileCount) const;

  // Decodes the file of `entry`, handing its bytes to `piece` as they come, and holds what it
  // decoded against the size and checksum the package records: throws PayloadDamaged naming the
  // file when they differ. Returns the decoded size; nothing when `piece` returned false, which
  // stops the decoding (nothing is then held against the record). A piece's view stays valid as
  // long as PayloadDecoder::Decode says.
  std::optional<uint64_t> DecodeChecked(PayloadDecoder& decoder, const PayloadEntry& entry,
                                        const std::function<bool(std::string_view)>& piece) const;

  // Throws PayloadDamaged naming the file when `size` and `checksum`, what its bytes decode to,
  // are not what the package records for it.
  void RequireIntact(const PayloadEntry& entry, uint64_t size, uint64_t checksum) const;

 private:
  std::string Shown(std::string_view text) const;
  std::string Quoted(std::string_view text) const;
  std::string NothingInstalled(bool fromPackage = false) const;
  std::string Key(std::string_view name) const;
  void RequireWholePackage() const;
  void RequireNameForEveryFile(int32_t fileCount) const;
  void RequireInstallableName(std::size_t index, int32_t fileCount, std::string_view name) const;
  void RequireShortEnoughPath(std::string_view name, const std::string& path) const;
  class ClashCheck;
  void RequireDistinct(ClashCheck& clashes, std::size_t index, std::string_view name) const;
  void RequireNoFileAsFolder(const ClashCheck& clashes, int32_t fileCount) const;
  const PayloadFileElement& RequireFileElement(PayloadFileList::Iterator& next,
                                               std::size_t index) const;
  std::optional<uint64_t> ReadSize(const PayloadStatedValue& stated, std::string_view name) const;
  std::optional<uint64_t> ReadChecksum(const PayloadStatedValue& stated,
                                       std::string_view name) const;

  const PayloadScan& payload_;
  PayloadReading reading_;
  mutable format::PayloadChecksumStream checksum_;  // reused from file to file
};

}  // namespace tessel
