// A payload's file elements as the walk over the package finds them (wizard/PayloadScan.h): where
// each file's text lies in the package and the size and checksum the package states for it. The
// run keeps the whole list while it writes the files, and a package may list hundreds of
// thousands of them: the list codes each element in a few bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessel {

// A part of a file element's text: a run of the package's bytes, read again when the file is
// written, or, for what a package writer never makes (entity references, CDATA sections), the
// text itself.
struct PayloadTextPiece {
  int64_t offset = 0;  // of the run in the package
  int64_t length = 0;
  std::string text;  // the piece itself, when it is not a run (length 0)
};

// The pieces of a file element's text, in order. Nearly every element has one run of the
// package's bytes: that one is held in place, with no allocation; any other shape takes a list
// of its own.
class PayloadText {
 public:
  PayloadText() = default;
  PayloadText(const PayloadText& other);
  PayloadText& operator=(const PayloadText& other);
  PayloadText(PayloadText&& other) noexcept;
  PayloadText& operator=(PayloadText&& other) noexcept;
  ~PayloadText();

  void Add(PayloadTextPiece piece);
  std::size_t size() const;
  // A copy of the piece at `index`.
  PayloadTextPiece operator[](std::size_t index) const;
  void Replace(std::size_t index, PayloadTextPiece piece);
  // Hands each piece to `each` in order while it returns true; false when it returned false.
  template <typename Each>
  bool ForEach(const Each& each) const {
    if (!Listed()) return length_ == 0 || each(PayloadTextPiece{offset_, length_, {}});
    for (const PayloadTextPiece& piece : *List()) {
      if (!each(piece)) return false;
    }
    return true;
  }
  // No text, or one run of the package's bytes: what a package writer makes.
  bool Plain() const { return !Listed(); }

 private:
  using Pieces = std::vector<PayloadTextPiece>;
  // The length that marks a list: offset_ then holds its address.
  static constexpr int64_t kListed = -1;

  bool Listed() const { return length_ == kListed; }
  Pieces* List() const;
  void MakeList();

  // The only piece while there is no list (length 0: no piece), else the list.
  int64_t offset_ = 0;
  int64_t length_ = 0;
};

// An attribute value as the package states it. The forms its writer makes (a decimal number, 16
// lower-case hexadecimal digits) are held as their number, any other text as itself, in 9 bytes
// either way.
class [[gnu::packed]] PayloadStatedValue {
 public:
  enum class Form : uint8_t { Absent, Decimal, Hex, Other };

  PayloadStatedValue() = default;
  explicit PayloadStatedValue(std::string text);
  // A number in one of the plain forms.
  PayloadStatedValue(Form form, uint64_t value);
  PayloadStatedValue(const PayloadStatedValue& other);
  PayloadStatedValue& operator=(const PayloadStatedValue& other);
  PayloadStatedValue(PayloadStatedValue&& other) noexcept;
  PayloadStatedValue& operator=(PayloadStatedValue&& other) noexcept;
  ~PayloadStatedValue();

  explicit operator bool() const { return form_ != Form::Absent; }
  Form StatedForm() const { return form_; }
  // The number of a plain form.
  uint64_t Number() const { return value_; }
  // The text exactly as stated; nothing when the attribute is absent.
  std::optional<std::string> Text() const;
  // The value of a decimal number written without sign or leading zeros.
  std::optional<uint64_t> PlainDecimal() const;
  // The value of 16 lower-case hexadecimal digits.
  std::optional<uint64_t> PlainHex() const;

 private:
  const std::string& Other() const;

  // The number; in Form::Other, the address of the text, which no package writer makes.
  uint64_t value_ = 0;
  Form form_ = Form::Absent;
};

// The first element of its number among the children of the file data, as a lookup by name
// finds it.
struct PayloadFileElement {
  PayloadText text;         // together the element's whole text
  PayloadStatedValue size;  // attribute values as the package states them
  PayloadStatedValue checksum;
  uint32_t number = 0;  // below the file count, which fits 31 bits
};

// The elements in the order they were added. Each is coded as a few bytes after the one before
// it: its number, where its text starts, its length and its size as small steps or plain
// numbers, and its checksum in 8 bytes, or none when it repeats the one before (as for empty
// files). An element in a shape no package writer makes (several pieces of text, a value that is
// no plain number) is kept whole instead.
class PayloadFileList {
 public:
  // Walks the list, decoding one element at a time; what it points at lives as long as the
  // iterator stays where it is.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = PayloadFileElement;
    using difference_type = std::ptrdiff_t;
    using pointer = const PayloadFileElement*;
    using reference = const PayloadFileElement&;

    Iterator() = default;
    const PayloadFileElement& operator*() const { return whole_ != nullptr ? *whole_ : coded_; }
    const PayloadFileElement* operator->() const { return &**this; }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    friend class PayloadFileList;
    Iterator(const PayloadFileList& list, std::size_t index);
    void Decode();

    const PayloadFileList* list_ = nullptr;
    std::size_t index_ = 0;
    const char* next_ = nullptr;  // the next record of the group
    struct Previous {
      uint32_t number = 0;
      int64_t textEnd = 0;
      uint64_t checksum = 0;
    } previous_;
    PayloadFileElement coded_;
    const PayloadFileElement* whole_ = nullptr;
  };

  PayloadFileList() = default;
  PayloadFileList(PayloadFileList&&) noexcept = default;
  PayloadFileList& operator=(PayloadFileList&&) noexcept = default;

  // Appends `file`. Returns the element as the list keeps it when it is kept whole, which
  // `keepWhole` asks for, so that the caller can still change its text; else nullptr.
  PayloadFileElement* Add(PayloadFileElement file, bool keepWhole = false);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const;
  // A copy of the element at `index`, which is below size().
  PayloadFileElement operator[](std::size_t index) const;
  // Keeps the first element of each number below `limit`, ordered by number.
  void KeepFirstOfEachNumber(uint64_t limit);

 private:
  static constexpr std::size_t kGroupElements = 64;
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
  // A record takes at most a flag byte and five numbers of ten bytes.
  static constexpr std::size_t kLongestGroup = kGroupElements * 51;

  using Previous = Iterator::Previous;
  static bool Codable(const PayloadFileElement& file);
  // Codes `file` into record_ after `previous`, which it then follows.
  void Code(const PayloadFileElement& file, Previous& previous);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t lastBlockUsed_ = kBlockBytes;
  std::vector<const char*> groups_;  // where each group's first record starts
  std::string record_;               // the record being coded
  std::deque<PayloadFileElement> whole_;
  std::size_t count_ = 0;
  Previous previous_;             // of the last element added
  bool ordered_ = true;           // every number above the one before
  std::optional<uint32_t> last_;  // the last element's number
};

}  // namespace tessel
