// The generated product of the installation and scaling benchmarks: which bytes each file holds
// and in which folder it lies. tessel_bench_product writes it on Linux, the floor program
// (tessel-floor.exe) writes the same files on Windows, so both sides of a comparison install the
// same bytes. The same shape always gives the same bytes (a fixed seed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::bench {

// splitmix64: small, fast and good enough to make bytes that no compressor can shrink.
class RandomBytes {
 public:
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  void Fill(char* buffer, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = Next();
      for (int b = 0; b < 8; ++b) buffer[i + b] = static_cast<char>(word >> (8 * b));
    }
    for (std::uint64_t word = Next(); i < size; ++i, word >>= 8) {
      buffer[i] = static_cast<char>(word);
    }
  }

 private:
  std::uint64_t state_ = 0x7E55E1u;
};

// FILES files of MIN_BYTES to MAX_BYTES bytes each, spread evenly over FOLDERS sub-folders two
// levels deep (none: every file directly in the product folder).
struct ProductShape {
  std::uint64_t files = 0;
  std::uint64_t minBytes = 0;
  std::uint64_t maxBytes = 0;
  std::uint64_t folders = 0;
};

// The folder of a file inside the product, its two levels joined by `separator` ("" for the
// product folder itself): ten first-level folders, the rest spread below them.
inline std::string FolderOf(const ProductShape& shape, std::uint64_t file, char separator) {
  if (shape.folders == 0) return std::string();
  const std::uint64_t folder = file % shape.folders;
  return "set" + std::to_string(folder % 10) + separator + "part" + std::to_string(folder);
}

inline std::string FileNameOf(std::uint64_t file) {
  return "file" + std::to_string(file) + ".bin";
}

// Calls visit(file, bytes) for every file of the product in order; `bytes` is reused.
template <class Visit>
void ForEachFile(const ProductShape& shape, Visit visit) {
  RandomBytes random;
  std::vector<char> bytes;
  const std::uint64_t span = shape.maxBytes - shape.minBytes + 1;
  for (std::uint64_t file = 0; file < shape.files; ++file) {
    bytes.resize(static_cast<std::size_t>(shape.minBytes + random.Next() % span));
    random.Fill(bytes.data(), bytes.size());
    visit(file, static_cast<const std::vector<char>&>(bytes));
  }
}

}  // namespace tessel::bench
