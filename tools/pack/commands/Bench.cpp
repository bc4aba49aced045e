/*
 * Measures packing speed and the installer's reading speed on generated data. RunPackBenchmark
 * makes files in memory, packs them into a payload, lets TimeInstallerRead scan and decode that
 * same payload, and, when a stub is given, times the rebuild of its resources. Each phase has its
 * own stopwatch, and preparation or verification is kept outside the timed stretches. The payload
 * is moved into the resource list at the end, so reading it and taking its size come before that.
 */
#include "pack/commands/Bench.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/Stream.h"
#include "format/Checksum.h"
#include "format/PackageFormat.h"
#include "pack/commands/Builder.h"
#include "pack/io/FileIo.h"
#include "pack/pe/PeResources.h"
#include "package/PackageWriter.h"
#include "wizard/PayloadDecoder.h"
#include "wizard/PayloadScan.h"

namespace tessel::pack {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock cannot be set back, so an adjustment of the system time does not distort a
// measurement.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Incompressible but repeatable file contents.
std::string SampleBytes(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    // A linear congruential generator modulo 2^32. The top byte is taken because the low bits of
    // such a generator repeat after short periods. Seed 0 starts at state 1; its first step gives
    // 1015568748, whose top byte is 60.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct InstallerReadTimes {
  double scanSeconds = 0;
  double decodeSeconds = 0;
};

// What the installer does with the package before it writes a file: one streamed walk over it,
// then every file's text decoded piece by piece and hashed with the payload checksum, as the run
// checks each file. Writing to disk is left out. Throws when a file decodes to other bytes than
// were packed, so that a fast figure is never one of a wrong read.
InstallerReadTimes TimeInstallerRead(std::string_view payload,
                                     const std::vector<std::string>& files) {
  InstallerReadTimes times;
  ViewStream stream(payload);
  const Clock::time_point scanStart = Clock::now();
  const PayloadScan scan = ScanPayload(stream, [] {});
  times.scanSeconds = SecondsSince(scanStart);
  // Also guards the comparison below, which indexes the checksums by the position of the packed
  // file.
  if (scan.files.size() != files.size()) {
    throw Exception("The benchmark's package holds " + std::to_string(scan.files.size()) +
                    " files where " + std::to_string(files.size()) + " were packed");
  }

  std::vector<uint64_t> checksums;
  // Reserved ahead so that the vector does not reallocate within the timed loop.
  checksums.reserve(files.size());
  const Clock::time_point decodeStart = Clock::now();
  PayloadDecoder decoder(stream);
  format::PayloadChecksumStream checksum;
  for (const PayloadFileElement& file : scan.files) {
    checksum.Reset();
    decoder.Decode(file, [&checksum](std::string_view piece) { checksum.Add(piece); });
    checksums.push_back(checksum.Value());
  }
  times.decodeSeconds = SecondsSince(decodeStart);

  // The expected checksums are computed after the clock was read, so this comparison does not
  // count as decoding time.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (checksums[i] != format::PayloadChecksum(files[i])) {
      throw Exception("The benchmark's file " + std::to_string(i) +
                      " decodes to other bytes than were packed");
    }
  }
  return times;
}

}  // namespace

std::size_t ParseBenchMegabytes(std::string_view text) {
  std::size_t megabytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), megabytes);
  // from_chars stops at the first character that is no digit, so the end test refuses "64MB",
  // where it stops at the M. Signs and leading blanks are refused too, and a number too large for
  // size_t comes back as an error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || megabytes == 0 ||
      megabytes > kMaxBenchMegabytes) {
    throw Exception("--mb must be a whole number of megabytes from 1 to " +
                    std::to_string(kMaxBenchMegabytes) +
                    " (the packed payload must fit the installer's 2 GB resource limit), not \"" +
                    std::string(text) + "\"");
  }
  return megabytes;
}

void RunPackBenchmark(std::size_t megabytes, const std::filesystem::path& stub, std::ostream& out) {
  // Repeated here for callers that did not get the number from ParseBenchMegabytes.
  if (megabytes == 0 || megabytes > kMaxBenchMegabytes) {
    throw Exception("The benchmark packs 1 to " + std::to_string(kMaxBenchMegabytes) + " MB");
  }
  constexpr std::size_t kFileSize = 4 * 1024 * 1024;
  const std::size_t total = megabytes * 1024 * 1024;
  std::vector<std::string> files;
  std::vector<std::string> names;
  // The last file takes what remains: 10 MB gives files of 4, 4 and 2 MB. The file count doubles
  // as the seed, so contents differ from file to file.
  for (std::size_t done = 0; done < total; done += kFileSize) {
    files.push_back(
        SampleBytes(std::min(kFileSize, total - done), static_cast<uint32_t>(files.size())));
    names.push_back("data\\part" + std::to_string(files.size()) + ".bin");
  }

  const Clock::time_point packStart = Clock::now();
  PayloadPackageWriter writer(names, names, total);
  for (const std::string& file : files) writer.AddFileData(file);
  std::string payload = writer.Finish();
  const double packSeconds = SecondsSince(packStart);
  const std::size_t payloadSize = payload.size();

  const InstallerReadTimes read = TimeInstallerRead(payload, files);

  double resourceSeconds = 0;
  if (!stub.empty()) {
    const PeImage image(ReadInputFile(stub, "installer stub"), PathToUtf8(stub));
    // Started after the stub has been read and parsed, so the figure covers the rebuild alone.
    const Clock::time_point start = Clock::now();
    const std::string installer =
        image.WithResources(WithPackages(image.Resources(), "<app/>", std::move(payload)));
    resourceSeconds = SecondsSince(start);
    out << "installer_bytes=" << installer.size() << "\n";
  }

  const double mb = static_cast<double>(total) / (1024.0 * 1024.0);
  // Times are added, not rates: 100 MB packed in 0.5 s and rebuilt in 0.5 s make 100 MB/s. Without
  // a stub the second time is 0 and the rate is that of packing alone.
  const double packRate = mb / (packSeconds + resourceSeconds);
  const double installRate = mb / (read.scanSeconds + read.decodeSeconds);
  out << "payload_mb=" << mb << "\n";
  out << "payload_package_bytes=" << payloadSize << "\n";
  out << "package_write_mb_per_s=" << mb / packSeconds << "\n";
  if (!stub.empty()) out << "resource_rebuild_mb_per_s=" << mb / resourceSeconds << "\n";
  out << "pack_mb_per_s=" << packRate << "\n";
  out << "install_scan_mb_per_s=" << mb / read.scanSeconds << "\n";
  out << "install_decode_and_hash_mb_per_s=" << mb / read.decodeSeconds << "\n";
  out << "install_read_mb_per_s=" << installRate << "\n";
  out << "pack_to_install_ratio=" << packRate / installRate << "\n";
}

}  // namespace tessel::pack
