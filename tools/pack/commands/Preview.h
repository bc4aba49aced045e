// `tessel-pack preview`: pictures of every page of a project's installer, taken under Wine on a
// private X display by the preview helper (tessel-preview, installed beside the stub with the
// window driver it uses). This side finds the helper, the stub and the driver, and says what to
// install when a program the preview needs is missing. Linux only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::pack {

struct PreviewRequest {
  std::filesystem::path project;
  std::filesystem::path folder;   // where the pictures go
  std::filesystem::path product;  // overrides the project's product folder when not empty
  std::filesystem::path stub;     // found beside the tool when empty
  std::filesystem::path driver;   // found beside the tool when empty
};

// The Debian packages of the programs the preview runs that are not on `searchPath` (a PATH
// value), in the order wine, xvfb, imagemagick.
std::vector<std::string> MissingPreviewPackages(std::string_view searchPath);

// The message for missing packages: what is missing and the command that installs it.
std::string MissingPackagesMessage(const std::vector<std::string>& packages);

// What stands in the way of saving pictures into `folder`, as a sentence for the user ("" when
// nothing does): a file where the folder or one of its parents should be, or a folder that cannot
// be written to. Creates nothing.
std::string PreviewFolderProblem(const std::filesystem::path& folder);

// Runs the preview and returns its exit status (0, or 1 when the walk met an error box); throws
// Exception when something it needs is missing. The folder and the project are checked first,
// and nothing is created anywhere before they pass.
int RunPreview(const PreviewRequest& request);

}  // namespace tessel::pack
