// The document model without the loader: which kinds a node may hold, links and moves, lookups,
// values and text, markup and copies, and the lifetime of nodes and lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_dom_support.h"

namespace tessel {
namespace {

using testing::Cp1251;
using testing::Dump;
using testing::FailureOf;

// The returned reference is the sole owner, so a new node has a RefCount of 1, which the kind test
// counts on.
TRef<TXmlDNode> MakeNodeOfKind(uint8_t kind) {
  switch (kind) {
    case ntElement:
      return TRef<TXmlDNode>(new TXmlDElement("e"));
    case ntAttribute:
      return TRef<TXmlDNode>(new TXmlDAttribute("a"));
    case ntText:
      return TRef<TXmlDNode>(new TXmlDText("t"));
    case ntCDATASection:
      return TRef<TXmlDNode>(new TXmlDCDATASection("c"));
    case ntProcessingInstruction:
      return TRef<TXmlDNode>(new TXmlDProcessingInstruction("p", "d"));
    case ntComment:
      return TRef<TXmlDNode>(new TXmlDComment("m"));
    case ntDocument:
      return TRef<TXmlDNode>(new TXmlDDocument());
    // Any code without a case of its own ends up here, so a new kind added to the test's table
    // would silently be built as a document type until it gets a case.
    default:
      return TRef<TXmlDNode>(new TXmlDDocumentType("dt"));
  }
}

// Returns the names in list order, so one comparison checks both which children are present and
// their positions.
std::vector<std::string> ChildNames(const TXmlDNode& parent) {
  std::vector<std::string> names;
  for (int index = 0; index < parent.ChildNodes()->Count(); ++index) {
    names.push_back(parent.ChildNodes()->Item(index)->NodeName());
  }
  return names;
}

// Parent, sibling links and list order agree, as the model promises for every linking list.
void ExpectLinksConsistent(const TXmlDNode& parent) {
  const TXmlDNodeList* children = parent.ChildNodes();
  for (int index = 0; index < children->Count(); ++index) {
    const TXmlDNode* child = children->Item(index);
    SCOPED_TRACE("child " + std::to_string(index));
    EXPECT_EQ(child->ParentNode(), &parent);
    // The ends matter too: the first child must have no previous sibling and the last no next one,
    // or a walk along the links would leave the list.
    EXPECT_EQ(child->PreviousSibling(), index > 0 ? children->Item(index - 1) : nullptr);
    EXPECT_EQ(child->NextSibling(),
              index + 1 < children->Count() ? children->Item(index + 1) : nullptr);
  }
}

void ExpectDetached(const TXmlDNode* node) {
  EXPECT_EQ(node->ParentNode(), nullptr);
  EXPECT_EQ(node->PreviousSibling(), nullptr);
  EXPECT_EQ(node->NextSibling(), nullptr);
}

TEST(DomKinds, EveryParentKindAcceptsOrRefusesEveryChildKindWithTheExactMessage) {
  // Eight kinds give 64 pairs: 17 are accepted (5 by the element, 4 by the document, 8 by the
  // document type) and 47 are refused.
  const uint8_t kinds[] = {
      ntElement, ntAttribute, ntText,        ntCDATASection, ntProcessingInstruction,
      ntComment, ntDocument,  ntDocumentType};
  // Accepted child kinds per parent kind; a parent missing here never has children.
  const auto accepts = [](uint8_t parent, uint8_t child) {
    switch (parent) {
      case ntElement:
        return child == ntElement || child == ntText || child == ntCDATASection ||
               child == ntProcessingInstruction || child == ntComment;
      case ntDocument:
        return child == ntElement || child == ntProcessingInstruction || child == ntComment ||
               child == ntDocumentType;
      // A document type takes any kind from the table, even attributes and documents, so it never
      // produces a refusal.
      case ntDocumentType:
        return true;
      default:
        return false;
    }
  };
  // Picks between the two refusal messages. An element refusing an attribute names both kinds,
  // while a text node, which can hold nothing, names just itself.
  const auto hasChildren = [](uint8_t parent) {
    return parent == ntElement || parent == ntDocument || parent == ntDocumentType;
  };
  for (const uint8_t parentKind : kinds) {
    for (const uint8_t childKind : kinds) {
      // Both nodes are made anew for each pair, because an accepted append links the child and
      // would affect the next pair.
      TRef<TXmlDNode> parent = MakeNodeOfKind(parentKind);
      TRef<TXmlDNode> child = MakeNodeOfKind(childKind);
      SCOPED_TRACE(parent->NodeTypeName() + " <- " + child->NodeTypeName());
      if (accepts(parentKind, childKind)) {
        EXPECT_EQ(parent->AppendChild(child.get()), 0);
        EXPECT_EQ(child->ParentNode(), parent.get());
        // One reference is the test's and the other belongs to the parent's child list.
        EXPECT_EQ(child->RefCount, 2);
        continue;
      }
      const std::string expected =
          hasChildren(parentKind)
              ? Cp1251("XML: узел \"" + parent->NodeTypeName() +
                       "\" не может содержать подузел \"" + child->NodeTypeName() + "\"")
              : Cp1251("XML: узел \"" + parent->NodeTypeName() + "\" не может содержать подузлы");
      EXPECT_EQ(FailureOf([&] { parent->AppendChild(child.get()); }), expected);
      // The refusal must come before any linking: the parent stays empty, the child has no parent
      // or siblings, and no extra reference is left behind.
      EXPECT_FALSE(parent->HasChildNodes());
      ExpectDetached(child.get());
      EXPECT_EQ(child->RefCount, 1);
    }
  }
}

TEST(DomKinds, KindCodesAndNames) {
  // The position in this array is the kind code, counted from 0, so every code is one less than
  // the nodeType number of the W3C DOM. The order must not change.
  const char* const names[] = {"element",
                               "attribute",
                               "text",
                               "cdatasection",
                               "entityreference",
                               "entity",
                               "processinginstruction",
                               "comment",
                               "document",
                               "documenttype",
                               "documentfragment",
                               "notation"};
  for (uint8_t code = 0; code < 12; ++code) EXPECT_EQ(NodeTypeNameOf(code), names[code]);
  // Written as a number on purpose: comparing with ntCDATASection would still pass if the
  // constants were renumbered.
  EXPECT_EQ(MakeNodeOfKind(ntCDATASection)->NodeType(), 3);
  EXPECT_EQ(MakeNodeOfKind(ntDocumentType)->NodeTypeName(), "documenttype");
}

// Every test starts with a root holding a, b and c. The member initializer for root runs before
// the constructor body, so root exists when the loop appends to it although it is declared further
// down.
class DomTree : public ::testing::Test {
 protected:
  DomTree() {
    for (const char* name : {"a", "b", "c"}) {
      // This handle ends with each pass, leaving the root's list as the sole owner of the child. A
      // child that must outlive its removal therefore needs its own TRef in the test.
      TRef<TXmlDElement> child = MakeRef<TXmlDElement>(name);
      root->AppendChild(child.get());
    }
  }
  // Gives a raw pointer that holds no reference; it is valid while the node stays in a list or
  // something else holds it.
  TXmlDNode* Child(const char* name) const { return root->FindChild(name); }

  TRef<TXmlDElement> root = MakeRef<TXmlDElement>("root");
};

TEST_F(DomTree, InsertAndRemoveKeepTheLinksRight) {
  ExpectLinksConsistent(*root);
  TRef<TXmlDElement> x = MakeRef<TXmlDElement>("x");
  EXPECT_EQ(root->InsertChild(x.get(), 1), 1);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"a", "x", "b", "c"}));
  ExpectLinksConsistent(*root);

  TXmlDNode* b = Child("b");
  // The result is the position the node had, here 2 in a, x, b, c. The list held the last
  // reference to b, so the pointer must not be used after this line.
  EXPECT_EQ(root->RemoveChild(b), 2);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"a", "x", "c"}));
  ExpectLinksConsistent(*root);

  EXPECT_EQ(root->RemoveChild(Child("a")), 0);
  // c was at position 2, but the removal of a just before has moved it to 1.
  EXPECT_EQ(root->RemoveChild(Child("c")), 1);
  EXPECT_EQ(root->FirstChild(), x.get());
  EXPECT_EQ(root->LastChild(), x.get());
  ExpectLinksConsistent(*root);
}

TEST_F(DomTree, RemovingANodeThatIsNotAChildFails) {
  // It shares its name with a real child, so the failure shows that removal goes by the node
  // itself and not by its name.
  TRef<TXmlDElement> stranger = MakeRef<TXmlDElement>("a");
  EXPECT_EQ(FailureOf([&] { root->RemoveChild(stranger.get()); }),
            Cp1251("XML: Не найден подузел для удаления"));
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DomTree, InsertChildMovesNodesBetweenAndWithinParents) {
  // Positions count in the list that remains after the node has left it.
  root->InsertChild(Child("a"), 2);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"b", "c", "a"}));
  // Appending a node that is already a child moves it to the end instead of failing or adding it
  // twice.
  root->AppendChild(Child("b"));
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"c", "a", "b"}));
  ExpectLinksConsistent(*root);

  TRef<TXmlDElement> other = MakeRef<TXmlDElement>("other");
  TXmlDNode* a = Child("a");
  EXPECT_EQ(a->RefCount, 1);
  // The old list holds the sole reference to this node, so the move has to keep it alive between
  // leaving one list and entering the other. The count is 1 before and after, and the raw pointer
  // stays valid.
  other->AppendChild(a);
  EXPECT_EQ(a->ParentNode(), other.get());
  EXPECT_EQ(a->RefCount, 1);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"c", "b"}));
  ExpectLinksConsistent(*root);
  ExpectLinksConsistent(*other);
}

TEST_F(DomTree, ANodeGoesIntoOneLinkingListOnly) {
  TRef<TXmlDElement> other = MakeRef<TXmlDElement>("other");
  TXmlDNode* a = Child("a");
  // Inserting straight into the list does not take the node out of its old parent first, as
  // AppendChild does; the list refuses a node that is already linked elsewhere.
  EXPECT_EQ(FailureOf([&] { other->ChildNodes()->Insert(a, -1); }),
            Cp1251("XML: Нельзя добавлять узел в два списка"));
  EXPECT_EQ(other->ChildNodes()->Count(), 0);
  EXPECT_EQ(a->ParentNode(), root.get());
  EXPECT_EQ(a->RefCount, 1);
}

TEST_F(DomTree, BadPositionsFailWithTheListIndexError) {
  TRef<TXmlDElement> fresh = MakeRef<TXmlDElement>("fresh");
  // The list has three children, so 3 would still be a valid place to insert while 4 is not. Index
  // failures carry the Ansi code page, unlike the model's own messages, and FailureOf checks that
  // mark.
  EXPECT_EQ(FailureOf([&] { root->ChildNodes()->Insert(fresh.get(), 4); }, MessageCodePage::Ansi),
            "List index out of bounds (4)");
  EXPECT_EQ(FailureOf([&] { root->ChildNodes()->Item(3); }, MessageCodePage::Ansi),
            "List index out of bounds (3)");
  EXPECT_EQ(FailureOf([&] { root->ChildNodes()->Delete(-1); }, MessageCodePage::Ansi),
            "List index out of bounds (-1)");
  // A failed insert must not leave the node half linked or with a reference too many.
  ExpectDetached(fresh.get());
  EXPECT_EQ(fresh->RefCount, 1);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"a", "b", "c"}));

  // A move to a bad position has already taken the node from its parent: it stays detached.
  TRef<TXmlDNode> a = Child("a");
  EXPECT_EQ(FailureOf([&] { root->InsertChild(a.get(), 7); }, MessageCodePage::Ansi),
            "List index out of bounds (7)");
  ExpectDetached(a.get());
  EXPECT_EQ(a->RefCount, 1);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"b", "c"}));
}

TEST_F(DomTree, InsertingANodeIntoItselfOrItsDescendantIsRefused) {
  TRef<TXmlDElement> grandchild = MakeRef<TXmlDElement>("g");
  Child("b")->AppendChild(grandchild.get());
  const std::string expected = Cp1251("XML: Нельзя вставить узел в самого себя или в свой подузел");
  // The root is offered to itself, to its child and to its grandchild, so the check has to climb
  // the whole chain of parents. The casts give the list one element type, since Child already
  // returns a TXmlDNode pointer.
  for (TXmlDNode* target : {static_cast<TXmlDNode*>(root.get()), Child("b"),
                            static_cast<TXmlDNode*>(grandchild.get())}) {
    SCOPED_TRACE(target->NodeName());
    EXPECT_EQ(FailureOf([&] { target->AppendChild(root.get()); }), expected);
  }
  // Here the moved node does have a parent, so the refusal must come before it is detached; the
  // checks below would otherwise find b missing from the root.
  EXPECT_EQ(FailureOf([&] { grandchild->AppendChild(Child("b")); }), expected);
  // Nothing moved.
  EXPECT_EQ(root->ParentNode(), nullptr);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(grandchild->ParentNode(), Child("b"));
  // A sibling is not an ancestor.
  Child("a")->AppendChild(Child("c"));
  EXPECT_EQ(Dump(root.get()), "element:root{element:a{element:c} element:b{element:g}}");
}

TEST_F(DomTree, ClearChildNodesLeavesHeldChildrenDetachedAndReusable) {
  // b and c are held and survive the clearing; a has no other reference and is freed by it.
  TRef<TXmlDNode> b = Child("b");
  TRef<TXmlDNode> c = Child("c");
  root->ClearChildNodes();
  EXPECT_FALSE(root->HasChildNodes());
  ExpectDetached(b.get());
  ExpectDetached(c.get());
  EXPECT_EQ(b->RefCount, 1);

  TRef<TXmlDElement> other = MakeRef<TXmlDElement>("other");
  // Added in the opposite order, so sibling links left over from the old list would show up in the
  // consistency check.
  other->AppendChild(c.get());
  other->AppendChild(b.get());
  EXPECT_EQ(ChildNames(*other), (std::vector<std::string>{"c", "b"}));
  ExpectLinksConsistent(*other);
}

TEST(DomLookup, FindChildMatchesDirectChildrenByExactCachedName) {
  TRef<TXmlDElement> root = MakeRef<TXmlDElement>("root");
  TRef<TXmlDProcessingInstruction> pi = MakeRef<TXmlDProcessingInstruction>("item", "");
  TRef<TXmlDElement> first = MakeRef<TXmlDElement>("item");
  TRef<TXmlDElement> second = MakeRef<TXmlDElement>("item");
  TRef<TXmlDElement> inner = MakeRef<TXmlDElement>("inner");
  root->AppendChild(pi.get());
  root->AppendChild(first.get());
  root->AppendChild(second.get());
  first->AppendChild(inner.get());

  // The instruction comes first and its target is its node name, so the search returns it ahead of
  // the elements: kind plays no part, only name and order.
  EXPECT_EQ(root->FindChild("item"), pi.get());
  EXPECT_EQ(root->FindChild("inner"), nullptr);
  EXPECT_EQ(root->FindChild("Item"), nullptr);
  EXPECT_EQ(root->FindChild("ite"), nullptr);
  // The view is five bytes long including the null. A comparison that stopped at the null, as C
  // string functions do, would wrongly find "item".
  EXPECT_EQ(root->FindChild(std::string_view("item\0", 5)), nullptr);

  // Renaming refreshes the cache at once.
  pi->SetTarget("other");
  EXPECT_EQ(root->FindChild("item"), first.get());
  first->SetTagName("renamed");
  EXPECT_EQ(root->FindChild("renamed"), first.get());
  // The first element now has another name, so the search goes on to the second. A search by a
  // stale name would still return the first.
  EXPECT_EQ(root->FindChild("item"), second.get());
}

TEST(DomLookup, NamedNodeMapFindsFirstMatchAndRequiresExistingNames) {
  TRef<TXmlDElement> element = MakeRef<TXmlDElement>("e");
  element->SetAttribute("name", "1");
  element->SetAttribute("Name", "2");
  // Names are compared with case, so "Name" became a second attribute; this call finds the
  // existing "name" and replaces its value in place, leaving the order as it was.
  element->SetAttribute("name", "3");
  EXPECT_EQ(Dump(element.get()), "element:e[attribute:name=3 attribute:Name=2]");

  // The starting value 7 is none of the expected results, so both checks prove that the position
  // was written: 1 for the match and -1 when nothing is found.
  int position = 7;
  EXPECT_EQ(element->Attributes()->FindNamedItem("Name", &position)->GetText(), "2");
  EXPECT_EQ(position, 1);
  EXPECT_EQ(element->Attributes()->FindNamedItem("NAME", &position), nullptr);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(element->GetAttributeNode("name")->Value(), "3");
  EXPECT_EQ(element->GetAttributeNode("missing"), nullptr);
  EXPECT_EQ(element->Attributes()->RequireNamedItem("name")->GetText(), "3");
  // FindNamedItem and GetAttributeNode answer a missing name with null, while RequireNamedItem
  // throws and quotes the name that was asked for.
  EXPECT_EQ(FailureOf([&] { element->Attributes()->RequireNamedItem("NAME"); }),
            "XML: Attribute does not exist.> \"NAME\"");

  // Renaming the attribute through its own node must be visible to the map at once, without the
  // attribute being added again.
  element->GetAttributeNode("Name")->SetName("title");
  EXPECT_EQ(element->Attributes()->GetNamedItem("title")->GetText(), "2");
}

TEST(DomValues, NamesValuesAndTextOfEveryClass) {
  struct Case {
    TRef<TXmlDNode> node;
    const char* name;
    const char* value;
    const char* text;
    const char* refusedValue;  // kind named by the value message, or null when accepted
    const char* refusedText;   // kind named by the text message, or null when accepted
  };
  // The constructor takes just the name, so the value is set separately before the node goes into
  // the table.
  TRef<TXmlDAttribute> attribute = MakeRef<TXmlDAttribute>("at");
  attribute->SetValue("v");
  const Case cases[] = {
      {MakeRef<TXmlDDocument>(), "#document", "", "", "document", "document"},
      {MakeRef<TXmlDDocumentType>("dt"), "dt", "", "", "documenttype", "documenttype"},
      {MakeRef<TXmlDElement>("x:el"), "x:el", "", "", "element", nullptr},
      {attribute, "at", "v", "v", nullptr, nullptr},
      {MakeRef<TXmlDComment>("c"), "#comment", "c", "c", nullptr, nullptr},
      {MakeRef<TXmlDText>("t"), "#text", "t", "t", nullptr, nullptr},
      {MakeRef<TXmlDCDATASection>("cd"), "#cdata-section", "cd", "cd", nullptr, nullptr},
      {MakeRef<TXmlDProcessingInstruction>("pi", "d"), "pi", "d", "d", nullptr, nullptr},
  };
  // The reads come first because the writes below change the node. Value and text are refused
  // separately: an element rejects a new value but accepts new text, which turns into a child
  // node.
  for (const Case& c : cases) {
    TXmlDNode* node = c.node.get();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(node->NodeName(), c.name);
    EXPECT_EQ(node->GetNodeName(), c.name);
    EXPECT_EQ(node->GetNodeValue(), c.value);
    EXPECT_EQ(node->GetText(), c.text);
    if (c.refusedValue != nullptr) {
      EXPECT_EQ(
          FailureOf([&] { node->SetNodeValue("new"); }),
          Cp1251(std::string("XML: Нельзя изменять значение узла \"") + c.refusedValue + "\""));
    } else {
      // The ampersand shows that setters store the characters as given; neither setting nor
      // reading decodes or escapes them. Escaping happens when markup is written.
      node->SetNodeValue("&value");
      EXPECT_EQ(node->GetNodeValue(), "&value");
      EXPECT_EQ(node->GetText(), "&value");
    }
    if (c.refusedText != nullptr) {
      EXPECT_EQ(FailureOf([&] { node->SetText("new"); }),
                Cp1251(std::string("XML: Нельзя изменять текст узла \"") + c.refusedText + "\""));
    } else {
      node->SetText("<text>");
      EXPECT_EQ(node->GetText(), "<text>");
    }
  }
}

TEST(DomValues, TextOfChildrenJoinsTextAndCdataThroughChildElementsInOrder) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  // The comment and the instruction hold the word "no", so it would appear in the result if their
  // data were counted as text.
  testing::Load(*document, "<a>one<!--no--><b>two<?p no?><c>three</c></b><![CDATA[four]]>five</a>");
  EXPECT_EQ(document->DocumentElement()->GetText(), "onetwothreefourfive");
  EXPECT_EQ(document->GetText(), "onetwothreefourfive");
}

TEST(DomValues, SetTextReplacesEveryChildByOneTextNode) {
  TRef<TXmlDElement> element = MakeRef<TXmlDElement>("e");
  TRef<TXmlDElement> held = MakeRef<TXmlDElement>("held");
  element->AppendChild(held.get());
  // The temporary reference lasts until the end of the statement, by which time the list holds its
  // own, so the comment is neither leaked nor freed early.
  element->AppendChild(TRef<TXmlDNode>(new TXmlDComment("c")).get());
  element->SetAttribute("keep", "1");
  element->SetText("a<b");
  EXPECT_EQ(Dump(element.get()), "element:e[attribute:keep=1]{text:#text=a<b}");
  // Replaced children are detached, not destroyed, so one that is still held can be used
  // elsewhere. The attribute set above is not a child and stays.
  ExpectDetached(held.get());
  EXPECT_EQ(element->GetXml(), "<e keep=\"1\">a&lt;b</e>");
}

TEST(DomMarkup, GetXmlOfEveryClass) {
  TRef<TXmlDDocumentType> doctype = MakeRef<TXmlDDocumentType>("root");
  doctype->AppendChild(TRef<TXmlDNode>(new TXmlDComment("in")).get());
  TRef<TXmlDAttribute> attribute = MakeRef<TXmlDAttribute>("q");
  attribute->SetValue("<\"&'>");
  TRef<TXmlDElement> empty = MakeRef<TXmlDElement>("p:e");
  empty->SetAttribute("a", "1");
  empty->SetAttribute("b", "");

  // Edge cases to keep: a document type without children still writes its brackets, an instruction
  // without data still writes the space after its target, an element without children closes
  // itself, and an empty attribute value keeps its quotes.
  const std::pair<TRef<TXmlDNode>, const char*> cases[] = {
      {doctype, "<!DOCTYPE root [<!--in-->]>"},
      {MakeRef<TXmlDDocumentType>("d"), "<!DOCTYPE d []>"},
      {attribute, "q=\"&lt;&quot;&amp;&apos;&gt;\""},
      {empty, "<p:e a=\"1\" b=\"\"/>"},
      {MakeRef<TXmlDText>("a&b<c"), "a&amp;b&lt;c"},
      // Comment, CDATA and instruction data go out unchanged, even when not well-formed.
      {MakeRef<TXmlDComment>("a-->&"), "<!--a-->&-->"},
      {MakeRef<TXmlDCDATASection>("]]>&"), "<![CDATA[]]>&]]>"},
      {MakeRef<TXmlDProcessingInstruction>("t", "x&y"), "<?t x&y?>"},
      {MakeRef<TXmlDProcessingInstruction>("t", ""), "<?t ?>"},
      {MakeRef<TXmlDDocument>(), ""},
  };
  // The expected text is a C string, but the left side is a std::string, so the comparison is by
  // content and not by pointer.
  for (const auto& [node, xml] : cases) EXPECT_EQ(node->GetXml(), xml);
}

TEST(DomMarkup, CloneNodeMakesAShallowDetachedCopy) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  testing::Load(*document, "<!DOCTYPE d><?pi data?><!--c--><e a=\"1\"><f/>text<![CDATA[cd]]></e>");
  std::vector<std::string> copies;
  // Checks each copy on its own and stores its dump, so the list at the end shows what was copied,
  // in the order of the calls.
  const auto copyOf = [&copies](TXmlDNode* node) {
    TRef<TXmlDNode> copy(node->CloneNode());
    EXPECT_EQ(copy->RefCount, 1);  // ours alone: the copy starts at 0
    EXPECT_NE(copy.get(), node);
    EXPECT_EQ(copy->NodeType(), node->NodeType());
    ExpectDetached(copy.get());
    EXPECT_FALSE(copy->HasChildNodes());
    copies.push_back(Dump(copy.get()));
  };
  copyOf(document.get());
  for (TXmlDNode* node = document->FirstChild(); node; node = node->NextSibling()) copyOf(node);
  TXmlDElement* element = document->DocumentElement();
  for (TXmlDNode* node = element->FirstChild(); node; node = node->NextSibling()) copyOf(node);
  copyOf(element->Attributes()->Item(0));
  // Nine copies: the document, its four children, the three children of e, and the attribute. The
  // copy of e appears as plain "element:e", so a clone leaves out attributes as well as children.
  EXPECT_EQ(copies, (std::vector<std::string>{"document:#document", "documenttype:d",
                                              "processinginstruction:pi=data", "comment:#comment=c",
                                              "element:e", "element:f", "text:#text=text",
                                              "cdatasection:#cdata-section=cd", "attribute:a=1"}));
}

TEST(DomLifetime, DroppingTheTopFreesTheTreeButKeepsHeldSubtreesWhole) {
  TRef<TXmlDDocument> document = MakeRef<TXmlDDocument>();
  testing::Load(*document, "<a><b x=\"1\"><c><d/></c></b><e/></a>");
  TRef<TXmlDNode> b = document->DocumentElement()->FindChild("b");
  // Holds the child list itself and not its element, so the list survives while the node that
  // owned it is freed.
  TRef<TXmlDNodeList> list = document->DocumentElement()->ChildNodes();
  // One reference is this handle's and the other the child list's. After the document goes, the
  // second must be gone too.
  EXPECT_EQ(b->RefCount, 2);
  document = nullptr;  // under the sanitizers, anything freed twice or not at all fails here

  ExpectDetached(b.get());
  EXPECT_EQ(b->RefCount, 1);
  // Freeing stops at a node that is still held: b keeps its attribute and everything below it,
  // although its parent and its sibling e are gone.
  EXPECT_EQ(Dump(b.get()), "element:b[attribute:x=1]{element:c{element:d}}");
  // A list that outlives its node is empty and has no owner.
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Owner(), nullptr);
}

// Builds `depth` nested elements without the loader (and so beyond the load bound).
TRef<TXmlDElement> DeepChain(int depth) {
  TRef<TXmlDElement> top = MakeRef<TXmlDElement>("e");
  TXmlDNode* deepest = top.get();
  // Counting starts at 1 because the top element is already the first level, so depth is the exact
  // number of elements; the text node comes on top of that.
  for (int level = 1; level < depth; ++level) {
    TRef<TXmlDElement> next = MakeRef<TXmlDElement>("e");
    deepest->AppendChild(next.get());
    // The raw pointer stays valid after the handle ends with this pass, because the parent's list
    // now owns the element and the chain hangs from top.
    deepest = next.get();
  }
  deepest->AppendChild(TRef<TXmlDNode>(new TXmlDText("x")).get());
  return top;
}

TEST(DomLifetime, DeepTreesAreWalkedAndFreedWithoutDeepRecursion) {
  // 100,000 levels would overflow an 8 MiB stack if any walk recursed once per level.
  constexpr int depth = 100000;
  TRef<TXmlDElement> top = DeepChain(depth);
  EXPECT_EQ(top->GetText(), "x");
  // Each level writes <e> and </e>, 3 + 4 = 7 characters, and the text adds one: 700,001 for
  // 100,000 levels.
  EXPECT_EQ(top->GetXml().size(), static_cast<std::size_t>(depth) * 7 + 1);
  // Dropping the last reference here frees the whole chain inside the test. If each element
  // released its child from within its own destructor, this line would overflow the stack.
  top = nullptr;
}

}  // namespace
}  // namespace tessel
