// Foundations of the XML side: reference-counted objects and the reference variables that hold
// them, a list with item hooks and its counting variant, the buffered text reader that hands out
// a stream's bytes, and the codec for the five predefined XML entities.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Stream.h"

namespace tessel {

// Root of everything a TXList can own and destroy.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An object that lives as long as somebody holds a counted reference to it. Creating one takes
// no reference: RefCount starts at 0.
class TRefObject : public TObject {
 public:
  int32_t RefCount = 0;

  static void AddRef(TRefObject* object);
  // Null is accepted. The release that brings the count to 0 sets it back to 1 and destroys the
  // object, so that a reference taken and dropped by its destructor does not destroy it again.
  static void Release(TRefObject* object);
};

// Reference variables: a T* that holds one counted reference to its object (or null).
// InitRef is for a variable that holds nothing yet; it does not release what was there.
template <class T>
bool InitRef(T*& variable, T* object) {
  variable = object;
  if (object == nullptr) return false;
  TRefObject::AddRef(object);
  return true;
}

template <class T>
bool AssignRef(T*& variable, T* object) {
  if (variable == object) return false;
  TRefObject::Release(variable);
  variable = object;
  if (object != nullptr) TRefObject::AddRef(object);
  return true;
}

template <class T>
void ClearRef(T*& variable) {
  if (variable == nullptr) return;
  TRefObject::Release(variable);
  variable = nullptr;
}

// A reference variable that drops its reference when it goes out of scope.
template <class T>
class TRef {
 public:
  TRef() = default;
  TRef(T* object) { InitRef(object_, object); }  // NOLINT: implicit like a plain variable
  TRef(const TRef& other) { InitRef(object_, other.object_); }
  TRef(TRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // A reference to a derived class converts to one to its base, as plain pointers do.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TRef(const TRef<U>& other) {  // NOLINT: implicit like a plain pointer
    InitRef(object_, static_cast<T*>(other.get()));
  }
  ~TRef() { ClearRef(object_); }
  TRef& operator=(const TRef& other) {
    AssignRef(object_, other.object_);
    return *this;
  }
  TRef& operator=(TRef&& other) noexcept {
    if (this != &other) {
      ClearRef(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  TRef& operator=(T* object) {
    AssignRef(object_, object);
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

template <class T, class... Args>
TRef<T> MakeRef(Args&&... args) {
  return TRef<T>(new T(std::forward<Args>(args)...));
}

// An ordered list of object pointers whose membership changes only through InsertItem,
// ExtractItem and Clear, so that the hooks see every change. A plain TXList owns its items and
// destroys them when it is cleared.
class TXList : public TObject {
 public:
  TXList() = default;
  // C++ does not dispatch virtual calls from a base destructor: every class that overrides the
  // hooks must call Clear() in its own destructor.
  ~TXList() override;

  int Count() const { return static_cast<int>(items_.size()); }
  // Throws Exception ("List index out of bounds (N)") for a position outside 0..Count-1.
  TObject* Item(int position) const;
  int IndexOf(const TObject* item) const;

  // Position 0..Count; throws the list index error otherwise and changes nothing.
  void InsertItem(int position, TObject* item);
  TObject* ExtractItem(int position);
  // Empties the list from the last entry to the first: ItemRemoved, then DisposeItem.
  virtual void Clear();

 protected:
  virtual void ItemAdded(TObject* item);
  virtual void ItemRemoved(TObject* item);
  virtual void DisposeItem(TObject* item);

 private:
  std::vector<TObject*> items_;
};

// A TXList of TRefObjects that holds one counted reference per entry.
class TRefObjectList : public TXList {
 public:
  ~TRefObjectList() override;

 protected:
  void ItemAdded(TObject* item) override;
  void ItemRemoved(TObject* item) override;
  void DisposeItem(TObject* item) override;
};

// Hands out the bytes of a stream one at a time from a buffer refilled in blocks. The stream is
// not owned. The first block is read during construction, from the stream's current position, and
// the reader always stays one block ahead: AtEnd() turns true right after the last byte.
// A reader made over bytes already in memory hands them out in place: the whole input is one
// block that is never refilled, and the bytes stay where they are (see IsInPlace).
class TTextReader {
 public:
  TTextReader(Stream& source, uint16_t bufferSize);
  explicit TTextReader(std::string_view bytes);
  ~TTextReader();
  TTextReader(const TTextReader&) = delete;
  TTextReader& operator=(const TTextReader&) = delete;

  bool AtEnd() const { return cursor_ == bufferEnd_; }
  // Returns 0 and changes nothing at the end; callers ask AtEnd() first.
  char ReadChar() {
    if (AtEnd()) return 0;
    const char byte = *cursor_;
    Advance();
    return byte;
  }

  // Bulk access for scanners: the bytes not yet handed out in the current block, and taking
  // `count` of them at once (count <= Buffered().size()). Consume(n) has exactly the effect of
  // n ReadChar calls, the refill included.
  std::string_view Buffered() const {
    return std::string_view(cursor_, static_cast<std::size_t>(bufferEnd_ - cursor_));
  }
  void Consume(std::size_t count) {
    if (count == 0) return;
    cursor_ += count;
    if (cursor_ == bufferEnd_) Refill();
  }

  // True for a reader over bytes in memory: views of Buffered() stay valid as long as the bytes.
  bool IsInPlace() const { return source_ == nullptr; }
  // Where the next byte to hand out lies: its stream position, or its index in the bytes in
  // memory.
  int64_t Offset() const {
    if (source_ == nullptr) return cursor_ - bufferStart_;
    return source_->Position() - (bufferEnd_ - cursor_);
  }
  // In place only: when the bytes just handed out are `bytes`, takes them back so that they are
  // handed out again, which is what giving them back to any other holder would do. False (and
  // nothing changes) otherwise.
  bool Unread(std::string_view bytes);

 private:
  void Advance() {
    ++cursor_;
    if (cursor_ == bufferEnd_) Refill();
  }
  void Refill();

  Stream* source_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  uint16_t bufferSize_ = 0;
  const char* bufferStart_ = nullptr;
  const char* bufferEnd_ = nullptr;
  const char* cursor_ = nullptr;
};

// Position of the first `byte` in `text`, or text.size() when there is none. Sixteen bytes at a
// time where SSE2 is there (every x86-64): the C runtime's memchr that a Windows build gets can be
// a plain byte loop, several times slower than reading the bytes.
std::size_t FindByte(std::string_view text, char byte);

// The five predefined entities: & < > " ' and back. Each is the result of five replace-all passes
// in a fixed order (see XUtilsText.cpp); a text with nothing to replace comes back unchanged.
std::string EncodeEntities(std::string_view text);
std::string DecodeEntities(std::string_view text);
// The same conversions on a string the caller gives up or keeps: nothing is copied when there is
// nothing to replace, and decoding never allocates (the result is never longer).
void EncodeEntitiesInPlace(std::string& text);
void DecodeEntitiesInPlace(std::string& text);

}  // namespace tessel
