// The writing side of the two packages an installer carries (layout drawn in PackageFormat.h):
// base64 text, the settings package and the payload package. Every text and name given to the
// writers is already single-byte text in the installing machine's code page; the writers encode
// entities and add nothing else. The names they accept follow format/FileNameRules.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

class Stream;

// Length of the padded base64 text of `byteCount` bytes.
std::size_t Base64EncodedLength(std::size_t byteCount);
// Appends the standard padded base64 text of `bytes` (one line, no breaks) to `text`.
void AppendBase64(std::string& text, std::string_view bytes);
std::string EncodeBase64(std::string_view bytes);

struct SettingsPackageContent {
  bool isScreensaver = false;
  std::string topImageFileName;
  std::string installerImageFileName;
  std::string title;
  std::string welcomeScreen;
  std::string folderScreen;
  std::string installationScreen;
  std::string finishedScreen;
  std::string installFolder;
  std::string tncFileName;  // "Select..." when there is no licence file
  std::string launch;       // "Select..." when nothing is started at Finish
  std::string banner;       // BMP bytes, may be empty
  std::string sidePicture;  // BMP bytes, may be empty
  std::string licence;      // RTF or plain text bytes, may be empty
};

std::string WriteSettingsPackage(const SettingsPackageContent& content);

// Writes the payload package front to back: the names go first, then each file's bytes in the
// same order, so that only one file needs to be in memory besides the package text.
class PayloadPackageWriter {
 public:
  // `names` are the installed names (checked with format::PayloadNameProblem), `fullPaths` the
  // authoring-side paths written to the unread fullpaths element; `expectedBytes` sizes the
  // package text once.
  PayloadPackageWriter(const std::vector<std::string>& names,
                       const std::vector<std::string>& fullPaths, std::size_t expectedBytes = 0);

  // The bytes of the next file, in the order of `names`.
  void AddFileData(std::string_view bytes);
  // Closes the package; throws Exception when fewer files were added than named.
  std::string Finish();

 private:
  std::string text_;
  std::size_t fileCount_;
  std::size_t filesAdded_ = 0;
};

// One file of a streamed payload: its size as listed and a way to read its bytes.
struct PayloadSource {
  uint64_t size = 0;
  std::function<std::unique_ptr<Stream>()> open;
  std::string label;  // names the file in messages
};

// The same package text as PayloadPackageWriter's, produced piece by piece straight from the
// files, so that memory holds a few megabytes whatever the product's size. Its length is known
// before anything is read: every file's size gives its element's length.
class PayloadPackageStream {
 public:
  PayloadPackageStream(const std::vector<std::string>& names,
                       const std::vector<std::string>& fullPaths, std::vector<PayloadSource> files);

  uint64_t Size() const { return size_; }
  // Hands the whole text to `out` in order; `advanced` hears how many file bytes went in. Throws
  // Exception naming the file when one is no longer what it was when listed.
  void WriteTo(const std::function<void(std::string_view)>& out,
               const std::function<void(uint64_t)>& advanced = {}) const;

 private:
  std::string head_;
  std::vector<PayloadSource> files_;
  uint64_t size_ = 0;
};

}  // namespace tessel
