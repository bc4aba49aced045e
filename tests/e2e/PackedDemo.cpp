/*
 * Builds test installers by filling in a pack::Project and running the authoring tool's builder in
 * this process. PackDemo lays out the product folder and hands over to PackProduct, which expects
 * that folder to be there. DemoProjectFile puts the same settings into text, so a setting changed
 * in one route has to be changed in the other.
 */
#include "PackedDemo.h"

#include "WineSession.h"
#include "pack/commands/Builder.h"

namespace tessel::e2e {

namespace fs = std::filesystem;

std::string PackProduct(const fs::path& folder, const ProductTexts& product,
                        const std::string& welcome, const std::string& installerName,
                        const std::function<void(pack::Project&)>& adjust) {
  const fs::path packages = fs::path(TESSEL_E2E_SOURCE_DIR) / "windows/packages";
  pack::Project project;
  project.product = folder / "product";
  project.title = product.title;
  project.installFolder = product.installFolder;
  project.welcomeScreen = welcome;
  project.folderScreen = product.folderScreen;
  project.installationScreen = product.installationScreen;
  project.finishedScreen = product.finishedScreen;
  project.banner = packages / "banner.bmp";
  project.sidePicture = packages / "side.bmp";
  project.licence = packages / "licence.rtf";
  project.stub = WindowsBuildFile("src/wizard/win32/tessel-setup.exe");
  project.output = folder / installerName;
  // Runs after the settings above, so it can replace any of them, output included; the returned
  // path is read from the project afterwards. An empty function is skipped, because calling one
  // throws.
  if (adjust) adjust(project);
  pack::SilentProgress progress;
  pack::BuildInstaller(project, progress);
  return project.output.string();
}

std::string PackDemo(const fs::path& folder, const ProductTexts& product,
                     const std::string& welcome, const std::string& installerName,
                     const std::function<void(pack::Project&)>& adjust) {
  // Deletes the folder with everything in it, so it must belong to the scenario alone. The plain
  // copies below would otherwise fail on files left by an earlier run.
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy(fs::path(TESSEL_E2E_SOURCE_DIR) / "windows/packages/demo", folder / "product",
           fs::copy_options::recursive);
  fs::copy_file(WindowsBuildFile("tests/e2e/windows/recorder.exe"),
                folder / "product/recorder.exe");
  // The caller's adjust comes after launch is set and may replace it. Capturing it by reference
  // works because PackProduct calls the lambda before it returns.
  return PackProduct(folder, product, welcome, installerName, [&adjust](pack::Project& project) {
    project.launch = "recorder.exe";
    if (adjust) adjust(project);
  });
}

std::string DemoProjectFile(const ProductTexts& product, const std::string& welcome,
                            const std::string& productValue, const std::string& outputValue,
                            const std::string& moreKeys) {
  const std::string packages = std::string(TESSEL_E2E_SOURCE_DIR) + "/windows/packages";
  const auto windowsPath = [](const std::string& path) {
    return "'" + WineSession::WindowsPath(path) + "'";
  };
  // Texts go between double quotes without escaping, so they must not contain a double quote
  // themselves.
  return "product = " + productValue + "\ntitle = \"" + product.title + "\"\ninstallfolder = \"" +
         product.installFolder + "\"\nwelcomescreen = \"" + welcome + "\"\nfolderscreen = \"" +
         product.folderScreen + "\"\ninstallationscreen = \"" + product.installationScreen +
         "\"\nfinishedscreen = \"" + product.finishedScreen +
         "\"\nlaunch = \"recorder.exe\"\nbanner = " + windowsPath(packages + "/banner.bmp") +
         "\nsidepicture = " + windowsPath(packages + "/side.bmp") +
         "\nlicence = " + windowsPath(packages + "/licence.rtf") +
         "\nstub = " + windowsPath(WindowsBuildFile("src/wizard/win32/tessel-setup.exe")) +
         "\noutput = " + outputValue + "\n" + moreKeys;
}

}  // namespace tessel::e2e
