// Loading bytes already in memory: the reader reading in place gives the items of the stream
// reader, LoadFromBuffer and LoadFromFile build the tree LoadFromStream builds (failures and
// what they leave included), TextView's rule and the lifetime of its views, and elements with
// many and repeated attributes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_dom_support.h"
#include "xml/XXml.h"
#include "xmlreader_test_support.h"

namespace tessel {
namespace {

using namespace std::string_literals;
using testing::DescribeError;
using testing::Dump;
using testing::FailureOf;
using testing::Load;

// Documents that reach every scanner, the whitespace rule, entities, the push-back (failed
// keyword matches, blanks inside tags) and every kind of failure.
const std::vector<std::string>& Documents() {
  // Built once and returned by reference, so tests may keep views of these strings while they run.
  // The entry with a NUL inside needs its `s` suffix: as a plain literal it would be cut to
  // "<a>x".
  static const std::vector<std::string> documents = {
      "",
      "  \r\n ",
      "<a/>",
      "<a></a>",
      "< a ></ a >",
      "<?xml version=\"1.0\"?>\r\n<!DOCTYPE app [<!ELEMENT app ANY>]>\r\n<!--c-->\r\n<app/>",
      "<a><!-- &amp; --><![CDATA[&lt;\r\n]]><?p &amp;?></a>",
      "<a x=\"1\" y='2' x=3 z=>t</a>",
      "<a b='x>y' c=\"it's\" d='&quot;&amp;'>a &amp; b &lt;c&gt;</a>",
      "<a>\r\n  <b/>\r\n</a>",
      "<a>  <b/> x </a>",
      "<a>x<!--c-->y<![CDATA[z]]></a>",
      "<a>x\0y</a>"s,
      "<a><b x=\"1\">text",
      "<a>tail",
      "<a/><b/>",
      "<app><externalfiles filenum=\"2\"><filenames>a.txt,b.txt,</filenames><filedata>"
      "<file0>QUJD</file0><file1></file1></filedata></externalfiles></app>",
      "<a>" + std::string(9000, 'q') + "</a>",
      "<" + std::string(9000, 'n') + ">",
      "<" + std::string(9000, 'n'),
      "<a " + std::string(100, 'b'),
      // Failures of the reader and of the model.
      "<a></b>",
      "</a>",
      "text",
      "<a><!x></a>",
      "<a><!-- open",
      "<a><![CDATA[x]] y",
      "<a><![CDATA[x",
      "<?pi open",
      "<? ?>",
      "<!DOCTYPE>",
      "<!DOCTYPE x <",
      "<a b c>",
      "<a ='1'>",
      "<a b=",
      "<a b='1",
      "<a/ >",
      "<",
      "<a><",
      "<![CDATA[top]]>",
      "<a><!DOCTYPE x></a>",
      "<a>x</a>y",
  };
  return documents;
}

// Items in the test support's form, the text read through ValueView.
std::string DescribeItems(TXmlReader& reader) {
  std::string items;
  // The limit keeps a reader that never reports the end from hanging the test. Such a run ends in
  // "..." instead of "eod", so it differs from a finished one.
  for (int count = 0; count < 10000; ++count) {
    if (!items.empty()) items += ' ';
    try {
      if (reader.ReadNext() == xiEndOfDocument) return items + "eod";
    } catch (const Exception& error) {
      // A failure becomes the last part of the description. Two readers therefore agree only if
      // they give the same items first and then fail in the same way.
      return items + DescribeError(error);
    }
    items += std::to_string(reader.ItemKind) + "(" + reader.Name + "|" +
             std::string(reader.ValueView()) + ")";
  }
  return items + "...";
}

// The reference result for the in-place tests. The stream is declared before the reader and so
// outlives it.
std::string ItemsFromStream(const std::string& input) {
  MemoryStream stream(input);
  TXmlReader reader;
  reader.Open(&stream, false);
  return DescribeItems(reader);
}

// The reader works on the caller's string itself, so `input` has to stay alive and unchanged until
// the description is complete.
std::string ItemsInPlace(const std::string& input, bool textViews) {
  TXmlReader reader;
  reader.OpenInPlace(input, textViews);
  return DescribeItems(reader);
}

TEST(InPlaceReader, GivesTheItemsOfTheStreamReader) {
  // Each document is read in place twice, with text views off and on, because both settings must
  // show the same text through ValueView.
  for (const std::string& input : Documents()) {
    const std::string expected = ItemsFromStream(input);
    EXPECT_EQ(ItemsInPlace(input, false), expected) << input;
    EXPECT_EQ(ItemsInPlace(input, true), expected) << input;
  }
}

TEST(InPlaceReader, EveryPrefixGivesTheItemsOfTheStreamReader) {
  const std::string document =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE app [<!ELEMENT app ANY>]>\n<!-- made -- here -->\n"
      "<app a='1' b=\"x'y\" c=z d=>\n <files n=\"2\"/>\n <t>x &amp; y<![CDATA[<raw>]] ]]></t>\n"
      " <e x='1'/ ></app >\n";
  // Starts at the empty prefix and ends with the whole document, so the input stops once at each
  // byte: inside names, quotes, comments, the DOCTYPE and the CDATA section's false "]]" ending.
  for (std::size_t length = 0; length <= document.size(); ++length) {
    const std::string input = document.substr(0, length);
    EXPECT_EQ(ItemsInPlace(input, true), ItemsFromStream(input)) << length;
  }
}

TEST(InPlaceReader, HandsTextOutAsAViewOfTheInput) {
  const std::string input = "<a>some text</a>";
  TXmlReader reader;
  reader.OpenInPlace(input, true);
  ASSERT_EQ(reader.ReadNext(), xiElementStart);
  ASSERT_EQ(reader.ReadNext(), xiText);
  EXPECT_TRUE(reader.ValueIsView());
  // With a view, the text is not copied into Value. Code that reads Value directly would see an
  // empty string here, which is why the tests go through ValueView.
  EXPECT_TRUE(reader.Value.empty());
  // The text starts right after the three bytes of "<a>". Equal addresses prove that it was not
  // copied, which equal content alone would not.
  EXPECT_EQ(reader.ValueView().data(), input.data() + 3);
  EXPECT_EQ(reader.ValueView(), "some text");
}

// The dump of the tree, and the failure message when the load failed.
struct Outcome {
  std::string dump;
  std::string failure;
  bool endedInsideElement = false;
  // The defaulted comparison covers all three members, so two loads match only if tree, message
  // and end state are the same.
  bool operator==(const Outcome&) const = default;
};

// Used by the test library to print a mismatch. It shows the dump and the message but not
// endedInsideElement, so two outcomes that print alike differ in that flag.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << outcome.dump << " / " << outcome.failure;
}

// Takes the load as a callable, so one routine measures each way of loading under the same
// conditions. Only the library's Exception is caught; anything else ends the test as an error.
template <class LoadAction>
Outcome OutcomeOf(LoadAction load) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  // Something to replace: every load starts by emptying the document.
  Load(*document, "<old x='1'>old</old>");
  Outcome outcome;
  try {
    load(*document);
  } catch (const Exception& error) {
    outcome.failure = error.Message();
  }
  // Taken after the catch, so a failed load is compared by the partial tree it leaves as well as
  // by its message.
  outcome.dump = Dump(document.get());
  outcome.endedInsideElement = document->EndedInsideElement();
  return outcome;
}

TEST(LoadFromBuffer, BuildsTheTreeOfLoadFromStream) {
  for (const std::string& input : Documents()) {
    // The stream load sets the expectation, failures included: an input that fails there must fail
    // the same way from a buffer and from a view.
    const Outcome expected = OutcomeOf([&](TXmlDDocument& d) { Load(d, input); });
    EXPECT_EQ(OutcomeOf([&](TXmlDDocument& d) { d.LoadFromBuffer(input); }), expected) << input;
    EXPECT_EQ(OutcomeOf([&](TXmlDDocument& d) { d.LoadFromView(input); }), expected) << input;
  }
}

// All writes of a test go to one path, each replacing the file before it, and TearDown removes it
// even after a failed assertion.
class LoadFromFileInPlace : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path_.c_str()); }
  std::string Write(const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed out. Binary mode keeps "\r\n" and NUL bytes as they are on
    // every platform.
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  std::string path_ = ::testing::TempDir() + "tessel_inplace_load.xml";
};

TEST_F(LoadFromFileInPlace, BuildsTheTreeOfLoadFromStream) {
  for (const std::string& input : Documents()) {
    const std::string path = Write(input);
    const Outcome expected = OutcomeOf([&](TXmlDDocument& d) { Load(d, input); });
    EXPECT_EQ(OutcomeOf([&](TXmlDDocument& d) { d.LoadFromFile(path); }), expected) << input;
  }
}

TEST(LoadFromBuffer, TextNodesShowTheLoadedBytesWithoutACopy) {
  // The text has to be long: a short string is usually kept inside the string object, and moving
  // it would change the address of its bytes.
  std::string bytes = "<f>" + std::string(100000, 'Q') + "</f>";
  // Taken before the move, since `bytes` may no longer be used for this afterwards. Moving a long
  // string hands over its heap block, so the address stays good.
  const char* const start = bytes.data();
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  document->LoadFromBuffer(std::move(bytes));
  const TXmlDNode* file = document->DocumentElement();
  // "<f>" takes three bytes, so the text node must begin at offset 3 of the very block that was
  // moved in.
  EXPECT_EQ(file->TextView().data(), start + 3);
  EXPECT_EQ(file->TextView().size(), 100000u);
}

TEST(LoadFromView, TextNodesShowTheCallersBytesWithoutOwningThem) {
  // Declared before the document and so destroyed after it, which a view load needs: the nodes
  // point into this string.
  const std::string bytes = "<f>" + std::string(100000, 'Q') + "</f>";
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  document->LoadFromView(bytes);
  const TXmlDNode* file = document->DocumentElement();
  EXPECT_EQ(file->TextView().data(), bytes.data() + 3);
  EXPECT_EQ(file->GetText(), std::string(100000, 'Q'));
  // A second load lets go of the first bytes without freeing them (the sanitizer build would
  // see the string's own free as a second one).
  document->LoadFromView("<g>x</g>");
  EXPECT_EQ(document->DocumentElement()->GetText(), "x");
}

// A document whose root element's TextView is taken, loaded both ways.
struct TextViewCase {
  const char* what;
  std::string xml;
  std::string view;  // what TextView gives; "!" when it must throw
};

TEST(TextView, IsTheTextWhereOneNodeHoldsItAndThrowsWhereSeveralDo) {
  // The rows count the nodes that hold text at any depth: none gives an empty view, one gives that
  // node's bytes, and two or more have no single run of bytes to show, so TextView throws.
  const TextViewCase cases[] = {
      {"one text node", "<f>QUJD</f>", "QUJD"},
      {"no children", "<f/>", ""},
      {"a comment only", "<f><!--c--></f>", ""},
      {"one CDATA section", "<f><![CDATA[a<b]]></f>", "a<b"},
      {"text below a child element", "<f><g>x</g></f>", "x"},
      {"text beside a comment", "<f><!--c-->x<?p d?></f>", "x"},
      {"entities decoded", "<f>a&amp;b</f>", "a&b"},
      {"two text nodes", "<f>ab<!--c-->cd</f>", "!"},
      {"text and CDATA", "<f>ab<![CDATA[cd]]></f>", "!"},
      {"texts in two children", "<f><g>a</g><h>b</h></f>", "!"},
  };
  for (const TextViewCase& c : cases) {
    // The stream load and the buffer load must follow the same rule, even though only one of them
    // can point into the loaded bytes.
    for (bool inPlace : {false, true}) {
      TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
      if (inPlace) {
        document->LoadFromBuffer(c.xml);
      } else {
        Load(*document, c.xml);
      }
      const TXmlDElement* file = document->DocumentElement();
      // An empty failure text would mean that nothing was thrown. The value checks below are
      // skipped, since these rows have no view to compare.
      if (c.view == "!") {
        EXPECT_FALSE(FailureOf([&] { (void)file->TextView(); }, MessageCodePage::Ansi).empty())
            << c.what;
        continue;
      }
      EXPECT_EQ(file->TextView(), c.view) << c.what;
      EXPECT_EQ(file->GetText(), c.view) << c.what;
      // The root is the document's only child here, so the rule carried one level up must give the
      // same text.
      EXPECT_EQ(document->TextView(), c.view) << c.what;
    }
  }
}

TEST(TextView, OfEveryOtherKindIsItsOwnValue) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  document->LoadFromBuffer("<!DOCTYPE d><f a='v'>t<!--c--><?p d?></f>");
  const TXmlDElement* file = document->DocumentElement();
  // The DOCTYPE comes first in the input, so it is the document's first child. It has no value and
  // gives an empty view.
  EXPECT_EQ(document->FirstChild()->TextView(), "");
  EXPECT_EQ(file->Attributes()->Item(0)->TextView(), "v");
  EXPECT_EQ(file->ChildNodes()->Item(0)->TextView(), "t");
  EXPECT_EQ(file->ChildNodes()->Item(1)->TextView(), "c");
  // For a processing instruction the view is its data "d", without the target "p".
  EXPECT_EQ(file->ChildNodes()->Item(2)->TextView(), "d");
}

TEST(TextView, FollowsAChangedText) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  document->LoadFromBuffer("<f>old</f>");
  TXmlDElement* file = document->DocumentElement();
  // From here the text no longer comes from the loaded buffer, so a view still tied to those bytes
  // would show "old".
  file->SetText("new");
  EXPECT_EQ(file->TextView(), "new");
  // The cast relies on SetText having left a text node as the first child. Changing that node
  // directly must show through the element's view as well.
  static_cast<TXmlDText*>(file->FirstChild())->SetData("newer");
  EXPECT_EQ(file->TextView(), "newer");
}

// The views stay valid as long as the node that shows them: the address sanitizer build reads
// them after everything else that held the loaded bytes has gone.
TEST(TextView, StaysValidWhileItsNodeLivesWhateverHappensToTheDocument) {
  const std::string text(5000, 'Z');
  // Three holders outlive the document in different ways: `file` keeps one element, `copy` keeps a
  // clone of a text node, and `other` takes in the whole root element.
  TRef<TXmlDNode> file;
  TRef<TXmlDNode> copy;
  TRef<TXmlDDocument> other = MakeRef<TXmlDDocument>();
  {
    TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
    document->LoadFromBuffer("<app><f>" + text + "</f><g>" + text + "</g></app>");
    file = document->DocumentElement()->FindChild("f");
    copy = document->DocumentElement()->FindChild("g")->FirstChild()->CloneNode();
    other->AppendChild(document->DocumentElement());
    // Loading again drops the first load's tree, but not the nodes held elsewhere.
    document->LoadFromBuffer("<other/>");
  }
  // The document is gone by now and had already been loaded again, so these nodes alone must keep
  // the first load's bytes alive.
  EXPECT_EQ(file->TextView(), text);
  EXPECT_EQ(copy->TextView(), text);
  EXPECT_EQ(other->DocumentElement()->FindChild("g")->GetText(), text);
  // Drops the tree that `other` took over. After this, `file` is the last holder of its element
  // and must still be able to show its text.
  other->ClearChildNodes();
  EXPECT_EQ(file->TextView(), text);
}

// One element with many attributes, some names written several times: the first writing's
// position, the last writing's value, as with a few.
TEST(LoadAttributes, ManyAndRepeatedNamesKeepFirstPositionAndLastValue) {
  // The counts run from a handful to thousands and step over 16 one by one, so any change of
  // lookup method with size must not change the result.
  for (int count : {3, 15, 16, 17, 100, 5000}) {
    std::string xml = "<a";
    std::vector<std::string> order;
    std::map<std::string, std::string> last;
    // Index 4 writes n2 again and index 14 writes n7 again, but index 9 writes n4 for the first
    // time, because index 4 used n2 instead. With 15 attributes that leaves 13 different names,
    // and with 3 there is no repeat at all.
    for (int index = 0; index < count; ++index) {
      // Every fifth attribute repeats an earlier name.
      const std::string name =
          index % 5 == 4 ? "n" + std::to_string(index / 2) : "n" + std::to_string(index);
      const std::string value = std::to_string(index);
      xml += " " + name + "='" + value + "'";
      // A name enters `order` only at its first writing, while `last` is overwritten each time.
      // This is the rule the loader must follow.
      if (!last.contains(name)) order.push_back(name);
      last[name] = value;
    }
    xml += "/>";
    for (bool inPlace : {false, true}) {
      TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
      if (inPlace) {
        document->LoadFromBuffer(xml);
      } else {
        Load(*document, xml);
      }
      const TXmlDNamedNodeMap* attributes = document->DocumentElement()->Attributes();
      // Has to stop the test on a mismatch, because the loop below uses the map's positions as
      // indexes into `order`.
      ASSERT_EQ(attributes->Count(), static_cast<int>(order.size())) << count;
      for (int index = 0; index < attributes->Count(); ++index) {
        const auto* attribute = static_cast<const TXmlDAttribute*>(attributes->Item(index));
        ASSERT_EQ(attribute->Name(), order[static_cast<std::size_t>(index)]) << count;
        ASSERT_EQ(attribute->Value(), last[attribute->Name()]) << count;
        // Compares addresses, so the lookup by name must find this very attribute and not another
        // one of equal content.
        ASSERT_EQ(attributes->GetNamedItem(attribute->Name()), attribute) << count;
      }
    }
  }
}

TEST(LoadAttributes, AnIndexOfOneElementDoesNotLeakIntoTheNext) {
  std::string many;
  // The same forty names go to both elements, so anything remembered from the first would be found
  // while the second is read.
  for (int index = 0; index < 40; ++index) many += " n" + std::to_string(index) + "='a'";
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  document->LoadFromBuffer("<r><a" + many + "/><b" + many + " n3='b'/></r>");
  const TXmlDNode* second = document->DocumentElement()->LastChild();
  // The second element writes 41 attributes, but n3 comes twice, which leaves 40.
  EXPECT_EQ(second->Attributes()->Count(), 40);
  EXPECT_EQ(second->Attributes()->RequireNamedItem("n3")->GetText(), "b");
  // If the repeated n3 were looked up among the first element's attributes, its value "b" would
  // land there. It must still be "a".
  EXPECT_EQ(
      document->DocumentElement()->FirstChild()->Attributes()->RequireNamedItem("n3")->GetText(),
      "a");
}

}  // namespace
}  // namespace tessel
