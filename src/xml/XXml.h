// The XML pull reader: turns a byte stream into items (processing instruction, document type,
// comment, CDATA section, element start, attribute, text, element end, end of document), one per
// ReadNext call. Byte-oriented and lenient; it keeps the stack of open element names, checks each
// end tag against it, and stops at the first error with a fixed message. Values are raw: entity
// references are decoded by the document model, not here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "base/Stream.h"
#include "xml/XUtils.h"

namespace tessel {

enum TXmlItemKind : uint8_t {
  xiProcessingInstruction = 0,
  xiDocumentType = 1,
  xiComment = 2,
  xiCDATASection = 3,
  xiElementStart = 4,
  xiElementEnd = 5,
  xiAttribute = 6,
  xiText = 7,
  xiEndOfDocument = 8,
};

enum TXmlReaderContext : uint8_t { rcNone = 0, rcTag = 1 };

// The reader's own exception class; its messages are Windows-1251 text.
class EXmlReader : public Exception {
 public:
  explicit EXmlReader(std::string message)
      : Exception(std::move(message), MessageCodePage::Windows1251) {}
};

// A blank is any byte from 0x00 to 0x20: every control byte counts, every byte from 0x80 on is an
// ordinary character.
constexpr bool IsXmlBlank(char byte) {
  return static_cast<uint8_t>(byte) <= 0x20;
}

// The bytes that end a name or a value, for the bulk scans of TXmlReaderStream.
class TXmlDelimiters {
 public:
  constexpr TXmlDelimiters(std::string_view bytes, bool withBlanks) {
    for (char byte : bytes) members_[static_cast<uint8_t>(byte)] = true;
    if (withBlanks) {
      for (int byte = 0; byte <= 0x20; ++byte) members_[byte] = true;
    }
    if (bytes.size() == 1 && !withBlanks) single_ = static_cast<uint8_t>(bytes[0]);
  }

  constexpr bool Contains(char byte) const { return members_[static_cast<uint8_t>(byte)]; }
  // Position of the first delimiter in `text`, or text.size() when there is none.
  std::size_t FindIn(std::string_view text) const;

 private:
  std::array<bool, 256> members_{};
  // The one delimiter of a one-byte set (found with FindByte), or -1.
  int single_ = -1;
};

// What a text item held, for a reader told not to keep its texts: enough to place the text in the
// input and to judge it, without holding it.
struct TXmlTextSummary {
  int64_t length = 0;
  bool hasAmpersand = false;   // an entity reference, or a stray "&"
  bool hasAboveBlank = false;  // a byte above 0x20
  bool hasLineBreak = false;   // a line feed or carriage return
  void Add(std::string_view run);
};

// Byte source over a stream with unlimited push-back (last in, first out) and literal matching.
// Over bytes in memory it reads them in place, and a byte given back right after it was taken
// steps the source back instead of entering the push-back, so that runs stay whole in memory.
class TXmlReaderStream {
 public:
  TXmlReaderStream(Stream* stream, bool ownsStream, uint16_t bufferSize);
  explicit TXmlReaderStream(std::string_view bytes);
  ~TXmlReaderStream();
  TXmlReaderStream(const TXmlReaderStream&) = delete;
  TXmlReaderStream& operator=(const TXmlReaderStream&) = delete;

  bool AtEnd() const;
  // Where the next byte to be taken lies in the input (see TTextReader::Offset).
  int64_t Offset() const;
  char NextChar(bool consume);
  bool MatchText(const std::string& text, bool consume);
  void SkipBlanks();
  void PushBackChar(char byte);
  void PushBackText(const std::string& text);

  // Takes bytes and appends them to `target` until it takes a delimiter, which it stores in
  // `delimiter` (it is not appended); returns false when the input ends first. The same as
  // taking the bytes one at a time with NextChar(true), but whole runs are copied at once.
  bool GatherUntil(const TXmlDelimiters& delimiters, std::string& target, char& delimiter);
  // In place and with nothing pushed back, the same gathering can hand the run out as a view of
  // the bytes in memory instead of copying it.
  // The same walk as GatherUntil, keeping nothing: `summary` takes in the bytes as they pass.
  bool SummariseUntil(const TXmlDelimiters& delimiters, TXmlTextSummary& summary, char& delimiter);
  bool CanGatherInPlace() const;
  bool GatherInPlace(const TXmlDelimiters& delimiters, std::string_view& run, char& delimiter);

 private:
  // Hands every byte up to the first delimiter to `take`: pushed-back bytes one at a time,
  // buffered runs whole. `undoLast` takes back the last byte handed out when the refill after it
  // fails.
  template <typename Take, typename UndoLast>
  bool PassUntil(const TXmlDelimiters& delimiters, char& delimiter, Take take, UndoLast undoLast);
  // An upper bound of the bytes still to come: pushed back, buffered and left in the stream.
  std::size_t RemainingSize() const;
  void Append(std::string& target, std::string_view bytes) const;

  bool ownsStream_;
  Stream* stream_;
  std::unique_ptr<TTextReader> textReader_;
  std::string pushBack_;
};

class TXmlReader {
 public:
  TXmlReader();
  ~TXmlReader();
  TXmlReader(const TXmlReader&) = delete;
  TXmlReader& operator=(const TXmlReader&) = delete;

  // The stream is read in blocks of `bufferSize` bytes.
  void Open(Stream* stream, bool ownsStream, uint16_t bufferSize = 4096);
  // Reads bytes already in memory, which must outlive the reading. With `textViews` set, a text
  // item may come as a view of those bytes instead of a copy in Value: see ValueView.
  void OpenInPlace(std::string_view bytes, bool textViews);
  void Close();
  TXmlItemKind ReadNext();
  int OpenElementCount() const { return static_cast<int>(openElements_.size()); }

  // Hands the current Value over, leaving Value empty. The value is moved, not copied, except on
  // Windows for a large value that uses less than half of its storage (see XXml.cpp).
  std::string TakeValue();
  // The raw value of the current item: Value, or for a text item read in place with text views
  // on (ValueIsView), a view of the input's bytes, valid as long as they are.
  std::string_view ValueView() const { return valueIsView_ ? valueView_ : std::string_view(Value); }
  bool ValueIsView() const { return valueIsView_; }
  // For a text item: where its raw bytes begin in the input, as TXmlReaderStream::Offset counts.
  // The raw value is the input's bytes from there on, unchanged.
  int64_t ValueOffset() const { return valueOffset_; }
  // With KeepTexts(false) a text item leaves Value empty and is only summarised (TextSummary),
  // so that a reader passing over a large text does not hold it; the setting holds from the next
  // ReadNext on. On by default, and again after Open.
  void KeepTexts(bool keep) { keepTexts_ = keep; }
  const TXmlTextSummary& TextSummary() const { return textSummary_; }

  TXmlItemKind ItemKind = xiEndOfDocument;
  std::string Name;
  std::string Value;
  bool Eof = true;

 private:
  TXmlItemKind ReadMarkupOrText();
  TXmlItemKind ReadInstruction();
  TXmlItemKind ReadDocumentType();
  TXmlItemKind ReadComment();
  TXmlItemKind ReadCDATASection();
  TXmlItemKind ReadStartTag();
  TXmlItemKind ReadEndTag();
  TXmlItemKind ReadAttribute();
  TXmlItemKind ReadText();
  // Collects into Name or Value with the source's GatherUntil. Both are collected in runs, and
  // an interrupted collecting keeps only the full runs (see XXml.cpp).
  bool Gather(const TXmlDelimiters& delimiters, std::string& target, char& delimiter);
  // The same for Name, which also loses its unfinished run when the input ends first.
  bool GatherName(const TXmlDelimiters& delimiters, char& delimiter);
  // Takes the byte after blanks that end a name or value; false at the end of the input.
  bool TakeAfterBlanks(char& byte);

  std::vector<std::string> openElements_;
  TXmlReaderContext context_ = rcNone;
  bool textViews_ = false;
  bool keepTexts_ = true;
  TXmlTextSummary textSummary_;
  bool valueIsView_ = false;
  std::string_view valueView_;
  int64_t valueOffset_ = 0;
  std::unique_ptr<TXmlReaderStream> source_;
};

}  // namespace tessel
