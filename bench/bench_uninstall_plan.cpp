// Planning time of the uninstaller for logs of 1,000, 10,000 and 100,000 lines (every payload
// file in a folder of its own, two levels below the destination), and for one line as deep as a
// Windows path allows. Prints the medians of a few rounds, wall-clock and processor time (the
// second is steadier on a busy machine), one line per log:
//   uninstall_plan lines=N seconds=S cpu_seconds=C
//   uninstall_plan deep_levels=N seconds=S cpu_seconds=C
// Options: --rounds N (default 5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "uninstall/UninstallPlan.h"

namespace {

const std::string kDestination = "C:\\Program Files\\Bench Product";
const std::string kPrograms = "C:\\Users\\bench\\Start Menu\\Programs";
const std::string kStartMenu = kPrograms + "\\Bench Product";
const std::string kDesktop = "C:\\Users\\bench\\Desktop";

tessel::MachineFolders Machine() {
  return {kPrograms, kDesktop, {"C:\\Windows", "C:\\Program Files", "C:\\Users\\bench"}};
}

std::string LogAround(const std::vector<std::string>& payloadLines) {
  std::string log = kStartMenu + "\r\n" + kDesktop + "\\Bench Product.lnk\r\n" + kStartMenu +
                    "\\Bench Product.lnk\r\n";
  for (const std::string& line : payloadLines) log += line + "\r\n";
  log += kStartMenu + "\\Uninstall.lnk\r\n";
  return log;
}

std::string WideLog(std::size_t lineCount) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < lineCount; ++i) {
    std::string number = std::to_string(i);
    lines.push_back(kDestination + "\\set" + std::to_string(i % 100) + "\\folder" + number +
                    "\\file" + number + ".dat");
  }
  return LogAround(lines);
}

std::string DeepLog(std::size_t levels) {
  std::string line = kDestination;
  for (std::size_t i = 0; i < levels; ++i) line += "\\d";
  return LogAround({line + "\\file.dat"});
}

struct Timing {
  double seconds = 0;
  double cpuSeconds = 0;
};

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Medians of planning `log`; checks that every line was planned.
Timing MedianTiming(const std::string& log, int rounds, std::size_t expectedFiles) {
  std::vector<double> seconds;
  std::vector<double> cpuSeconds;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ProcessorSeconds();
    tessel::UninstallPlan plan = tessel::PlanUninstall(log, kDestination, Machine());
    cpuSeconds.push_back(ProcessorSeconds() - cpuStart);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (plan.files.size() != expectedFiles || !plan.refused.empty()) {
      std::fprintf(stderr, "unexpected plan: %zu files, %zu refused\n", plan.files.size(),
                   plan.refused.size());
      std::exit(1);
    }
  }
  return {Median(seconds), Median(cpuSeconds)};
}

int RoundsFrom(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  if (rounds < 1 || rounds > 1000) {
    std::fprintf(stderr, "--rounds takes a number from 1 to 1000\n");
    std::exit(2);
  }
  return rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = RoundsFrom(argc, argv);
  for (std::size_t lines : {1000u, 10000u, 100000u}) {
    Timing timing = MedianTiming(WideLog(lines), rounds, lines + 3);
    std::printf("uninstall_plan lines=%zu seconds=%.6f cpu_seconds=%.6f\n", lines, timing.seconds,
                timing.cpuSeconds);
  }
  const std::size_t levels = (tessel::kLongestWindowsPath - kDestination.size()) / 2 - 8;
  Timing deep = MedianTiming(DeepLog(levels), rounds, 4);
  std::printf("uninstall_plan deep_levels=%zu seconds=%.6f cpu_seconds=%.6f\n", levels,
              deep.seconds, deep.cpuSeconds);
  return 0;
}
