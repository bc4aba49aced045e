// Loading documents: which nodes the items become, the whitespace rule, entity decoding, failures
// and what they leave behind, reloading, files, the nesting bound, and markup round trips.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>

#include "test_dom_support.h"
#include "xml/XXml.h"

namespace tessel {
namespace {

using testing::Cp1251;
using testing::Dump;
using testing::FailureOf;
using testing::Load;

// The document lives just for this call, so each table row starts from an empty one; the dump is
// returned as text and outlives it.
std::string DumpOfLoaded(const std::string& xml) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  Load(*document, xml);
  return Dump(document.get());
}

TEST(DomLoad, ItemsBecomeTheseNodes) {
  struct Case {
    const char* what;
    std::string xml;
    std::string dump;
  };
  // Both forms of an empty element give the same dump, so the tree does not record which one was
  // read. In the prolog row the line breaks between items leave no text nodes, and the document
  // type shows neither a value nor children although its brackets held an entity declaration.
  const Case cases[] = {
      {"empty input", "", "document:#document"},
      {"closed at once", "<a/>", "document:#document{element:a}"},
      {"end tag right after start tag", "<a></a>", "document:#document{element:a}"},
      {"prolog before the element",
       "<?xml version=\"1.0\"?>\r\n<!DOCTYPE app [<!ENTITY x \"y\">]>\r\n<!--c-->\r\n<app/>",
       "document:#document{processinginstruction:xml=version=\"1.0\" documenttype:app "
       "comment:#comment=c element:app}"},
      {"data of comments, CDATA and instructions stays as read",
       "<a><!-- &amp; --><![CDATA[&lt;\r\n]]><?p &amp;?></a>",
       "document:#document{element:a{comment:#comment= &amp;  cdatasection:#cdata-section=&lt;\r\n"
       " processinginstruction:p=&amp;}}"},
      {"attribute written twice: first position, last value", "<a x=\"1\" y=\"2\" x=\"3\"/>",
       "document:#document{element:a[attribute:x=3 attribute:y=2]}"},
      {"input ends inside elements", "<a><b x=\"1\">text",
       "document:#document{element:a{element:b[attribute:x=1]{text:#text=text}}}"},
      {"two top-level elements", "<a/><b/>", "document:#document{element:a element:b}"},
      {"tag names keep prefix and case", "<p:A><B/></p:A>",
       "document:#document{element:p:A{element:B}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(DumpOfLoaded(c.xml), c.dump) << c.what;
}

TEST(DomLoad, WhitespaceRuleKeepsOrDropsTextItemsWhole) {
  struct Case {
    std::string between;  // text between <a> and <b/>
    bool kept;
  };
  // Together the rows fix the rule: a text item goes when none of its bytes is above 32 and at
  // least one is a line feed or carriage return. Plain blanks such as " \t " have no line break
  // and stay; "\n x \n" stays whole, line breaks included, because of the x.
  const Case cases[] = {
      {" ", true},
      {" \t ", true},
      {"\r\n", false},
      {"\n", false},
      {"\r", false},
      {"  \r\n\t  ", false},
      {std::string("\x01\x1F \n", 4), false},
      {"\n x \n", true},
      {"x", true},
      {"\r\n\xA0", true},  // a byte above 127 is above 32
      {"\n!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.between + "\"");
    TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
    // The same text stands before and after the element, so a kept item gives three children and a
    // dropped one leaves just b.
    Load(*document, "<a>" + c.between + "<b/>" + c.between + "</a>");
    const TXmlDNodeList* children = document->DocumentElement()->ChildNodes();
    if (c.kept) {
      // This has to be an ASSERT: with a wrong count, Item(2) below would throw an index error
      // instead of reporting the mismatch.
      ASSERT_EQ(children->Count(), 3);
      EXPECT_EQ(children->Item(0)->GetText(), c.between);
      EXPECT_EQ(children->Item(2)->GetText(), c.between);
    } else {
      ASSERT_EQ(children->Count(), 1);
      EXPECT_EQ(children->Item(0)->NodeName(), "b");
    }
  }
}

TEST(DomLoad, TextAndAttributeValuesAreEntityDecodedOnce) {
  // Decoding twice would turn "&amp;lt;" into "<".
  const std::string raw = "&amp;lt;&amp;amp;&quot;&apos;&gt;&#65;";
  const std::string once = DecodeEntities(raw);
  // Guards the input itself. If a second decoding changed nothing, the comparisons below could not
  // tell one pass from two.
  ASSERT_NE(once, DecodeEntities(once));
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  Load(*document, "<a v=\"" + raw + "\">" + raw + "</a>");
  TXmlDElement* element = document->DocumentElement();
  EXPECT_EQ(element->GetAttributeNode("v")->Value(), once);
  EXPECT_EQ(element->GetText(), once);
  // One pass turns "&amp;lt;" into "&lt;" and stops there. The numeric reference "&#65;" comes
  // through untouched, since decoding here covers named entities and not character numbers.
  EXPECT_EQ(once, "&lt;&amp;\"'>&#65;");
}

TEST(DomLoad, FailuresRaiseTheModelsMessagesAndKeepWhatWasBuilt) {
  struct Case {
    const char* what;
    std::string xml;
    std::string message;
    std::string kept;
  };
  const std::string construction = Cp1251("XML: неправильная конструкция в XML-документе");
  // The third column is the message and the fourth the tree left behind. Items before the failing
  // one stay and items after it are never reached: in the last row b is present and c is not.
  const Case cases[] = {
      {"CDATA at the top level", "<![CDATA[x]]>", construction, "document:#document"},
      {"CDATA after the element", "<?p?><a/><![CDATA[x]]><b/>", construction,
       "document:#document{processinginstruction:p element:a}"},
      {"document type inside an element", "<a><b/><!DOCTYPE x><c/></a>",
       Cp1251("XML: узел \"element\" не может содержать подузел \"documenttype\""),
       "document:#document{element:a{element:b}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
    EXPECT_EQ(FailureOf([&] { Load(*document, c.xml); }), c.message);
    // The dump is taken after the exception has been caught, so it shows the document as a caller
    // would find it after a failed load.
    EXPECT_EQ(Dump(document.get()), c.kept);
  }
}

// What the reader alone raises on this input (exception type and message); empty when it reads to
// the end.
std::string ReaderFailureOf(const std::string& xml) {
  MemoryStream stream(xml);
  TXmlReader reader;
  reader.Open(&stream, false);
  try {
    // The body is empty on purpose: the items themselves do not matter, and the loop ends either
    // at the end of the document or through an exception.
    while (reader.ReadNext() != xiEndOfDocument) {
    }
  } catch (const Exception& error) {
    // The type name is joined to the message so that a single string comparison covers both.
    return std::string(typeid(error).name()) + ": " + error.Message();
  }
  return std::string();
}

TEST(DomLoad, ReaderFailuresPassThroughUnchanged) {
  int failing = 0;
  for (const std::string xml : {"<a", "<a></b>", "text", "</a>", "<a x=\"1></a>", "<!-- x"}) {
    SCOPED_TRACE(xml);
    // The expectation comes from running the reader by itself on the same input, not from a fixed
    // text, so rewording a reader message does not break this test.
    const std::string expected = ReaderFailureOf(xml);
    if (expected.empty()) continue;  // the reader accepts it; nothing to pass through
    ++failing;
    TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
    MemoryStream stream(xml);
    // FailureOf would return the message without the exception type, so the exception is caught by
    // hand here.
    try {
      document->LoadFromStream(stream);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(typeid(error).name()) + ": " + error.Message(), expected);
      EXPECT_EQ(error.CodePage(), MessageCodePage::Windows1251);
    }
  }
  // Inputs the reader accepts are skipped above. Without this lower bound the loop could skip
  // every row and the test would pass having compared nothing.
  EXPECT_GE(failing, 3);  // the inputs above do reach the reader's failures
}

TEST(DomLoad, LoadingAgainReplacesTheTree) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  Load(*document, "<?p?><a><b/></a>");
  // These two references keep the old nodes alive across the second load; with raw pointers the
  // checks below would read freed memory.
  TRef<TXmlDNode> oldElement = document->DocumentElement();
  TRef<TXmlDNode> oldChild = oldElement->FirstChild();
  Load(*document, "<c/>");
  EXPECT_EQ(Dump(document.get()), "document:#document{element:c}");
  EXPECT_EQ(oldElement->ParentNode(), nullptr);
  // One reference is left, the test's own: the document has released the old element but not
  // broken up its subtree, so the child below still has its parent.
  EXPECT_EQ(oldElement->RefCount, 1);
  EXPECT_EQ(oldChild->ParentNode(), oldElement.get());

  // A failed load also starts from an empty document.
  EXPECT_FALSE(FailureOf([&] { Load(*document, "<![CDATA[x]]>"); }).empty());
  EXPECT_EQ(Dump(document.get()), "document:#document");
}

TEST(DomLoad, InputCutInsideAnElementLoadsButIsReportedAsCut) {
  struct Case {
    const char* xml;
    bool cut;
  };
  const Case cases[] = {
      {"<a><b>text</b></a>", false}, {"<a><b/>", true},         {"<a><b>te", true},
      {"<a x=\"1\">", true},         {"<!-- c --><a/>", false}, {"", false}};
  // One document serves every row, so the flag must be set afresh by each load. The fifth row
  // expects false straight after a row that expects true, which fails if the old value lingers.
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  for (const Case& c : cases) {
    Load(*document, c.xml);
    EXPECT_EQ(document->EndedInsideElement(), c.cut) << c.xml;
  }
}

TEST(DomLoad, DocumentElementSkipsWhatPrecedesIt) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  EXPECT_EQ(document->DocumentElement(), nullptr);
  Load(*document, "<?p?><!DOCTYPE r><!--c-->");
  EXPECT_EQ(document->DocumentElement(), nullptr);
  // With two top-level elements the first one is the document element; s is ignored.
  Load(*document, "<?p?><!DOCTYPE r><!--c--><r id=\"1\"/><s/>");
  ASSERT_NE(document->DocumentElement(), nullptr);
  EXPECT_EQ(document->DocumentElement()->TagName(), "r");
}

// The fixture removes the file in TearDown, which googletest runs even after a failed ASSERT has
// left the test body. The file name is fixed, so two runs sharing a temporary directory would use
// the same file.
class DomFile : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path.c_str()); }
  std::string path = ::testing::TempDir() + "tessel_dom_load_test.xml";
};

TEST_F(DomFile, LoadsAFileAndLeavesTheDocumentAloneWhenItCannotBeOpened) {
  {
    // The inner block closes the stream before the load; without it the text could still sit in
    // the buffer and the document would read an empty file.
    std::ofstream file(path, std::ios::binary);
    file << "<app><externalfiles filenum=\"2\">a.txt,b.txt,</externalfiles></app>";
  }
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  document->LoadFromFile(path);
  TXmlDNode* files = document->DocumentElement()->FindChild("externalfiles");
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->Attributes()->RequireNamedItem("filenum")->GetText(), "2");
  EXPECT_EQ(files->GetText(), "a.txt,b.txt,");

  // Opening must fail before the old tree is cleared. That differs from a load that fails while
  // reading, which has already emptied the document.
  const std::string before = Dump(document.get());
  EXPECT_THROW(document->LoadFromFile(path + ".missing"), Exception);
  EXPECT_EQ(Dump(document.get()), before);
}

// Runs `work` on a thread with the 1 MiB stack of a Windows program's main thread.
void RunOnSmallStack(const std::function<void()>& work) {
  // Carries the work into the thread and the failure message out. It lives on the caller's stack,
  // so the thread must be joined before this function returns.
  struct Job {
    const std::function<void()>* work;
    std::string failure;
  } job{&work, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1 << 20);
  pthread_t thread;
  // The lambda captures nothing, which lets it convert to the plain function pointer
  // pthread_create takes; its data therefore arrives through the void pointer.
  const auto body = [](void* argument) -> void* {
    auto* running = static_cast<Job*>(argument);
    // An exception that left the thread's start function would terminate the whole test program,
    // so its message is stored and checked after the join.
    try {
      (*running->work)();
    } catch (const Exception& error) {
      running->failure = error.Message();
    }
    return nullptr;
  };
  // A failed ASSERT returns from this helper, not from the calling test, and compiles here because
  // the function returns void.
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(job.failure, "");
}

// Depth 2 gives <e n="1"><e n="1">x</e></e>: 9 characters per start tag, 4 per end tag and one x.
// The size checks below rely on these lengths.
std::string Nested(int depth) {
  std::string xml;
  for (int level = 0; level < depth; ++level) xml += "<e n=\"1\">";
  xml += "x";
  for (int level = 0; level < depth; ++level) xml += "</e>";
  return xml;
}

TEST(DomLoad, NestingUpToTheBoundLoadsWithinAOneMebibyteStack) {
  const int bound = TXmlDDocument::MaxElementDepth;
  // The number is repeated because the message for exceeding the bound, checked in the next test,
  // spells out 10000 as well.
  EXPECT_EQ(bound, 10000);
  RunOnSmallStack([bound] {
    TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
    Load(*document, Nested(bound));
    EXPECT_EQ(document->GetText(), "x");
    EXPECT_EQ(document->GetXml(), Nested(bound));
    // Unclosed elements at the bound end the load without error as well.
    Load(*document, Nested(bound).substr(0, static_cast<std::size_t>(bound) * 9));
    // Nine characters per level cut the input right after the last start tag. Each outer element
    // then writes 9 + 4 = 13 characters, while the innermost is empty and writes <e n="1"/>, which
    // is 10. That makes (10000 - 1) * 13 + 10 = 129,997, or 13 * 10000 - 3.
    EXPECT_EQ(document->GetXml().size(), static_cast<std::size_t>(bound) * 13 - 3);
  });
}

TEST(DomLoad, NestingBeyondTheBoundFails) {
  const int bound = TXmlDDocument::MaxElementDepth;
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  EXPECT_EQ(FailureOf([&] { Load(*document, Nested(bound + 1)); }),
            Cp1251("XML: Слишком глубокая вложенность элементов, уровней больше 10000"));
  // The levels read so far stay, as after any failed load.
  int depth = 0;
  // Follows first children down to the innermost element. The start tag of level 10001 raised the
  // error and added no node, so the walk counts exactly the bound.
  for (TXmlDNode* node = document->DocumentElement(); node != nullptr; node = node->FirstChild()) {
    ++depth;
  }
  EXPECT_EQ(depth, bound);
}

TEST(DomLoad, MarkupLoadsBackToTheSameTreeAndTheSameMarkup) {
  const std::string documents[] = {
      "<app title=\"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;\">x &amp;&lt;&gt; y</app>",
      "<?xml version=\"1.0\"?><!--c--><a><b/><c d=\"\"/>t<![CDATA[<&>]]><?p q?></a>",
      "<a x='single' y=\"it's\">\xC0\xE1\xE2 \xFF</a>",
      "<r>  <s>text\r\nwith break</s>  </r>",
  };
  for (const std::string& xml : documents) {
    SCOPED_TRACE(xml);
    TRef<TXmlDDocument> first = MakeRef<TXmlDDocument>();
    Load(*first, xml);
    // The first markup, not the source, is the reference for the second pass. The two may differ:
    // the third document uses single quotes, and attributes are written with double quotes and
    // escaped apostrophes.
    const std::string markup = first->GetXml();
    TRef<TXmlDDocument> second = MakeRef<TXmlDDocument>();
    Load(*second, markup);
    EXPECT_EQ(Dump(second.get()), Dump(first.get()));
    EXPECT_EQ(second->GetXml(), markup);
  }
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  Load(*document, documents[0]);
  // This document is already in the form GetXml writes, with double quotes and the five named
  // entities, so here the markup must equal the source byte for byte.
  EXPECT_EQ(document->GetXml(), documents[0]);
}

}  // namespace
}  // namespace tessel
