#include "PackedDemo.h"

#include "WineSession.h"
#include "pack/commands/Builder.h"

namespace tessel::e2e {

namespace fs = std::filesystem;

std::string PackDemo(const fs::path& folder, const ProductTexts& product,
                     const std::string& welcome, const std::string& installerName,
                     const std::function<void(pack::Project&)>& adjust) {
  const fs::path packages = fs::path(TESSEL_E2E_SOURCE_DIR) / "windows/packages";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(packages / "demo", folder / "product", fs::copy_options::recursive);
  fs::copy_file(WindowsBuildFile("tests/e2e/windows/recorder.exe"),
                folder / "product/recorder.exe");

  pack::Project project;
  project.product = folder / "product";
  project.title = product.title;
  project.installFolder = product.installFolder;
  project.welcomeScreen = welcome;
  project.folderScreen = product.folderScreen;
  project.installationScreen = product.installationScreen;
  project.finishedScreen = product.finishedScreen;
  project.launch = "recorder.exe";
  project.banner = packages / "banner.bmp";
  project.sidePicture = packages / "side.bmp";
  project.licence = packages / "licence.rtf";
  project.stub = WindowsBuildFile("src/wizard/win32/tessel-setup.exe");
  project.output = folder / installerName;
  if (adjust) adjust(project);
  pack::SilentProgress progress;
  pack::BuildInstaller(project, progress);
  return project.output.string();
}

}  // namespace tessel::e2e
