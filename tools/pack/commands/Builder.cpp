/*
 * Builds an installer from a Project: the product files and settings become two packages that are
 * placed in the resources of a stub executable. BuildInstaller drives the work in a fixed order:
 * cheap checks of the project, listing and checking of the product, conversion of texts and
 * pictures, the size check, and only then writing. The payload is not held in memory;
 * StreamedPayload opens the product files while the image is being written and OutputFileSink
 * passes the bytes on. Problems are thrown as Exceptions, and the output is committed as the last
 * step.
 */
#include "pack/commands/Builder.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/Exception.h"
#include "base/NameCase.h"
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "pack/io/CodePage.h"
#include "pack/io/FileIo.h"
#include "pack/pictures/Pictures.h"
#include "pack/project/ProductIdentity.h"
#include "pack/project/ProgramChoice.h"
#include "package/PackageWriter.h"
#include "wizard/BitmapFile.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

// The name is what the installer will create, the path is where the build reads from, and the size
// is the one found while listing.
struct ProductFile {
  std::string name;  // UTF-8, backslashes between folders
  fs::path path;
  uint64_t size = 0;
};

// The name below the product folder, taken from the path as listed (a link keeps its own name).
std::string ProductName(const fs::path& relative) {
  std::string name;
  // Joining the parts gives sub\a.txt for sub/a.txt whatever separator the build system uses.
  // Where a backslash is an ordinary character, as on Linux, a file called a\b would turn into a
  // file b in a folder a, so it is refused.
  for (const fs::path& part : relative) {
    const std::string text = PathToUtf8(part);
    if (text.find('\\') != std::string::npos) {
      throw Exception("The product file " + Printable(PathToUtf8(relative)) +
                      " has a backslash in a name, which Windows reads as a folder separator");
    }
    if (!name.empty()) name += '\\';
    name += text;
  }
  return name;
}

// Windows file names ignore letter case, and a name cannot be a file and a folder at once.
void RefuseNamesThatCollideOnWindows(const std::vector<ProductFile>& files) {
  // The whole list is needed at once, since a clash such as Readme.txt against README.TXT lies
  // between two entries that are each fine alone.
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const ProductFile& file : files) names.push_back(file.name);
  const std::string problem = NameClashProblem(names);
  if (!problem.empty()) {
    throw Exception("The product files clash on Windows: " + Printable(problem));
  }
}

// The rules the installer checks its payload by, and a file of its own it would overwrite.
void RefuseUninstallableName(const std::string& name) {
  const std::string problem = format::PayloadNameProblem(name);
  if (!problem.empty()) {
    throw Exception("The product file " + Printable(name) +
                    " cannot be installed safely: " + problem);
  }
  // A null result means that the name replaces none of the installer's own files. The comparison
  // uses Windows upper-casing, so a different letter case does not slip past on a build system
  // that distinguishes case.
  const char* own = format::InstallerFileReplacedBy(name, WindowsUpperCase);
  if (own != nullptr) {
    throw Exception("The product file " + Printable(name) +
                    " lies at the top of the destination folder, where the installer writes its "
                    "own " +
                    own + " (Windows ignores letter case): rename it or move it into a sub-folder");
  }
}

// Checked before the product is read, so that a build that could not write its result fails at
// once and says why.
void RequireOutputFolder(const fs::path& output) {
  // A bare file name such as setup.exe has an empty parent path, which stands for the current
  // folder.
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  const std::string shown = PathToUtf8(folder);
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) {
    throw Exception("The output folder " + shown +
                    " does not exist: create it first, or give an output in a folder that exists");
  }
  if (!fs::is_directory(status)) {
    throw Exception("The output folder " + shown + " is a file, not a folder");
  }
#ifndef _WIN32
  // Creating a file in a folder takes write permission for the new entry and search permission to
  // reach it.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw Exception("The output folder " + shown + " cannot be written to");
  }
#endif
}

// Run before ListProduct, so that a missing folder or a file given in its place is named as such
// instead of surfacing as a system error from the directory walk.
void RequireProductFolder(const fs::path& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) {
    throw Exception("The product folder " + PathToUtf8(folder) + " does not exist");
  }
  if (!fs::is_directory(status)) {
    throw Exception("The product folder " + PathToUtf8(folder) + " is a file, not a folder");
  }
}

// Compares whole path parts: /a/b holds /a/b and /a/b/c but not /a/bc, which a comparison of
// characters would accept. It looks at the text of the paths alone, so both must already be
// resolved.
bool HoldsOrIs(const fs::path& folder, const fs::path& path) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
         folder.end();
}

// The folder a link leads to, as the author knows it.
std::string ShownLinkTarget(const fs::path& target, const fs::path& root) {
  if (target == root) return "the product folder";
  if (HoldsOrIs(root, target)) {
    return "the folder " + Printable(PathToUtf8(target.lexically_relative(root)));
  }
  return Printable(PathToUtf8(target));
}

// A link to a folder that holds it (the product folder or one above it included) would be walked
// without end: refused, naming the link and where it leads.
void RefuseLinkLoop(const fs::path& link, const fs::path& folder) {
  const fs::path relative = link.lexically_relative(folder);
  const std::string name = Printable(PathToUtf8(relative));
  std::error_code error;
  const fs::path target = fs::canonical(link, error);
  // A link that leads back to itself can never be resolved, which the system reports with this
  // error. It gets its own message because there is no target to show.
  if (error == std::errc::too_many_symbolic_link_levels) {
    throw Exception("The product's link " + name + " is a link loop: it never reaches a file");
  }
  if (error) return;  // a link to nothing is refused as a file
  const fs::path root = fs::canonical(folder, error);
  if (error) return;
  // The folders on the way to the link, as walked: for a/b/link they are the product folder, a,
  // and a/b. A target that is or holds one of them would bring the walk back to the link.
  std::vector<fs::path> holders{folder};
  for (const fs::path& part : relative.parent_path()) holders.push_back(holders.back() / part);
  for (const fs::path& holder : holders) {
    // A folder on the way may itself be reached through a link, so its real place is compared.
    // With a/link leading to the product folder, the first holder already matches; a link to a
    // sibling folder b holds neither the product folder nor a, and passes.
    const fs::path resolved = fs::canonical(holder, error);
    if (!error && HoldsOrIs(target, resolved)) {
      throw Exception("The product's link " + name + " leads to " + ShownLinkTarget(target, root) +
                      ", which holds the link: a link loop, whose files would be packed without "
                      "end");
    }
  }
}

// The product's files, sorted by name, each name checked for a safe installation.
std::vector<ProductFile> ListProduct(const fs::path& folder) {
  std::error_code error;
  std::vector<ProductFile> files;
  // Files behind linked folders belong to the product, so the walk follows such links. This is
  // what makes the check for link loops necessary.
  fs::recursive_directory_iterator walk(folder, fs::directory_options::follow_directory_symlink,
                                        error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code ignored;
    // Must happen before the loop's increment, which would descend into the linked folder.
    if (walk->is_symlink(ignored)) RefuseLinkLoop(walk->path(), folder);
    // Folders exist in the package only through the names of their files, so an empty folder
    // leaves no trace.
    if (walk->is_directory(ignored)) continue;
    // lexically_relative works on the text of the path. fs::relative would resolve links first and
    // give a linked file its target's name.
    const std::string name = ProductName(walk->path().lexically_relative(folder));
    std::error_code missing;
    // Tested ahead of the regular-file check, so that a dangling link is reported as a link and
    // not as some odd kind of file.
    if (walk->is_symlink() && !fs::exists(walk->path(), missing)) {
      throw Exception("The product file " + Printable(name) +
                      " is a link to something that does not exist");
    }
    if (!walk->is_regular_file()) {
      throw Exception("The product file " + Printable(name) + " is not a regular file");
    }
    RefuseUninstallableName(name);
    files.push_back({name, walk->path(), walk->file_size()});
  }
  // The loop also ends on an error; without this check a half-read folder would be packed as if it
  // were complete.
  if (error)
    throw Exception("Cannot list the product folder " + PathToUtf8(folder) + ": " +
                    error.message());
  if (files.empty())
    throw Exception("The product folder " + PathToUtf8(folder) + " holds no files");
  // Directory order varies between file systems; sorting by name makes the order of the package
  // depend on the product alone.
  std::sort(files.begin(), files.end(),
            [](const ProductFile& a, const ProductFile& b) { return a.name < b.name; });
  RefuseNamesThatCollideOnWindows(files);
  return files;
}

// The installer's shortcuts point at the last file listed: the chosen program goes last.
ProgramChoice PutProgramLast(const Project& project, std::vector<ProductFile>& files) {
  std::vector<std::string> names;
  for (const ProductFile& file : files) names.push_back(file.name);
  const ProgramChoice choice = ChooseProgram(project, names);
  const auto program = std::find(names.begin(), names.end(), choice.program) - names.begin();
  // Moves one entry to the end and keeps the order of the others: a, b, c, d with b chosen becomes
  // a, c, d, b. It relies on ChooseProgram naming one of the listed files, since the middle
  // position must not lie beyond the end.
  std::rotate(files.begin() + program, files.begin() + program + 1, files.end());
  return choice;
}

void CheckUsableAsFileName(const std::string& text, const char* key) {
  if (text.empty()) throw Exception("\"" + std::string(key) + "\" must not be empty");
  const std::string problem = format::FileNameProblem(text);
  if (!problem.empty()) {
    throw Exception("\"" + std::string(key) + "\" (" + Printable(text) +
                    ") names the installed folder and shortcuts, so it must be a usable file "
                    "name: " +
                    problem);
  }
}

std::string ReadPicture(const fs::path& path, const PictureSlot& slot) {
  // No picture is a valid choice and gives empty bytes.
  if (path.empty()) return {};
  std::string bitmap = FitPicture(ReadInputFile(path, slot.what), slot, PathToUtf8(path));
  // FitPicture hands back an author's bitmap of the right size untouched, so its format has not
  // been settled by WriteBitmap24 and is tested against what the installer can load.
  if (const std::string problem = BitmapFileProblem(bitmap); !problem.empty()) {
    throw Exception("The " + std::string(slot.what) + " " + PathToUtf8(path) +
                    " came out as a bitmap the installer cannot load: " + problem);
  }
  return bitmap;
}

std::string ReadLicence(const fs::path& path, int codePage) {
  if (path.empty()) return {};
  std::string bytes = ReadInputFile(path, "licence");
  // A file with just the UTF-8 byte order mark has three bytes but no text, so it counts as empty.
  if (bytes.empty() || bytes == "\xEF\xBB\xBF") {
    throw Exception("The licence " + PathToUtf8(path) +
                    " is empty; the installer would show its default licence instead (leave "
                    "\"licence\" out for that)");
  }
  // RTF names its own encoding and is passed on as it is. The test comes before the UTF-8 check,
  // which RTF with 8-bit characters might fail.
  if (bytes.starts_with("{\\rtf")) return bytes;
  // The mark is removed before conversion because it is not part of the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (!IsUtf8(bytes)) {
    throw Exception("The licence " + PathToUtf8(path) +
                    " is neither RTF nor UTF-8 text (a word processor's file or a PDF?): save "
                    "the licence as RTF or as plain UTF-8 text");
  }
  return ToCodePage(bytes, codePage, "licence " + PathToUtf8(path));
}

std::string FileNameOf(const fs::path& path, int codePage, const char* what) {
  if (path.empty()) return {};
  // The last path part alone goes into the settings, which keeps the author's folders out of the
  // installer.
  return ToCodePage(PathToUtf8(path.filename()), codePage, what);
}

// The path with links and ".." resolved as far as it exists.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) resolved = fs::absolute(path, error).lexically_normal();
  // A trailing slash leaves an empty last part, which would make out/ and out differ when compared
  // part by part.
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  return resolved;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // equivalent recognises one existing file under two names, hard links included, but fails when a
  // file is missing. The comparison of resolved paths covers an output that has not been written
  // yet.
  return fs::equivalent(a, b, error) || Resolved(a) == Resolved(b);
}

bool IsInside(const fs::path& path, const fs::path& folder) {
  const fs::path resolvedPath = Resolved(path);
  const fs::path resolvedFolder = Resolved(folder);
  auto [folderPart, pathPart] = std::mismatch(resolvedFolder.begin(), resolvedFolder.end(),
                                              resolvedPath.begin(), resolvedPath.end());
  // True for paths strictly below the folder: for /p, /p/out.exe is inside, while /p itself and
  // /p2/out.exe are not.
  return folderPart == resolvedFolder.end() && pathPart != resolvedPath.end();
}

// The output must not replace anything the build reads, nor lie in the product folder, where the
// next build would pack it.
void RefuseOutputOverInputs(const Project& project, const std::vector<ProductFile>& files) {
  // BuildInstaller calls this twice: first with an empty file list, before the product is walked,
  // then with the files found.
  const std::string output = PathToUtf8(project.output);
  if (IsInside(project.output, project.product)) {
    throw Exception("The output " + output + " lies inside the product folder " +
                    PathToUtf8(project.product) +
                    "; the next build would pack the installer into itself");
  }
  const std::pair<const fs::path*, const char*> inputs[] = {{&project.stub, "installer stub"},
                                                            {&project.projectFile, "project file"},
                                                            {&project.licence, "licence"},
                                                            {&project.banner, "banner"},
                                                            {&project.sidePicture, "side picture"}};
  for (const auto& [input, what] : inputs) {
    if (!input->empty() && SameFile(project.output, *input)) {
      throw Exception("The output " + output + " is the " + what +
                      "; writing the installer would destroy it");
    }
  }
  std::error_code error;
  // An output that does not exist yet cannot be one of the product's files, so the comparison with
  // each of them is skipped.
  if (!fs::exists(project.output, error)) return;
  for (const ProductFile& file : files) {  // a product file may be a link to the output
    if (fs::equivalent(project.output, file.path, error)) {
      throw Exception("The output " + output + " is the product file " + Printable(file.name) +
                      "; writing the installer would destroy it");
    }
  }
}

// The user may pick a longer destination than the default one, but a name that does not fit even
// there can never be installed.
void RefuseNamesTooLongForWindows(const std::vector<std::string>& names,
                                  const std::string& installFolder,
                                  const std::vector<ProductFile>& files) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // names holds the converted texts and files the UTF-8 originals, so both lists must be in the
    // same order for the message to name the right file.
    const std::size_t length = format::ReferencePayloadPath(installFolder, names[i]).size();
    if (length > format::kMaxPathCharacters) {
      throw Exception("The product file " + Printable(files[i].name) + " would be installed as a " +
                      std::to_string(length) + "-character path below the default destination " +
                      format::kReferenceProgramFiles + "<installfolder>\\; Windows " +
                      "paths hold at most " + std::to_string(format::kMaxPathCharacters) +
                      " characters");
    }
  }
}

// Resource sections hold at most 2 GB; the payload's base64 text alone tells before anything is
// read whether it can fit.
constexpr uint64_t kMaxResourceBytes = 0x7FFFFFFFu;

void RefuseOversizedPayload(uint64_t payloadBytes, uint64_t stubBytes) {
  // Base64 turns each started group of 3 bytes into 4 characters: 10 bytes give (10 + 2) / 3 * 4 =
  // 16. The limit is therefore reached at about 1.6 GB of product files, less what the stub takes.
  const uint64_t packageBytes = (payloadBytes + 2) / 3 * 4;
  if (packageBytes + stubBytes > kMaxResourceBytes) {
    throw Exception("The product holds " + std::to_string(payloadBytes) +
                    " bytes; as base64 text with the stub that is " +
                    std::to_string(packageBytes + stubBytes) +
                    " bytes, beyond the 2 GB that an installer's resources can hold");
  }
}

// Lets the image writer send its bytes to an AtomicOutputFile. It holds a reference, so the file
// must outlive it, and committing stays with BuildInstaller.
class OutputFileSink final : public ImageSink {
 public:
  explicit OutputFileSink(AtomicOutputFile& file) : file_(file) {}
  void Write(std::string_view bytes) override { file_.Write(bytes); }
  void WriteAt(uint64_t offset, std::string_view bytes) override { file_.WriteAt(offset, bytes); }

 private:
  AtomicOutputFile& file_;
};

// The payload package, written from the product's files straight into the installer.
class StreamedPayload final : public StreamedBytes {
 public:
  // The names are given for both name lists of the package, so the paths on the build machine do
  // not enter it. Sources is static because it runs while the members are still being constructed.
  StreamedPayload(const std::vector<std::string>& names, const std::vector<ProductFile>& files,
                  ProgressSink& progress)
      : package_(names, names, Sources(files)), progress_(progress) {}
  uint64_t Size() const override { return package_.Size(); }
  void WriteTo(const std::function<void(std::string_view)>& out) const override {
    // Progress is reported from within the writing, so it advances as product data goes out and
    // not when the payload is set up.
    package_.WriteTo(out, [this](uint64_t bytes) { progress_.Advance(bytes); });
  }

 private:
  static std::vector<PayloadSource> Sources(const std::vector<ProductFile>& files) {
    std::vector<PayloadSource> sources;
    sources.reserve(files.size());
    for (const ProductFile& file : files) {
      // The callback below captures its own copy of the path and opens the file when called, so it
      // does not depend on the files list and no file is held open from here on.
      const fs::path path = file.path;
      sources.push_back({file.size,
                         [path] {
                           return OpenInputWindow(path, "product file", 0,
                                                  InputFileSize(path, "product file"));
                         },
                         Printable(file.name)});
    }
    return sources;
  }

  PayloadPackageStream package_;
  ProgressSink& progress_;
};

}  // namespace

// Existing settings and payload packages are left out of the copy, so a stub that already carries
// them gets them replaced instead of doubled. Other resources keep their order and the two new
// packages follow at the end.
std::vector<Resource> WithPackages(const std::vector<Resource>& stubResources,
                                   ResourceBytes settingsPackage, ResourceBytes payloadPackage) {
  const ResourceId settingsName = ResourceId::Name(format::kSettingsResource);
  const ResourceId payloadName = ResourceId::Name(format::kPayloadResource);
  const ResourceId rcData = ResourceId::Number(kRtRcData);
  std::vector<Resource> resources;
  std::optional<uint16_t> language;
  for (const Resource& resource : stubResources) {
    const bool isPackage =
        resource.type == rcData && (resource.name == settingsName || resource.name == payloadName);
    if (isPackage) continue;
    // The packages take the language of the first other RCDATA resource, so that they match the
    // stub's own entries. Without one they get 0, the neutral language.
    if (resource.type == rcData && !language) language = resource.language;
    resources.push_back(resource);
  }
  resources.push_back({rcData, settingsName, language.value_or(0), 0, std::move(settingsPackage)});
  resources.push_back({rcData, payloadName, language.value_or(0), 0, std::move(payloadPackage)});
  return resources;
}

// Runs in order of cost, so that a mistake in the project shows before large files are read.
// inputsChecked may be empty; it is called once, when the checks have passed and before the output
// is opened.
BuildSummary BuildInstaller(const Project& project, ProgressSink& progress,
                            const std::function<void()>& inputsChecked) {
  const int codePage = project.codePage;
  // Comes first because the texts and file names below are converted to this code page.
  AtKey(project, "codepage", [&] { RequireSupportedCodePage(codePage); });
  if (project.product.empty()) throw Exception("No product folder given (\"product\")");
  if (project.stub.empty()) throw Exception("No installer stub given (\"stub\")");
  if (project.output.empty()) throw Exception("No output file given (\"output\")");
  AtKey(project, "output", [&] {
    RefuseOutputOverInputs(project, {});
    RequireOutputFolder(project.output);
  });
  // The installer shows any title and names its shortcut with a safe form of it (a warning).
  AtKey(project, "title", [&] {
    if (project.title.empty()) throw Exception("\"title\" must not be empty");
  });
  AtKey(project, "installfolder",
        [&] { CheckUsableAsFileName(project.installFolder, "installfolder"); });

  AtKey(project, "product", [&] { RequireProductFolder(project.product); });
  std::vector<ProductFile> files = ListProduct(project.product);
  AtKey(project, "output", [&] { RefuseOutputOverInputs(project, files); });
  // Has to precede the building of names, which takes over the order of files with the chosen
  // program at the end.
  const ProgramChoice choice = PutProgramLast(project, files);

  const auto text = [&](const char* key, const std::string& value) {
    return AtKey(project, key, [&] { return ToCodePage(value, codePage, key); });
  };
  SettingsPackageContent settings;
  settings.isScreensaver = project.screensaver;
  settings.title = text("title", project.title);
  settings.installFolder = text("installfolder", project.installFolder);
  settings.welcomeScreen = text("welcomescreen", project.welcomeScreen);
  settings.folderScreen = text("folderscreen", project.folderScreen);
  settings.installationScreen = text("installationscreen", project.installationScreen);
  settings.finishedScreen = text("finishedscreen", project.finishedScreen);
  // No program to launch is written as the format's explicit marker, not as an empty text; the
  // licence file name follows the same rule.
  settings.launch = choice.launch.empty() ? format::kNoSelection : text("launch", choice.launch);
  settings.banner =
      AtKey(project, "banner", [&] { return ReadPicture(project.banner, kBannerSlot); });
  settings.sidePicture = AtKey(project, "sidepicture",
                               [&] { return ReadPicture(project.sidePicture, kSidePictureSlot); });
  settings.licence =
      AtKey(project, "licence", [&] { return ReadLicence(project.licence, codePage); });
  settings.topImageFileName = FileNameOf(project.banner, codePage, "banner file name");
  settings.installerImageFileName =
      FileNameOf(project.sidePicture, codePage, "side picture file name");
  settings.tncFileName = project.licence.empty()
                             ? format::kNoSelection
                             : FileNameOf(project.licence, codePage, "licence file name");

  std::vector<std::string> names;
  uint64_t totalBytes = 0;
  for (const ProductFile& file : files) {
    names.push_back(ToCodePage(file.name, codePage, "file name " + Printable(file.name)));
    totalBytes += file.size;
  }
  RefuseNamesTooLongForWindows(names, settings.installFolder, files);
  // The size is asked for before the stub is read, so that a product too large for the format is
  // refused without loading the executable.
  const uint64_t stubBytes =
      AtKey(project, "stub", [&] { return InputFileSize(project.stub, "installer stub"); });
  RefuseOversizedPayload(totalBytes, stubBytes);
  const PeImage stub = AtKey(project, "stub", [&] {
    return PeImage(ReadInputFile(project.stub, "installer stub"), PathToUtf8(project.stub));
  });
  const ProductIdentity identity = ReadProductIdentity(project);
  // The product files have been listed but not read at this point; reading starts with the
  // streamed write below.
  if (inputsChecked) inputsChecked();

  // The authoring-side paths are the names themselves: no build machine's folders in the output.
  std::shared_ptr<const StreamedBytes> payload =
      std::make_shared<StreamedPayload>(names, files, progress);
  // The total is in bytes of product files, not in bytes of the larger base64 text.
  progress.Start(totalBytes);
  AtomicOutputFile output(project.output);
  OutputFileSink sink(output);
  const uint64_t installerBytes = stub.WriteWithResources(
      WithProductIdentity(
          WithPackages(stub.Resources(), WriteSettingsPackage(settings), std::move(payload)),
          identity),
      sink);
  progress.Finish();
  // Reached only when the whole image has been written; an exception on the way leaves the
  // function without committing.
  output.Commit();
  return {files.size(), totalBytes, installerBytes};
}

}  // namespace tessel::pack
