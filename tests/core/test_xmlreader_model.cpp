// The reader against a plain byte-at-a-time model of the same scanners: the reader copies whole
// runs out of its buffer, and must still return the same items, raise the same errors, leave the
// same state after them and take bytes from the stream at the same moments. The model takes one
// byte per call through TTextReader::ReadChar and collects names and values in a 8192-byte
// scratch area appended in runs of 8191.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/Stream.h"
#include "short_stream.h"
#include "xml/XUtils.h"
#include "xml/XXml.h"
#include "xmlreader_test_support.h"

namespace tessel {
namespace {

// Raised by the model with the id of the reader's message.
struct ModelError {
  std::string id;
};

// Takes in NUL and every control byte as well as the space. Without the cast, '\xFF' would be -1
// where char is signed and would count as blank.
bool IsBlank(char byte) {
  return static_cast<unsigned char>(byte) <= 0x20;
}

// Puts unlimited push-back in front of the text reader, so a scanner can give back bytes that do
// not fit. Pushed bytes come out before new ones. Pushing does not rewind the stream: a block that
// a read brought in stays loaded.
class ModelSource {
 public:
  // The block size decides when a missing block is noticed, so it has to equal the one TXmlReader
  // uses when TraceReader opens it without a size.
  explicit ModelSource(Stream& stream) : text_(stream, 4096) {}
  bool AtEnd() const { return pushBack_.empty() && text_.AtEnd(); }
  // Returns 0 at the end, which looks like a NUL byte in the data, so AtEnd has to tell them
  // apart. With consume false the byte is still taken from text_ and then parked in pushBack_, so
  // even a peek can load a block and fail.
  char Next(bool consume = true) {
    if (!pushBack_.empty()) {
      const char byte = pushBack_.back();
      if (consume) pushBack_.pop_back();
      return byte;
    }
    if (text_.AtEnd()) return 0;
    const char byte = text_.ReadChar();
    if (!consume) pushBack_.push_back(byte);
    return byte;
  }
  void Push(char byte) { pushBack_.push_back(byte); }
  // Reversed because the back of pushBack_ is the next byte out: PushText("ab") appends "ba", and
  // Next then gives 'a' before 'b'.
  void PushText(const std::string& text) { pushBack_.append(text.rbegin(), text.rend()); }
  bool Match(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (AtEnd()) {
        PushText(text.substr(0, i));
        return false;
      }
      const char byte = Next();
      if (byte != text[i]) {
        // The byte that differs goes back first so that it comes out last. Match("--") on "-x"
        // pushes 'x', then '-', and the next reads give '-' and 'x' again.
        Push(byte);
        PushText(text.substr(0, i));
        return false;
      }
    }
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd()) {
      const char byte = Next();
      if (!IsBlank(byte)) {
        Push(byte);
        return;
      }
    }
  }

 private:
  TTextReader text_;
  std::string pushBack_;
};

// Gathers into a target through the scratch area.
class Collector {
 public:
  explicit Collector(std::string& target) : target_(target) {}
  // Bytes reach the target in full runs or through an explicit Flush; destruction drops the rest.
  // A scanner that hits the end inside an item skips Flush, which leaves just the whole runs in
  // Name or Value.
  void Add(char byte) {
    scratch_[count_++] = byte;
    if (count_ == 8191) Flush();
  }
  void Flush() {
    target_.append(scratch_, count_);
    count_ = 0;
  }

 private:
  std::string& target_;
  char scratch_[8192];
  std::size_t count_ = 0;
};

class ModelReader {
 public:
  // Building source_ loads the first block, so the stream's read error can already come out of
  // this constructor.
  explicit ModelReader(Stream& stream) : source_(stream) { Eof = source_.AtEnd(); }

  TXmlItemKind ReadNext() {
    // Name and Value are cleared before scanning, but ItemKind and Eof change only after a scanner
    // returns. After an error they still describe the previous item, beside the partly filled Name
    // and Value of the failed one.
    Name.clear();
    Value.clear();
    TXmlItemKind result = xiEndOfDocument;
    if (!Eof && !source_.AtEnd()) {
      if (context_ == rcTag) {
        result = ReadAttribute();
      } else {
        result = ReadOther();
      }
    }
    if (result == xiEndOfDocument) Eof = true;
    ItemKind = result;
    return result;
  }

  TXmlItemKind ItemKind = xiEndOfDocument;
  std::string Name, Value;
  bool Eof = true;
  std::vector<std::string> Stack;

 private:
  TXmlItemKind ReadOther() {
    // Blanks are dropped only outside the root element; inside it they are text.
    if (Stack.empty()) {
      source_.SkipBlanks();
      if (source_.AtEnd()) return xiEndOfDocument;
    }
    char byte = source_.Next();
    if (byte != '<') {
      source_.Push(byte);
      if (Stack.empty()) throw ModelError{"data-outside-root"};
      Collector value(Value);
      while (!source_.AtEnd()) {
        byte = source_.Next();
        if (byte == '<') {
          source_.Push(byte);
          break;
        }
        value.Add(byte);
      }
      // Text may end with the input, so this Flush runs whichever way the loop stopped: "<a>text"
      // still gives "text".
      value.Flush();
      context_ = rcNone;
      return xiText;
    }
    if (source_.AtEnd()) throw ModelError{"unexpected-end"};
    byte = source_.Next();
    if (byte == '!') {
      if (source_.Match("--")) return Comment();
      if (source_.Match("[CDATA[")) return CData();
      if (source_.Match("DOCTYPE")) return DocumentType();
      throw ModelError{"unknown-special"};
    }
    if (byte == '/') return EndTag();
    if (byte == '?') return Instruction();
    source_.Push(byte);
    return StartTag();
  }

  // Gathers Name until a byte in `delimiters` (or a blank), which is taken and returned in
  // `delimiter`; false when the input ends first, and then the unfinished run is lost.
  bool GatherName(const char* delimiters, char& delimiter) {
    Collector name(Name);
    while (!source_.AtEnd()) {
      const char byte = source_.Next();
      // strchr also finds the terminating NUL of `delimiters`, but IsBlank has already accepted a
      // NUL byte, so the outcome is the same.
      if (IsBlank(byte) || std::strchr(delimiters, byte) != nullptr) {
        name.Flush();
        delimiter = byte;
        return true;
      }
      name.Add(byte);
    }
    return false;
  }

  TXmlItemKind Instruction() {
    source_.SkipBlanks();
    char delimiter = 0;
    // A '?' goes back because the value scan needs it: in "<?pi?>" it is half of the closing pair.
    // A name cut off by the end falls through to the check below, where 8190 bytes leave Name
    // empty and 8191 leave one full run.
    if (GatherName("?>", delimiter) && !IsBlank(delimiter)) source_.Push(delimiter);
    if (Name.empty()) throw ModelError{"instruction-name"};
    source_.SkipBlanks();
    Collector value(Value);
    char previous = 0;
    while (!source_.AtEnd()) {
      const char byte = source_.Next();
      if (byte == '>' && previous == '?') {
        value.Flush();
        // The closing '?' was collected before the '>' showed what it was. Flush has to come
        // first, since the '?' may still be in the scratch area.
        Value.pop_back();
        context_ = rcNone;
        return xiProcessingInstruction;
      }
      value.Add(byte);
      previous = byte;
    }
    throw ModelError{"instruction-end"};
  }

  TXmlItemKind DocumentType() {
    source_.SkipBlanks();
    char delimiter = 0;
    if (GatherName(">", delimiter) && !IsBlank(delimiter)) source_.Push(delimiter);
    if (Name.empty()) throw ModelError{"doctype-name"};
    source_.SkipBlanks();
    Collector value(Value);
    // Starts at 1 for the '<' of the declaration itself. In "[<!ELEMENT x ANY>]>" it goes to 2,
    // back to 1, then to 0 at the last '>'.
    int depth = 1;
    while (!source_.AtEnd()) {
      const char byte = source_.Next();
      if (byte == '<') ++depth;
      if (byte == '>' && --depth == 0) {
        value.Flush();
        context_ = rcNone;
        return xiDocumentType;
      }
      value.Add(byte);
    }
    throw ModelError{"doctype-end"};
  }

  TXmlItemKind Comment() {
    Collector value(Value);
    // Starting from 0 keeps the dashes of the opener out of the count: in "<!--->-->" the first
    // '>' has one dash before it and is data, so the value is "->".
    char previous = 0, beforePrevious = 0;
    while (!source_.AtEnd()) {
      const char byte = source_.Next();
      if (byte == '>' && previous == '-' && beforePrevious == '-') {
        value.Flush();
        Value.resize(Value.size() - 2);
        context_ = rcNone;
        return xiComment;
      }
      value.Add(byte);
      beforePrevious = previous;
      previous = byte;
    }
    throw ModelError{"comment-end"};
  }

  TXmlItemKind CData() {
    Collector value(Value);
    char previous = 0;
    while (!source_.AtEnd()) {
      const char byte = source_.Next();
      // The first two adjacent ']' end the section whatever follows, and only the first of them
      // was collected. "a]] \n>" gives "a", while in "x]]]>" the third ']' stands where '>' must
      // be and raises cdata-close.
      if (byte == ']' && previous == ']') {
        value.Flush();
        Value.pop_back();
        source_.SkipBlanks();
        if (source_.AtEnd() || source_.Next() != '>') throw ModelError{"cdata-close"};
        context_ = rcNone;
        return xiCDATASection;
      }
      value.Add(byte);
      previous = byte;
    }
    throw ModelError{"cdata-end"};
  }

  // Takes the byte after the blanks that follow a name; false at the end of the input.
  bool AfterBlanks(char& delimiter) {
    if (!IsBlank(delimiter)) return true;
    source_.SkipBlanks();
    if (source_.AtEnd()) return false;
    delimiter = source_.Next();
    return true;
  }

  TXmlItemKind StartTag() {
    source_.SkipBlanks();
    char delimiter = 0;
    if (!GatherName("/>", delimiter) || !AfterBlanks(delimiter)) {
      throw ModelError{"start-tag-end"};
    }
    if (delimiter == '>') {
      context_ = rcNone;
    } else {
      // The '/' or the first byte of an attribute name is left for ReadAttribute, which rcTag
      // selects on the next call.
      source_.Push(delimiter);
      context_ = rcTag;
    }
    // Pushed before the name is checked, so "<>" fails with one element open.
    Stack.push_back(Name);
    if (Name.empty()) throw ModelError{"start-tag-name"};
    return xiElementStart;
  }

  TXmlItemKind EndTag() {
    source_.SkipBlanks();
    char delimiter = 0;
    // Completeness is judged before the name: with "a" open, "</abc" cut off by the end is
    // end-tag-end, not a mismatch.
    if (!GatherName(">", delimiter) || !AfterBlanks(delimiter) || delimiter != '>') {
      throw ModelError{"end-tag-end"};
    }
    if (Stack.empty() || Stack.back() != Name) throw ModelError{"end-tag-mismatch"};
    Stack.pop_back();
    context_ = rcNone;
    if (Name.empty()) throw ModelError{"end-tag-name"};
    return xiElementEnd;
  }

  TXmlItemKind ReadAttribute() {
    source_.SkipBlanks();
    if (!source_.AtEnd() && source_.Next(false) == '/') {
      source_.Next();
      if (source_.AtEnd() || source_.Next() != '>') throw ModelError{"empty-tag-end"};
      // Stack cannot be empty here: only StartTag sets rcTag, it pushes a name as well, and this
      // pop resets the context.
      Name = Stack.back();
      Stack.pop_back();
      context_ = rcNone;
      return xiElementEnd;
    }
    char delimiter = 0;
    // "b>" stops at '>' and is attribute-equals. A short name cut off by the end leaves Name empty
    // and is attribute-name. "b " has its name but no byte after the blanks, so it gets as far as
    // attribute-value.
    const bool delimited = GatherName("=>", delimiter) && AfterBlanks(delimiter);
    if (delimited && delimiter != '=') throw ModelError{"attribute-equals"};
    if (Name.empty()) throw ModelError{"attribute-name"};
    source_.SkipBlanks();
    if (source_.AtEnd()) throw ModelError{"attribute-value"};
    const char quote = source_.Next();
    const bool quoted = quote == '"' || quote == '\'';
    // The first byte of an unquoted value may already end it: in "b=>" the '>' goes back, stops
    // the loop at once and leaves Value empty.
    if (!quoted) source_.Push(quote);
    Collector value(Value);
    bool ended = false;
    while (!source_.AtEnd()) {
      delimiter = source_.Next();
      if (quoted ? delimiter == quote
                 : IsBlank(delimiter) || delimiter == '/' || delimiter == '>') {
        ended = true;
        break;
      }
      value.Add(delimiter);
    }
    if (!ended) throw ModelError{"attribute-expected"};
    value.Flush();
    if (quoted) {
      if (source_.AtEnd()) throw ModelError{"attribute-expected"};
      delimiter = source_.Next();
    }
    if (!AfterBlanks(delimiter)) throw ModelError{"attribute-expected"};
    if (delimiter == '>') {
      context_ = rcNone;
    } else {
      // context_ stays rcTag. In "b='1'c='2'" the 'c' goes back here, so no blank is needed
      // between attributes.
      source_.Push(delimiter);
    }
    return xiAttribute;
  }

  ModelSource source_;
  TXmlReaderContext context_ = rcNone;
};

// One line per item, and on failure the error with the state it left behind.
std::string State(TXmlItemKind kind, const std::string& name, const std::string& value, bool eof,
                  int open) {
  return std::to_string(kind) + "|" + name + "|" + value + "|" + std::to_string(eof) + "|" +
         std::to_string(open) + "\n";
}

// The stream claims `extra` bytes more than it holds, so with 1 the read of its last block fails.
// The reader is declared outside the try so that its state can still be recorded after an error.
std::string TraceReader(const std::string& input, int64_t extra) {
  std::string trace;
  testing::ShortStream stream(input, static_cast<int64_t>(input.size()) + extra);
  TXmlReader reader;
  try {
    reader.Open(&stream, false);
    for (int i = 0; i < 100000; ++i) {
      const TXmlItemKind kind = reader.ReadNext();
      trace += State(kind, reader.Name, reader.Value, reader.Eof, reader.OpenElementCount());
      if (kind == xiEndOfDocument) break;
    }
  } catch (const EXmlReader& error) {
    // DescribeError adds a class letter of its own, so the trace reads "E:E:..."; the outer letter
    // tells which handler caught the error.
    trace += "E:" + testing::DescribeError(error);
  } catch (const Exception& error) {
    trace += error.Message() == "short read" ? "read error" : "G:" + testing::DescribeError(error);
  }
  return trace +
         State(reader.ItemKind, reader.Name, reader.Value, reader.Eof, reader.OpenElementCount());
}

std::string TraceModel(const std::string& input, int64_t extra) {
  std::string trace;
  testing::ShortStream stream(input, static_cast<int64_t>(input.size()) + extra);
  TXmlItemKind kind = xiEndOfDocument;
  std::string name, value;
  bool eof = true;
  int open = 0;
  try {
    // If construction throws, the defaults above are what gets recorded, and a reader whose Open
    // failed must show the same state.
    ModelReader model(stream);
    try {
      for (int i = 0; i < 100000; ++i) {
        model.ReadNext();
        trace += State(model.ItemKind, model.Name, model.Value, model.Eof,
                       static_cast<int>(model.Stack.size()));
        if (model.ItemKind == xiEndOfDocument) break;
      }
    } catch (...) {
      // The state is copied before the rethrow, because unwinding destroys the model.
      kind = model.ItemKind, name = model.Name, value = model.Value, eof = model.Eof;
      open = static_cast<int>(model.Stack.size());
      throw;
    }
    kind = model.ItemKind, name = model.Name, value = model.Value, eof = model.Eof;
    open = static_cast<int>(model.Stack.size());
  } catch (const ModelError& error) {
    // These five ids belong to messages raised as plain Exception; the others are EXmlReader. A
    // new id of the plain kind has to be listed here.
    const bool readerClass = error.id != "cdata-close" && error.id != "end-tag-mismatch" &&
                             error.id != "unexpected-end" && error.id != "unknown-special" &&
                             error.id != "data-outside-root";
    trace += std::string(readerClass ? "E:E:" : "G:G:") + error.id;
  } catch (const Exception&) {
    trace += "read error";
  }
  return trace + State(kind, name, value, eof, open);
}

void ExpectSameAsModel(const std::string& input) {
  // With 1 extra byte, inputs under 4096 bytes fail on the first block; longer ones compare the
  // moment at which the failure appears.
  for (int64_t extra : {0, 1}) {
    const std::string model = TraceModel(input, extra);
    const std::string reader = TraceReader(input, extra);
    if (model != reader) {
      ADD_FAILURE() << "input of " << input.size() << " bytes, stream claims " << extra
                    << " more:\n"
                    << input.substr(0, 300) << "\nmodel:\n"
                    << model.substr(0, 2000) << "\nreader:\n"
                    << reader.substr(0, 2000);
      return;
    }
  }
}

TEST(XmlReaderModel, EveryPrefixOfEveryConstruct) {
  const std::string documents[] = {
      "<?xml version=\"1.0\" ?>\r\n<!DOCTYPE app [<!ELEMENT app ANY>]>\n<!-- a -- b --->\n"
      "<app a='1' b=\"x'y\" c=z d= e/f=1/>",
      "<a>\n <b x = '&amp;' y=\"<>\"></b >text &lt; more<![CDATA[x]]y]] >tail</a ><!---->",
      "<a/><b/ ><c x='1'/y><![CDATA[a]]]></ a></a b><?p?><?><!DOC<!DOCTYPE>",
  };
  for (const std::string& document : documents) {
    for (std::size_t length = 0; length <= document.size(); ++length) {
      ExpectSameAsModel(document.substr(0, length));
    }
  }
}

// Random token soups, some with runs long enough to cross the 4096-byte blocks and the 8191-byte
// collecting runs, on streams that end normally and on streams whose last block is missing.
TEST(XmlReaderModel, RandomInputs) {
  // No token may be empty, or the loop that builds long runs would never end. The NUL token needs
  // its explicit length for that reason.
  const std::vector<std::string> tokens = {
      "<",       ">",       "/",    "?",         "!",    "--",        "-",
      "[CDATA[", "DOCTYPE", "]",    "]]",        "=",    "'",         "\"",
      " ",       "\n",      "\t",   "a",         "bc",   "x",         std::string(1, '\0'),
      "\xFF",    "<a>",     "</a>", "<a/>",      "<!--", "-->",       "<b",
      "/>",      "<?",      "?>",   "<![CDATA[", "]]>",  "<!DOCTYPE", " k='v'",
      " k=v"};
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(2024);
  for (int round = 0; round < 6000; ++round) {
    // About a third of the inputs start inside an element, where text is allowed.
    std::string input = random() % 3 == 0 ? "<r>" : "";
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      std::string token = tokens[random() % tokens.size()];
      if (random() % 50 == 0) {
        // A long run of one token, 3000 to 20000 bytes: blanks, name bytes or text.
        const std::size_t length = 3000 + random() % 17000;
        std::string run;
        while (run.size() < length) run += token;
        token = std::move(run);
      }
      input += token;
    }
    ExpectSameAsModel(input);
    if (HasFailure()) return;
  }
}

TEST(XmlReaderModel, LongItemsAroundRunAndBlockEdges) {
  // The sizes lie around one block (4096), one run (8191), and two runs (16382). At 16382 a
  // cut-off name is kept whole; at 16383 it loses its last byte.
  for (std::size_t size : {4094, 4095, 4096, 4097, 8190, 8191, 8192, 8193, 16382, 16383, 16384}) {
    SCOPED_TRACE(size);
    const std::string run(size, 'n');
    for (const std::string& input :
         {"<?" + run, "<?" + run + "?>", "<!DOCTYPE " + run, "<a " + run, "<a " + run + "=" + run,
          "<a b='" + run, "<" + run, "<a></" + run, "<!--" + run + "--", "<a>" + run,
          "<![CDATA[" + run, "<a b=" + run + "/>", " " + run}) {
      ExpectSameAsModel(input);
    }
  }
}

}  // namespace
}  // namespace tessel
