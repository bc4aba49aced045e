// project/: the project file and what is decided from it (programs, identity, warnings, init).
//
// A product description for tessel-pack build: what to install, the wizard's texts and pictures,
// the stub to build from and where to write the installer. Read from a TOML project file, whose
// relative paths count from the file's folder; the command line may then override any field.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/Exception.h"

namespace tessel::pack {

struct Project {
  std::filesystem::path product;  // folder whose files are installed
  std::string title;
  std::string installFolder;
  std::string welcomeScreen;
  std::string folderScreen;
  std::string installationScreen;
  std::string finishedScreen;
  std::string launch;   // product-relative file started at Finish; empty: none
  std::string program;  // product-relative main program; empty: `launch`
  bool screensaver = false;
  std::filesystem::path banner;       // BMP, optional
  std::filesystem::path sidePicture;  // BMP, optional
  std::filesystem::path licence;      // RTF or UTF-8 text, optional
  std::filesystem::path stub;
  std::filesystem::path output;
  int codePage = 1252;
  // The installer's own identity in Explorer and its file properties; none given: the stub's.
  std::filesystem::path icon;  // .ico, or a square PNG of at least 256 x 256 pixels
  std::string version;         // one to four dotted numbers
  std::string publisher;
  std::string description;  // empty: "TITLE Setup"
  std::string copyright;
  std::filesystem::path projectFile;  // the file it was read from, if any
  // "file:line:column" of each key read from the project file; a key that the command line
  // overrides has none.
  std::map<std::string, std::string, std::less<>> places;
};

// Throws Exception naming the file, line and column of the key on a syntax error, an unknown key
// (with the nearest known key as a suggestion), a value of the wrong kind or out of range.
Project LoadProjectFile(const std::filesystem::path& file);

// "file:line:column: " of `key` when it was read from the project file, else empty text: the start
// of a message about that key's value.
std::string KeyPlace(const Project& project, std::string_view key);

// Runs `check`; an Exception it throws is thrown again with the place of `key` in front.
template <class Check>
decltype(auto) AtKey(const Project& project, std::string_view key, Check&& check) {
  try {
    return check();
  } catch (const Exception& error) {
    const std::string place = KeyPlace(project, key);
    if (place.empty()) throw;
    throw Exception(place + error.Message(), error.CodePage());
  }
}

}  // namespace tessel::pack
