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
#include <vector>

namespace {

namespace fs = std::filesystem;

// splitmix64: small, fast and good enough to make bytes that no compressor can shrink.
class RandomBytes {
 public:
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  void Fill(std::vector<char>& buffer) {
    std::size_t i = 0;
    for (; i + 8 <= buffer.size(); i += 8) {
      std::uint64_t word = Next();
      for (int b = 0; b < 8; ++b) buffer[i + b] = static_cast<char>(word >> (8 * b));
    }
    for (std::uint64_t word = Next(); i < buffer.size(); ++i, word >>= 8) {
      buffer[i] = static_cast<char>(word);
    }
  }

 private:
  std::uint64_t state_ = 0x7E55E1u;
};

struct Shape {
  fs::path folder;
  std::uint64_t files = 0;
  std::uint64_t minBytes = 0;
  std::uint64_t maxBytes = 0;
  std::uint64_t folders = 0;
};

std::uint64_t ParseCount(const char* text, const char* what) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end || text[0] == '-') {
    throw std::invalid_argument(std::string(what) + " must be a whole number: " + text);
  }
  return value;
}

Shape ParseShape(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    throw std::invalid_argument(
        "usage: tessel_bench_product DIR FILES MIN_BYTES MAX_BYTES [FOLDERS]");
  }
  Shape shape{argv[1], ParseCount(argv[2], "FILES"), ParseCount(argv[3], "MIN_BYTES"),
              ParseCount(argv[4], "MAX_BYTES"), argc == 6 ? ParseCount(argv[5], "FOLDERS") : 0};
  if (shape.files == 0 || shape.files > 10'000'000) {
    throw std::invalid_argument("FILES must lie between 1 and 10000000");
  }
  if (shape.minBytes > shape.maxBytes || shape.maxBytes > (1ull << 32)) {
    throw std::invalid_argument("need MIN_BYTES <= MAX_BYTES <= 4294967296");
  }
  if (fs::exists(shape.folder)) throw std::invalid_argument(shape.folder.string() + " exists");
  return shape;
}

// Folder k of the product: ten first-level folders, the rest spread below them.
fs::path FolderOf(const Shape& shape, std::uint64_t file) {
  if (shape.folders == 0) return shape.folder;
  std::uint64_t folder = file % shape.folders;
  return shape.folder / ("set" + std::to_string(folder % 10)) / ("part" + std::to_string(folder));
}

void WriteProduct(const Shape& shape) {
  RandomBytes random;
  std::vector<char> bytes;
  std::uint64_t total = 0;
  fs::create_directories(shape.folder);
  for (std::uint64_t file = 0; file < shape.files; ++file) {
    std::uint64_t span = shape.maxBytes - shape.minBytes + 1;
    bytes.resize(shape.minBytes + random.Next() % span);
    random.Fill(bytes);
    fs::path folder = FolderOf(shape, file);
    fs::create_directories(folder);
    fs::path path = folder / ("file" + std::to_string(file) + ".bin");
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
    total += bytes.size();
  }
  std::printf("product %s: %llu files, %llu bytes\n", shape.folder.c_str(),
              static_cast<unsigned long long>(shape.files), static_cast<unsigned long long>(total));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    WriteProduct(ParseShape(argc, argv));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessel_bench_product: %s\n", error.what());
    return 1;
  }
}
