// The document model: nodes, node lists, and the loader that builds a tree from the reader.
#include "xml/XXmlDom.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/Exception.h"
#include "xml/XXml.h"

namespace tessel {

namespace {

// The model's messages are Windows-1251 text.
// "XML: node " ... " cannot contain the subnode " ... / " cannot contain subnodes"
constexpr char kNodePrefix[] = "XML: \xF3\xE7\xE5\xEB ";
constexpr char kCannotHoldChild[] =
    " \xED\xE5 \xEC\xEE\xE6\xE5\xF2 \xF1\xEE\xE4\xE5\xF0\xE6\xE0\xF2\xFC "
    "\xEF\xEE\xE4\xF3\xE7\xE5\xEB ";
constexpr char kCannotHoldChildren[] =
    " \xED\xE5 \xEC\xEE\xE6\xE5\xF2 \xF1\xEE\xE4\xE5\xF0\xE6\xE0\xF2\xFC "
    "\xEF\xEE\xE4\xF3\xE7\xEB\xFB";
// "XML: subnode to remove not found"
constexpr char kChildNotFound[] =
    "XML: \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED \xEF\xEE\xE4\xF3\xE7\xE5\xEB \xE4\xEB\xFF "
    "\xF3\xE4\xE0\xEB\xE5\xED\xE8\xFF";
// "XML: a node cannot be added to two lists"
constexpr char kNodeInTwoLists[] =
    "XML: \xCD\xE5\xEB\xFC\xE7\xFF \xE4\xEE\xE1\xE0\xE2\xEB\xFF\xF2\xFC \xF3\xE7\xE5\xEB \xE2 "
    "\xE4\xE2\xE0 \xF1\xEF\xE8\xF1\xEA\xE0";
// "XML: cannot change the value of node " / "XML: cannot change the text of node "
constexpr char kCannotChangeValue[] =
    "XML: \xCD\xE5\xEB\xFC\xE7\xFF \xE8\xE7\xEC\xE5\xED\xFF\xF2\xFC "
    "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5 \xF3\xE7\xEB\xE0 ";
constexpr char kCannotChangeText[] =
    "XML: \xCD\xE5\xEB\xFC\xE7\xFF \xE8\xE7\xEC\xE5\xED\xFF\xF2\xFC \xF2\xE5\xEA\xF1\xF2 "
    "\xF3\xE7\xEB\xE0 ";
// "XML: a node cannot be inserted into itself or into its own subnode"
constexpr char kInsertIntoItself[] =
    "XML: \xCD\xE5\xEB\xFC\xE7\xFF \xE2\xF1\xF2\xE0\xE2\xE8\xF2\xFC \xF3\xE7\xE5\xEB \xE2 "
    "\xF1\xE0\xEC\xEE\xE3\xEE \xF1\xE5\xE1\xFF \xE8\xEB\xE8 \xE2 \xF1\xE2\xEE\xE9 "
    "\xEF\xEE\xE4\xF3\xE7\xE5\xEB";
// "XML: opening and closing tag names differ"
constexpr char kTagNamesDiffer[] =
    "XML: \xC8\xEC\xE5\xED\xE0 \xEE\xF2\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xE8 "
    "\xE7\xE0\xEA\xF0\xFB\xE2\xE0\xFE\xF9\xE5\xE3\xEE \xF2\xFD\xE3\xEE\xE2 \xED\xE5 "
    "\xF1\xEE\xE2\xEF\xE0\xE4\xE0\xFE\xF2";
// "XML: wrong construction in the XML document"
constexpr char kBadConstruction[] =
    "XML: \xED\xE5\xEF\xF0\xE0\xE2\xE8\xEB\xFC\xED\xE0\xFF "
    "\xEA\xEE\xED\xF1\xF2\xF0\xF3\xEA\xF6\xE8\xFF \xE2 XML-\xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE5";
// "XML: element nesting too deep, more levels than " and the bound
constexpr char kNestingTooDeep[] =
    "XML: \xD1\xEB\xE8\xF8\xEA\xEE\xEC \xE3\xEB\xF3\xE1\xEE\xEA\xE0\xFF "
    "\xE2\xEB\xEE\xE6\xE5\xED\xED\xEE\xF1\xF2\xFC \xFD\xEB\xE5\xEC\xE5\xED\xF2\xEE\xE2, "
    "\xF3\xF0\xEE\xE2\xED\xE5\xE9 \xE1\xEE\xEB\xFC\xF8\xE5 ";
constexpr char kMissingAttribute[] = "XML: Attribute does not exist.> ";

// The exception is tagged as Windows-1251, so every piece joined into the message has to be in
// that code page; plain ASCII pieces such as the node type names fit because their bytes are the
// same there. Being noreturn, it can end a switch case or a branch without a break or return after
// it.
[[noreturn]] void Fail(std::string message) {
  throw Exception(std::move(message), MessageCodePage::Windows1251);
}

// The text goes between the quotes unescaped, so a caller that builds markup has to encode it
// first, as TXmlDAttribute::GetXml does.
std::string Quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '"';
  result += text;
  result += '"';
  return result;
}

// A linear scan that compares names byte for byte and stops at the first match, so with duplicates
// the lowest position wins. `position` may be null; otherwise it receives the index, or -1 when
// nothing matches, and is written on both outcomes.
TXmlDNode* FindByName(const TXmlDNodeList& list, std::string_view name, int* position) {
  const int count = list.Count();
  for (int index = 0; index < count; ++index) {
    TXmlDNode* node = list.Item(index);
    if (node->NodeName() == name) {
      if (position != nullptr) *position = index;
      return node;
    }
  }
  if (position != nullptr) *position = -1;
  return nullptr;
}

// Refused means that the parent takes children but not of this type; NoChildren means that it
// takes none. CheckCanHold words its two messages by this difference.
enum class ChildRule { Accepted, Refused, NoChildren };

// The rule looks at the two types alone and not at what the parent already holds, so a document
// may receive several elements. Text and CDATA are accepted by an element but refused directly
// under a document.
ChildRule ChildRuleFor(uint8_t parentType, uint8_t childType) {
  switch (parentType) {
    case ntElement:
      return childType == ntElement || childType == ntText || childType == ntCDATASection ||
                     childType == ntProcessingInstruction || childType == ntComment
                 ? ChildRule::Accepted
                 : ChildRule::Refused;
    case ntDocument:
      return childType == ntElement || childType == ntProcessingInstruction ||
                     childType == ntComment || childType == ntDocumentType
                 ? ChildRule::Accepted
                 : ChildRule::Refused;
    case ntDocumentType:
      return ChildRule::Accepted;
    default:
      return ChildRule::NoChildren;
  }
}

// Visits every node below `root` in document order through the parent and sibling links, without
// recursion. `enter(node)` says whether to go down into the node's children; `leave(node)` runs
// once the node and everything below it has been visited.
template <class Enter, class Leave>
void WalkSubtree(const TXmlDNode* root, Enter enter, Leave leave) {
  // The root itself is never passed to the callbacks; a caller that needs it handles it, as
  // SubtreeXml does. For a root holding a(b, c) and d the calls are: enter a, enter b, leave b,
  // enter c, leave c, leave a, enter d, leave d. The callbacks must leave the links alone, because
  // the walk keeps no other record of its place.
  const TXmlDNode* node = root->FirstChild();
  while (node != nullptr) {
    // A node whose children are skipped or absent still gets its leave call below, so each enter
    // is paired with exactly one leave.
    if (enter(node) && node->HasChildNodes()) {
      node = node->FirstChild();
      continue;
    }
    leave(node);
    // The last sibling has been left, so its parent is complete as well: climb, leaving each
    // finished ancestor, until one has a next sibling. Reaching the root ends the walk before
    // leave could be called on it.
    while (node->NextSibling() == nullptr) {
      node = node->ParentNode();
      if (node == root) return;
      leave(node);
    }
    node = node->NextSibling();
  }
}

// The markup before a node's children; returns whether the children and CloseMarkup follow.
bool OpenMarkup(const TXmlDNode* node, std::string& xml) {
  switch (node->NodeType()) {
    case ntElement: {
      const auto* element = static_cast<const TXmlDElement*>(node);
      xml += '<';
      xml += element->TagName();
      const TXmlDNamedNodeMap* attributes = element->Attributes();
      for (int index = 0; index < attributes->Count(); ++index) {
        xml += ' ';
        xml += attributes->Item(index)->GetXml();
      }
      // A childless element is closed here and now. CloseMarkup is still called for it by the walk
      // and repeats this HasChildNodes test, so the two conditions must stay the same or the tags
      // will not balance.
      if (!element->HasChildNodes()) {
        xml += "/>";
        return false;
      }
      xml += '>';
      return true;
    }
    case ntDocumentType:
      xml += "<!DOCTYPE ";
      xml += static_cast<const TXmlDDocumentType*>(node)->Name();
      xml += " [";
      return true;
    case ntDocument:
      return true;
    // GetXml of these kinds builds its text directly and does not come back through SubtreeXml,
    // which keeps the writing of a deep tree free of recursion.
    default:  // kinds that never have children
      xml += node->GetXml();
      return false;
  }
}

void CloseMarkup(const TXmlDNode* node, std::string& xml) {
  switch (node->NodeType()) {
    case ntElement:
      if (node->HasChildNodes()) {
        xml += "</";
        xml += static_cast<const TXmlDElement*>(node)->TagName();
        xml += '>';
      }
      break;
    // The bracket opened by OpenMarkup is closed whether or not there were children, so an empty
    // document type named t gives "<!DOCTYPE t []>".
    case ntDocumentType:
      xml += "]>";
      break;
    default:
      break;
  }
}

}  // namespace

std::string NodeTypeNameOf(uint8_t nodeType) {
  // Indexed directly by node type, so the order has to follow the values of the nt constants. A
  // type past the twelve names gives an empty string instead of reading beyond the table.
  static const char* const names[] = {"element",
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
  return nodeType < std::size(names) ? names[nodeType] : "";
}

// ---- TXmlDNode ---------------------------------------------------------------------------------

TXmlDNode::TXmlDNode(uint8_t nodeType) : nodeType_(nodeType) {}

// Both lists are emptied through Orphan, which also clears their owner, so a list that somebody
// still holds does not point back at this destroyed node.
TXmlDNode::~TXmlDNode() {
  // Attributes go first, then the children. A child that dies with us hands its own children to
  // the work list before it goes, so a deep tree is freed without one nested call per level.
  std::vector<TXmlDNode*> detached;
  if (attributes_ != nullptr) {
    attributes_->Orphan(detached);
    ReleaseDetached(detached);
    ClearRef(attributes_);
  }
  if (childNodes_ != nullptr) {
    childNodes_->Orphan(detached);
    ReleaseDetached(detached);
    ClearRef(childNodes_);
  }
}

void TXmlDNode::ReleaseDetached(std::vector<TXmlDNode*>& detached) {
  while (!detached.empty()) {
    TXmlDNode* node = detached.back();
    detached.pop_back();
    // A count of 1 means that only the work list holds the node, so the Release below will destroy
    // it; its children are moved to the work list first and its destructor then finds an empty
    // list. A node referenced from elsewhere survives and keeps its children, with only its own
    // parent and sibling links cut.
    if (node->RefCount == 1 && node->childNodes_ != nullptr) node->childNodes_->Orphan(detached);
    TRefObject::Release(node);
  }
}

// The list is created on first request, even through a const node, so the result is never null.
// Code that only asks whether there are children should use HasChildNodes, which does not create a
// list for a leaf.
TXmlDNodeList* TXmlDNode::ChildNodes() const {
  if (childNodes_ == nullptr) {
    InitRef(childNodes_, new TXmlDNodeList(const_cast<TXmlDNode*>(this), true));
  }
  return childNodes_;
}

// Created on demand like the child list, so merely looking up an attribute gives the node a map.
TXmlDNamedNodeMap* TXmlDNode::Attributes() const {
  if (attributes_ == nullptr) {
    InitRef(attributes_, new TXmlDNamedNodeMap(const_cast<TXmlDNode*>(this), true));
  }
  return attributes_;
}

TXmlDNode* TXmlDNode::FirstChild() const {
  return HasChildNodes() ? childNodes_->Item(0) : nullptr;
}

TXmlDNode* TXmlDNode::LastChild() const {
  return HasChildNodes() ? childNodes_->Item(childNodes_->Count() - 1) : nullptr;
}

bool TXmlDNode::HasChildNodes() const {
  return childNodes_ != nullptr && childNodes_->Count() > 0;
}

std::string TXmlDNode::NodeTypeName() const {
  return NodeTypeNameOf(nodeType_);
}

// Caches the result of the virtual GetNodeName in nodeName_. The concrete class has to call it
// from its own constructor body, since during a base constructor the call would not reach the
// derived override, and again after any change to the field the name comes from.
void TXmlDNode::UpdateNames() {
  nodeName_ = GetNodeName();
}

// Fail does not return, so the two refusing cases cannot run on into each other. The type rule is
// checked before the ancestor walk, and both run before InsertChild touches any link.
void TXmlDNode::CheckCanHold(const TXmlDNode* node) const {
  switch (ChildRuleFor(nodeType_, node->nodeType_)) {
    case ChildRule::Accepted:
      break;
    case ChildRule::Refused:
      Fail(kNodePrefix + Quoted(NodeTypeName()) + kCannotHoldChild + Quoted(node->NodeTypeName()));
    case ChildRule::NoChildren:
      Fail(kNodePrefix + Quoted(NodeTypeName()) + kCannotHoldChildren);
  }
  if (node->IsSelfOrAncestorOf(this)) Fail(kInsertIntoItself);
}

bool TXmlDNode::IsSelfOrAncestorOf(const TXmlDNode* node) const {
  if (node == this) return true;
  // Only a node with children can be somebody's ancestor; this spares freshly built nodes the walk.
  if (!HasChildNodes()) return false;
  // Climbs from the intended parent, so the cost is the depth of that parent and not the size of
  // the subtree being moved.
  for (const TXmlDNode* up = node->parentNode_; up != nullptr; up = up->parentNode_) {
    if (up == this) return true;
  }
  return false;
}

int TXmlDNode::InsertChild(TXmlDNode* node, int position) {
  // Checked before the node leaves its old parent, so a refused insertion leaves the node where it
  // was.
  CheckCanHold(node);
  // Our own reference keeps the node alive between leaving its old parent and entering us.
  TRef<TXmlDNode> hold(node);
  if (node->parentNode_ != nullptr) node->parentNode_->RemoveChild(node);
  TXmlDNodeList* children = ChildNodes();
  // Worked out after the removal above, and an explicit position counts the same way. With
  // children A, B, C, moving A to position 2 first leaves B, C and then gives B, C, A; appending A
  // again gives the same order.
  if (position == -1) position = children->Count();
  return children->Insert(node, position);
}

int TXmlDNode::AppendChild(TXmlDNode* node) {
  return InsertChild(node, -1);
}

// The list's reference is dropped here, so a caller that wants to go on using the node must hold
// one of its own, as InsertChild does. Returns the position the node had, and throws when it is
// not a direct child.
int TXmlDNode::RemoveChild(TXmlDNode* node) {
  const int position = childNodes_ == nullptr ? -1 : childNodes_->IndexOf(node);
  if (position < 0) Fail(kChildNotFound);
  childNodes_->Delete(position);
  return position;
}

// Looks at direct children only and returns the first of that name, or null; the child list is not
// created for the search.
TXmlDNode* TXmlDNode::FindChild(std::string_view name) const {
  return childNodes_ == nullptr ? nullptr : FindByName(*childNodes_, name, nullptr);
}

void TXmlDNode::ClearChildNodes() {
  if (childNodes_ != nullptr) childNodes_->Clear();
}

void TXmlDNode::ClearAttributes() {
  if (attributes_ != nullptr) attributes_->Clear();
}

void TXmlDNode::FailValueChange() const {
  Fail(kCannotChangeValue + Quoted(NodeTypeName()));
}

void TXmlDNode::FailTextChange() const {
  Fail(kCannotChangeText + Quoted(NodeTypeName()));
}

// Calls `visit` with the data of every text and CDATA node below `root`, in document order.
template <class Visit>
void VisitTexts(const TXmlDNode* root, Visit visit) {
  // `root` is only a starting point: called on a text node, this visits nothing.
  if (!root->HasChildNodes()) return;
  WalkSubtree(
      root,
      [&visit](const TXmlDNode* node) {
        const uint8_t type = node->NodeType();
        if (type == ntText || type == ntCDATASection) {
          visit(static_cast<const TXmlDCharacterData*>(node)->Data());
        }
        // Only elements are entered, so comments, processing instructions and whatever lies under
        // a document type add nothing to the text.
        return type == ntElement;
      },
      [](const TXmlDNode*) {});
}

std::string TXmlDNode::ChildrenText() const {
  // Sized once: the text of a payload file is tens of megabytes.
  std::size_t size = 0;
  // The first walk adds up the sizes and the second appends. Both must visit the same nodes, or
  // the reserved size would no longer fit the result.
  VisitTexts(this, [&size](std::string_view data) { size += data.size(); });
  std::string text;
  text.reserve(size);
  VisitTexts(this, [&text](std::string_view data) { text += data; });
  return text;
}

// Gives the text without copying it, so the view is good only while the node that holds the text
// lives and its data stays unchanged. Elements and documents can offer this when at most one text
// or CDATA node below them is non-empty; GetText joins the pieces and has no such limit.
std::string_view TXmlDNode::TextView() const {
  switch (nodeType_) {
    case ntElement:
    case ntDocument: {
      std::string_view only;
      int holders = 0;
      VisitTexts(this, [&](std::string_view data) {
        // Empty pieces are not counted. An element holding "" and "abc" gives "abc", one holding
        // "ab" and a CDATA "cd" throws, and one with no text gives an empty view.
        if (data.empty()) return;
        only = data;
        ++holders;
      });
      if (holders > 1) {
        throw Exception("XML: the text of \"" + nodeName_ +
                        "\" is held by several nodes and has no single view");
      }
      return only;
    }
    case ntText:
    case ntCDATASection:
    case ntComment:
      return static_cast<const TXmlDCharacterData*>(this)->Data();
    case ntAttribute:
      return static_cast<const TXmlDAttribute*>(this)->Value();
    case ntProcessingInstruction:
      return static_cast<const TXmlDProcessingInstruction*>(this)->Data();
    default:
      return std::string_view();
  }
}

// WalkSubtree leaves out its root, so the root's own opening and closing are written around it.
// For an element a with attribute x="1", an empty child b and the text t, the pieces are <a
// x="1">, then <b/>, then t, then </a>.
std::string TXmlDNode::SubtreeXml() const {
  std::string xml;
  const auto enter = [&xml](const TXmlDNode* node) { return OpenMarkup(node, xml); };
  const auto leave = [&xml](const TXmlDNode* node) { CloseMarkup(node, xml); };
  if (enter(this)) WalkSubtree(this, enter, leave);
  leave(this);
  return xml;
}

// ---- TXmlDNodeList -----------------------------------------------------------------------------

TXmlDNodeList::TXmlDNodeList(TXmlDNode* owner, bool linkNodes)
    : owner_(owner), linkNodes_(linkNodes) {}

TXmlDNodeList::~TXmlDNodeList() {
  Clear();
}

TXmlDNode* TXmlDNodeList::Item(int position) const {
  return static_cast<TXmlDNode*>(items_.Item(position));
}

// A list that links its nodes is the one place a node's parent and sibling pointers refer to, so a
// node that already has a parent is refused; InsertChild detaches it beforehand. A list without
// linking only stores the nodes and leaves those pointers alone.
int TXmlDNodeList::Insert(TXmlDNode* node, int position) {
  if (linkNodes_ && node->parentNode_ != nullptr) Fail(kNodeInTwoLists);
  if (position == -1) position = Count();
  items_.InsertItem(position, node);
  if (linkNodes_) {
    node->parentNode_ = owner_;
    // The node is already in the list, so its neighbours are one step to either side. Inserting N
    // at 1 into A, B gives A, N, B, where `before` is item 0 and `after` is item 2.
    TXmlDNode* before = position > 0 ? Item(position - 1) : nullptr;
    TXmlDNode* after = position + 1 < Count() ? Item(position + 1) : nullptr;
    node->previousSibling_ = before;
    node->nextSibling_ = after;
    if (before != nullptr) before->nextSibling_ = node;
    if (after != nullptr) after->previousSibling_ = node;
  }
  return position;
}

void TXmlDNodeList::Delete(int position) {
  // Extracting drops the list's reference, which may be the last one, while the links are still to
  // be read and rewritten below. The hold puts off the node's destruction until this method ends.
  TRef<TXmlDNode> hold(Item(position));
  items_.ExtractItem(position);
  if (linkNodes_) {
    TXmlDNode* before = hold->previousSibling_;
    TXmlDNode* after = hold->nextSibling_;
    hold->parentNode_ = nullptr;
    hold->previousSibling_ = nullptr;
    hold->nextSibling_ = nullptr;
    if (before != nullptr) before->nextSibling_ = after;
    if (after != nullptr) after->previousSibling_ = before;
  }
}

// Works from the last node back to the first. The links are cut before ExtractItem, because that
// call may destroy the node and it must not be touched afterwards.
void TXmlDNodeList::Clear() {
  while (Count() > 0) {
    const int last = Count() - 1;
    TXmlDNode* node = Item(last);
    if (linkNodes_) {
      // The node before stays a moment longer; it must not point at a node about to be freed.
      if (node->previousSibling_ != nullptr) node->previousSibling_->nextSibling_ = nullptr;
      node->parentNode_ = nullptr;
      node->previousSibling_ = nullptr;
      node->nextSibling_ = nullptr;
    }
    items_.ExtractItem(last);
  }
}

// Empties the list like Clear but frees nothing: every node moves to `detached` with a reference
// that the receiver has to release, as ReleaseDetached does.
void TXmlDNodeList::Orphan(std::vector<TXmlDNode*>& detached) {
  // Marks where this list's nodes begin, so that the reversal at the end leaves entries from other
  // lists in place. Nodes A, B, C are pushed as C, B, A and turned back to A, B, C, which puts C
  // at the back.
  const std::size_t first = detached.size();
  while (Count() > 0) {
    const int last = Count() - 1;
    TXmlDNode* node = Item(last);
    if (linkNodes_) {
      node->parentNode_ = nullptr;
      node->previousSibling_ = nullptr;
      node->nextSibling_ = nullptr;
    }
    // The reference the list drops is taken over by `detached`.
    TRefObject::AddRef(node);
    items_.ExtractItem(last);
    detached.push_back(node);
  }
  // The last node ends up at the back and is released first, as when the list is cleared.
  std::reverse(detached.begin() + static_cast<std::ptrdiff_t>(first), detached.end());
  owner_ = nullptr;
}

int TXmlDNodeList::IndexOf(const TXmlDNode* node) const {
  return items_.IndexOf(node);
}

// ---- TXmlDNamedNodeMap -------------------------------------------------------------------------

TXmlDNode* TXmlDNamedNodeMap::FindNamedItem(std::string_view name, int* position) const {
  return FindByName(*this, name, position);
}

TXmlDNode* TXmlDNamedNodeMap::GetNamedItem(std::string_view name) const {
  return FindByName(*this, name, nullptr);
}

// For callers that cannot go on without the item: a missing name throws with the name in the
// message, where GetNamedItem returns null.
TXmlDNode* TXmlDNamedNodeMap::RequireNamedItem(std::string_view name) const {
  TXmlDNode* node = FindByName(*this, name, nullptr);
  if (node == nullptr) Fail(kMissingAttribute + Quoted(name));
  return node;
}

// ---- TXmlDDocumentType -------------------------------------------------------------------------

TXmlDDocumentType::TXmlDDocumentType(std::string name)
    : TXmlDNode(ntDocumentType), name_(std::move(name)) {
  UpdateNames();
}

void TXmlDDocumentType::SetName(std::string name) {
  // The name is held twice, in name_ and in the cached node name that searches compare, so
  // UpdateNames must follow the assignment.
  name_ = std::move(name);
  UpdateNames();
}

std::string TXmlDDocumentType::GetNodeName() const {
  return name_;
}
std::string TXmlDDocumentType::GetNodeValue() const {
  return std::string();
}
void TXmlDDocumentType::SetNodeValue(const std::string& /*value*/) {
  FailValueChange();
}
std::string TXmlDDocumentType::GetText() const {
  return std::string();
}
void TXmlDDocumentType::SetText(const std::string& /*text*/) {
  FailTextChange();
}

std::string TXmlDDocumentType::GetXml() const {
  return SubtreeXml();
}

// A shallow copy: the name is taken over, the children are not.
TXmlDNode* TXmlDDocumentType::CloneNode() const {
  return new TXmlDDocumentType(name_);
}

// ---- TXmlDElement ------------------------------------------------------------------------------

TXmlDElement::TXmlDElement(std::string tagName) : TXmlDNode(ntElement) {
  SetCachedName(std::move(tagName));
}

void TXmlDElement::SetTagName(std::string name) {
  SetCachedName(std::move(name));
}

// An existing attribute keeps its place and only its value changes; a new one goes to the end. The
// value is stored as given, and entities are encoded when the attribute is written.
void TXmlDElement::SetAttribute(const std::string& name, const std::string& value) {
  TXmlDNode* attribute = Attributes()->GetNamedItem(name);
  if (attribute == nullptr) {
    TRef<TXmlDAttribute> fresh = MakeRef<TXmlDAttribute>(name);
    Attributes()->Insert(fresh.get(), -1);
    // The raw pointer stays good after `fresh` goes out of scope because the map now holds its own
    // reference.
    attribute = fresh.get();
  }
  attribute->SetNodeValue(value);
}

// Returns null when the name is absent, as a dynamic_cast of null gives null.
TXmlDAttribute* TXmlDElement::GetAttributeNode(std::string_view name) const {
  return dynamic_cast<TXmlDAttribute*>(Attributes()->GetNamedItem(name));
}

std::string TXmlDElement::GetNodeName() const {
  return TagName();
}
std::string TXmlDElement::GetNodeValue() const {
  return std::string();
}
void TXmlDElement::SetNodeValue(const std::string& /*value*/) {
  FailValueChange();
}
std::string TXmlDElement::GetText() const {
  return ChildrenText();
}

void TXmlDElement::SetText(const std::string& text) {
  // Built before the children are cleared, so the text is already copied if it refers to a string
  // inside one of them, and a failed allocation leaves the old content in place. An empty text
  // still adds a node, so the element is then written with separate opening and closing tags.
  TRef<TXmlDText> node = MakeRef<TXmlDText>(text);
  ClearChildNodes();
  AppendChild(node.get());
}

std::string TXmlDElement::GetXml() const {
  return SubtreeXml();
}

// Copies the tag name alone; attributes and children stay with the original.
TXmlDNode* TXmlDElement::CloneNode() const {
  return new TXmlDElement(TagName());
}

// ---- TXmlDAttribute ----------------------------------------------------------------------------

TXmlDAttribute::TXmlDAttribute(std::string name) : TXmlDNode(ntAttribute) {
  SetCachedName(std::move(name));
}

void TXmlDAttribute::SetName(std::string name) {
  SetCachedName(std::move(name));
}

std::string TXmlDAttribute::GetNodeName() const {
  return Name();
}
std::string TXmlDAttribute::GetNodeValue() const {
  return value_;
}
void TXmlDAttribute::SetNodeValue(const std::string& value) {
  value_ = value;
}
std::string TXmlDAttribute::GetText() const {
  return value_;
}
void TXmlDAttribute::SetText(const std::string& text) {
  value_ = text;
}

std::string TXmlDAttribute::GetXml() const {
  // value_ holds the decoded text, and encoding happens only here, on the way out.
  return Name() + "=" + Quoted(EncodeEntities(value_));
}

TXmlDNode* TXmlDAttribute::CloneNode() const {
  // Unlike an element's clone this one is complete, since the value is a field and not a child
  // node.
  auto* copy = new TXmlDAttribute(Name());
  copy->value_ = value_;
  return copy;
}

// ---- Character data ----------------------------------------------------------------------------

TXmlDCharacterData::TXmlDCharacterData(uint8_t nodeType, std::string data)
    : TXmlDNode(nodeType), data_(std::move(data)) {}

// Switches the node to text of its own. The parameter is taken by value, so the new text no longer
// depends on the loaded bytes, whose reference is dropped last, after the view into them has been
// reset.
void TXmlDCharacterData::SetData(std::string data) {
  data_ = std::move(data);
  shared_ = std::string_view();
  bytes_ = nullptr;
}

// Switches the node to showing part of the loaded bytes. `data` must lie inside `bytes`; the
// reference kept in bytes_ is what keeps that memory alive for as long as the node shows it.
void TXmlDCharacterData::ShareData(TXmlDLoadedBytes* bytes, std::string_view data) {
  data_ = std::string();
  shared_ = data;
  bytes_ = bytes;
}

void TXmlDCharacterData::CopyDataTo(TXmlDCharacterData& copy) const {
  // A set bytes_ says that the text is the shared view and data_ is empty. The copy then takes a
  // reference to the same bytes, so cloning a large loaded text does not duplicate it.
  if (bytes_) {
    copy.ShareData(bytes_.get(), shared_);
  } else {
    copy.SetData(data_);
  }
}

std::string TXmlDCharacterData::GetNodeValue() const {
  return std::string(Data());
}
void TXmlDCharacterData::SetNodeValue(const std::string& value) {
  SetData(value);
}
std::string TXmlDCharacterData::GetText() const {
  return std::string(Data());
}
void TXmlDCharacterData::SetText(const std::string& text) {
  SetData(text);
}

TXmlDComment::TXmlDComment(std::string data) : TXmlDCharacterData(ntComment, std::move(data)) {
  UpdateNames();
}

std::string TXmlDComment::GetNodeName() const {
  return "#comment";
}
std::string TXmlDComment::GetXml() const {
  return std::string("<!--").append(Data()).append("-->");
}
TXmlDNode* TXmlDComment::CloneNode() const {
  // Starts empty and is filled by CopyDataTo, because passing the data to the constructor would
  // turn a shared view into a string of its own. The text and CDATA clones do the same.
  auto* copy = new TXmlDComment(std::string());
  CopyDataTo(*copy);
  return copy;
}

TXmlDText::TXmlDText(std::string data) : TXmlDCharacterData(ntText, std::move(data)) {
  UpdateNames();
}

// For derived kinds. It does not call UpdateNames: at this stage the virtual call would still
// choose this class and cache "#text", so the derived constructor makes the call.
TXmlDText::TXmlDText(uint8_t nodeType, std::string data)
    : TXmlDCharacterData(nodeType, std::move(data)) {}

std::string TXmlDText::GetNodeName() const {
  return "#text";
}
std::string TXmlDText::GetXml() const {
  return EncodeEntities(Data());
}
TXmlDNode* TXmlDText::CloneNode() const {
  auto* copy = new TXmlDText(std::string());
  CopyDataTo(*copy);
  return copy;
}

TXmlDCDATASection::TXmlDCDATASection(std::string data)
    : TXmlDText(ntCDATASection, std::move(data)) {
  UpdateNames();
}

std::string TXmlDCDATASection::GetNodeName() const {
  return "#cdata-section";
}
std::string TXmlDCDATASection::GetXml() const {
  return std::string("<![CDATA[").append(Data()).append("]]>");
}
TXmlDNode* TXmlDCDATASection::CloneNode() const {
  auto* copy = new TXmlDCDATASection(std::string());
  CopyDataTo(*copy);
  return copy;
}

// ---- TXmlDProcessingInstruction ----------------------------------------------------------------

TXmlDProcessingInstruction::TXmlDProcessingInstruction(std::string target, std::string data)
    : TXmlDNode(ntProcessingInstruction), target_(std::move(target)), data_(std::move(data)) {
  UpdateNames();
}

void TXmlDProcessingInstruction::SetTarget(std::string target) {
  target_ = std::move(target);
  UpdateNames();
}

std::string TXmlDProcessingInstruction::GetNodeName() const {
  return target_;
}
std::string TXmlDProcessingInstruction::GetNodeValue() const {
  return data_;
}
void TXmlDProcessingInstruction::SetNodeValue(const std::string& value) {
  data_ = value;
}
std::string TXmlDProcessingInstruction::GetText() const {
  return data_;
}
void TXmlDProcessingInstruction::SetText(const std::string& text) {
  data_ = text;
}

std::string TXmlDProcessingInstruction::GetXml() const {
  // The space is written even when the data is empty, so the target t alone gives "<?t ?>".
  return "<?" + target_ + " " + data_ + "?>";
}

TXmlDNode* TXmlDProcessingInstruction::CloneNode() const {
  return new TXmlDProcessingInstruction(target_, data_);
}

// ---- TXmlDDocument and loading -----------------------------------------------------------------

namespace {

// Forwards to the function declared outside this unnamed namespace, so the loader and other users
// of the rule cannot drift apart.
bool KeepsText(std::string_view raw) {
  return XmlLoadKeepsText(raw);
}

std::string DecodedValue(std::string raw) {
  return XmlLoadedValue(std::move(raw));
}

// Builds a tree from the reader's items. Element nesting is kept on an explicit stack rather than
// in recursion, so that deep input cannot exhaust the caller's stack.
class DocumentLoader {
 public:
  // With `loadedBytes`, the reader reads those bytes in place and text nodes show them.
  DocumentLoader(TXmlReader& reader, TXmlDDocument& document, TXmlDLoadedBytes* loadedBytes)
      : reader_(reader), document_(document), loadedBytes_(loadedBytes) {}

  // False when the input ended inside an element.
  bool Run() {
    // Both callbacks leave the reader on the first item they did not use, which is what
    // WalkXmlTopLevel relies on to move forward.
    WalkXmlTopLevel(
        reader_, [this] { BuildChild(document_); }, [this] { LoadElement(document_); });
    return !endedInsideElement_;
  }

 private:
  void LoadElement(TXmlDNode& parent) {
    // Holds the elements whose end has not been read yet, innermost last. The pointers are plain
    // because the tree owns the elements: each is attached to its parent before its content is
    // read.
    std::vector<TXmlDElement*> open;
    open.push_back(AppendElement(parent));
    while (!open.empty()) {
      // Refers to the element and not to the vector's slot, so the push_back further down may
      // reallocate without harm.
      TXmlDElement& element = *open.back();
      switch (reader_.ItemKind) {
        case xiEndOfDocument:
          // Input that ends inside elements closes them all; the load succeeds, and the
          // document remembers that it was cut (see EndedInsideElement).
          endedInsideElement_ = true;
          // The reader stays at the end of the document, so the top-level loop stops as well.
          return;
        case xiProcessingInstruction:
        case xiDocumentType:
        case xiComment:
        case xiCDATASection:
        case xiText:
          BuildChild(element);
          break;
        case xiAttribute:
          SetAttribute(element);
          break;
        case xiElementStart:
          // Tested before the new element is added, so exactly MaxElementDepth nested elements are
          // accepted and the next one fails.
          if (static_cast<int>(open.size()) >= TXmlDDocument::MaxElementDepth) {
            FailXmlNestingTooDeep();
          }
          open.push_back(AppendElement(element));
          break;
        case xiElementEnd:
          // An end tag must name the innermost open element. The comparison comes before ReadNext,
          // which replaces the reader's current item.
          if (reader_.Name != element.TagName()) FailXmlTagNamesDiffer();
          reader_.ReadNext();
          open.pop_back();
          break;
        default:
          FailMisplacedXmlItem();
      }
    }
  }

  TXmlDElement* AppendElement(TXmlDNode& parent) {
    // The name is taken before ReadNext moves on. As the element joins the tree at once, an error
    // later in the input leaves the document with everything attached up to that point.
    TRef<TXmlDElement> element = MakeRef<TXmlDElement>(reader_.Name);
    parent.AppendChild(element.get());
    // Attributes follow their element's start at once: only this element gets new ones now.
    attributeIndex_.clear();
    reader_.ReadNext();
    return element.get();  // now held by its parent
  }

  void BuildChild(TXmlDNode& parent) {
    TRef<TXmlDNode> node = MakeNode();
    // A dropped text gives no node, but the reader still has to advance below, or the same item
    // would be seen forever.
    if (node) parent.AppendChild(node.get());
    reader_.ReadNext();
  }

  // The node for the current item, or null for a text that the whitespace rule drops.
  TXmlDNode* MakeNode() {
    switch (reader_.ItemKind) {
      case xiProcessingInstruction:
        return new TXmlDProcessingInstruction(reader_.Name, reader_.TakeValue());
      case xiDocumentType:
        return new TXmlDDocumentType(reader_.Name);
      case xiComment:
        return new TXmlDComment(reader_.TakeValue());
      case xiCDATASection:
        return new TXmlDCDATASection(reader_.TakeValue());
      default:  // xiText
        return MakeText();
    }
  }

  TXmlDText* MakeText() {
    const std::string_view raw = reader_.ValueView();
    // The rule is applied to the raw bytes before decoding, so a line break written as a character
    // reference counts as text: its "&" is above 32.
    if (!KeepsText(raw)) return nullptr;
    // The reader's value is not part of the loaded bytes here, so it is moved into the node. The
    // sharing below needs a reader working in place and a non-null loadedBytes_, because the node
    // must hold the memory that it shows.
    if (!reader_.ValueIsView()) return new TXmlDText(DecodedValue(reader_.TakeValue()));
    // Text with an entity reference is decoded into a string of its own; any other text (all of
    // a payload's base64) is shown where it lies in the loaded bytes.
    if (FindByte(raw, '&') != raw.size()) {
      return new TXmlDText(DecodedValue(std::string(raw)));
    }
    auto* text = new TXmlDText(std::string());
    text->ShareData(loadedBytes_, raw);
    return text;
  }

  void SetAttribute(TXmlDElement& element) {
    std::string value = DecodedValue(reader_.TakeValue());
    // A repeated name overwrites the earlier value and keeps the earlier position, so the element
    // ends up with one attribute per name.
    if (TXmlDAttribute* existing = FindAttribute(element, reader_.Name)) {
      existing->SetValue(std::move(value));
    } else {
      TRef<TXmlDAttribute> fresh = MakeRef<TXmlDAttribute>(reader_.Name);
      fresh->SetValue(std::move(value));
      element.Attributes()->Insert(fresh.get(), -1);
      // An index that is already built must learn of the new attribute, or a later repeat would be
      // missed. An empty one is left alone, since FindAttribute fills it from the map when it is
      // first needed. The key views the node's own name, because the reader's changes with the
      // next item.
      if (!attributeIndex_.empty()) attributeIndex_.emplace(fresh->Name(), fresh.get());
    }
    reader_.ReadNext();
  }

  // The element's first attribute of that name. A few attributes are scanned; past that an index
  // of the element's attributes keeps an element with very many of them linear to load.
  TXmlDAttribute* FindAttribute(const TXmlDElement& element, const std::string& name) {
    const TXmlDNamedNodeMap& attributes = *element.Attributes();
    // The index describes one element at a time, so entries left from another element are thrown
    // away before any lookup.
    if (&element != indexedElement_) {
      attributeIndex_.clear();
      indexedElement_ = &element;
    }
    // With 0 to 15 attributes stored the names are scanned. When the seventeenth arrives, 16 are
    // stored: the index is built from those 16, and SetAttribute then adds the new one.
    if (attributes.Count() < kScannedAttributes) {
      return static_cast<TXmlDAttribute*>(attributes.GetNamedItem(name));
    }
    if (attributeIndex_.empty()) {
      for (int index = 0; index < attributes.Count(); ++index) {
        auto* attribute = static_cast<TXmlDAttribute*>(attributes.Item(index));
        // The first of a name wins, as in a scan; a load never gives one name twice anyway.
        attributeIndex_.emplace(attribute->Name(), attribute);
      }
    }
    const auto found = attributeIndex_.find(name);
    return found == attributeIndex_.end() ? nullptr : found->second;
  }

  static constexpr int kScannedAttributes = 16;

  TXmlReader& reader_;
  TXmlDDocument& document_;
  // Null when loading from a stream. The loader does not own the bytes; the caller holds them
  // during Run, and each text node that shows them takes its own reference.
  TXmlDLoadedBytes* loadedBytes_;
  bool endedInsideElement_ = false;
  // Name to attribute of the element being read, once it has many; keys view the nodes' names.
  std::unordered_map<std::string_view, TXmlDAttribute*> attributeIndex_;
  const TXmlDElement* indexedElement_ = nullptr;
};

}  // namespace

// A text item yields a node unless it is made only of bytes 0..32 and holds a line break.
// Ordinary text leaves at its first byte.
bool XmlLoadKeepsText(std::string_view raw) {
  // Two spaces alone are kept, a line break followed by spaces is dropped, and a line break,
  // spaces and "a" are kept on reaching the "a". An empty text has no line break and is kept.
  bool hasLineBreak = false;
  for (const char byte : raw) {
    // Where char is signed, bytes from 128 up would be negative and pass for blanks; as unsigned
    // values they count as text.
    const auto value = static_cast<unsigned char>(byte);
    if (value > 32) return true;
    if (value == 10 || value == 13) hasLineBreak = true;
  }
  return !hasLineBreak;
}

bool XmlLoadKeepsText(const TXmlTextSummary& summary) {
  // The same rule as the overload above, for a caller that has gathered the facts without having
  // the whole text at hand; the two must give the same answer.
  return summary.hasAboveBlank || !summary.hasLineBreak;
}

// Decodes in place; a value without "&" (a payload's base64) is not even scanned twice.
std::string XmlLoadedValue(std::string raw) {
  if (FindByte(raw, '&') != raw.size()) DecodeEntitiesInPlace(raw);
  return raw;
}

void FailMisplacedXmlItem() {
  Fail(kBadConstruction);
}

// Takes an opened reader from which nothing has been read yet. Each callback is entered with the
// reader on the item concerned and must read past it, `element` up to and including the matching
// end; otherwise the loop would not finish.
void WalkXmlTopLevel(TXmlReader& reader, const std::function<void()>& outsideElements,
                     const std::function<void()>& element) {
  reader.ReadNext();
  while (reader.ItemKind != xiEndOfDocument) {
    switch (reader.ItemKind) {
      case xiProcessingInstruction:
      case xiDocumentType:
      case xiComment:
        outsideElements();
        break;
      case xiElementStart:
        element();
        break;
      // Text, CDATA, a stray end tag or an attribute outside the elements ends the load with an
      // error.
      default:
        FailMisplacedXmlItem();
    }
  }
}

void FailXmlTagNamesDiffer() {
  Fail(kTagNamesDiffer);
}

// Builds the same message that CheckCanHold gives when a document type is appended to an element,
// for a caller that detects the case without building nodes.
void FailXmlDocumentTypeInElement() {
  Fail(kNodePrefix + Quoted(NodeTypeNameOf(ntElement)) + kCannotHoldChild +
       Quoted(NodeTypeNameOf(ntDocumentType)));
}

void FailXmlNestingTooDeep() {
  Fail(kNestingTooDeep + std::to_string(TXmlDDocument::MaxElementDepth));
}

TXmlDDocument::TXmlDDocument() : TXmlDNode(ntDocument) {
  UpdateNames();
}

// Skips comments, processing instructions and the document type, and returns the first element
// even if several stand at the top level. Null for a document without elements.
TXmlDElement* TXmlDDocument::DocumentElement() const {
  for (TXmlDNode* node = FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (node->NodeType() == ntElement) return static_cast<TXmlDElement*>(node);
  }
  return nullptr;
}

void TXmlDDocument::LoadFromStream(Stream& stream) {
  ClearChildNodes();
  ClearAttributes();
  endedInsideElement_ = false;
  TXmlReader reader;
  reader.Open(&stream, false);
  // The null says that there are no loaded bytes to share, so each text node gets a string of its
  // own. If Run throws, the flag keeps the false set above.
  endedInsideElement_ = !DocumentLoader(reader, *this, nullptr).Run();
}

void TXmlDDocument::LoadFromBuffer(std::string bytes) {
  // The string is moved into a counted block. The local reference covers the load; afterwards the
  // block lives as long as some text node still shows part of it.
  TRef<TXmlDLoadedBytes> loaded = MakeRef<TXmlDLoadedBytes>(ByteBlock::Adopt(std::move(bytes)));
  LoadFromBytes(*loaded);
}

void TXmlDDocument::LoadFromView(std::string_view bytes) {
  // The block is borrowed and not adopted, so the caller's memory has to outlast every text node
  // that shows it, clones included.
  TRef<TXmlDLoadedBytes> loaded = MakeRef<TXmlDLoadedBytes>(ByteBlock::Borrow(bytes));
  LoadFromBytes(*loaded);
}

void TXmlDDocument::LoadFromFile(const std::string& name) {
  // Opened before anything is cleared, so when this throws the document still has its old content.
  std::unique_ptr<FileStream> file = FileStream::OpenRead(name);
  // LoadFromBytes clears too, but doing it here lets go of the old tree before the block for the
  // new file is allocated, so the document does not hold both at once.
  ClearChildNodes();
  ClearAttributes();
  endedInsideElement_ = false;
  const auto size = static_cast<std::size_t>(file->Size());
  ByteBlock block = ByteBlock::Allocate(size);
  file->ReadExact(block.Data(), size);
  // Closes the file before parsing, which needs only the block.
  file.reset();
  TRef<TXmlDLoadedBytes> loaded = MakeRef<TXmlDLoadedBytes>(std::move(block));
  LoadFromBytes(*loaded);
}

void TXmlDDocument::LoadFromBytes(TXmlDLoadedBytes& bytes) {
  ClearChildNodes();
  ClearAttributes();
  endedInsideElement_ = false;
  TXmlReader reader;
  reader.OpenInPlace(bytes.View(), true);
  endedInsideElement_ = !DocumentLoader(reader, *this, &bytes).Run();
}

std::string TXmlDDocument::GetNodeName() const {
  return "#document";
}
std::string TXmlDDocument::GetNodeValue() const {
  return std::string();
}
void TXmlDDocument::SetNodeValue(const std::string& /*value*/) {
  FailValueChange();
}
std::string TXmlDDocument::GetText() const {
  return ChildrenText();
}
// A document cannot hold a text node directly, so there is nowhere to put the text. Reading works,
// because GetText gathers it from the elements below.
void TXmlDDocument::SetText(const std::string& /*text*/) {
  FailTextChange();
}
std::string TXmlDDocument::GetXml() const {
  return SubtreeXml();
}
TXmlDNode* TXmlDDocument::CloneNode() const {
  // The clone is an empty document; no content is copied.
  return new TXmlDDocument();
}

}  // namespace tessel
