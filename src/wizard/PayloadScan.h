// Reads the payload package in one walk of the XML pull reader over a stream, building no tree:
// the file count, the file names and, for every file element, its stated size and checksum and
// where its text lies in the package. The texts are not decoded here: the run decodes each once,
// as it writes it (wizard/PayloadDecoder.h). Memory holds one file's text at a time, never the
// package. The walk accepts, refuses and reads exactly what loading the
// package as a document would, so that the checks made on its result are those made on the tree.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"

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
// package's bytes: that one is held in place, so that a package of hundreds of thousands of files
// costs no allocation a file for its texts and 16 bytes for its place; any other shape takes a
// list of its own.
class PayloadText {
 public:
  PayloadText() = default;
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

// An attribute value as the package states it. A package may list hundreds of thousands of
// files: the forms its writer makes (a decimal number, 16 lower-case hexadecimal digits) are held
// as their number, any other text as itself, in 9 bytes either way (packed: two of them and a
// file element's text and number fill 40 bytes).
class [[gnu::packed]] PayloadStatedValue {
 public:
  PayloadStatedValue() = default;
  explicit PayloadStatedValue(std::string text);
  PayloadStatedValue(PayloadStatedValue&& other) noexcept;
  PayloadStatedValue& operator=(PayloadStatedValue&& other) noexcept;
  ~PayloadStatedValue();

  explicit operator bool() const { return form_ != Form::Absent; }
  // The text exactly as stated; nothing when the attribute is absent.
  std::optional<std::string> Text() const;
  // The value of a decimal number written without sign or leading zeros.
  std::optional<uint64_t> PlainDecimal() const;
  // The value of 16 lower-case hexadecimal digits.
  std::optional<uint64_t> PlainHex() const;

 private:
  enum class Form : uint8_t { Absent, Decimal, Hex, Other };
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

struct PayloadScan {
  bool hasRoot = false;
  std::string rootName;
  bool hasExternalFiles = false;
  std::optional<std::string> fileCount;  // the file count attribute, as stated
  bool hasFileNames = false;
  std::string fileNames;  // the text of the file names element, entities decoded
  bool hasFileData = false;
  std::size_t fileDataChildren = 0;  // its child nodes of every kind, as the tree would hold
  // By number, below the file count and the children. A deque grows without moving what it
  // holds: no second copy of the list while it grows.
  std::deque<PayloadFileElement> files;
  bool endedInsideElement = false;  // the package was cut short
};

// The file count as the run reads it: a whole decimal number that fits 32 bits, sign allowed;
// nothing for any other text.
std::optional<int32_t> ParseFileCount(std::string_view text);

// Walks the whole package from the stream's current position. `betweenPieces` runs after every
// file element and every piece of a large text, so that the caller can do other work meanwhile.
// Throws the document load's own failures for a package that is not well formed.
PayloadScan ScanPayload(Stream& package, const std::function<void()>& betweenPieces);

// As ScanPayload, asking `going` where ScanPayload gives its caller a turn: once it returns
// false, the walk ends there, with nothing.
std::optional<PayloadScan> ScanPayloadWhile(Stream& package, const std::function<bool()>& going);

}  // namespace tessel
