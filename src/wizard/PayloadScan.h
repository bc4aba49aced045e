// Reads the payload package in one walk of the XML pull reader over a stream, building no tree:
// the file count, the file names and, for every file element, its stated size and checksum and
// where its text lies in the package. The texts are not decoded here: the run decodes each once,
// as it writes it (wizard/PayloadDecoder.h). Memory holds one file's text at a time, never the
// package. The walk accepts, refuses and reads exactly what loading the
// package as a document would, so that the checks made on its result are those made on the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "format/PackageFormat.h"
#include "package/ListField.h"
#include "wizard/PayloadFiles.h"

namespace tessel {

struct PayloadScan {
  bool hasRoot = false;
  std::string rootName;
  bool hasExternalFiles = false;
  std::optional<std::string> fileCount;  // the file count attribute, as stated
  bool hasFileNames = false;
  // The text of the file names element, entities decoded.
  ListFields fileNames{format::kFileNameSeparator[0]};
  bool hasFileData = false;
  std::size_t fileDataChildren = 0;  // its child nodes of every kind, as the tree would hold
  // By number, below the file count and the children.
  PayloadFileList files;
  bool endedInsideElement = false;  // the package was cut short
};

// The file count as the run reads it: a whole decimal number that fits 32 bits, sign allowed;
// nothing for any other text.
std::optional<int32_t> ParseFileCount(std::string_view text);

// Walks the whole package from the stream's current position. `betweenPieces` runs after every
// file element and every piece of a large text, so that the caller can do other work meanwhile.
// Throws the document load's own failures for a package that is not well formed.
PayloadScan ScanPayload(Stream& package, const std::function<void()>& betweenPieces);

// As ScanPayload, asking `going` where ScanPayload gives its caller a turn: once it returns
// false, the walk ends there, with nothing.
std::optional<PayloadScan> ScanPayloadWhile(Stream& package, const std::function<bool()>& going);

}  // namespace tessel
