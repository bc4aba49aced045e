// Benchmark of the payload package path. The installer's own path: one streamed walk over a
// package of the installer's payload shape (no tree), then every file decoded piece by piece and
// hashed with the payload checksum, and the base64 decoder alone on each of its paths (the 16-byte
// vector path of the Windows build and the scalar loop). Apart from it, the document model, which
// reads the settings package and serves the tool: its load of the same package against pugixml (in
// place on the same bytes, and both from the file) and the peak resident memory of a load, the
// memory per node of a document of 2,000,000 empty siblings (against pugixml), and how its load
// time grows with the number of attributes of one element and of sibling elements. Also every
// file's base64 text decoded against GNU base64 -d on the same text and against memcpy of the same
// bytes. Prints the median of several rounds and a one-line summary (load_vs_pugixml: the
// document model's in-place load over pugixml's, the median of the rounds' ratios of processor
// time):
//   bench: load_vs_pugixml=R1 decode_vs_gnu_base64=R2 decode_vs_memcpy=R3 rss_vs_package=R4
//          node_bytes_vs_pugixml=R5
// Usage: tessel_bench [--rounds N] [--keep]    (the package goes to a fresh folder in $TMPDIR)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "format/Checksum.h"
#include "package/Base64.h"
#include "wizard/PayloadDecoder.h"
#include "wizard/PayloadScan.h"
#include "xml/XXmlDom.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Package shape: a few large files and many small ones, random bytes, about 140 MB of XML.
constexpr int kLargeFiles = 4;
constexpr size_t kLargeFileBytes = 18u << 20;
constexpr int kSmallFiles = 1000;
constexpr size_t kSmallFileMaxBytes = 64u << 10;
constexpr uint64_t kSeed = 0x7E55E1;

struct Package {
  fs::path path;
  uint64_t size = 0;
  std::vector<std::string> texts;  // the base64 text of each file, as in the package
};

std::string EncodeBase64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto byteAt = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
    for (int shift : {18, 12, 6, 0}) text += kAlphabet[(group >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const uint32_t group = byteAt(i) << 16 | (rest == 2 ? byteAt(i + 1) << 8 : 0);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string RandomBytes(std::mt19937_64& rng, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t word = rng();
    std::memcpy(bytes.data() + i, &word, std::min<size_t>(8, size - i));
  }
  return bytes;
}

std::string FileName(int index) {
  std::string name = "file" + std::to_string(index) + ".bin";
  return index % 3 == 0 ? "dir" + std::to_string(index % 7) + "\\" + name : name;
}

Package GeneratePackage(const fs::path& folder) {
  std::mt19937_64 rng(kSeed);
  Package package;
  package.path = folder / "payload.xml";
  const int fileCount = kLargeFiles + kSmallFiles;
  for (int i = 0; i < fileCount; ++i) {
    const size_t size = i < kLargeFiles ? kLargeFileBytes : 1 + rng() % kSmallFileMaxBytes;
    package.texts.push_back(EncodeBase64(RandomBytes(rng, size)));
  }

  std::ofstream out(package.path, std::ios::binary);
  out << "<app><externalfiles filenum=\"" << fileCount << "\"><filenames>";
  for (int i = 0; i < fileCount; ++i) out << FileName(i) << ',';
  out << "</filenames><fullpaths>";
  for (int i = 0; i < fileCount; ++i) out << "C:\\source\\" << FileName(i) << ',';
  out << "</fullpaths><filedata>";
  for (int i = 0; i < fileCount; ++i) {
    out << "<file" << i << '>' << package.texts[i] << "</file" << i << '>';
  }
  out << "</filedata></externalfiles></app>";
  out.close();
  if (!out) throw std::runtime_error("cannot write " + package.path.string());
  package.size = fs::file_size(package.path);
  return package;
}

// Wall time and processor time (this process and the children it waited for) of one piece of work.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

double ProcessorSeconds() {
  timespec own{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return own.tv_sec + own.tv_nsec / 1e9 + seconds(children.ru_utime) + seconds(children.ru_stime);
}

Timing Measure(const std::function<void()>& work) {
  const double cpuStart = ProcessorSeconds();
  const auto start = Clock::now();
  work();
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          ProcessorSeconds() - cpuStart};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median of the element-wise ratios a[i] / b[i].
double MedianRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  return Median(ratios);
}

struct Series {
  std::vector<double> wall;
  std::vector<double> cpu;
  void Add(const Timing& timing) {
    wall.push_back(timing.wall);
    cpu.push_back(timing.cpu);
  }
  double Wall() const { return Median(wall); }
  double Cpu() const { return Median(cpu); }
};

// Runs a program to its end with stdout sent to `output`; returns its exit status.
int RunProgram(const std::vector<std::string>& args, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Peak resident memory (VmHWM) of this process, in bytes.
uint64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Child mode: load the package with one of the two loaders and print the peak before and after.
int MeasureLoadMemory(const std::string& loader, const std::string& path) {
  const uint64_t before = PeakResidentBytes();
  if (loader == "tessel") {
    auto document = tessel::MakeRef<tessel::TXmlDDocument>();
    document->LoadFromFile(path);
  } else {
    pugi::xml_document document;
    if (!document.load_file(path.c_str())) return 1;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(PeakResidentBytes()));
  return 0;
}

struct LoadMemory {
  uint64_t baseline = 0;
  uint64_t peak = 0;
};

LoadMemory ChildLoadMemory(const std::string& loader, const Package& package,
                           const fs::path& folder) {
  const fs::path report = folder / ("memory-" + loader + ".txt");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (RunProgram({self, "--load-memory", loader, package.path.string()}, report.string()) != 0) {
    throw std::runtime_error("the " + loader + " load failed in the child process");
  }
  LoadMemory memory;
  std::ifstream in(report);
  in >> memory.baseline >> memory.peak;
  return memory;
}

// Memory per node: one root holding this many empty siblings.
constexpr int kSiblingsForMemory = 2000000;

fs::path WriteSiblings(const fs::path& folder, int count) {
  const fs::path path = folder / "siblings.xml";
  std::ofstream out(path, std::ios::binary);
  out << "<r>";
  for (int i = 0; i < count; ++i) out << "<a/>";
  out << "</r>";
  return path;
}

std::string OneElementWithAttributes(int count) {
  std::string xml = "<a";
  for (int i = 0; i < count; ++i) xml += " n" + std::to_string(i) + "=\"v\"";
  return xml + "/>";
}

std::string SiblingElements(int count) {
  std::string xml = "<r>";
  for (int i = 0; i < count; ++i) xml += "<e" + std::to_string(i % 100) + " a=\"1\"/>";
  return xml + "</r>";
}

// Median time of LoadFromBuffer over `xml` (the copy handed over is made outside the timing).
double MedianLoadSeconds(const std::string& xml, int rounds) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    auto document = tessel::MakeRef<tessel::TXmlDDocument>();
    std::string bytes = xml;
    times.push_back(Measure([&] { document->LoadFromBuffer(std::move(bytes)); }).cpu);
  }
  return Median(times);
}

// Load time per attribute of one element, and per sibling element, from 1,000 to 100,000: equal
// figures per item mean linear growth.
void PrintScaling(int rounds) {
  for (const char* shape : {"attributes of one element", "sibling elements"}) {
    std::printf("load (processor s) of %s:", shape);
    for (int count : {1000, 10000, 100000}) {
      const std::string xml =
          shape[0] == 'a' ? OneElementWithAttributes(count) : SiblingElements(count);
      const double seconds = MedianLoadSeconds(xml, rounds);
      std::printf(" %d: %.4f (%.2f us each)", count, seconds, seconds / count * 1e6);
    }
    std::printf("\n");
  }
}

struct InstallerPath {
  double scan = 0;
  double decodeAndHash = 0;
  double decodeBest = 0;
  double decodeSsse3 = 0;
  double decodeScalar = 0;
};

// The installer's path: one streamed walk over the package in memory (no tree), then every file's
// text decoded piece by piece and hashed with the payload checksum, as the run checks each file
// before it keeps it. Beside it, the base64 decoder alone on each of its paths, into one buffer
// that is used again for every file: the Windows build has the 16-byte vector path (and the scalar
// loop where the processor lacks SSSE3).
InstallerPath MeasureInstallerPath(const Package& package, int rounds) {
  const std::string bytes = ReadFile(package.path);
  size_t largest = 0;
  for (const std::string& text : package.texts) largest = std::max(largest, text.size());
  std::string buffer(tessel::DecodedLengthBound(std::string(largest, 'A')), '\0');
  Series scan, decodeAndHash, best, ssse3, scalar;
  size_t sink = 0;
  const auto decodeAll = [&](tessel::Base64Paths paths) {
    tessel::SetBase64Paths(paths);
    const Timing timing = Measure([&] {
      for (const std::string& text : package.texts)
        sink += tessel::DecodeBase64Into(text, buffer.data());
    });
    tessel::SetBase64Paths(tessel::Base64Paths::Best);
    return timing;
  };
  for (int round = 0; round < rounds; ++round) {
    tessel::ViewStream stream(bytes);
    tessel::PayloadScan walk;
    scan.Add(Measure([&] { walk = tessel::ScanPayload(stream, [] {}); }));
    if (walk.files.size() != package.texts.size()) {
      throw std::runtime_error("the streamed walk found " + std::to_string(walk.files.size()) +
                               " files");
    }
    decodeAndHash.Add(Measure([&] {
      tessel::PayloadDecoder decoder(stream);
      tessel::format::PayloadChecksumStream checksum;
      for (const tessel::PayloadFileElement& file : walk.files) {
        checksum.Reset();
        decoder.Decode(file, [&checksum](std::string_view piece) { checksum.Add(piece); });
        sink += static_cast<size_t>(checksum.Value() & 0xFF);
      }
    }));
    best.Add(decodeAll(tessel::Base64Paths::Best));
    ssse3.Add(decodeAll(tessel::Base64Paths::UpToSsse3));
    scalar.Add(decodeAll(tessel::Base64Paths::ScalarOnly));
  }
  if (sink == 0) std::printf("(nothing decoded)\n");
  return {scan.Wall(), decodeAndHash.Wall(), best.Wall(), ssse3.Wall(), scalar.Wall()};
}

// The installer's decoder must give the bytes the plain decoder gives, file by file.
void CheckInstallerPathAgrees(const Package& package) {
  const std::string bytes = ReadFile(package.path);
  tessel::ViewStream stream(bytes);
  const tessel::PayloadScan walk = tessel::ScanPayload(stream, [] {});
  tessel::PayloadDecoder decoder(stream);
  for (size_t i = 0; i < package.texts.size(); i += package.texts.size() / 7 + 1) {
    if (i >= walk.files.size()) throw std::runtime_error("the installer's walk lost files");
    std::string decoded;
    decoder.Decode(walk.files[i], [&decoded](std::string_view piece) { decoded += piece; });
    if (decoded != tessel::DecodeBase64Text(package.texts[i])) {
      throw std::runtime_error("the installer's decoder read file " + std::to_string(i) +
                               " wrongly");
    }
  }
}

// The document model's view of the package must hold the generated texts.
void CheckLoadedPackage(const Package& package) {
  auto document = tessel::MakeRef<tessel::TXmlDDocument>();
  document->LoadFromFile(package.path.string());
  tessel::TXmlDNode* externalFiles = document->DocumentElement()->FindChild("externalfiles");
  const std::string fileCount = externalFiles->Attributes()->RequireNamedItem("filenum")->GetText();
  tessel::TXmlDNode* fileData = externalFiles->FindChild("filedata");
  const size_t last = package.texts.size() - 1;
  if (fileCount != std::to_string(package.texts.size()) ||
      fileData->FindChild("file0")->GetText() != package.texts[0] ||
      fileData->FindChild("file" + std::to_string(last))->GetText() != package.texts[last]) {
    throw std::runtime_error("the document model read the package wrongly");
  }
}

// GNU base64 stops at each padding and starts anew, so on the texts joined together it gives
// the files' bytes one after another, as our decoder gives them file by file.
void CheckGnuAgrees(const Package& package, const fs::path& joinedText, const fs::path& folder) {
  const fs::path decoded = folder / "gnu-decoded.bin";
  if (RunProgram({"base64", "-d", joinedText.string()}, decoded.string()) != 0) {
    throw std::runtime_error("base64 -d failed");
  }
  std::string ours;
  for (const std::string& text : package.texts) ours += tessel::DecodeBase64Text(text);
  if (ReadFile(decoded) != ours) throw std::runtime_error("base64 -d decoded other bytes");
  fs::remove(decoded);
}

struct Options {
  int rounds = 5;
  bool keep = false;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      throw std::runtime_error("unknown argument " + arg);
    }
  }
  return options;
}

// A fresh folder in the temporary folder, removed with everything in it unless kept.
class WorkFolder {
 public:
  explicit WorkFolder(bool keep) : keep_(keep) {
    std::string pattern = (fs::temp_directory_path() / "tessel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    if (!keep_) fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
  bool keep_;
};

int RunBenchmark(const Options& options) {
  const WorkFolder work(options.keep);
  const fs::path& folder = work.Path();
  std::printf("generating the payload package in %s\n", folder.c_str());
  const Package package = GeneratePackage(folder);
  uint64_t textBytes = 0;
  std::string joined;
  for (const std::string& text : package.texts) {
    textBytes += text.size();
    joined += text;
  }
  const fs::path joinedText = folder / "texts.b64";
  std::ofstream(joinedText, std::ios::binary) << joined;
  joined = std::string();
  std::printf("package %.1f MB, %zu files, base64 text %.1f MB\n", package.size / 1e6,
              package.texts.size(), textBytes / 1e6);

  CheckLoadedPackage(package);
  CheckInstallerPathAgrees(package);
  CheckGnuAgrees(package, joinedText, folder);

  size_t largestText = 0;
  for (const std::string& text : package.texts) largestText = std::max(largestText, text.size());
  std::string copyTarget(largestText, '\x01');

  const std::string packageBytes = ReadFile(package.path);
  Series ourLoad, pugiLoad, ourFileLoad, pugiFileLoad, ourDecode, gnuDecode, copy;
  size_t sink = 0;
  for (int round = 0; round < options.rounds; ++round) {
    // Like for like: each parser gets its own fresh copy of the package, already in memory and
    // every page touched, and parses it in place (ours takes the bytes over, pugixml writes into
    // them). The copy and the tree's destruction are left out of the time. The order alternates
    // so that neither always runs first.
    const auto loadOurs = [&] {
      std::string bytes = packageBytes;
      auto document = tessel::MakeRef<tessel::TXmlDDocument>();
      ourLoad.Add(Measure([&] { document->LoadFromBuffer(std::move(bytes)); }));
      sink += document->ChildNodes()->Count();
    };
    const auto loadPugixml = [&] {
      std::string bytes = packageBytes;
      pugi::xml_document document;
      pugiLoad.Add(Measure([&] {
        if (!document.load_buffer_inplace(bytes.data(), bytes.size())) {
          throw std::runtime_error("pugixml failed");
        }
      }));
      sink += document.first_child() ? 1 : 0;
    };
    if (round % 2) {
      loadPugixml();
      loadOurs();
    } else {
      loadOurs();
      loadPugixml();
    }
    {  // from the file, each parser reading it its own way: moves with the page cache
      auto document = tessel::MakeRef<tessel::TXmlDDocument>();
      ourFileLoad.Add(Measure([&] { document->LoadFromFile(package.path.string()); }));
      sink += document->ChildNodes()->Count();
    }
    {
      pugi::xml_document document;
      pugiFileLoad.Add(Measure([&] {
        if (!document.load_file(package.path.c_str())) throw std::runtime_error("pugixml failed");
      }));
    }
    ourDecode.Add(Measure([&] {
      for (const std::string& text : package.texts) sink += tessel::DecodeBase64Text(text).size();
    }));
    gnuDecode.Add(Measure([&] {
      if (RunProgram({"base64", "-d", joinedText.string()}, "/dev/null") != 0) {
        throw std::runtime_error("base64 -d failed");
      }
    }));
    copy.Add(Measure([&] {
      for (const std::string& text : package.texts) {
        std::memcpy(copyTarget.data(), text.data(), text.size());
        sink += static_cast<uint8_t>(copyTarget[text.size() / 2]);
      }
    }));
    std::printf(
        "round %d (wall s): document model in-place load ours %.3f, pugixml %.3f; from the file "
        "ours %.3f, "
        "pugixml %.3f; decode ours %.3f, base64 -d %.3f, memcpy %.3f\n",
        round + 1, ourLoad.wall.back(), pugiLoad.wall.back(), ourFileLoad.wall.back(),
        pugiFileLoad.wall.back(), ourDecode.wall.back(), gnuDecode.wall.back(), copy.wall.back());
  }

  const LoadMemory ourMemory = ChildLoadMemory("tessel", package, folder);
  const LoadMemory pugiMemory = ChildLoadMemory("pugixml", package, folder);

  Package siblings;
  siblings.path = WriteSiblings(folder, kSiblingsForMemory);
  const LoadMemory ourNodes = ChildLoadMemory("tessel", siblings, folder);
  const LoadMemory pugiNodes = ChildLoadMemory("pugixml", siblings, folder);
  fs::remove(siblings.path);
  const double ourNodeBytes =
      static_cast<double>(ourNodes.peak - ourNodes.baseline) / kSiblingsForMemory;
  const double pugiNodeBytes =
      static_cast<double>(pugiNodes.peak - pugiNodes.baseline) / kSiblingsForMemory;

  PrintScaling(options.rounds);
  const InstallerPath installer = MeasureInstallerPath(package, options.rounds);

  const double packageMegabytes = package.size / 1e6;
  const double textMegabytes = textBytes / 1e6;
  std::printf(
      "document model, median in-place load of %.1f MB (a fresh, touched copy in memory each), "
      "wall (processor) s: ours %.3f (%.3f), pugixml load_buffer_inplace %.3f (%.3f); %.0f vs %.0f "
      "MB/s\n",
      packageMegabytes, ourLoad.Wall(), ourLoad.Cpu(), pugiLoad.Wall(), pugiLoad.Cpu(),
      packageMegabytes / ourLoad.Wall(), packageMegabytes / pugiLoad.Wall());
  std::printf(
      "document model's in-place load, ours over pugixml, median of the rounds' ratios: processor "
      "time %.2f (the "
      "bench line's load_vs_pugixml: waiting for a processor on a busy machine left out), wall "
      "time %.2f\n",
      MedianRatio(ourLoad.cpu, pugiLoad.cpu), MedianRatio(ourLoad.wall, pugiLoad.wall));
  std::printf(
      "document model, median load from the file, wall (processor) s: ours LoadFromFile %.3f "
      "(%.3f), pugixml "
      "load_file %.3f (%.3f)\n",
      ourFileLoad.Wall(), ourFileLoad.Cpu(), pugiFileLoad.Wall(), pugiFileLoad.Cpu());
  std::printf(
      "median decode of %.1f MB text, wall (processor) s: ours %.3f (%.3f), base64 -d as a "
      "process on a file %.3f (%.3f), memcpy %.3f (%.3f); %.0f vs %.0f vs %.0f MB/s\n",
      textMegabytes, ourDecode.Wall(), ourDecode.Cpu(), gnuDecode.Wall(), gnuDecode.Cpu(),
      copy.Wall(), copy.Cpu(), textMegabytes / ourDecode.Wall(), textMegabytes / gnuDecode.Wall(),
      textMegabytes / copy.Wall());
  std::printf(
      "document model, peak resident memory (VmHWM) of a load in a fresh process: ours %.1f MB, "
      "pugixml %.1f MB"
      "; the process holds %.1f MB before loading, not subtracted\n",
      ourMemory.peak / 1e6, pugiMemory.peak / 1e6, ourMemory.baseline / 1e6);
  std::printf(
      "document model, peak memory per node of %d empty siblings (peak minus the process before "
      "loading, input "
      "included): ours %.1f bytes, pugixml %.1f bytes\n",
      kSiblingsForMemory, ourNodeBytes, pugiNodeBytes);
  std::printf(
      "installer's path, median wall s: streamed walk over the package %.3f (%.0f MB/s); "
      "PayloadDecoder decoding and checksumming every file %.3f (%.0f MB/s of text); together "
      "%.0f MB/s of package\n",
      installer.scan, packageMegabytes / installer.scan, installer.decodeAndHash,
      textMegabytes / installer.decodeAndHash,
      packageMegabytes / (installer.scan + installer.decodeAndHash));
  std::printf(
      "base64 paths, DecodeBase64Into one buffer, median wall s: best path %.3f (%.0f MB/s), "
      "16-byte vector path as on Windows %.3f (%.0f MB/s), scalar loop %.3f (%.0f MB/s)\n",
      installer.decodeBest, textMegabytes / installer.decodeBest, installer.decodeSsse3,
      textMegabytes / installer.decodeSsse3, installer.decodeScalar,
      textMegabytes / installer.decodeScalar);
  std::printf("(checksum %zu)\n", sink);
  std::printf(
      "bench: load_vs_pugixml=%.2f decode_vs_gnu_base64=%.2f decode_vs_memcpy=%.2f "
      "rss_vs_package=%.2f node_bytes_vs_pugixml=%.2f\n",
      MedianRatio(ourLoad.cpu, pugiLoad.cpu), gnuDecode.Wall() / ourDecode.Wall(),
      copy.Wall() / ourDecode.Wall(), static_cast<double>(ourMemory.peak) / package.size,
      ourNodeBytes / pugiNodeBytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--load-memory") {
      return MeasureLoadMemory(argv[2], argv[3]);
    }
    return RunBenchmark(ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench: %s\n", error.what());
    return 1;
  }
}
