// The XML pull reader: turns a byte stream into items (processing instruction, document type,
// comment, CDATA section, element start, attribute, text, element end, end of document), one per
// ReadNext call. Byte-oriented and lenient; it keeps the stack of open element names, checks each
// end tag against it, and stops at the first error with a fixed message. Values are raw: entity
// references are decoded by the document model, not here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

// Byte source over a stream with unlimited push-back (last in, first out) and literal matching.
class TXmlReaderStream {
 public:
  TXmlReaderStream(Stream* stream, bool ownsStream);
  ~TXmlReaderStream();
  TXmlReaderStream(const TXmlReaderStream&) = delete;
  TXmlReaderStream& operator=(const TXmlReaderStream&) = delete;

  bool AtEnd() const;
  char NextChar(bool consume);
  bool MatchText(const std::string& text, bool consume);
  void SkipBlanks();
  void PushBackChar(char byte);
  void PushBackText(const std::string& text);

  // The implementation may add bulk scanning helpers here; they must not change any result.

 private:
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

  void Open(Stream* stream, bool ownsStream);
  void Close();
  TXmlItemKind ReadNext();
  int OpenElementCount() const { return static_cast<int>(openElements_.size()); }

  TXmlItemKind ItemKind = xiEndOfDocument;
  std::string Name;
  std::string Value;
  bool Eof = true;

 private:
  // Scanners, one per construct; the implementation declares what it needs here.
  std::vector<std::string> openElements_;
  TXmlReaderContext context_ = rcNone;
  std::unique_ptr<TXmlReaderStream> source_;
};

}  // namespace tessel
