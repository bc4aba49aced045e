/*
 * Gets everything ready for a child process that takes the pictures, starts it and waits for its
 * exit status. RunPreview settles the picture folder, the stub, the project, the programs on PATH,
 * the helper and the driver in that order, and a failure at one step throws before the next is
 * tried. The paths found on the way become the child's arguments. On Windows the lookup and the
 * project check are compiled out and RunPreview only throws.
 */
#include "pack/commands/Preview.h"

#include <cerrno>
#include <cstdlib>

#include "base/Exception.h"
#include "pack/commands/Builder.h"
#include "pack/io/FileIo.h"
#include "pack/io/Progress.h"
#include "pack/project/Project.h"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tessel::pack {

namespace fs = std::filesystem;

namespace {

struct NeededProgram {
  const char* program;
  const char* package;
};

// Each program the helper starts, with the package that brings it.
constexpr NeededProgram kNeededPrograms[] = {
    {"wine", "wine"}, {"Xvfb", "xvfb"}, {"import", "imagemagick"}, {"convert", "imagemagick"}};

bool IsProgramOn(std::string_view searchPath, std::string_view program) {
  std::size_t start = 0;
  // The bound includes the size itself, so the last entry is handled by the same code: for "/a:/b"
  // start runs 0, 3, 6 and the loop ends. Empty entries are skipped, not read as the current
  // folder.
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view folder = searchPath.substr(start, end - start);
    if (!folder.empty()) {
      std::error_code error;
      const fs::path candidate = fs::path(folder) / program;
      const fs::perms permissions = fs::status(candidate, error).permissions();
      if (!error && fs::is_regular_file(candidate, error) &&
          (permissions & fs::perms::others_exec) != fs::perms::none) {
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

#ifndef _WIN32
// The kernel's link names the running executable whatever the current folder or argv[0]. On
// failure the path is empty, which ShippedFile passes on as not found.
fs::path ThisTool() {
  std::error_code error;
  const fs::path tool = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : tool;
}

// A file that ships with the tool: beside it (a build folder), then where `cmake --install`
// puts it.
fs::path ShippedFile(const std::string& name) {
  const fs::path folder = ThisTool().parent_path();
  if (folder.empty()) return {};
  // For a tool at /usr/bin/tessel-pack and the name tessel-preview, this tries
  // /usr/bin/tessel-preview, then /usr/share/tessel/tessel-preview.
  for (const fs::path& candidate : {folder / name, folder.parent_path() / "share/tessel" / name}) {
    std::error_code missing;
    if (fs::is_regular_file(candidate, missing)) return candidate;
  }
  return {};
}

// A path that is given comes back as it is, without a look at the disk; only an empty one is
// searched for.
fs::path Required(fs::path given, const std::string& name, const char* option) {
  if (given.empty()) given = ShippedFile(name);
  if (given.empty()) {
    throw Exception("preview: " + name + " is not installed beside tessel-pack; give it with " +
                    option);
  }
  return given;
}

// Every check of `tessel-pack build` on the project as the preview packs it, without writing
// anything: the build stops where it would start to write.
void CheckProject(const PreviewRequest& request, const fs::path& stub) {
  Project project = LoadProjectFile(request.project);
  // What the preview gives on the helper's command line has no place in the project file.
  if (!request.product.empty()) {
    project.product = request.product;
    project.places.erase("product");
  }
  project.stub = stub;
  project.output = fs::temp_directory_path() / "tessel-preview-setup.exe";
  project.places.erase("stub");
  project.places.erase("output");
  // The callback throws this local type to leave BuildInstaller. Nothing else can throw it, so the
  // build's own exceptions pass the catch below and reach the caller of RunPreview.
  struct InputsChecked {};
  SilentProgress quiet;
  try {
    BuildInstaller(project, quiet, [] { throw InputsChecked{}; });
  } catch (const InputsChecked&) {
    return;
  }
}

#endif

bool CanWriteInto(const fs::path& folder) {
#ifdef _WIN32
  (void)folder;
  return true;
#else
  return access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

}  // namespace

std::string PreviewFolderProblem(const fs::path& folder) {
  const std::string shown = PathToUtf8(folder);
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      return "preview: " + shown + " is a file, not a folder: name a folder for the pictures";
    }
    if (!CanWriteInto(folder)) return "preview: the folder " + shown + " cannot be written to";
    return {};
  }
  // The nearest folder that exists is where the missing ones would be made.
  fs::path parent = fs::absolute(folder, error).lexically_normal();
  if (!parent.has_filename()) parent = parent.parent_path();
  // Climbs one name at a time; the root has no relative path and ends the loop. With only /home/me
  // present, /home/me/a/b leads through /home/me/a to /home/me.
  while (parent.has_relative_path() && !fs::exists(fs::status(parent, error))) {
    parent = parent.parent_path();
  }
  if (!fs::is_directory(fs::status(parent, error))) {
    return "preview: the folder " + shown + " cannot be made, because " + PathToUtf8(parent) +
           " is a file, not a folder";
  }
  if (!CanWriteInto(parent)) {
    return "preview: the folder " + shown + " cannot be made, because " + PathToUtf8(parent) +
           " cannot be written to";
  }
  return {};
}

std::vector<std::string> MissingPreviewPackages(std::string_view searchPath) {
  std::vector<std::string> missing;
  for (const NeededProgram& needed : kNeededPrograms) {
    if (IsProgramOn(searchPath, needed.program)) continue;
    // Comparing with the last name is enough while the programs of one package stand together in
    // kNeededPrograms: without import and convert, imagemagick is listed once.
    if (missing.empty() || missing.back() != needed.package) missing.emplace_back(needed.package);
  }
  return missing;
}

std::string MissingPackagesMessage(const std::vector<std::string>& packages) {
  std::string named, command;
  for (const std::string& package : packages) {
    named += (named.empty() ? "" : ", ") + package;
    command += " " + package;
  }
  return "preview: the preview runs the installer under Wine on a virtual display (Xvfb) and "
         "takes its pictures with ImageMagick; missing here: " +
         named + ". Install them with: sudo apt-get install" + command;
}

#ifdef _WIN32
int RunPreview(const PreviewRequest&) {
  throw Exception("preview: the preview runs on Linux, under Wine; use the Linux tessel-pack");
}
#else
int RunPreview(const PreviewRequest& request) {
  if (const std::string problem = PreviewFolderProblem(request.folder); !problem.empty()) {
    throw Exception(problem);
  }
  const fs::path stub = Required(request.stub, "tessel-setup.exe", "--stub");
  CheckProject(request, stub);
  // An unset PATH comes back as null, which a string_view cannot be built from; the empty text
  // used instead makes every package count as missing.
  const char* path = std::getenv("PATH");
  const std::vector<std::string> missing = MissingPreviewPackages(path ? path : "");
  if (!missing.empty()) throw Exception(MissingPackagesMessage(missing));
  const fs::path helper = ShippedFile("tessel-preview");
  if (helper.empty()) {
    throw Exception(
        "preview: its helper tessel-preview is not installed beside tessel-pack or in "
        "share/tessel/: install tessel-pack with cmake --install or its package");
  }
  const fs::path driver = Required(request.driver, "tessel-driver.exe", "--driver");

  std::vector<std::string> arguments = {helper.string(), "--pack",   ThisTool().string(), "--stub",
                                        stub.string(),   "--driver", driver.string()};
  if (!request.product.empty()) {
    arguments.insert(arguments.end(), {"--product", request.product.string()});
  }
  arguments.insert(arguments.end(), {request.project.string(), request.folder.string()});
  // argv points into the strings of arguments, so that vector must stay unchanged until the spawn.
  // posix_spawn needs the closing null, and as no shell is involved, paths with spaces stay whole.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw Exception("preview: cannot start " + PathToUtf8(helper));
  }
  int status = 0;
  // A signal can interrupt the wait with EINTR while the helper still runs, so the wait is
  // repeated.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw Exception("preview: lost the helper process");
  }
  // A helper ended by a signal has no exit status and counts as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
#endif

}  // namespace tessel::pack
