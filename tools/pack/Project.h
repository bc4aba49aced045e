// A product description for tessel-pack build: what to install, the wizard's texts and pictures,
// the stub to build from and where to write the installer. Read from a TOML project file, whose
// relative paths count from the file's folder; the command line may then override any field.
#pragma once

#include <filesystem>
#include <string>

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
  std::filesystem::path projectFile;  // the file it was read from, if any
};

// Throws Exception naming the file and the key on a syntax error, an unknown key or a value of
// the wrong kind.
Project LoadProjectFile(const std::filesystem::path& file);

}  // namespace tessel::pack
