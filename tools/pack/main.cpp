// tessel-pack: the authoring tool. `build` writes an installer from a project file, `inspect`
// shows what an installer carries, `extract` writes its payload out, `check` walks its wizard on
// an in-memory machine, `init` starts a project file, `bench` measures packing, `preview` saves a
// picture of every page of a project's installer, taken under Wine.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "pack/commands/Bench.h"
#include "pack/commands/Builder.h"
#include "pack/commands/DryRun.h"
#include "pack/commands/Inspector.h"
#include "pack/commands/Preview.h"
#include "pack/io/CodePage.h"
#include "pack/io/FileIo.h"
#include "pack/io/Progress.h"
#include "pack/project/Project.h"
#include "pack/project/ProjectInit.h"
#include "pack/project/Warnings.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <windows.h>
// windows.h brings <shellapi.h> for CommandLineToArgvW.
#include <shellapi.h>
#endif

namespace {

// check's walk reads a package's large texts into buffers that it frees again, then keeps a
// record of every file while the run goes. glibc raises its threshold for mapping a block on its
// own each time such a buffer is freed, so that the next ones come from the heap, whose pages stay
// resident after they are freed: the peak then counts the buffers of a moment for the whole
// walk. A fixed threshold (glibc's starting one) maps them on their own, and frees them to the
// system.
void GiveLargeBuffersBack() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

using tessel::pack::PathFromUtf8;

// Command-line values that override the project file when given.
struct BuildOptions {
  // An empty string or a zero code page means that the option was not given. An option therefore
  // cannot blank out a value that the project file sets.
  std::string projectFile;
  std::string product, title, installFolder, welcomeScreen, folderScreen, installationScreen,
      finishedScreen, launch, program, banner, sidePicture, licence, stub, output;
  std::string icon, productVersion, publisher, description, copyright;
  int codePage = 0;
  // Two flags, because one could not tell "not given" from "no"; with neither, the project file
  // decides.
  bool screensaver = false;
  bool noScreensaver = false;
  bool quiet = false;
  bool warningsAreErrors = false;
};

// This pair of overloads lets one generic lambda in ProjectFrom fill both text and path fields.
// Text is copied as it is, while paths are converted from UTF-8.
void Assign(const std::string& value, std::string& field) {
  field = value;
}
void Assign(const std::string& value, std::filesystem::path& field) {
  field = PathFromUtf8(value);
}

// Builds the project in layers: defaults, then the project file if one is named, then the command
// line, and last the search for a stub. Each layer must come after the one it overrides.
tessel::pack::Project ProjectFrom(const BuildOptions& options) {
  tessel::pack::Project project;
  if (!options.projectFile.empty()) {
    project = tessel::pack::LoadProjectFile(PathFromUtf8(options.projectFile));
  }
  // A value from the command line has no place in the project file.
  const auto override = [&](const std::string& value, auto& field, const char* key) {
    // Leaves both the field and its recorded place untouched when the option is absent.
    if (value.empty()) return;
    Assign(value, field);
    // The key has to be spelled as the project's `places` spells it, or the old place stays behind
    // for a value that no longer comes from the file.
    project.places.erase(key);
  };
  override(options.product, project.product, "product");
  override(options.title, project.title, "title");
  override(options.installFolder, project.installFolder, "installfolder");
  override(options.welcomeScreen, project.welcomeScreen, "welcomescreen");
  override(options.folderScreen, project.folderScreen, "folderscreen");
  override(options.installationScreen, project.installationScreen, "installationscreen");
  override(options.finishedScreen, project.finishedScreen, "finishedscreen");
  override(options.launch, project.launch, "launch");
  override(options.program, project.program, "program");
  override(options.banner, project.banner, "banner");
  override(options.sidePicture, project.sidePicture, "sidepicture");
  override(options.licence, project.licence, "licence");
  override(options.stub, project.stub, "stub");
  override(options.output, project.output, "output");
  override(options.icon, project.icon, "icon");
  override(options.productVersion, project.version, "version");
  override(options.publisher, project.publisher, "publisher");
  override(options.description, project.description, "description");
  override(options.copyright, project.copyright, "copyright");
  if (options.codePage != 0) {
    project.codePage = options.codePage;
    project.places.erase("codepage");
  }
  // Either flag drops the recorded place. When both are given, --no-screensaver wins because it is
  // applied last.
  if (options.screensaver || options.noScreensaver) project.places.erase("screensaver");
  if (options.screensaver) project.screensaver = true;
  if (options.noScreensaver) project.screensaver = false;
  // Runs after the overrides, so a stub from the command line or the project file is preferred.
  // The field stays empty when the search finds nothing either.
  if (project.stub.empty()) project.stub = tessel::pack::DefaultStub();
  return project;
}

// Resolves the options, builds the installer and prints a summary. Failures leave as exceptions,
// which Run turns into a message and an exit status.
int RunBuild(const BuildOptions& options) {
  const tessel::pack::Project project = ProjectFrom(options);
  // Warnings only once the build knows its inputs are sound: a fatal error comes first and alone.
  const auto reportWarnings = [&] {
    const std::vector<std::string> warnings = tessel::pack::ProjectWarnings(project);
    for (const std::string& warning : warnings)
      std::cerr << "tessel-pack: warning: " << warning << "\n";
    // All warnings are printed before this throws, so the user sees the full list and not just the
    // first. The exception leaves through BuildInstaller, which was given this function as a
    // callback.
    if (options.warningsAreErrors && !warnings.empty()) {
      throw tessel::Exception("no installer written: --werror makes warnings fatal");
    }
  };
  tessel::pack::TerminalProgress terminal;
  tessel::pack::SilentProgress quiet;
  // Both sinks live in this function, so the reference stays valid for the whole build. The cast
  // gives the two branches a common type, without which the conditional would not compile.
  tessel::pack::ProgressSink& progress =
      options.quiet ? static_cast<tessel::pack::ProgressSink&>(quiet) : terminal;
  const tessel::pack::BuildSummary summary =
      tessel::pack::BuildInstaller(project, progress, reportWarnings);
  std::cout << "wrote " << tessel::pack::PathToUtf8(project.output) << ": " << summary.fileCount
            << " files, " << summary.payloadBytes << " bytes of payload, " << summary.installerBytes
            << " bytes\n";
  return 0;
}

// Messages of the XML side are Windows-1251 text; the rest is UTF-8 already.
std::string Readable(const tessel::Exception& error) {
  if (error.CodePage() == tessel::MessageCodePage::Windows1251) {
    return tessel::pack::FromCodePage(error.Message(), 1251);
  }
  return error.Message();
}

// Declares the commands, parses the arguments and runs the chosen command. `arguments` must be in
// reverse order without the program name. The result is the exit status: 0 for success, 2 for a
// file that is not an installer, 1 for other exceptions or a failed check, and CLI11's or the
// preview's own value in those cases.
int Run(std::vector<std::string> arguments) {
  CLI::App app{"tessel-pack: builds and examines Tessel installers", "tessel-pack"};
  // Exactly one command must be given; the chain of tests after parsing relies on it.
  app.require_subcommand(1);

  // Options are bound to variables by reference and filled during parsing, so these variables must
  // live until the command has run.
  BuildOptions build;
  CLI::App* buildCommand = app.add_subcommand("build", "Write an installer from a project file");
  // Not marked as required: a build may be described by options alone, and ProjectFrom then starts
  // from an empty project.
  buildCommand->add_option("project", build.projectFile, "TOML project file");
  buildCommand->add_option("--product", build.product, "Folder whose files are installed");
  buildCommand->add_option("--title", build.title, "Product title");
  buildCommand->add_option("--installfolder", build.installFolder, "Name of the install folder");
  buildCommand->add_option("--welcomescreen", build.welcomeScreen, "Welcome page text");
  buildCommand->add_option("--folderscreen", build.folderScreen, "Destination page text");
  buildCommand->add_option("--installationscreen", build.installationScreen,
                           "Installation page text");
  buildCommand->add_option("--finishedscreen", build.finishedScreen, "Finish page text");
  buildCommand->add_option("--launch", build.launch, "Product file started at Finish");
  buildCommand->add_option("--program", build.program, "Main program (shortcut target)");
  buildCommand->add_option("--banner", build.banner, "Banner picture (PNG, JPEG, GIF or BMP)");
  buildCommand->add_option("--sidepicture", build.sidePicture,
                           "Side picture (PNG, JPEG, GIF or BMP)");
  buildCommand->add_option("--licence", build.licence, "Licence (RTF or UTF-8 text)");
  buildCommand->add_option("--stub", build.stub, "Installer stub (tessel-setup.exe)");
  buildCommand->add_option("-o,--output", build.output, "Installer to write");
  buildCommand->add_option("--codepage", build.codePage, "ANSI code page of the packages");
  buildCommand->add_option("--icon", build.icon, "Installer icon (.ico, or PNG of 256 x 256)");
  buildCommand->add_option("--product-version", build.productVersion,
                           "Version in the file's properties (\"2.4.1\")");
  buildCommand->add_option("--publisher", build.publisher, "Publisher's name");
  buildCommand->add_option("--description", build.description, "Installer's description");
  buildCommand->add_option("--copyright", build.copyright, "Copyright line");
  buildCommand->add_flag("--screensaver", build.screensaver, "Register the program as screensaver");
  buildCommand->add_flag("--no-screensaver", build.noScreensaver, "Do not register a screensaver");
  buildCommand->add_flag("-q,--quiet", build.quiet, "No progress bar");
  buildCommand->add_flag("--werror", build.warningsAreErrors, "Stop at any warning");
  app.set_version_flag("--version", std::string("tessel-pack ") + TESSEL_VERSION);

  // inspect, extract and check share `installer` and `codePage`. This works because a run has just
  // one command, so a single binding is filled.
  std::string installer;
  std::string folder;
  // The code page for reading an installer. It starts at a real value, unlike the one in
  // BuildOptions, where zero means that the project decides.
  int codePage = 1252;
  CLI::App* inspectCommand = app.add_subcommand("inspect", "Show what an installer carries");
  inspectCommand->add_option("installer", installer, "Installer (setup.exe)")->required();
  inspectCommand->add_option("--codepage", codePage, "Code page of the packages' text");
  CLI::App* extractCommand = app.add_subcommand("extract", "Write an installer's payload out");
  extractCommand->add_option("installer", installer, "Installer (setup.exe)")->required();
  extractCommand->add_option("folder", folder, "Folder to write to")->required();
  extractCommand->add_option("--codepage", codePage, "Code page of the file names");
  bool replaceExisting = false;
  extractCommand->add_flag("--force", replaceExisting, "Replace files that exist already");

  bool json = false;
  CLI::App* checkCommand =
      app.add_subcommand("check", "Walk an installer's wizard on an in-memory Windows machine");
  checkCommand->add_option("installer", installer, "Installer (setup.exe)")->required();
  checkCommand->add_option("--codepage", codePage, "Code page of the packages' text");
  checkCommand->add_flag("--json", json, "One JSON document instead of text");
  std::string earlierInstaller;
  // A vector, so that several files can be named.
  std::vector<std::string> filesInUse;
  checkCommand->add_option("--over", earlierInstaller,
                           "Earlier installer, installed first (an upgrade)");
  checkCommand->add_option("--in-use", filesInUse,
                           "File below the destination that a program holds open");
  std::string productFolder;
  CLI::App* initCommand = app.add_subcommand("init", "Write a project file for a product folder");
  initCommand->add_option("product", productFolder, "Product folder")->required();

  // Kept as text and converted by ParseBenchMegabytes when the command runs, so the default takes
  // the same route as a typed value.
  std::string megabytes = "64";
  std::string benchStub;
  CLI::App* benchCommand = app.add_subcommand("bench", "Measure packing speed");
  benchCommand->add_option("--mb", megabytes, "Megabytes of payload (1 to 1536)");
  benchCommand->add_option("--stub", benchStub, "Installer stub, to include the resource rebuild");

  std::string previewProject, previewFolder, previewProduct, previewStub, previewDriver;
  CLI::App* previewCommand = app.add_subcommand(
      "preview", "Save a picture of every page of a project's installer, taken under Wine");
  previewCommand->add_option("project", previewProject, "TOML project file")->required();
  previewCommand->add_option("folder", previewFolder, "Folder for the pictures")->required();
  previewCommand->add_option("--product", previewProduct, "Folder whose files are installed");
  previewCommand->add_option("--stub", previewStub, "Installer stub (tessel-setup.exe)");
  previewCommand->add_option("--driver", previewDriver, "Window driver (tessel-driver.exe)");

  // Parsing has a handler of its own because CLI11 also reports --help and --version by throwing.
  // app.exit prints what belongs to the case and gives the exit status, which is 0 for those two.
  try {
    app.parse(std::move(arguments));
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  try {
    // A command converts to true when it was named on the command line. Branches without a return
    // of their own fall through the remaining tests to the final return 0.
    if (*buildCommand) return RunBuild(build);
    if (*inspectCommand) {
      const tessel::pack::InstallerReader reader(PathFromUtf8(installer), codePage);
      tessel::pack::PrintInstaller(reader, std::cout);
    }
    if (*extractCommand) {
      const tessel::pack::InstallerReader reader(PathFromUtf8(installer), codePage);
      // Without --force, `replaceExisting` is false. The count printed below comes from the
      // reader's list of files and appears only if the extraction did not throw.
      tessel::pack::ExtractPayload(reader, PathFromUtf8(folder), replaceExisting);
      std::cout << "extracted " << reader.Content().files.size() << " files to " << folder << "\n";
    }
    if (*benchCommand) {
      tessel::pack::RunPackBenchmark(tessel::pack::ParseBenchMegabytes(megabytes),
                                     PathFromUtf8(benchStub), std::cout);
    }
    if (*checkCommand) {
      // Has to come before the walk, since the threshold affects only blocks allocated after it is
      // set.
      GiveLargeBuffersBack();
      // Without --over the earlier installer is an empty path, and without --in-use the list is
      // empty.
      const tessel::pack::DryRunReport report = tessel::pack::DryRunInstaller(
          PathFromUtf8(installer), codePage, {PathFromUtf8(earlierInstaller), filesInUse});
      if (json) {
        tessel::pack::PrintDryRunJson(report, std::cout);
      } else {
        tessel::pack::PrintDryRun(report, std::cout);
      }
      // The report is printed in either case; a walk that did not succeed shows up in the exit
      // status as 1, so scripts can test for it without reading the text.
      return report.Succeeded() ? 0 : 1;
    }
    if (*previewCommand) {
      // The project and the folder are required by the parser; the other three paths are empty
      // when their options are absent. The status comes straight from RunPreview.
      return tessel::pack::RunPreview({PathFromUtf8(previewProject), PathFromUtf8(previewFolder),
                                       PathFromUtf8(previewProduct), PathFromUtf8(previewStub),
                                       PathFromUtf8(previewDriver)});
    }
    if (*initCommand) {
      const std::filesystem::path written = tessel::pack::InitProject(PathFromUtf8(productFolder));
      std::cout << "wrote " << tessel::pack::Printable(tessel::pack::PathToUtf8(written)) << "\n";
    }
    return 0;
  } catch (const tessel::pack::NotAnInstaller& error) {
    std::cerr << "tessel-pack: " << tessel::pack::Printable(error.Message()) << "\n";
    return 2;
  } catch (const tessel::Exception& error) {
    std::cerr << "tessel-pack: " << Readable(error) << "\n";
  } catch (const std::exception& error) {
    std::cerr << "tessel-pack: " << error.what() << "\n";
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
// Takes the command line as UTF-16 and converts it, because the narrow arguments on Windows are in
// the ANSI code page and would lose characters outside it. Run then gets UTF-8, as PathFromUtf8
// expects.
int main() {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Runs from the last argument down to 1, which leaves out the program name and gives CLI11 the
  // reversed order it wants.
  for (int i = count - 1; i >= 1; --i) {
    // With -1 as the input length, the returned size includes the closing zero. For "é" it is 3,
    // so the string gets 2 bytes. A failed conversion returns 0 and yields an empty argument.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    // The closing zero lands on the string's own terminator, which already holds that value.
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), length, nullptr, nullptr);
    arguments.push_back(std::move(utf8));
  }
  // CommandLineToArgvW returns one block for the array and its texts, so a single call frees both.
  // By now every argument has been copied.
  LocalFree(wide);
  return Run(std::move(arguments));
}
#else
// The arguments are passed on byte for byte, and path options are later read as UTF-8.
int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = argc - 1; i >= 1; --i) arguments.emplace_back(argv[i]);  // CLI11 wants them reversed
  return Run(std::move(arguments));
}
#endif
