// The payload package as the document model reads it: a load, then lookups by name as the
// installer made them before it walked the package as a stream. The streamed walk's test and
// its fuzz target hold the walk against this.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "wizard/PayloadScan.h"
#include "xml/XXmlDom.h"

namespace tessel::testing {

struct PayloadAsDocument {
  bool failed = false;
  std::string failure;  // the load's message
  bool endedInsideElement = false;
  bool hasRoot = false;
  std::string rootName;
  bool hasExternalFiles = false;
  std::optional<std::string> fileCount;
  bool hasFileNames = false;
  std::string fileNames;
  bool hasFileData = false;
  std::size_t children = 0;
  struct File {
    uint64_t number;
    std::optional<std::string> size, checksum;
    std::string text;
  };
  std::vector<File> files;  // by number, below the count and the children, as lookups find them
};

// A count the run accepts, as a whole non-negative 32-bit number; 0 for any other text.
inline uint64_t UsableCount(const std::optional<std::string>& text) {
  if (!text) return 0;
  int32_t count = 0;
  const char* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, count);
  return error == std::errc() && stop == end && count > 0 ? static_cast<uint64_t>(count) : 0;
}

inline std::optional<std::string> AttributeOf(const TXmlDNode& element, const char* name) {
  TXmlDNamedNodeMap* attributes = element.Attributes();
  const TXmlDNode* found = attributes != nullptr ? attributes->FindNamedItem(name) : nullptr;
  if (found == nullptr) return std::nullopt;
  return found->GetText();
}

inline PayloadAsDocument ReadAsDocument(const std::string& package) {
  PayloadAsDocument expected;
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  try {
    document->LoadFromView(package);
  } catch (const Exception& failure) {
    expected.failed = true;
    expected.failure = failure.Message();
    return expected;
  }
  expected.endedInsideElement = document->EndedInsideElement();
  const TXmlDNode* root = document->DocumentElement();
  if (root == nullptr) return expected;
  expected.hasRoot = true;
  expected.rootName = root->NodeName();
  const TXmlDNode* externalFiles = root->FindChild("externalfiles");
  if (externalFiles == nullptr) return expected;
  expected.hasExternalFiles = true;
  expected.fileCount = AttributeOf(*externalFiles, "filenum");
  if (const TXmlDNode* names = externalFiles->FindChild("filenames")) {
    expected.hasFileNames = true;
    expected.fileNames = names->GetText();
  }
  const TXmlDNode* data = externalFiles->FindChild("filedata");
  if (data == nullptr) return expected;
  expected.hasFileData = true;
  for (const TXmlDNode* child = data->FirstChild(); child; child = child->NextSibling()) {
    ++expected.children;
  }
  const uint64_t count = UsableCount(expected.fileCount);
  for (uint64_t number = 0; number < std::min<uint64_t>(count, expected.children); ++number) {
    const TXmlDNode* file = data->FindChild("file" + std::to_string(number));
    if (file == nullptr) continue;
    expected.files.push_back(
        {number, AttributeOf(*file, "size"), AttributeOf(*file, "xxh3"), file->GetText()});
  }
  return expected;
}

// A file element's whole text, its runs read from the package.
inline std::string TextOf(const PayloadFileElement& file, const std::string& package) {
  std::string text;
  file.text.ForEach([&](const PayloadTextPiece& piece) {
    text += piece.length != 0 ? package.substr(piece.offset, piece.length) : piece.text;
    return true;
  });
  return text;
}

}  // namespace tessel::testing
