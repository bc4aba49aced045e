// Builds settings and payload packages for the wizard tests, the way the authoring side writes
// them: one line of markup, entity-encoded values, base64 file contents.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel::testing {

std::string Base64Encode(std::string_view bytes);
std::string EncodeXmlText(std::string_view text);

// A 2 x 1 pixel, 24-bit Windows bitmap file.
std::string SmallBitmap();

struct SettingsPackage {
  std::string isscreensaver = "No";
  // Attributes of exeinstaller, in the order packages write them; tests edit or drop entries.
  std::vector<std::pair<std::string, std::string>> attributes = {
      {"topimagefilename", "C:\\art\\top.bmp"},
      {"installerimagefilename", "C:\\art\\side.bmp"},
      {"title", "Moon Clock"},
      {"welcomescreen", "Welcome to Moon Clock."},
      {"folderscreen", "Choose where Moon Clock goes."},
      {"installationscreen", "Installing Moon Clock..."},
      {"finishedscreen", "Moon Clock is ready."},
      {"installfolder", "MoonClock"},
      {"tncfilename", "Select..."},
      {"launch", "Select..."}};
  std::string banner;       // bytes, base64-encoded into topimagedata
  std::string sidePicture;  // installerimagedata
  std::string licence;      // tncdata
  bool withInstallerElement = true;

  void Set(const std::string& name, const std::string& value);
};

std::string BuildSettingsPackage(const SettingsPackage& settings);

struct PayloadFile {
  std::string name;
  std::string bytes;
};

// `fileCount` replaces the filenum text (default: the number of files).
std::string BuildPayloadPackage(const std::vector<PayloadFile>& files,
                                std::optional<std::string> fileCount = std::nullopt);
// The same with every file element carrying its size and checksum, as packed installers do.
std::string BuildCheckedPayloadPackage(const std::vector<PayloadFile>& files);

}  // namespace tessel::testing
