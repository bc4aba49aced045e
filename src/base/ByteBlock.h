// A block of bytes held in one piece: the bytes of a whole package that a loaded document keeps
// while its text nodes point into them. It either adopts a string (no copy), allocates room for
// bytes read from a file, or borrows bytes that someone else keeps alive for longer (a resource
// mapped with the program's image); a large allocation asks the system for huge pages where it
// offers them, because faulting in hundreds of megabytes page by page costs more than reading
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel {

class ByteBlock {
 public:
  ByteBlock() = default;
  // Takes the string's bytes over without copying them.
  static ByteBlock Adopt(std::string bytes);
  // Room for `size` bytes, not initialised. Throws std::bad_alloc when there is none.
  static ByteBlock Allocate(std::size_t size);
  // Shows bytes it does not own: the caller keeps them unchanged for the block's whole life.
  // Data() of a borrowed block must not be written through.
  static ByteBlock Borrow(std::string_view bytes);

  ~ByteBlock();
  ByteBlock(ByteBlock&& other) noexcept;
  ByteBlock& operator=(ByteBlock&& other) noexcept;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;

  char* Data() { return data_; }
  const char* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  std::string_view View() const { return std::string_view(data_, size_); }

 private:
  enum class Storage { None, Adopted, Heap, Mapped, Borrowed };
  void Free() noexcept;

  Storage storage_ = Storage::None;
  std::string adopted_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  // For mapped storage: the whole mapping, which starts before data_ when it was aligned.
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
};

}  // namespace tessel
