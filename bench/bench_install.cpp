// The installation run over the in-memory machine for growing numbers of small files (1-8 KB in
// a hundred sub-folders), to show how its cost grows with the file count. Prints the median
// time of the whole run (from the click on the Start-menu page to the finish page), the part of
// it that loading the payload package takes, and the time per thousand files.
//   tessel_bench_install [--rounds N] [FILE_COUNT...]      (default: 1000 10000 50000)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "package/PackageWriter.h"
#include "wizard/Form1.h"
#include "wizard/memory/MemoryMachine.h"
#include "xml/XXmlDom.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; for an even number it
// gives the upper of the two middle ones, index 2 of 4.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Length and bytes depend on the index alone, so a given file count gives the same package in
// every run. The unsigned product wraps and the remainder keeps sizes within 1024 to 8191: index 0
// gives 1024 bytes, index 1 gives 1024 + 3505 = 4529.
std::string FileBytes(uint32_t index) {
  std::string bytes(1024 + (index * 2654435761u) % (7 * 1024), '\0');
  uint32_t state = index * 747796405u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string PayloadPackage(uint32_t fileCount) {
  std::vector<std::string> names;
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < fileCount; ++i) {
    // File 205 becomes dir5\file205.bin. The data is added below in this same index order, so
    // names and contents stay paired.
    names.push_back("dir" + std::to_string(i % 100) + "\\file" + std::to_string(i) + ".bin");
    paths.push_back("C:\\product\\" + names.back());
  }
  // The cast comes before the multiplication: in 32 bits the product would wrap above 692,736
  // files.
  tessel::PayloadPackageWriter writer(names, paths, static_cast<std::size_t>(fileCount) * 6200);
  for (uint32_t i = 0; i < fileCount; ++i) writer.AddFileData(FileBytes(i));
  return writer.Finish();
}

std::string SettingsPackage() {
  tessel::SettingsPackageContent content;
  content.title = "Bench";
  content.installFolder = "Bench";
  content.tncFileName = "Select...";
  content.launch = "Select...";
  return tessel::WriteSettingsPackage(content);
}

// Both in seconds. The load is timed on its own after the run, not cut out of it.
struct RunFigures {
  double run = 0;
  double load = 0;
};

// Each call builds a new machine, state and form, so no round meets files installed by an earlier
// one.
RunFigures InstallOnce(const std::string& settings, const std::string& payload) {
  tessel::MemoryMachine machine;
  using tessel::KnownFolder;
  machine.SetKnownFolder(KnownFolder::Desktop, "C:\\Users\\User\\Desktop\\");
  machine.SetKnownFolder(KnownFolder::Programs, "C:\\Users\\User\\Start Menu\\Programs\\");
  machine.SetKnownFolder(KnownFolder::ProgramFiles, "C:\\Program Files\\");
  machine.SetKnownFolder(KnownFolder::TempPath, "C:\\Temp\\");
  machine.SetKnownFolder(KnownFolder::SystemDirectory, "C:\\Windows\\system32\\");
  machine.SetKnownFolder(KnownFolder::Startup, "C:\\Users\\User\\Start Menu\\Programs\\Startup\\");
  machine.SetKnownFolder(KnownFolder::LocalAppData, "C:\\Users\\User\\AppData\\Local\\");
  machine.uninstaller = "MZ uninstaller";
  machine.resources = {{"EXFILES", settings}, {"EXDFILES", payload}, {"RTFDA", "{\\rtf1 x}"}};
  tessel::WizardState state;
  tessel::TForm1 form(machine, state);
  form.Start();
  // Sets the page directly, so the single click below starts the installation without walking
  // through the earlier pages.
  state.InstallerStep = tessel::kInstallationPage;
  Clock::time_point start = Clock::now();
  form.NextClicked();
  RunFigures figures;
  figures.run = SecondsSince(start);
  // Ends the whole benchmark, since a run that stopped early would give a time that means nothing.
  if (!machine.errors.empty() || state.InstallerStep != tessel::kFinishPage) {
    std::fprintf(stderr, "the run failed: %s\n",
                 machine.errors.empty() ? "no finish page" : machine.errors[0].text.c_str());
    std::exit(1);
  }
  // The load alone, on the same bytes, for the share of the run it takes.
  tessel::TRef<tessel::TXmlDDocument> document = tessel::MakeRef<tessel::TXmlDDocument>();
  // The clock starts again here, with the document already made and the stream's construction
  // counted.
  start = Clock::now();
  tessel::MemoryStream stream(payload);
  document->LoadFromStream(stream);
  figures.load = SecondsSince(start);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<uint32_t> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      // Zero or text that is no number becomes one round, which Median relies on.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      counts.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    }
  }
  if (counts.empty()) counts = {1000, 10000, 50000};

  const std::string settings = SettingsPackage();
  std::printf("%10s %12s %10s %12s %14s\n", "files", "package_MB", "run_s", "load_s",
              "run_ms_per_1k");
  for (uint32_t count : counts) {
    // Built once per count, outside the timing, and shared by its rounds.
    const std::string payload = PayloadPackage(count);
    std::vector<double> runs;
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
      RunFigures figures = InstallOnce(settings, payload);
      runs.push_back(figures.run);
      loads.push_back(figures.load);
    }
    const double run = Median(runs);
    // 2.5 s for 10,000 files prints as 250 ms per thousand; a figure that stays level from row to
    // row means linear growth.
    std::printf("%10u %12.1f %10.3f %12.3f %14.2f\n", count, payload.size() / 1e6, run,
                Median(loads), run * 1000.0 / (count / 1000.0));
    std::fflush(stdout);
  }
  return 0;
}
