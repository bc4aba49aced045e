// The XML reader: the items of each construct, every error with its message bytes and class, the
// reader's state after an error, its lifecycle and stream ownership, and long names and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/Exception.h"
#include "base/Stream.h"
#include "xml/XXml.h"
#include "xmlreader_test_support.h"

namespace tessel {
namespace {

using namespace std::string_literals;
using testing::ReadItems;

struct Case {
  std::string input;
  std::string items;
};

void ExpectItems(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(ReadItems(c->input), c->items) << c->input;
}

TEST(XmlReader, Items) {
  const Case kCases[] = {
      {"", "eod"},
      {" \r\n\t\x01 ", "eod"},
      {"<a/>", "start(a) end(a) eod"},
      {"<a />", "start(a) end(a) eod"},
      {"<a></a>", "start(a) end(a) eod"},
      {"< a ></ a >", "start(a) end(a) eod"},
      {"<a\r\n\x01"
       "b='1'\n/>",
       "start(a) attr(b=1) end(a) eod"},
      {"<a>\n  <b/>\n</a>", "start(a) text(\n  ) start(b) end(b) text(\n) end(a) eod"},
      {"<a><b></b></a> \r\n", "start(a) start(b) end(b) end(a) eod"},
      {"<a><b>", "start(a) start(b) eod"},
      {"<?pi x?>\n<!--c-->\n<a/>\n", "pi(pi|x) comment(c) start(a) end(a) eod"},
      // Attributes: quoted, unquoted, empty, and what a value or a name may hold.
      {"<a b='1'c='2'>", "start(a) attr(b=1) attr(c=2) eod"},
      {"<a b=1 c=x>", "start(a) attr(b=1) attr(c=x) eod"},
      {"<a b=1/>", "start(a) attr(b=1) end(a) eod"},
      {"<a b=>", "start(a) attr(b=) eod"},
      {"<a b = '1' >", "start(a) attr(b=1) eod"},
      {"<a b='x>y'>", "start(a) attr(b=x>y) eod"},
      {"<a b=\"it's\" c='say \"hi\"'/>", "start(a) attr(b=it's) attr(c=say \"hi\") end(a) eod"},
      {"<a b='<&amp;/\n'/>", "start(a) attr(b=<&amp;/\n) end(a) eod"},
      {"<a b/c='1'/>", "start(a) attr(b/c=1) end(a) eod"},
      {"<a b='\0'/>"s, "start(a) attr(b=\0) end(a) eod"s},
      {"<\xC0\xFF z='\xE9'/>", "start(\xC0\xFF) attr(z=\xE9) end(\xC0\xFF) eod"},
      // Character data is raw, ends at "<" or at the end of the input.
      {"<a>text", "start(a) text(text) eod"},
      {"<a>a &amp; b</a>", "start(a) text(a &amp; b) end(a) eod"},
      {"<a>x\0y</a>"s, "start(a) text(x\0y) end(a) eod"s},
      {"<a>]]>--></a>", "start(a) text(]]>-->) end(a) eod"},
      // Document type, comments, CDATA sections, processing instructions.
      {"<!DOCTYPE x [<!ELEMENT x ANY>]><x/>", "doctype(x|[<!ELEMENT x ANY>]) start(x) end(x) eod"},
      {"<!DOCTYPE x>", "doctype(x|) eod"},
      {"<!DOCTYPE\tx  a<b>[c]>", "doctype(x|a<b>[c]) eod"},
      {"<!DOCTYPE x '>'>", "doctype(x|') G:data-outside-root"},  // quotes mean nothing here
      {"<!---->", "comment() eod"},
      {"<!-- a -- b -->", "comment( a -- b ) eod"},
      {"<!-- a --->", "comment( a -) eod"},
      {"<!--->-->", "comment(->) eod"},
      {"<![CDATA[]]>", "cdata() eod"},
      {"<![CDATA[a]] \n>", "cdata(a) eod"},
      {"<a><![CDATA[a]b]<c>]]></a>", "start(a) cdata(a]b]<c>) end(a) eod"},
      {"<?xml version='1.0'?>", "pi(xml|version='1.0') eod"},
      {"<?xml?>", "pi(xml|) eod"},
      {"<?xml a ?>", "pi(xml|a ) eod"},
      {"<?pi a>b?c?>", "pi(pi|a>b?c) eod"},
      {"<?pi?x?>", "pi(pi|?x) eod"},
      {"<? pi\tx?>", "pi(pi|x) eod"},
  };
  ExpectItems(std::begin(kCases), std::end(kCases));
}

// Every message of the reader, with its exact bytes and class, from the inputs that raise it.
TEST(XmlReader, Errors) {
  const Case kCases[] = {
      {"<?pi", "E:instruction-name"},
      {"<?"
       "?>",
       "E:instruction-name"},
      {"<?>", "E:instruction-name"},
      {"<?pi x", "E:instruction-end"},
      {"<?pi x?", "E:instruction-end"},
      {"<?pi ?", "E:instruction-end"},
      {"<!DOCTYPE", "E:doctype-name"},
      {"<!DOCTYPE x", "E:doctype-name"},
      {"<!DOCTYPE >", "E:doctype-name"},
      {"<!DOCTYPE x ", "E:doctype-end"},
      {"<!DOCTYPE x <y>", "E:doctype-end"},
      {"<!--", "E:comment-end"},
      {"<!-- a --", "E:comment-end"},
      {"<!-- a -- >", "E:comment-end"},
      {"<![CDATA[x]]]>", "G:cdata-close"},
      {"<![CDATA[a]]b]]>", "G:cdata-close"},
      {"<![CDATA[a]]", "G:cdata-close"},
      {"<![CDATA[a] ]", "E:cdata-end"},
      {"<abc", "E:start-tag-end"},
      {"<abc \n", "E:start-tag-end"},
      {"<>", "E:start-tag-name"},
      {"</a>", "G:end-tag-mismatch"},
      {"</>", "G:end-tag-mismatch"},
      {"<a></A>", "start(a) G:end-tag-mismatch"},
      {"<a><b></a>", "start(a) start(b) G:end-tag-mismatch"},
      {"<a></abc", "start(a) E:end-tag-end"},
      {"<a></a ", "start(a) E:end-tag-end"},
      {"<a></a b>", "start(a) E:end-tag-end"},
      {"<a/ >", "start(a) E:empty-tag-end"},
      {"<a/", "start(a) E:empty-tag-end"},
      {"<a b='1'/ >", "start(a) attr(b=1) E:empty-tag-end"},
      {"<a b>", "start(a) E:attribute-equals"},
      {"<a b c='1'>", "start(a) E:attribute-equals"},
      {"<a b", "start(a) E:attribute-name"},
      {"<a ='1'>", "start(a) E:attribute-name"},
      {"<a b ", "start(a) E:attribute-value"},
      {"<a b=", "start(a) E:attribute-value"},
      {"<a b='1", "start(a) E:attribute-expected"},
      {"<a b='1'", "start(a) E:attribute-expected"},
      {"<a b='1' ", "start(a) E:attribute-expected"},
      {"<a b=1", "start(a) E:attribute-expected"},
      {"<", "G:unexpected-end"},
      {"<a/> <", "start(a) end(a) G:unexpected-end"},
      {"<!doctype x>", "G:unknown-special"},
      {"<!-x-->", "G:unknown-special"},
      {"<![CDATA", "G:unknown-special"},
      {"<!", "G:unknown-special"},
      {"\xEF\xBB\xBF<a/>", "G:data-outside-root"},
      {"x", "G:data-outside-root"},
      {"<a/>x", "start(a) end(a) G:data-outside-root"},
  };
  ExpectItems(std::begin(kCases), std::end(kCases));
}

// An end tag with an empty name can only meet an empty name on the stack after a start tag
// without a name has already failed; the reader keeps going when asked to.
TEST(XmlReader, EmptyEndTagNameAfterAnEmptyStartTag) {
  MemoryStream stream("<></>");
  TXmlReader reader;
  reader.Open(&stream, false);
  try {
    reader.ReadNext();
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(testing::DescribeError(error), "E:start-tag-name");
  }
  EXPECT_EQ(reader.OpenElementCount(), 1);
  try {
    reader.ReadNext();
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(testing::DescribeError(error), "E:end-tag-name");
  }
  EXPECT_EQ(reader.OpenElementCount(), 0);
}

TEST(XmlReader, StateAfterAnErrorIsNotRolledBack) {
  MemoryStream stream("<a b='xy");
  TXmlReader reader;
  reader.Open(&stream, false);
  EXPECT_EQ(reader.ReadNext(), xiElementStart);
  EXPECT_THROW(reader.ReadNext(), EXmlReader);
  EXPECT_EQ(reader.ItemKind, xiElementStart);
  EXPECT_FALSE(reader.Eof);
  EXPECT_EQ(reader.Name, "b");
  EXPECT_EQ(reader.OpenElementCount(), 1);
}

// Every cut-off prefix of a document that uses every construct reads to its end or stops with
// one of the reader's own messages.
TEST(XmlReader, EveryPrefixEndsCleanly) {
  const std::string document =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE app [<!ELEMENT app ANY>]>\n<!-- made -- here -->\n"
      "<app a='1' b=\"x'y\" c=z d=>\n <files n=\"2\"/>\n <t>x &amp; y<![CDATA[<raw>]] ]]></t>\n"
      " <e x='1'/ ></app >\n";
  for (std::size_t length = 0; length <= document.size(); ++length) {
    const std::string items = ReadItems(document.substr(0, length));
    const std::string last = items.substr(items.rfind(' ') + 1);
    EXPECT_TRUE(last == "eod" || last.starts_with("E:") || last.starts_with("G:"))
        << length << ": " << items;
  }
}

TEST(XmlReader, Lifecycle) {
  TXmlReader reader;
  EXPECT_TRUE(reader.Eof);
  EXPECT_EQ(reader.ReadNext(), xiEndOfDocument);  // never opened
  reader.Close();

  MemoryStream empty("");
  reader.Open(&empty, false);
  EXPECT_TRUE(reader.Eof);

  MemoryStream stream("junk<a>x</a>");
  stream.Seek(4);  // reading starts at the stream's position
  reader.Open(&stream, false);
  EXPECT_FALSE(reader.Eof);
  EXPECT_EQ(reader.ReadNext(), xiElementStart);
  EXPECT_EQ(reader.ReadNext(), xiText);
  EXPECT_EQ(reader.TakeValue(), "x");
  EXPECT_TRUE(reader.Value.empty());
  EXPECT_EQ(reader.ReadNext(), xiElementEnd);
  EXPECT_EQ(reader.ReadNext(), xiEndOfDocument);
  EXPECT_TRUE(reader.Eof);
  EXPECT_EQ(reader.ReadNext(), xiEndOfDocument);
  EXPECT_TRUE(reader.Name.empty());

  // Elements still open at the end stay on the stack until the reader is closed or reopened.
  MemoryStream open("<a><b>");
  reader.Open(&open, false);
  while (reader.ReadNext() != xiEndOfDocument) {
  }
  EXPECT_EQ(reader.OpenElementCount(), 2);
  reader.Close();
  EXPECT_EQ(reader.OpenElementCount(), 0);
  EXPECT_EQ(reader.ReadNext(), xiEndOfDocument);
}

class TrackedStream final : public Stream {
 public:
  TrackedStream(std::string bytes, bool* destroyed)
      : inner_(std::move(bytes)), destroyed_(destroyed) {}
  ~TrackedStream() override { *destroyed_ = true; }
  int64_t Size() const override { return inner_.Size(); }
  int64_t Position() const override { return inner_.Position(); }
  void Seek(int64_t position) override { inner_.Seek(position); }
  void ReadExact(void* buffer, std::size_t count) override { inner_.ReadExact(buffer, count); }

 private:
  MemoryStream inner_;
  bool* destroyed_;
};

TEST(XmlReader, OwnedStreamIsDestroyedWithTheSourceOnly) {
  bool ownedDestroyed = false;
  bool borrowedDestroyed = false;
  TrackedStream borrowed("<b/>", &borrowedDestroyed);
  {
    TXmlReader reader;
    reader.Open(new TrackedStream("<a/>", &ownedDestroyed), true);
    EXPECT_EQ(reader.ReadNext(), xiElementStart);
    reader.Open(&borrowed, false);  // closes the first source, and with it its stream
    EXPECT_TRUE(ownedDestroyed);
    EXPECT_EQ(reader.ReadNext(), xiElementStart);
    EXPECT_EQ(reader.Name, "b");
  }
  EXPECT_FALSE(borrowedDestroyed);
}

// Names and values are collected in runs of 8191 bytes; a name cut off by the end of the input
// loses the bytes since the last full run, so a short one counts as not given.
TEST(XmlReader, NamesCutOffByTheEnd) {
  const std::string run(8191, 'n');
  const Case kCases[] = {
      {"<?" + run.substr(1), "E:instruction-name"},
      {"<?" + run, "E:instruction-end"},
      {"<?" + run + "nn", "E:instruction-end"},
      {"<!DOCTYPE " + run.substr(1), "E:doctype-name"},
      {"<!DOCTYPE " + run, "E:doctype-end"},
      {"<a " + run.substr(1), "start(a) E:attribute-name"},
      {"<a " + run, "start(a) E:attribute-value"},
      {"<a " + run + run, "start(a) E:attribute-value"},
  };
  ExpectItems(std::begin(kCases), std::end(kCases));

  MemoryStream stream("<a " + run + run + "n");
  TXmlReader reader;
  reader.Open(&stream, false);
  reader.ReadNext();
  EXPECT_THROW(reader.ReadNext(), EXmlReader);
  EXPECT_EQ(reader.Name, run + run);
}

TEST(XmlReader, LongNamesAndTextsCrossBlocksWhole) {
  std::string name(20000, 'n');
  name[8190] = '\xFF';
  name[8191] = '\x80';
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n&>";
  std::string text;
  for (int i = 0; i < 300000; ++i) text += alphabet[i * 7 % alphabet.size()];
  const std::string value(9000, '"');
  const std::string input = "<" + name + " v='" + value + "'>" + text + "</" + name + ">";
  const std::string expected =
      "start(" + name + ") attr(v=" + value + ") text(" + text + ") end(" + name + ") eod";
  EXPECT_TRUE(ReadItems(input) == expected);
}

// A reader told not to keep texts reads the same items, leaves text values empty and summarises
// each text as the kept text would be judged: across the reader's blocks, after bytes pushed back
// ("<" that opens no markup), and with the entity, blank and line-break cases.
TEST(XmlReader, SummarisedTextsMatchTheKeptOnes) {
  std::string longText;
  for (int i = 0; i < 200000; ++i) longText += "QUJD"[i % 4];
  const std::string inputs[] = {
      "<a>" + longText + "</a>",
      "<a>" + longText + "&amp;" + longText + "</a>",
      "<a>  \r\n </a>",
      "<a> \t </a>",
      "<a>x<b>yz</b> \n</a>",
      "<a></a>",
      "<a>cut short",
  };
  for (const std::string& input : inputs) {
    for (const uint16_t block : {uint16_t{7}, uint16_t{4096}}) {
      MemoryStream keptStream(input);
      MemoryStream summarisedStream(input);
      TXmlReader kept;
      TXmlReader summarised;
      kept.Open(&keptStream, false, block);
      summarised.Open(&summarisedStream, false, block);
      summarised.KeepTexts(false);
      while (kept.ReadNext() != xiEndOfDocument) {
        ASSERT_EQ(summarised.ReadNext(), kept.ItemKind) << input;
        EXPECT_EQ(summarised.Name, kept.Name);
        if (kept.ItemKind != xiText) continue;
        const std::string& text = kept.Value;
        const TXmlTextSummary& summary = summarised.TextSummary();
        EXPECT_TRUE(summarised.Value.empty());
        EXPECT_EQ(summarised.ValueOffset(), kept.ValueOffset());
        EXPECT_EQ(summary.length, static_cast<int64_t>(text.size())) << input;
        EXPECT_EQ(summary.hasAmpersand, text.find('&') != std::string::npos) << input;
        EXPECT_EQ(summary.hasLineBreak, text.find_first_of("\r\n") != std::string::npos) << input;
        EXPECT_EQ(summary.hasAboveBlank,
                  std::any_of(text.begin(), text.end(), [](char c) { return !IsXmlBlank(c); }));
      }
      EXPECT_EQ(summarised.ReadNext(), xiEndOfDocument) << input;
    }
  }
}

}  // namespace
}  // namespace tessel
