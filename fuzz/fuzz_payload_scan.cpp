// Walks arbitrary bytes as a payload package with the streamed walk and loads them as a document:
// both must accept or refuse alike, with the same message, and the walk must find the file count,
// the names and every file element's attributes and text that lookups in the tree find. A
// mismatch, a crash, a leak or undefined behaviour is a finding.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Exception.h"
#include "base/Stream.h"
#include "wizard/PayloadScan.h"
#include "xml/XXmlDom.h"

namespace {

using tessel::TXmlDNode;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

std::optional<std::string> AttributeOf(const TXmlDNode& element, const char* name) {
  tessel::TXmlDNamedNodeMap* attributes = element.Attributes();
  const TXmlDNode* found = attributes != nullptr ? attributes->FindNamedItem(name) : nullptr;
  if (found == nullptr) return std::nullopt;
  return found->GetText();
}

uint64_t UsableCount(const std::optional<std::string>& text) {
  if (!text) return 0;
  int32_t count = 0;
  const char* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, count);
  return error == std::errc() && stop == end && count > 0 ? static_cast<uint64_t>(count) : 0;
}

std::string TextOf(const tessel::PayloadFileElement& file, const std::string& package) {
  std::string text;
  for (const tessel::PayloadTextPiece& piece : file.text) {
    text += piece.length != 0 ? package.substr(piece.offset, piece.length) : piece.text;
  }
  return text;
}

void CompareFiles(const tessel::PayloadScan& scan, const TXmlDNode& data,
                  const std::string& package) {
  std::size_t children = 0;
  for (const TXmlDNode* child = data.FirstChild(); child; child = child->NextSibling()) ++children;
  Require(scan.fileDataChildren == children);
  const uint64_t count = std::min<uint64_t>(UsableCount(scan.fileCount), children);
  std::size_t next = 0;
  for (uint64_t number = 0; number < count; ++number) {
    const TXmlDNode* file = data.FindChild("file" + std::to_string(number));
    if (file == nullptr) continue;
    Require(next < scan.files.size() && scan.files[next].number == number);
    const tessel::PayloadFileElement& found = scan.files[next++];
    Require(found.size.Text() == AttributeOf(*file, "size"));
    Require(found.checksum.Text() == AttributeOf(*file, "xxh3"));
    Require(TextOf(found, package) == file->GetText());
  }
  Require(next == scan.files.size());
}

void Compare(const tessel::PayloadScan& scan, const tessel::TXmlDDocument& document,
             const std::string& package) {
  Require(scan.endedInsideElement == document.EndedInsideElement());
  const TXmlDNode* root = document.DocumentElement();
  Require(scan.hasRoot == (root != nullptr));
  if (root == nullptr) return;
  Require(scan.rootName == root->NodeName());
  const TXmlDNode* externalFiles = root->FindChild("externalfiles");
  Require(scan.hasExternalFiles == (externalFiles != nullptr));
  if (externalFiles == nullptr) return;
  Require(scan.fileCount == AttributeOf(*externalFiles, "filenum"));
  const TXmlDNode* names = externalFiles->FindChild("filenames");
  Require(scan.hasFileNames == (names != nullptr));
  if (names != nullptr) Require(scan.fileNames == names->GetText());
  const TXmlDNode* data = externalFiles->FindChild("filedata");
  Require(scan.hasFileData == (data != nullptr));
  if (data != nullptr) CompareFiles(scan, *data, package);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string package(reinterpret_cast<const char*>(data), size);
  tessel::TRef<tessel::TXmlDDocument> document = tessel::MakeRef<tessel::TXmlDDocument>();
  std::optional<std::string> loadFailure;
  try {
    document->LoadFromView(package);
  } catch (const tessel::Exception& failure) {
    loadFailure = failure.Message();
  }
  tessel::ViewStream stream(package);
  try {
    const tessel::PayloadScan scan = tessel::ScanPayload(stream, [] {});
    Require(!loadFailure);
    Compare(scan, *document, package);
  } catch (const tessel::Exception& failure) {
    Require(loadFailure && *loadFailure == failure.Message());
  }
  return 0;
}
