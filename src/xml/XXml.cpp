// The XML pull reader and its byte source.
//
// Every scanner is written as if it took one byte at a time with NextChar(true); the runs between
// delimiters are copied in bulk from the text reader's buffer, which takes the bytes from the
// stream at exactly the same moments, so results, errors and stream reads are those of the
// byte-at-a-time reading.
#include "xml/XXml.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tessel {

namespace {

// Names and values are collected in runs of this many bytes. When the input ends in the middle of
// a name (or of a value, which is an error anyway), the bytes since the last full run are lost:
// a cut-off name shorter than one run counts as not given.
constexpr std::size_t kRunSize = 8191;

// Above this size a growing name or value reserves room for the rest of the input at once, so
// that a text item of tens of megabytes is neither copied on every doubling nor left with up to
// twice its size: pages of the reservation that are never written cost no memory.
constexpr std::size_t kLargeValueSize = 1 << 20;

// Messages, Windows-1251 text. All but the last begin with "Error in the XML document: ".
const std::string kErrorPrefix =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2 XML-\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE5: ";
// "no name given in the processing instruction"
const std::string kInstructionNameMissing = kErrorPrefix +
                                            "\xED\xE5 \xE7\xE0\xE4\xE0\xED\xEE \xE8\xEC\xFF \xE2 "
                                            "\xEE\xE1\xF0\xE0\xE1\xE0\xF2\xFB\xE2\xE0\xFE\xF9\xE5"
                                            "\xE9 \xE8\xED\xF1\xF2\xF0\xF3\xEA\xF6\xE8\xE8";
// "\"?>\" expected"
const std::string kInstructionEndExpected =
    kErrorPrefix + "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \"?>\"";
// "no name given in the document type"
const std::string kDocumentTypeNameMissing =
    kErrorPrefix +
    "\xED\xE5 \xE7\xE0\xE4\xE0\xED\xEE \xE8\xEC\xFF \xE2 \xF2\xE8\xEF\xE5 "
    "\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0";
// "\">\" expected for the document type"
const std::string kDocumentTypeEndExpected =
    kErrorPrefix +
    "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \">\" \xE4\xEB\xFF \xF2\xE8\xEF\xE0 "
    "\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0";
// "\"-->\" expected"
const std::string kCommentEndExpected =
    kErrorPrefix + "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \"-->\"";
// "\"]]>\" expected"
const std::string kCDATACloseExpected =
    kErrorPrefix + "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \"]]>\"";
// "\"]]\" expected"
const std::string kCDATAEndExpected = kErrorPrefix + "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \"]]\"";
// "\">\" expected for the element's start tag"
const std::string kStartTagEndExpected =
    kErrorPrefix +
    "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \">\" \xE4\xEB\xFF "
    "\xEE\xF2\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 "
    "\xFD\xEB\xE5\xEC\xE5\xED\xF2\xE0";
// "no name given for the element's start tag"
const std::string kStartTagNameMissing =
    kErrorPrefix +
    "\xED\xE5 \xE7\xE0\xE4\xE0\xED\xEE \xE8\xEC\xFF "
    "\xEE\xF2\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 "
    "\xFD\xEB\xE5\xEC\xE5\xED\xF2\xE0";
// "the end tag's name does not match the start tag's name"
const std::string kEndTagMismatch =
    kErrorPrefix +
    "\xED\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xE8\xEC\xE5\xED\xE8 "
    "\xE7\xE0\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 \xE8\xEC\xE5\xED\xE8 "
    "\xEE\xF2\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xEC\xF3";
// "\">\" expected for the element's end tag"
const std::string kEndTagEndExpected =
    kErrorPrefix +
    "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \">\" \xE4\xEB\xFF "
    "\xE7\xE0\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 "
    "\xFD\xEB\xE5\xEC\xE5\xED\xF2\xE0";
// "no name given for the element's end tag"
const std::string kEndTagNameMissing =
    kErrorPrefix +
    "\xED\xE5 \xE7\xE0\xE4\xE0\xED\xEE \xE8\xEC\xFF "
    "\xE7\xE0\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xE0 "
    "\xFD\xEB\xE5\xEC\xE5\xED\xF2\xE0";
// "\"/>\" expected"
const std::string kEmptyTagEndExpected =
    kErrorPrefix + "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \"/>\"";
// "\"=\" expected for the element's attribute"
const std::string kAttributeEqualsExpected =
    kErrorPrefix +
    "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \"=\" \xE4\xEB\xFF "
    "\xE0\xF2\xF0\xE8\xE1\xF3\xF2\xE0 \xFD\xEB\xE5\xEC\xE5\xED\xF2\xE0";
// "no name given for the element's attribute"
const std::string kAttributeNameMissing =
    kErrorPrefix +
    "\xED\xE5 \xE7\xE0\xE4\xE0\xED\xEE \xE8\xEC\xFF "
    "\xE0\xF2\xF0\xE8\xE1\xF3\xF2\xE0 \xFD\xEB\xE5\xEC\xE5\xED\xF2\xE0";
// "no value given for the element's attribute"
const std::string kAttributeValueMissing =
    kErrorPrefix +
    "\xED\xE5 \xE7\xE0\xE4\xE0\xED\xEE \xE7\xED\xE0\xF7\xE5\xED\xE8\xE5 "
    "\xE0\xF2\xF0\xE8\xE1\xF3\xF2\xE0 \xFD\xEB\xE5\xEC\xE5\xED\xF2\xE0";
// "element attribute expected"
const std::string kAttributeExpected =
    kErrorPrefix +
    "\xEE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xE0\xF2\xF0\xE8\xE1\xF3\xF2 "
    "\xFD\xEB\xE5\xEC\xE5\xED\xF2\xE0";
// "unexpected end of text"
const std::string kUnexpectedEnd =
    kErrorPrefix +
    "\xED\xE5\xEE\xE6\xE8\xE4\xE0\xE5\xEC\xEE\xE5 \xE7\xE0\xE2\xE5\xF0\xF8\xE5\xED\xE8\xE5 "
    "\xF2\xE5\xEA\xF1\xF2\xE0";
// "unknown special instruction"
const std::string kUnknownSpecialInstruction =
    kErrorPrefix +
    "\xED\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF \xF1\xEF\xE5\xF6\xE8\xE0\xEB\xFC\xED\xE0\xFF "
    "\xE8\xED\xF1\xF2\xF0\xF3\xEA\xF6\xE8\xFF";
// Character data outside the root element: a package that the authoring tool did not write.
const std::string kDataOutsideRoot = "Tessel Data Error 1. Please Recompile.";

[[noreturn]] void RaiseReaderError(const std::string& message) {
  throw EXmlReader(message);
}

// Some of the reader's errors are raised as the general exception class.
[[noreturn]] void RaiseGeneralError(const std::string& message) {
  throw Exception(message, MessageCodePage::Windows1251);
}

void KeepFullRuns(std::string& target) {
  target.resize(target.size() / kRunSize * kRunSize);
}

constexpr TXmlDelimiters kInstructionNameEnd("?>", true);
constexpr TXmlDelimiters kDocumentTypeNameEnd(">", true);
constexpr TXmlDelimiters kStartTagNameEnd("/>", true);
constexpr TXmlDelimiters kEndTagNameEnd(">", true);
constexpr TXmlDelimiters kAttributeNameEnd("=>", true);
constexpr TXmlDelimiters kUnquotedValueEnd("/>", true);
constexpr TXmlDelimiters kDoubleQuotedValueEnd("\"", false);
constexpr TXmlDelimiters kSingleQuotedValueEnd("'", false);
constexpr TXmlDelimiters kGreaterThan(">", false);
constexpr TXmlDelimiters kAngleBrackets("<>", false);
constexpr TXmlDelimiters kClosingBracket("]", false);
constexpr TXmlDelimiters kLessThan("<", false);

bool EndsWith(const std::string& text, std::string_view tail) {
  return std::string_view(text).ends_with(tail);
}

}  // namespace

std::size_t TXmlDelimiters::FindIn(std::string_view text) const {
  if (single_ >= 0) return FindByte(text, static_cast<char>(single_));
  std::size_t position = 0;
  while (position < text.size() && !Contains(text[position])) ++position;
  return position;
}

// --- TXmlReaderStream ---------------------------------------------------------------------------

TXmlReaderStream::TXmlReaderStream(Stream* stream, bool ownsStream, uint16_t bufferSize)
    : ownsStream_(ownsStream), stream_(stream) {
  try {
    textReader_ = std::make_unique<TTextReader>(*stream_, bufferSize);
  } catch (...) {
    if (ownsStream_) delete stream_;
    throw;
  }
}

TXmlReaderStream::TXmlReaderStream(std::string_view bytes)
    : ownsStream_(false), stream_(nullptr), textReader_(std::make_unique<TTextReader>(bytes)) {}

TXmlReaderStream::~TXmlReaderStream() {
  textReader_.reset();
  if (ownsStream_) delete stream_;
}

bool TXmlReaderStream::AtEnd() const {
  return pushBack_.empty() && textReader_->AtEnd();
}

int64_t TXmlReaderStream::Offset() const {
  return textReader_->Offset() - static_cast<int64_t>(pushBack_.size());
}

char TXmlReaderStream::NextChar(bool consume) {
  if (!pushBack_.empty()) {
    const char byte = pushBack_.back();
    if (consume) pushBack_.pop_back();
    return byte;
  }
  if (textReader_->AtEnd()) return 0;
  const char byte = textReader_->ReadChar();
  if (!consume) pushBack_.push_back(byte);
  return byte;
}

bool TXmlReaderStream::MatchText(const std::string& text, bool consume) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (AtEnd()) {
      PushBackText(text.substr(0, index));
      return false;
    }
    const char byte = NextChar(true);
    if (byte != text[index]) {
      PushBackChar(byte);
      PushBackText(text.substr(0, index));
      return false;
    }
  }
  if (!consume) PushBackText(text);
  return true;
}

void TXmlReaderStream::SkipBlanks() {
  // Taking a byte from the push-back and giving it back leaves the push-back as it was.
  while (!pushBack_.empty()) {
    if (!IsXmlBlank(pushBack_.back())) return;
    pushBack_.pop_back();
  }
  for (;;) {
    const std::string_view buffered = textReader_->Buffered();
    if (buffered.empty()) return;
    std::size_t blanks = 0;
    while (blanks < buffered.size() && IsXmlBlank(buffered[blanks])) ++blanks;
    textReader_->Consume(blanks);
    if (blanks < buffered.size()) {
      // The first byte above 0x20 is taken and pushed back, as a byte-wise skip would.
      PushBackChar(textReader_->ReadChar());
      return;
    }
  }
}

void TXmlReaderStream::PushBackChar(char byte) {
  if (pushBack_.empty() && textReader_->Unread(std::string_view(&byte, 1))) return;
  pushBack_.push_back(byte);
}

void TXmlReaderStream::PushBackText(const std::string& text) {
  if (pushBack_.empty() && textReader_->Unread(text)) return;
  pushBack_.append(text.rbegin(), text.rend());
}

bool TXmlReaderStream::CanGatherInPlace() const {
  return pushBack_.empty() && textReader_->IsInPlace();
}

bool TXmlReaderStream::GatherInPlace(const TXmlDelimiters& delimiters, std::string_view& run,
                                     char& delimiter) {
  // In place the buffered bytes are the whole rest of the input.
  const std::string_view rest = textReader_->Buffered();
  const std::size_t runLength = delimiters.FindIn(rest);
  run = rest.substr(0, runLength);
  textReader_->Consume(runLength);
  if (runLength == rest.size()) return false;
  delimiter = textReader_->ReadChar();
  return true;
}

template <typename Take, typename UndoLast>
bool TXmlReaderStream::PassUntil(const TXmlDelimiters& delimiters, char& delimiter, Take take,
                                 UndoLast undoLast) {
  while (!pushBack_.empty()) {
    const char byte = pushBack_.back();
    pushBack_.pop_back();
    if (delimiters.Contains(byte)) {
      delimiter = byte;
      return true;
    }
    take(std::string_view(&byte, 1));
  }
  for (;;) {
    const std::string_view buffered = textReader_->Buffered();
    if (buffered.empty()) return false;
    const std::size_t runLength = delimiters.FindIn(buffered);
    take(buffered.substr(0, runLength));
    try {
      textReader_->Consume(runLength);
    } catch (...) {
      // The refill that failed was the one that hands out the block's last byte: that byte
      // never reached the caller.
      undoLast();
      throw;
    }
    if (runLength < buffered.size()) {
      delimiter = textReader_->ReadChar();
      return true;
    }
  }
}

bool TXmlReaderStream::GatherUntil(const TXmlDelimiters& delimiters, std::string& target,
                                   char& delimiter) {
  return PassUntil(
      delimiters, delimiter, [&](std::string_view run) { Append(target, run); },
      [&] { target.pop_back(); });
}

bool TXmlReaderStream::SummariseUntil(const TXmlDelimiters& delimiters, TXmlTextSummary& summary,
                                      char& delimiter) {
  return PassUntil(
      delimiters, delimiter, [&](std::string_view run) { summary.Add(run); },
      [&] { --summary.length; });
}

std::size_t TXmlReaderStream::RemainingSize() const {
  const int64_t inStream =
      stream_ == nullptr ? 0 : std::max<int64_t>(stream_->Size() - stream_->Position(), 0);
  return pushBack_.size() + textReader_->Buffered().size() + static_cast<std::size_t>(inStream);
}

void TXmlReaderStream::Append(std::string& target, std::string_view bytes) const {
  const std::size_t size = target.size() + bytes.size();
  if (size > target.capacity() && size > kLargeValueSize) {
    try {
      target.reserve(target.size() + RemainingSize());
    } catch (const std::bad_alloc&) {
      // Too large to reserve in one piece: the ordinary growth below may still succeed.
    } catch (const std::length_error&) {
    }
  }
  target.append(bytes);
}

// --- TXmlReader ---------------------------------------------------------------------------------

// A large value reserved room for the rest of the input, and an early one in a long stream uses
// a small part of it. Where pages are committed on first use (Linux) the unused part costs no
// memory. Windows commits a large heap block whole, so there a value that its holder keeps is cut
// to its size when more than half is unused. The copy writes no more than twice the value, which
// is less than the input that was left when the room was reserved. Elsewhere it would only cost
// time.
#ifdef _WIN32
constexpr bool kReservedMemoryIsCommitted = true;
#else
constexpr bool kReservedMemoryIsCommitted = false;
#endif

std::string TXmlReader::TakeValue() {
  std::string value = std::exchange(Value, std::string());
  if (kReservedMemoryIsCommitted && value.size() > kLargeValueSize &&
      value.capacity() / 2 > value.size()) {
    value.shrink_to_fit();
  }
  return value;
}

void TXmlTextSummary::Add(std::string_view run) {
  length += static_cast<int64_t>(run.size());
  if (!hasAmpersand) hasAmpersand = FindByte(run, '&') != run.size();
  if (!hasLineBreak) {
    hasLineBreak = FindByte(run, '\n') != run.size() || FindByte(run, '\r') != run.size();
  }
  if (!hasAboveBlank) {
    hasAboveBlank =
        std::any_of(run.begin(), run.end(), [](char byte) { return !IsXmlBlank(byte); });
  }
}

TXmlReader::TXmlReader() = default;

TXmlReader::~TXmlReader() {
  Close();
}

void TXmlReader::Open(Stream* stream, bool ownsStream, uint16_t bufferSize) {
  Close();
  source_ = std::make_unique<TXmlReaderStream>(stream, ownsStream, bufferSize);
  ItemKind = xiEndOfDocument;
  Eof = source_->AtEnd();
  openElements_.clear();
  context_ = rcNone;
  keepTexts_ = true;
}

void TXmlReader::OpenInPlace(std::string_view bytes, bool textViews) {
  Close();
  source_ = std::make_unique<TXmlReaderStream>(bytes);
  textViews_ = textViews;
  keepTexts_ = true;
  ItemKind = xiEndOfDocument;
  Eof = source_->AtEnd();
  openElements_.clear();
  context_ = rcNone;
}

void TXmlReader::Close() {
  source_.reset();
  textViews_ = false;
  valueIsView_ = false;
  valueView_ = std::string_view();
  ItemKind = xiEndOfDocument;
  Eof = true;
  openElements_.clear();
}

TXmlItemKind TXmlReader::ReadNext() {
  Name.clear();
  Value.clear();
  valueIsView_ = false;
  valueView_ = std::string_view();
  TXmlItemKind result = xiEndOfDocument;
  if (!Eof && source_ != nullptr && !source_->AtEnd()) {
    result = context_ == rcTag ? ReadAttribute() : ReadMarkupOrText();
  }
  if (result == xiEndOfDocument) Eof = true;
  ItemKind = result;
  return result;
}

TXmlItemKind TXmlReader::ReadMarkupOrText() {
  TXmlReaderStream& source = *source_;
  // Blanks between top-level items are skipped; inside an element they are character data.
  if (openElements_.empty()) {
    source.SkipBlanks();
    if (source.AtEnd()) return xiEndOfDocument;
  }
  const char byte = source.NextChar(true);
  if (byte == '<') {
    if (source.AtEnd()) RaiseGeneralError(kUnexpectedEnd);
    const char markup = source.NextChar(true);
    switch (markup) {
      case '!':
        if (source.MatchText("--", true)) return ReadComment();
        if (source.MatchText("[CDATA[", true)) return ReadCDATASection();
        if (source.MatchText("DOCTYPE", true)) return ReadDocumentType();
        RaiseGeneralError(kUnknownSpecialInstruction);
      case '/':
        return ReadEndTag();
      case '?':
        return ReadInstruction();
      default:
        source.PushBackChar(markup);
        return ReadStartTag();
    }
  }
  source.PushBackChar(byte);
  if (openElements_.empty()) RaiseGeneralError(kDataOutsideRoot);
  return ReadText();
}

bool TXmlReader::Gather(const TXmlDelimiters& delimiters, std::string& target, char& delimiter) {
  try {
    return source_->GatherUntil(delimiters, target, delimiter);
  } catch (...) {
    // A stream failure interrupts the collecting like the end of the input does.
    KeepFullRuns(target);
    throw;
  }
}

bool TXmlReader::GatherName(const TXmlDelimiters& delimiters, char& delimiter) {
  if (Gather(delimiters, Name, delimiter)) return true;
  KeepFullRuns(Name);
  return false;
}

bool TXmlReader::TakeAfterBlanks(char& byte) {
  if (!IsXmlBlank(byte)) return true;
  source_->SkipBlanks();
  if (source_->AtEnd()) return false;
  byte = source_->NextChar(true);
  return true;
}

// After "<?": the target up to a blank, "?" or ">", then the data up to "?>".
TXmlItemKind TXmlReader::ReadInstruction() {
  TXmlReaderStream& source = *source_;
  source.SkipBlanks();
  char delimiter = 0;
  if (GatherName(kInstructionNameEnd, delimiter) && !IsXmlBlank(delimiter)) {
    source.PushBackChar(delimiter);
  }
  if (Name.empty()) RaiseReaderError(kInstructionNameMissing);
  source.SkipBlanks();
  for (;;) {
    if (!Gather(kGreaterThan, Value, delimiter)) {
      KeepFullRuns(Value);
      RaiseReaderError(kInstructionEndExpected);
    }
    if (EndsWith(Value, "?")) {
      Value.pop_back();
      context_ = rcNone;
      return xiProcessingInstruction;
    }
    Value.push_back(delimiter);
  }
}

// After "<!DOCTYPE": the name, then the body up to the ">" that balances the opening "<".
TXmlItemKind TXmlReader::ReadDocumentType() {
  TXmlReaderStream& source = *source_;
  source.SkipBlanks();
  char delimiter = 0;
  if (GatherName(kDocumentTypeNameEnd, delimiter) && !IsXmlBlank(delimiter)) {
    source.PushBackChar(delimiter);
  }
  if (Name.empty()) RaiseReaderError(kDocumentTypeNameMissing);
  source.SkipBlanks();
  int64_t depth = 1;
  for (;;) {
    if (!Gather(kAngleBrackets, Value, delimiter)) {
      KeepFullRuns(Value);
      RaiseReaderError(kDocumentTypeEndExpected);
    }
    depth += delimiter == '<' ? 1 : -1;
    if (depth == 0) {
      context_ = rcNone;
      return xiDocumentType;
    }
    Value.push_back(delimiter);
  }
}

// After "<!--": everything up to "-->"; a "--" not followed by ">" is comment text.
TXmlItemKind TXmlReader::ReadComment() {
  char delimiter = 0;
  for (;;) {
    if (!Gather(kGreaterThan, Value, delimiter)) {
      KeepFullRuns(Value);
      RaiseReaderError(kCommentEndExpected);
    }
    if (EndsWith(Value, "--")) {
      Value.resize(Value.size() - 2);
      context_ = rcNone;
      return xiComment;
    }
    Value.push_back(delimiter);
  }
}

// After "<![CDATA[": everything up to the first "]]", which must be followed by blanks and ">".
TXmlItemKind TXmlReader::ReadCDATASection() {
  TXmlReaderStream& source = *source_;
  char delimiter = 0;
  for (;;) {
    if (!Gather(kClosingBracket, Value, delimiter)) {
      KeepFullRuns(Value);
      RaiseReaderError(kCDATAEndExpected);
    }
    if (EndsWith(Value, "]")) break;
    Value.push_back(delimiter);
  }
  Value.pop_back();
  source.SkipBlanks();
  if (source.AtEnd() || source.NextChar(true) != '>') RaiseGeneralError(kCDATACloseExpected);
  context_ = rcNone;
  return xiCDATASection;
}

// After "<" (the name's first byte is back in the source): the element name. The tag stays open
// (rcTag) unless it ends right after the name.
TXmlItemKind TXmlReader::ReadStartTag() {
  TXmlReaderStream& source = *source_;
  source.SkipBlanks();
  char delimiter = 0;
  if (!GatherName(kStartTagNameEnd, delimiter) || !TakeAfterBlanks(delimiter)) {
    RaiseReaderError(kStartTagEndExpected);
  }
  if (delimiter == '>') {
    context_ = rcNone;
  } else {
    source.PushBackChar(delimiter);
    context_ = rcTag;
  }
  openElements_.push_back(Name);
  if (Name.empty()) RaiseReaderError(kStartTagNameMissing);
  return xiElementStart;
}

// After "</": the name and ">", which must close the innermost open element.
TXmlItemKind TXmlReader::ReadEndTag() {
  char delimiter = 0;
  source_->SkipBlanks();
  if (!GatherName(kEndTagNameEnd, delimiter) || !TakeAfterBlanks(delimiter) || delimiter != '>') {
    RaiseReaderError(kEndTagEndExpected);
  }
  if (openElements_.empty() || openElements_.back() != Name) RaiseGeneralError(kEndTagMismatch);
  openElements_.pop_back();
  context_ = rcNone;
  if (Name.empty()) RaiseReaderError(kEndTagNameMissing);
  return xiElementEnd;
}

// Inside an open start tag: one attribute, or the "/>" of an empty-element tag.
TXmlItemKind TXmlReader::ReadAttribute() {
  TXmlReaderStream& source = *source_;
  source.SkipBlanks();
  if (!source.AtEnd() && source.NextChar(false) == '/') {
    source.NextChar(true);
    if (source.AtEnd() || source.NextChar(true) != '>') RaiseReaderError(kEmptyTagEndExpected);
    if (!openElements_.empty()) {
      Name = std::move(openElements_.back());
      openElements_.pop_back();
    }
    context_ = rcNone;
    return xiElementEnd;
  }

  char delimiter = 0;
  const bool delimited = GatherName(kAttributeNameEnd, delimiter) && TakeAfterBlanks(delimiter);
  if (delimited && delimiter != '=') RaiseReaderError(kAttributeEqualsExpected);
  if (Name.empty()) RaiseReaderError(kAttributeNameMissing);
  source.SkipBlanks();
  if (source.AtEnd()) RaiseReaderError(kAttributeValueMissing);

  const char opening = source.NextChar(true);
  if (opening == '"' || opening == '\'') {
    const TXmlDelimiters& closing = opening == '"' ? kDoubleQuotedValueEnd : kSingleQuotedValueEnd;
    if (!Gather(closing, Value, delimiter)) {
      KeepFullRuns(Value);
      RaiseReaderError(kAttributeExpected);
    }
    if (source.AtEnd()) RaiseReaderError(kAttributeExpected);
    delimiter = source.NextChar(true);
  } else {
    source.PushBackChar(opening);
    if (!Gather(kUnquotedValueEnd, Value, delimiter)) {
      KeepFullRuns(Value);
      RaiseReaderError(kAttributeExpected);
    }
  }
  if (!TakeAfterBlanks(delimiter)) RaiseReaderError(kAttributeExpected);
  if (delimiter == '>') {
    context_ = rcNone;
  } else {
    source.PushBackChar(delimiter);
  }
  return xiAttribute;
}

// Character data up to the next "<" or the end of the input, which is no error here.
TXmlItemKind TXmlReader::ReadText() {
  char delimiter = 0;
  valueOffset_ = source_->Offset();
  if (!keepTexts_) {
    textSummary_ = {};
    if (source_->SummariseUntil(kLessThan, textSummary_, delimiter)) {
      source_->PushBackChar(delimiter);
    }
  } else if (textViews_ && source_->CanGatherInPlace()) {
    valueIsView_ = true;
    if (source_->GatherInPlace(kLessThan, valueView_, delimiter)) source_->PushBackChar(delimiter);
  } else if (Gather(kLessThan, Value, delimiter)) {
    source_->PushBackChar(delimiter);
  }
  context_ = rcNone;
  return xiText;
}

}  // namespace tessel
