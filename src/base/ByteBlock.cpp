#include "base/ByteBlock.h"

#include <cstdint>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessel {

namespace {

#if defined(__linux__)
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block is ordinary heap memory: huge pages only pay off for large packages.
constexpr std::size_t kMappedThreshold = std::size_t{8} << 20;
#endif

}  // namespace

ByteBlock ByteBlock::Adopt(std::string bytes) {
  ByteBlock block;
  block.storage_ = Storage::Adopted;
  block.adopted_ = std::move(bytes);
  block.data_ = block.adopted_.data();
  block.size_ = block.adopted_.size();
  return block;
}

ByteBlock ByteBlock::Borrow(std::string_view bytes) {
  ByteBlock block;
  block.storage_ = Storage::Borrowed;
  block.data_ = const_cast<char*>(bytes.data());
  block.size_ = bytes.size();
  return block;
}

ByteBlock ByteBlock::Allocate(std::size_t size) {
  ByteBlock block;
#if defined(__linux__)
  if (size >= kMappedThreshold) {
    // One huge page of slack lets the data start on a huge-page boundary.
    const std::size_t mappingSize = size + kHugePage;
    void* mapping =
        mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    // Advice only: where huge pages are not offered the block works as ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    block.storage_ = Storage::Mapped;
    block.mapping_ = mapping;
    block.mappingSize_ = mappingSize;
    block.data_ = reinterpret_cast<char*>(aligned);
    block.size_ = size;
    return block;
  }
#endif
  block.storage_ = Storage::Heap;
  block.data_ = new char[size == 0 ? 1 : size];
  block.size_ = size;
  return block;
}

ByteBlock::~ByteBlock() {
  Free();
}

ByteBlock::ByteBlock(ByteBlock&& other) noexcept {
  *this = std::move(other);
}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
  if (this == &other) return *this;
  Free();
  storage_ = std::exchange(other.storage_, Storage::None);
  adopted_ = std::move(other.adopted_);
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  mapping_ = std::exchange(other.mapping_, nullptr);
  mappingSize_ = std::exchange(other.mappingSize_, 0);
  // A moved short string keeps its bytes inside the object: point at the new place.
  if (storage_ == Storage::Adopted) data_ = adopted_.data();
  return *this;
}

void ByteBlock::Free() noexcept {
  switch (storage_) {
    case Storage::Heap:
      delete[] data_;
      break;
    case Storage::Mapped:
#if defined(__linux__)
      munmap(mapping_, mappingSize_);
#endif
      break;
    case Storage::Adopted:
      adopted_ = std::string();
      break;
    case Storage::Borrowed:
    case Storage::None:
      break;
  }
  storage_ = Storage::None;
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mappingSize_ = 0;
}

}  // namespace tessel
