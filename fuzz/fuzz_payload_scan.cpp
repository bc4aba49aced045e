// Walks arbitrary bytes as a payload package with the streamed walk and loads them as a document:
// both must accept or refuse alike, with the same message, and the walk must find the file count,
// the names and every file element's attributes and text that lookups in the tree find. A
// mismatch, a crash, a leak or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PayloadAsDocument.h"
#include "base/Exception.h"
#include "base/Stream.h"
#include "wizard/PayloadScan.h"

namespace {

using tessel::testing::PayloadAsDocument;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void CompareFiles(const tessel::PayloadScan& scan, const PayloadAsDocument& document,
                  const std::string& package) {
  Require(scan.fileDataChildren == document.children);
  Require(scan.files.size() == document.files.size());
  for (std::size_t index = 0; index < scan.files.size(); ++index) {
    const tessel::PayloadFileElement& found = scan.files[index];
    const PayloadAsDocument::File& file = document.files[index];
    Require(found.number == file.number);
    Require(found.size.Text() == file.size);
    Require(found.checksum.Text() == file.checksum);
    Require(tessel::testing::TextOf(found, package) == file.text);
  }
}

void Compare(const tessel::PayloadScan& scan, const PayloadAsDocument& document,
             const std::string& package) {
  Require(scan.endedInsideElement == document.endedInsideElement);
  Require(scan.hasRoot == document.hasRoot);
  if (!document.hasRoot) return;
  Require(scan.rootName == document.rootName);
  Require(scan.hasExternalFiles == document.hasExternalFiles);
  if (!document.hasExternalFiles) return;
  Require(scan.fileCount == document.fileCount);
  Require(scan.hasFileNames == document.hasFileNames);
  if (document.hasFileNames) Require(scan.fileNames.Text() == document.fileNames);
  Require(scan.hasFileData == document.hasFileData);
  if (document.hasFileData) CompareFiles(scan, document, package);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string package(reinterpret_cast<const char*>(data), size);
  const PayloadAsDocument document = tessel::testing::ReadAsDocument(package);
  tessel::ViewStream stream(package);
  try {
    const tessel::PayloadScan scan = tessel::ScanPayload(stream, [] {});
    Require(!document.failed);
    Compare(scan, document, package);
  } catch (const tessel::Exception& failure) {
    Require(document.failed && document.failure == failure.Message());
  }
  return 0;
}
