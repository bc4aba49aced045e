/*
 * Reads the package item by item, keeping the names of the open elements as a path, and picks up
 * the file count and the text of the names list on the way. Reading stops as soon as the list
 * closes or the files' data begins. The count is then held against the list before that many names
 * are copied out.
 */
#include "wizard/PayloadHead.h"

#include <vector>

#include "base/Exception.h"
#include "format/PackageFormat.h"
#include "package/ListField.h"
#include "wizard/PayloadScan.h"
#include "xml/XXml.h"
#include "xml/XXmlDom.h"

namespace tessel {

namespace {

constexpr uint16_t kReadBlock = 65535;
// The names lie three elements deep; a head nested far deeper is not one the writer makes.
constexpr std::size_t kDeepestElement = 64;

// The file count and the names element's list, read up to the end of that element.
struct Head {
  std::optional<std::string> fileCount;
  std::optional<ListFields> fileNames;
};

// Exactly two deep, so an attribute of a nested element is not taken for the count. The root's
// name is not looked at.
bool IsExternalFiles(const std::vector<std::string>& open) {
  return open.size() == 2 && open[1] == format::kExternalFilesElement;
}

bool InsideFileNames(const std::vector<std::string>& open) {
  return open.size() >= 3 && open[1] == format::kExternalFilesElement &&
         open[2] == format::kFileNamesElement;
}

Head ReadHead(Stream& package) {
  TXmlReader reader;
  reader.Open(&package, false, kReadBlock);
  Head head;
  std::vector<std::string> open;
  while (reader.ReadNext() != xiEndOfDocument) {
    switch (reader.ItemKind) {
      case xiElementStart:
        open.push_back(reader.Name);
        // The empty head makes ReadPayloadNames() return nothing.
        if (open.size() > kDeepestElement) return {};
        // The files' data comes after the names: a head without them ends here.
        if (open.size() == 3 && open[1] == format::kExternalFilesElement &&
            open[2] == format::kFileDataElement) {
          return head;
        }
        // Created once, so an element nested in the list does not discard the names read so far. A
        // list without text still counts as present.
        if (InsideFileNames(open) && !head.fileNames) {
          head.fileNames.emplace(format::kFileNameSeparator[0]);
        }
        break;
      case xiAttribute:
        if (IsExternalFiles(open) && reader.Name == format::kFileCountAttribute) {
          head.fileCount = XmlLoadedValue(reader.Value);
        }
        break;
      case xiText:
        if (InsideFileNames(open) && XmlLoadKeepsText(reader.Value)) {
          head.fileNames->Append(XmlLoadedValue(reader.Value));
        }
        break;
      case xiCDATASection:
        if (InsideFileNames(open)) head.fileNames->Append(reader.Value);
        break;
      case xiElementEnd:
        // Tested before the pop, while the closing element is still on the path.
        if (open.size() == 3 && InsideFileNames(open)) return head;
        if (!open.empty()) open.pop_back();
        break;
      default:
        break;
    }
  }
  return head;
}

}  // namespace

std::optional<TextList> ReadPayloadNames(Stream& package) {
  Head head;
  try {
    head = ReadHead(package);
  } catch (const Exception&) {
    return std::nullopt;
  }
  if (!head.fileCount || !head.fileNames) return std::nullopt;
  const std::optional<int32_t> count = ParseFileCount(*head.fileCount);
  // A count of 3 with 5 names gives the first three; 5 with 3 gives nothing.
  if (!count || *count < 0 || static_cast<std::size_t>(*count) > head.fileNames->Count()) {
    return std::nullopt;
  }
  TextList names;
  ListFields::Cursor fields(*head.fileNames);
  for (int32_t index = 0; index < *count; ++index) names.Add(fields.Next());
  return names;
}

}  // namespace tessel
