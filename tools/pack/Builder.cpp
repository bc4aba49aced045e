/*
 * Builds an installer by putting two packages, settings and payload, into the resources of a stub
 * executable. BuildInstaller drives the rest: it lists and checks the product folder, converts
 * texts and names from UTF-8 to the project's code page, reads the files into the payload and
 * writes the image through a sink. The order of the file list is shared state: the converted names
 * and the file data must follow it entry by entry, so nothing may reorder it once the names are
 * taken. Unusable input ends the build with an Exception, and the output is opened only after the
 * inputs have been read.
 */
#include "pack/Builder.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/Exception.h"
#include "format/FileNameRules.h"
#include "format/PackageFormat.h"
#include "pack/CodePage.h"
#include "pack/FileIo.h"
#include "pack/NameCase.h"
#include "pack/Pictures.h"
#include "package/PackageWriter.h"

namespace tessel::pack {
namespace fs = std::filesystem;
namespace {

// The name is what the checks and the package work with, while the path serves only to open the
// file on the build machine. The size is the one seen while listing; the payload's total is
// computed from it before any file is read.
struct ProductFile {
  std::string name;  // UTF-8, backslashes between folders
  fs::path path;
  uint64_t size = 0;
};

// The name below the product folder, taken from the path as listed (a link keeps its own name).
std::string ProductName(const fs::path& relative) {
  std::string name;
  for (const fs::path& part : relative) {
    const std::string text = PathToUtf8(part);
    // Where a backslash is an ordinary character, a file called "a\b" would otherwise get the same
    // name as file b in folder a.
    if (text.find('\\') != std::string::npos) {
      throw Exception("The product file " + Printable(PathToUtf8(relative)) +
                      " has a backslash in a name, which Windows reads as a folder separator");
    }
    // The separator goes before each part but the first, so sub/x.txt becomes sub\x.txt with none
    // at the front.
    if (!name.empty()) name += '\\';
    name += text;
  }
  return name;
}

// Windows file names ignore letter case, and a name cannot be a file and a folder at once.
void RefuseNamesThatCollideOnWindows(const std::vector<ProductFile>& files) {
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
  // The result is the name of the installer's own file that would be replaced, or null when there
  // is none.
  const char* own = format::InstallerFileReplacedBy(name, WindowsUpperCase);
  if (own != nullptr) {
    throw Exception("The product file " + Printable(name) +
                    " lies at the top of the destination folder, where the installer writes its "
                    "own " +
                    own + " (Windows ignores letter case): rename it or move it into a sub-folder");
  }
}

void RequireProductFolder(const fs::path& folder) {
  std::error_code error;
  // The error code keeps a failed query from throwing the library's own exception, so the messages
  // below are used instead. The status follows links, so a link to a folder is accepted as the
  // product folder.
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) {
    throw Exception("The product folder " + PathToUtf8(folder) + " does not exist");
  }
  if (!fs::is_directory(status)) {
    throw Exception("The product folder " + PathToUtf8(folder) + " is a file, not a folder");
  }
}

// The product's files, sorted by name, each name checked for a safe installation.
std::vector<ProductFile> ListProduct(const fs::path& folder) {
  RequireProductFolder(folder);
  std::error_code error;
  std::vector<ProductFile> files;
  // Linked folders are entered, and what they hold is packed under the link's name. If the folder
  // cannot be opened, the iterator starts at its end with the error set.
  fs::recursive_directory_iterator walk(folder, fs::directory_options::follow_directory_symlink,
                                        error);
  // A step that fails sets the error and ends the loop; the check after it then refuses the build,
  // so a partial list is not packed.
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    // Folders get no entry of their own, so an empty folder leaves no trace in the package.
    if (walk->is_directory()) continue;
    const std::string name = ProductName(walk->path().lexically_relative(folder));
    // A separate error code, because the walk's own decides whether the loop goes on.
    std::error_code missing;
    // Tested before the regular-file check, which a dangling link would fail too, with a less
    // helpful message.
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
  // Comes before the empty check: a folder that cannot be opened also yields no files, and its
  // real cause should be reported.
  if (error)
    throw Exception("Cannot list the product folder " + PathToUtf8(folder) + ": " +
                    error.message());
  if (files.empty())
    throw Exception("The product folder " + PathToUtf8(folder) + " holds no files");
  // Directory order differs between file systems; sorting makes the package order depend on the
  // names alone. The comparison is by bytes, so "B.txt" comes before "a.txt".
  std::sort(files.begin(), files.end(),
            [](const ProductFile& a, const ProductFile& b) { return a.name < b.name; });
  RefuseNamesThatCollideOnWindows(files);
  return files;
}

// Lets a project write bin/app.exe for a product file that the list holds as bin\app.exe.
std::string WithBackslashes(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// The match is exact, letter case included: "Clock.exe" does not find "clock.exe". The pointer
// refers to a slot of the vector, so after a reordering it may show another file.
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
  // Moves one entry to the end and keeps the order of the others: with b as the program, a, b, c,
  // d becomes a, c, d, b. The found pointer is turned into an index first, since rotate needs
  // iterators.
  std::rotate(files.begin() + (found - files.data()), files.begin() + (found - files.data()) + 1,
              files.end());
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

// No path means no picture, passed on as empty bytes.
std::string ReadPicture(const fs::path& path, const PictureSlot& slot) {
  if (path.empty()) return {};
  return FitPicture(ReadInputFile(path, slot.what), slot, PathToUtf8(path));
}

std::string ReadLicence(const fs::path& path, int codePage) {
  if (path.empty()) return {};
  std::string bytes = ReadInputFile(path, "licence");
  // A file holding nothing but the UTF-8 byte order mark counts as empty, since removing the mark
  // below would leave no text.
  if (bytes.empty() || bytes == "\xEF\xBB\xBF") {
    throw Exception("The licence " + PathToUtf8(path) +
                    " is empty; the installer would show its default licence instead (leave "
                    "\"licence\" out for that)");
  }
  // RTF declares its own character encoding inside the document, so its bytes go in unchanged;
  // only plain text is converted.
  if (bytes.starts_with("{\\rtf")) return bytes;
  // The mark is no part of the text, and the single-byte Windows code pages have no character for
  // it.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return ToCodePage(bytes, codePage, "licence " + PathToUtf8(path));
}

// Only the last part of the path is kept, so the settings do not carry the build machine's
// folders.
std::string FileNameOf(const fs::path& path, int codePage, const char* what) {
  if (path.empty()) return {};
  return ToCodePage(PathToUtf8(path.filename()), codePage, what);
}

// The path with links and ".." resolved as far as it exists.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist yet, which is usual for an output
  // file. If it fails, the path is only tidied as text, with links left unresolved.
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) resolved = fs::absolute(path, error).lexically_normal();
  // A path ending in a separator has an empty last part; dropping it makes "out/" and "out"
  // compare equal and keeps that part out of the comparison in IsInside.
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  return resolved;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // The first test recognises existing files, hard links included, but fails when neither path
  // exists; comparing the resolved paths covers that case.
  return fs::equivalent(a, b, error) || Resolved(a) == Resolved(b);
}

bool IsInside(const fs::path& path, const fs::path& folder) {
  const fs::path resolvedPath = Resolved(path);
  const fs::path resolvedFolder = Resolved(folder);
  // Compares whole path parts, not characters: /work/product2/a.exe is not inside /work/product,
  // because product2 and product differ. The path must also have parts left over, so the folder
  // itself does not count as inside.
  auto [folderPart, pathPart] = std::mismatch(resolvedFolder.begin(), resolvedFolder.end(),
                                              resolvedPath.begin(), resolvedPath.end());
  return folderPart == resolvedFolder.end() && pathPart != resolvedPath.end();
}

// The output must not replace anything the build reads, nor lie in the product folder, where the
// next build would pack it.
void RefuseOutputOverInputs(const Project& project, const std::vector<ProductFile>& files) {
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
    // The licence and the pictures are optional, and an empty path stands for one not given.
    if (!input->empty() && SameFile(project.output, *input)) {
      throw Exception("The output " + output + " is the " + what +
                      "; writing the installer would destroy it");
    }
  }
  std::error_code error;
  // With no file at the output path yet, no product file can be a link to it.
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
    // The names are already in a single-byte code page, so size() counts characters; the UTF-8
    // form would count "é" twice. Both lists must have the same order, because the message takes
    // its name from files[i].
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
  // Base64 turns every 3 bytes, the last group rounded up, into 4 characters: 10 bytes give (10 +
  // 2) / 3 = 4 groups, so 16 characters. Even with a stub of 0 bytes, 1610612733 payload bytes are
  // the most that pass.
  const uint64_t packageBytes = (payloadBytes + 2) / 3 * 4;
  if (packageBytes + stubBytes > kMaxResourceBytes) {
    throw Exception("The product holds " + std::to_string(payloadBytes) +
                    " bytes; as base64 text with the stub that is " +
                    std::to_string(packageBytes + stubBytes) +
                    " bytes, beyond the 2 GB that an installer's resources can hold");
  }
}

// Hands the image writer's output to the file. It only borrows the file, which must outlive it,
// and it leaves Commit to the caller.
class OutputFileSink final : public ImageSink {
 public:
  explicit OutputFileSink(AtomicOutputFile& file) : file_(file) {}
  void Write(std::string_view bytes) override { file_.Write(bytes); }
  void WriteAt(uint64_t offset, std::string_view bytes) override { file_.WriteAt(offset, bytes); }

 private:
  AtomicOutputFile& file_;
};

}  // namespace

// Returns an empty string when the headers are acceptable, otherwise a phrase that fits into a
// longer message.
std::string BitmapProblem(const std::string& bytes) {
  // 26 bytes are the 14-byte file header plus the smallest info header of 12, so the two reads
  // below stay inside the data.
  if (bytes.size() < 26 || !bytes.starts_with("BM")) return "it does not start with \"BM\"";
  auto get32 = [&](std::size_t at) {
    uint32_t value = 0;
    // Bitmap numbers are little-endian, so the loop starts at the highest byte: 28 00 00 00 gives
    // 40. Without the cast, a byte above 7F could be sign-extended and spoil the value.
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
  // The pixels must start behind both headers and not beyond the end: with a 40-byte header, an
  // offset below 54 is refused. The 64-bit constant keeps the first sum from wrapping.
  if (14ull + headerSize > bytes.size() || pixelsAt < 14 + headerSize || pixelsAt > bytes.size()) {
    return "the file is cut short";
  }
  return {};
}

// Returns the stub's resources in their order with the two packages at the end. Packages already
// in the stub are left out, so the result holds one of each.
std::vector<Resource> WithPackages(const std::vector<Resource>& stubResources,
                                   std::string settingsPackage, std::string payloadPackage) {
  const ResourceId settingsName = ResourceId::Name(format::kSettingsResource);
  const ResourceId payloadName = ResourceId::Name(format::kPayloadResource);
  const ResourceId rcData = ResourceId::Number(kRtRcData);
  std::vector<Resource> resources;
  std::optional<uint16_t> language;
  for (const Resource& resource : stubResources) {
    const bool isPackage =
        resource.type == rcData && (resource.name == settingsName || resource.name == payloadName);
    if (isPackage) continue;
    // The new packages take the language of the stub's first other RCDATA resource, or 0, the
    // neutral language, if it has none. Packages being replaced were skipped above and have no
    // say.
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

  // The listing comes before the output check, which compares the output with each product file as
  // well.
  std::vector<ProductFile> files = ListProduct(project.product);
  RefuseOutputOverInputs(project, files);
  const std::string launch = WithBackslashes(project.launch);
  const bool launches = !launch.empty() && launch != format::kNoSelection;
  // Without a program of its own, the project's launch file counts as the main program. With
  // neither, the list stays sorted and the last name keeps the last place.
  const std::string program =
      project.program.empty() ? (launches ? launch : "") : WithBackslashes(project.program);
  if (!program.empty())
    PutProgramLast(files, program, project.program.empty() ? "launch" : "program");
  // Still needed after the step above, which looked up only the program when both are given.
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
  settings.launch = launches ? ToCodePage(launch, codePage, "launch") : format::kNoSelection;
  settings.banner = ReadPicture(project.banner, kBannerSlot);
  settings.sidePicture = ReadPicture(project.sidePicture, kSidePictureSlot);
  settings.licence = ReadLicence(project.licence, codePage);
  settings.topImageFileName = FileNameOf(project.banner, codePage, "banner file name");
  settings.installerImageFileName =
      FileNameOf(project.sidePicture, codePage, "side picture file name");
  settings.tncFileName = project.licence.empty()
                             ? format::kNoSelection
                             : FileNameOf(project.licence, codePage, "licence file name");

  std::vector<std::string> names;
  uint64_t totalBytes = 0;
  // Runs after the main program was moved to the end, so the names take the final order, which the
  // loop reading the file data follows too.
  for (const ProductFile& file : files) {
    names.push_back(ToCodePage(file.name, codePage, "file name " + Printable(file.name)));
    totalBytes += file.size;
  }
  RefuseNamesTooLongForWindows(names, settings.installFolder, files);
  // Uses the listed sizes, so a product that is too large is refused before its files are read
  // into memory.
  RefuseOversizedPayload(totalBytes, InputFileSize(project.stub, "installer stub"));
  PeImage stub(ReadInputFile(project.stub, "installer stub"), PathToUtf8(project.stub));

  // The authoring-side paths are the names themselves: no build machine's folders in the output.
  PayloadPackageWriter payload(names, names, static_cast<std::size_t>(totalBytes));
  progress.Start(totalBytes);
  for (const ProductFile& file : files) {
    const std::string bytes = ReadInputFile(file.path, "product file");
    // File data is added without a name, so it has to arrive in the order of the names given to
    // the writer.
    payload.AddFileData(bytes);
    progress.Advance(bytes.size());
  }
  progress.Finish();

  // Opened this late so that an unreadable product file or a text that cannot be converted ends
  // the build before the output is touched.
  AtomicOutputFile output(project.output);
  OutputFileSink sink(output);
  const uint64_t installerBytes = stub.WriteWithResources(
      WithPackages(stub.Resources(), WriteSettingsPackage(settings), payload.Finish()), sink);
  // Reached only when the whole image was written; an exception on the way skips it.
  output.Commit();
  return {files.size(), totalBytes, installerBytes};
}

}  // namespace tessel::pack
