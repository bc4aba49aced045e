// tessel_bench_product: writes a product folder of random files for the installation and scaling
// benchmarks. The same arguments always give the same bytes (a fixed seed), so that both
// installers of a comparison, and runs on different days, install the same product.
//
//   tessel_bench_product DIR FILES MIN_BYTES MAX_BYTES [FOLDERS]
//
// FILES files of MIN_BYTES to MAX_BYTES bytes each, spread evenly over FOLDERS sub-folders two
// levels deep (0, the default: all files directly in DIR). DIR must not exist yet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ProductShape.h"

namespace {

namespace fs = std::filesystem;

using tessel::bench::ProductShape;

struct Request {
  fs::path folder;
  ProductShape shape;
};

std::uint64_t ParseCount(const char* text, const char* what) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end || text[0] == '-') {
    throw std::invalid_argument(std::string(what) + " must be a whole number: " + text);
  }
  return value;
}

Request ParseRequest(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    throw std::invalid_argument(
        "usage: tessel_bench_product DIR FILES MIN_BYTES MAX_BYTES [FOLDERS]");
  }
  Request request{
      argv[1],
      {ParseCount(argv[2], "FILES"), ParseCount(argv[3], "MIN_BYTES"),
       ParseCount(argv[4], "MAX_BYTES"), argc == 6 ? ParseCount(argv[5], "FOLDERS") : 0}};
  const ProductShape& shape = request.shape;
  if (shape.files == 0 || shape.files > 10'000'000) {
    throw std::invalid_argument("FILES must lie between 1 and 10000000");
  }
  if (shape.minBytes > shape.maxBytes || shape.maxBytes > (1ull << 32)) {
    throw std::invalid_argument("need MIN_BYTES <= MAX_BYTES <= 4294967296");
  }
  if (fs::exists(request.folder)) {
    throw std::invalid_argument(request.folder.string() + " exists");
  }
  return request;
}

void WriteProduct(const Request& request) {
  std::uint64_t total = 0;
  fs::create_directories(request.folder);
  tessel::bench::ForEachFile(
      request.shape, [&](std::uint64_t file, const std::vector<char>& bytes) {
        const fs::path folder = request.folder / tessel::bench::FolderOf(request.shape, file, '/');
        fs::create_directories(folder);
        const fs::path path = folder / tessel::bench::FileNameOf(file);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
        total += bytes.size();
      });
  std::printf("product %s: %llu files, %llu bytes\n", request.folder.c_str(),
              static_cast<unsigned long long>(request.shape.files),
              static_cast<unsigned long long>(total));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    WriteProduct(ParseRequest(argc, argv));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessel_bench_product: %s\n", error.what());
    return 1;
  }
}
