#include "pack/Builder.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/Exception.h"
#include "pack/CodePage.h"
#include "pack/FileIo.h"
#include "pack/Pictures.h"
#include "package/PackageFormat.h"
#include "package/PackageWriter.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

struct ProductFile {
  std::string name;  // UTF-8, backslashes between folders
  fs::path path;
  uint64_t size = 0;
};

std::string ProductName(const fs::path& relative) {
  std::string name;
  for (const fs::path& part : relative) {
    if (!name.empty()) name += '\\';
    name += PathToUtf8(part);
  }
  return name;
}

// Windows file names ignore letter case: two such files would end up as one.
void RefuseNamesThatCollideOnWindows(const std::vector<ProductFile>& files) {
  std::map<std::string, const std::string*> seen;
  for (const ProductFile& file : files) {
    std::string folded = file.name;
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto [existing, added] = seen.emplace(folded, &file.name);
    if (!added) {
      throw Exception("The product files " + *existing->second + " and " + file.name +
                      " differ only in letter case and would overwrite each other on Windows");
    }
  }
}

// The product's files, sorted by name, each name checked for a safe installation.
std::vector<ProductFile> ListProduct(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw Exception("The product folder " + PathToUtf8(folder) + " does not exist");
  }
  std::vector<ProductFile> files;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::follow_directory_symlink,
                                        error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (walk->is_directory()) continue;
    const std::string name = ProductName(fs::relative(walk->path(), folder));
    if (!walk->is_regular_file()) {
      throw Exception("The product file " + name + " is not a regular file");
    }
    const std::string problem = InstallableNameProblem(name);
    if (!problem.empty()) {
      throw Exception("The product file " + name + " cannot be installed safely: " + problem);
    }
    files.push_back({name, walk->path(), walk->file_size()});
  }
  if (error)
    throw Exception("Cannot list the product folder " + PathToUtf8(folder) + ": " +
                    error.message());
  if (files.empty())
    throw Exception("The product folder " + PathToUtf8(folder) + " holds no files");
  std::sort(files.begin(), files.end(),
            [](const ProductFile& a, const ProductFile& b) { return a.name < b.name; });
  RefuseNamesThatCollideOnWindows(files);
  return files;
}

std::string WithBackslashes(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

const ProductFile* FindProductFile(const std::vector<ProductFile>& files, const std::string& name) {
  for (const ProductFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

// The installer's shortcuts point at the last file listed: the main program goes last.
void PutProgramLast(std::vector<ProductFile>& files, const std::string& program, const char* key) {
  const ProductFile* found = FindProductFile(files, program);
  if (found == nullptr) {
    throw Exception("\"" + std::string(key) + "\" names " + program +
                    ", which is no file of the product");
  }
  std::rotate(files.begin() + (found - files.data()), files.begin() + (found - files.data()) + 1,
              files.end());
}

void CheckUsableAsFileName(const std::string& text, const char* key) {
  if (text.empty()) throw Exception("\"" + std::string(key) + "\" must not be empty");
  const std::string problem = InstallableNameProblem(text);
  if (!problem.empty() || text.find('\\') != std::string::npos) {
    throw Exception("\"" + std::string(key) + "\" (" + text +
                    ") names the installed folder and shortcuts, so it must be a usable file "
                    "name: " +
                    (problem.empty() ? "it holds a backslash" : problem));
  }
}

std::string ReadPicture(const fs::path& path, const PictureSlot& slot) {
  if (path.empty()) return {};
  return FitPicture(ReadInputFile(path, slot.what), slot, PathToUtf8(path));
}

std::string ReadLicence(const fs::path& path, int codePage) {
  if (path.empty()) return {};
  std::string bytes = ReadInputFile(path, "licence");
  if (bytes.starts_with("{\\rtf")) return bytes;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return ToCodePage(bytes, codePage, "licence " + PathToUtf8(path));
}

std::string FileNameOf(const fs::path& path, int codePage, const char* what) {
  if (path.empty()) return {};
  return ToCodePage(PathToUtf8(path.filename()), codePage, what);
}

}  // namespace

std::string BitmapProblem(const std::string& bytes) {
  if (bytes.size() < 26 || !bytes.starts_with("BM")) return "it does not start with \"BM\"";
  auto get32 = [&](std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  const uint32_t headerSize = get32(14);
  const uint32_t pixelsAt = get32(10);
  static constexpr uint32_t kHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), headerSize) ==
      std::end(kHeaderSizes)) {
    return "unknown bitmap header size " + std::to_string(headerSize);
  }
  if (14ull + headerSize > bytes.size() || pixelsAt < 14 + headerSize || pixelsAt > bytes.size()) {
    return "the file is cut short";
  }
  return {};
}

std::vector<Resource> WithPackages(const std::vector<Resource>& stubResources,
                                   std::string settingsPackage, std::string payloadPackage) {
  const ResourceId settingsName = ResourceId::Name(package::kSettingsResource);
  const ResourceId payloadName = ResourceId::Name(package::kPayloadResource);
  const ResourceId rcData = ResourceId::Number(kRtRcData);
  std::vector<Resource> resources;
  std::optional<uint16_t> language;
  for (const Resource& resource : stubResources) {
    const bool isPackage =
        resource.type == rcData && (resource.name == settingsName || resource.name == payloadName);
    if (isPackage) continue;
    if (resource.type == rcData && !language) language = resource.language;
    resources.push_back(resource);
  }
  resources.push_back({rcData, settingsName, language.value_or(0), 0, std::move(settingsPackage)});
  resources.push_back({rcData, payloadName, language.value_or(0), 0, std::move(payloadPackage)});
  return resources;
}

BuildSummary BuildInstaller(const Project& project, ProgressSink& progress) {
  const int codePage = project.codePage;
  if (!IsSupportedCodePage(codePage)) {
    throw Exception("Code page " + std::to_string(codePage) +
                    " is not a single-byte Windows code page (874, 1250 to 1258)");
  }
  if (project.product.empty()) throw Exception("No product folder given (\"product\")");
  if (project.stub.empty()) throw Exception("No installer stub given (\"stub\")");
  if (project.output.empty()) throw Exception("No output file given (\"output\")");
  CheckUsableAsFileName(project.title, "title");
  CheckUsableAsFileName(project.installFolder, "installfolder");

  std::vector<ProductFile> files = ListProduct(project.product);
  const std::string launch = WithBackslashes(project.launch);
  const bool launches = !launch.empty() && launch != package::kNoSelection;
  const std::string program =
      project.program.empty() ? (launches ? launch : "") : WithBackslashes(project.program);
  if (!program.empty())
    PutProgramLast(files, program, project.program.empty() ? "launch" : "program");
  if (launches && FindProductFile(files, launch) == nullptr) {
    throw Exception("\"launch\" names " + launch + ", which is no file of the product");
  }

  SettingsPackageContent settings;
  settings.isScreensaver = project.screensaver;
  settings.title = ToCodePage(project.title, codePage, "title");
  settings.installFolder = ToCodePage(project.installFolder, codePage, "installfolder");
  settings.welcomeScreen = ToCodePage(project.welcomeScreen, codePage, "welcomescreen");
  settings.folderScreen = ToCodePage(project.folderScreen, codePage, "folderscreen");
  settings.installationScreen =
      ToCodePage(project.installationScreen, codePage, "installationscreen");
  settings.finishedScreen = ToCodePage(project.finishedScreen, codePage, "finishedscreen");
  settings.launch = launches ? ToCodePage(launch, codePage, "launch") : package::kNoSelection;
  settings.banner = ReadPicture(project.banner, kBannerSlot);
  settings.sidePicture = ReadPicture(project.sidePicture, kSidePictureSlot);
  settings.licence = ReadLicence(project.licence, codePage);
  settings.topImageFileName = FileNameOf(project.banner, codePage, "banner file name");
  settings.installerImageFileName =
      FileNameOf(project.sidePicture, codePage, "side picture file name");
  settings.tncFileName = project.licence.empty()
                             ? package::kNoSelection
                             : FileNameOf(project.licence, codePage, "licence file name");

  std::vector<std::string> names;
  uint64_t totalBytes = 0;
  for (const ProductFile& file : files) {
    names.push_back(ToCodePage(file.name, codePage, "file name " + file.name));
    totalBytes += file.size;
  }
  PeImage stub(ReadInputFile(project.stub, "installer stub"), PathToUtf8(project.stub));

  // The authoring-side paths are the names themselves: no build machine's folders in the output.
  PayloadPackageWriter payload(names, names, static_cast<std::size_t>(totalBytes));
  progress.Start(totalBytes);
  for (const ProductFile& file : files) {
    const std::string bytes = ReadInputFile(file.path, "product file");
    payload.AddFileData(bytes);
    progress.Advance(bytes.size());
  }
  progress.Finish();

  const std::string installer = stub.WithResources(
      WithPackages(stub.Resources(), WriteSettingsPackage(settings), payload.Finish()));
  WriteFileAtomically(project.output, installer);
  return {files.size(), totalBytes, installer.size()};
}

}  // namespace tessel::pack
