// The document model: a tree of reference-counted nodes (document, document type, element,
// attribute, text, CDATA section, comment, processing instruction) built from the XML reader's
// items, with lookups by exact name, value and text access, insertion and removal of nodes,
// shallow copies and conversion back to markup. A node list holds one counted reference per node
// and a node holds one to each of its two lists; parent and sibling links are plain pointers, so
// dropping the last reference to the top of a tree frees the whole tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ByteBlock.h"
#include "base/Exception.h"
#include "base/Stream.h"
#include "xml/XUtils.h"

namespace tessel {

// Kind codes of the nodes: the W3C DOM node types minus one. Entity references, entities,
// document fragments and notations have a code and a name only; no such node is ever made.
enum TXmlDNodeType : uint8_t {
  ntElement = 0,
  ntAttribute = 1,
  ntText = 2,
  ntCDATASection = 3,
  ntEntityReference = 4,
  ntEntity = 5,
  ntProcessingInstruction = 6,
  ntComment = 7,
  ntDocument = 8,
  ntDocumentType = 9,
  ntDocumentFragment = 10,
  ntNotation = 11,
};

// The kind name of a code ("element", "attribute", ...); empty for a code outside the table.
std::string NodeTypeNameOf(uint8_t nodeType);

class TXmlReader;
struct TXmlTextSummary;
class TXmlDNodeList;
class TXmlDNamedNodeMap;
class TXmlDElement;
class TXmlDAttribute;

// The bytes of a document loaded from memory. Text nodes of that load point into them instead of
// holding copies, and each such node keeps them alive with a counted reference, so the bytes live
// exactly as long as some node still shows them, whichever document the node has moved to.
class TXmlDLoadedBytes : public TRefObject {
 public:
  explicit TXmlDLoadedBytes(ByteBlock bytes) : bytes_(std::move(bytes)) {}
  std::string_view View() const { return bytes_.View(); }

 private:
  ByteBlock bytes_;
};

class TXmlDNode : public TRefObject {
 public:
  ~TXmlDNode() override;

  uint8_t NodeType() const { return nodeType_; }
  // Cached GetNodeName(); every lookup by name compares with this cache.
  const std::string& NodeName() const { return nodeName_; }
  // Never null. A node's two lists are made when they are first asked for: most nodes of a large
  // document never hold a child or an attribute, and an empty list behaves as no list.
  TXmlDNodeList* ChildNodes() const;
  TXmlDNamedNodeMap* Attributes() const;
  TXmlDNode* ParentNode() const { return parentNode_; }
  TXmlDNode* PreviousSibling() const { return previousSibling_; }
  TXmlDNode* NextSibling() const { return nextSibling_; }

  virtual std::string GetNodeName() const = 0;
  virtual std::string GetNodeValue() const = 0;
  virtual void SetNodeValue(const std::string& value) = 0;
  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetXml() const = 0;
  // A shallow copy: a new node with count 0 in no list, without children or attributes.
  virtual TXmlDNode* CloneNode() const = 0;

  TXmlDNode* FirstChild() const;
  TXmlDNode* LastChild() const;
  bool HasChildNodes() const;
  std::string NodeTypeName() const;
  void UpdateNames();

  // The text that GetText would return, without copying it, where one node holds all of it:
  // - an element or the document: the data of the only text or CDATA node below it that holds
  //   any bytes (a payload file's element holds exactly one); empty when no node below holds
  //   text. When two or more nodes below hold text, the text exists nowhere in one piece and
  //   this throws Exception; GetText joins the pieces.
  // - an attribute, text, CDATA section, comment or processing instruction: its own value;
  //   a document type: empty.
  // The view stays valid until the node that holds the bytes changes its value or is destroyed.
  std::string_view TextView() const;
  // Inserts `node` at `position` (-1 for the end) among the children, taking it away from its
  // former parent first. Refuses a child kind this node cannot hold, and refuses this node itself
  // or one of its ancestors; a refused insertion changes nothing. Returns the position used.
  int InsertChild(TXmlDNode* node, int position);
  int AppendChild(TXmlDNode* node);
  // Returns the former position of `node`; throws when it is not a child of this node.
  int RemoveChild(TXmlDNode* node);
  // First direct child of any kind whose NodeName equals `name` byte for byte, or null.
  TXmlDNode* FindChild(std::string_view name) const;
  void ClearChildNodes();
  void ClearAttributes();

 protected:
  explicit TXmlDNode(uint8_t nodeType);
  // Elements and attributes keep their name only in the cache, which is what lookups compare.
  void SetCachedName(std::string name) { nodeName_ = std::move(name); }
  // Raises the "cannot change the value of this node" failure naming this node's kind.
  [[noreturn]] void FailValueChange() const;
  // Raises the "cannot change the text of this node" failure naming this node's kind.
  [[noreturn]] void FailTextChange() const;
  // Text and CDATA data below this node, through child elements, in document order.
  std::string ChildrenText() const;
  // Markup of this node and everything below it.
  std::string SubtreeXml() const;

 private:
  friend class TXmlDNodeList;
  // Releases the nodes in `detached` from the back; one that dies adds its children first.
  static void ReleaseDetached(std::vector<TXmlDNode*>& detached);
  void CheckCanHold(const TXmlDNode* node) const;
  bool IsSelfOrAncestorOf(const TXmlDNode* node) const;

  uint8_t nodeType_;
  std::string nodeName_;
  mutable TXmlDNodeList* childNodes_ = nullptr;
  mutable TXmlDNamedNodeMap* attributes_ = nullptr;
  TXmlDNode* parentNode_ = nullptr;
  TXmlDNode* previousSibling_ = nullptr;
  TXmlDNode* nextSibling_ = nullptr;
};

// An ordered list of nodes holding one counted reference to each. A linking list (every list the
// model makes) sets the parent and sibling links of the nodes it holds.
class TXmlDNodeList : public TRefObject {
 public:
  TXmlDNodeList(TXmlDNode* owner, bool linkNodes);
  ~TXmlDNodeList() override;

  TXmlDNode* Owner() const { return owner_; }
  bool LinkNodes() const { return linkNodes_; }

  int Count() const { return items_.Count(); }
  // Throws the list index error for a position outside 0..Count-1.
  TXmlDNode* Item(int position) const;
  // -1 stands for the end. A linking list refuses a node that already has a parent.
  int Insert(TXmlDNode* node, int position);
  void Delete(int position);
  void Clear();
  int IndexOf(const TXmlDNode* node) const;

 private:
  friend class TXmlDNode;
  // Run by the owner's destructor: takes every node out, from the last to the first, appending it
  // to `detached` with the list's reference handed over, and forgets the owner, so that a list
  // somebody else still holds never points at a freed node.
  void Orphan(std::vector<TXmlDNode*>& detached);

  TXmlDNode* owner_;
  bool linkNodes_;
  TRefObjectList items_;
};

// A node list with lookup by name (the first match in list order, exact bytes).
class TXmlDNamedNodeMap : public TXmlDNodeList {
 public:
  using TXmlDNodeList::TXmlDNodeList;

  TXmlDNode* FindNamedItem(std::string_view name, int* position = nullptr) const;
  TXmlDNode* GetNamedItem(std::string_view name) const;
  // Never null: throws Exception ("XML: Attribute does not exist.> " and the quoted name).
  TXmlDNode* RequireNamedItem(std::string_view name) const;
};

class TXmlDDocumentType : public TXmlDNode {
 public:
  explicit TXmlDDocumentType(std::string name);

  const std::string& Name() const { return name_; }
  void SetName(std::string name);

  std::string GetNodeName() const override;
  std::string GetNodeValue() const override;
  void SetNodeValue(const std::string& value) override;
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  std::string GetXml() const override;
  TXmlDNode* CloneNode() const override;

 private:
  std::string name_;
};

class TXmlDElement : public TXmlDNode {
 public:
  explicit TXmlDElement(std::string tagName);

  const std::string& TagName() const { return NodeName(); }
  void SetTagName(std::string name);
  // Sets the value of the attribute of that name, adding it at the end when it is new.
  void SetAttribute(const std::string& name, const std::string& value);
  TXmlDAttribute* GetAttributeNode(std::string_view name) const;

  std::string GetNodeName() const override;
  std::string GetNodeValue() const override;
  void SetNodeValue(const std::string& value) override;
  std::string GetText() const override;
  // Replaces every child by one new text node.
  void SetText(const std::string& text) override;
  std::string GetXml() const override;
  TXmlDNode* CloneNode() const override;
};

class TXmlDAttribute : public TXmlDNode {
 public:
  explicit TXmlDAttribute(std::string name);

  const std::string& Name() const { return NodeName(); }
  void SetName(std::string name);
  const std::string& Value() const { return value_; }
  void SetValue(std::string value) { value_ = std::move(value); }

  std::string GetNodeName() const override;
  std::string GetNodeValue() const override;
  void SetNodeValue(const std::string& value) override;
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  std::string GetXml() const override;
  TXmlDNode* CloneNode() const override;

 private:
  std::string value_;
};

// Common base of comments, texts and CDATA sections: value and text are the Data. The data is
// either a string of the node's own or, for text loaded from memory, a view of the loaded bytes
// that the node keeps alive (TXmlDLoadedBytes).
class TXmlDCharacterData : public TXmlDNode {
 public:
  std::string_view Data() const { return bytes_ ? shared_ : std::string_view(data_); }
  void SetData(std::string data);
  // Shows `data`, which lies inside `bytes`, without copying it.
  void ShareData(TXmlDLoadedBytes* bytes, std::string_view data);

  std::string GetNodeValue() const override;
  void SetNodeValue(const std::string& value) override;
  std::string GetText() const override;
  void SetText(const std::string& text) override;

 protected:
  TXmlDCharacterData(uint8_t nodeType, std::string data);
  // A copy of this node's data into `copy`, sharing the loaded bytes where this node does.
  void CopyDataTo(TXmlDCharacterData& copy) const;

 private:
  std::string data_;
  std::string_view shared_;
  TRef<TXmlDLoadedBytes> bytes_;
};

class TXmlDComment : public TXmlDCharacterData {
 public:
  explicit TXmlDComment(std::string data);
  std::string GetNodeName() const override;
  std::string GetXml() const override;
  TXmlDNode* CloneNode() const override;
};

class TXmlDText : public TXmlDCharacterData {
 public:
  explicit TXmlDText(std::string data);
  std::string GetNodeName() const override;
  std::string GetXml() const override;
  TXmlDNode* CloneNode() const override;

 protected:
  TXmlDText(uint8_t nodeType, std::string data);
};

class TXmlDCDATASection : public TXmlDText {
 public:
  explicit TXmlDCDATASection(std::string data);
  std::string GetNodeName() const override;
  std::string GetXml() const override;
  TXmlDNode* CloneNode() const override;
};

class TXmlDProcessingInstruction : public TXmlDNode {
 public:
  TXmlDProcessingInstruction(std::string target, std::string data);

  const std::string& Target() const { return target_; }
  void SetTarget(std::string target);
  const std::string& Data() const { return data_; }
  void SetData(std::string data) { data_ = std::move(data); }

  std::string GetNodeName() const override;
  std::string GetNodeValue() const override;
  void SetNodeValue(const std::string& value) override;
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  std::string GetXml() const override;
  TXmlDNode* CloneNode() const override;

 private:
  std::string target_;
  std::string data_;
};

class TXmlDDocument : public TXmlDNode {
 public:
  // Deepest element nesting a load accepts; deeper input fails with a message saying so. The
  // loader and the walks over a tree (text, markup, destruction) need no stack per level.
  static constexpr int MaxElementDepth = 10000;

  TXmlDDocument();

  // The first child of kind element, or null.
  TXmlDElement* DocumentElement() const;
  // Replaces the whole content by the tree read from the stream; the stream stays the caller's.
  // A failed load keeps every node built before the failure.
  void LoadFromStream(Stream& stream);
  // Loads bytes already in memory, taking them over: no copy of them is made, and the text
  // nodes of the tree show their text in place (TXmlDLoadedBytes). Same tree, failures and
  // messages as LoadFromStream over the same bytes.
  void LoadFromBuffer(std::string bytes);
  // The same over bytes that stay where they are and unchanged for as long as any node of the
  // tree lives (a resource of the running program): nothing is copied or owned.
  void LoadFromView(std::string_view bytes);
  // Opens the file for shared reading and loads it; when the file cannot be opened the open
  // error propagates and the document is unchanged. The file is read whole, then loaded as by
  // LoadFromBuffer; when it cannot be read whole, the document is left empty.
  void LoadFromFile(const std::string& name);
  // True when the last load met the end of its input while elements were still open. Such a
  // load succeeds (the tree holds everything read), but a package cut short shows this way.
  bool EndedInsideElement() const { return endedInsideElement_; }

  std::string GetNodeName() const override;
  std::string GetNodeValue() const override;
  void SetNodeValue(const std::string& value) override;
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  std::string GetXml() const override;
  TXmlDNode* CloneNode() const override;

 private:
  void LoadFromBytes(TXmlDLoadedBytes& bytes);

  bool endedInsideElement_ = false;
};

// What a load does beyond the reader's own rules, for code that walks a document with the reader
// and builds no tree: it then accepts, refuses and reads exactly what a load would.
// True when a load makes a text node of this raw text item (a text of blanks only that holds a
// line break makes none).
bool XmlLoadKeepsText(std::string_view raw);
// The same judgement of a text the reader only summarised (TXmlReader::KeepTexts).
bool XmlLoadKeepsText(const TXmlTextSummary& summary);
// A raw text or attribute value as a load stores it: entity references decoded.
std::string XmlLoadedValue(std::string raw);
// A load's failures: an item that cannot stand where the reader gave it, a document type inside
// an element, an end tag that does not close the open element, elements nested deeper than
// TXmlDDocument::MaxElementDepth.
[[noreturn]] void FailMisplacedXmlItem();
[[noreturn]] void FailXmlDocumentTypeInElement();
[[noreturn]] void FailXmlTagNamesDiffer();
[[noreturn]] void FailXmlNestingTooDeep();
// The top level of a document as a load walks it, from the first item to the end: a processing
// instruction, document type or comment goes to `outsideElements`, an element start to `element`,
// and each must read past what it was given; any other item fails as a load fails.
void WalkXmlTopLevel(TXmlReader& reader, const std::function<void()>& outsideElements,
                     const std::function<void()>& element);

}  // namespace tessel

// Usage: tessel::TRef<tessel::TXmlDDocument> doc = tessel::MakeRef<tessel::TXmlDDocument>();
//        doc->LoadFromFile(path); tessel::TXmlDElement* app = doc->DocumentElement();
//        std::string n = app->FindChild("externalfiles")->Attributes()
//                            ->RequireNamedItem("filenum")->GetText();
