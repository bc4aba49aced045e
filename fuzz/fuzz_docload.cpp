// Loads arbitrary bytes as a document. Our own exceptions are expected answers to bad input;
// a crash, a leak, undefined behaviour or a tree whose links disagree with its lists is a finding,
// and so is a load from memory (LoadFromBuffer) that builds another tree or fails otherwise than
// the load from a stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/Stream.h"
#include "xml/XXmlDom.h"

namespace {

void CheckLinks(const tessel::TXmlDNode* top) {
  std::vector<const tessel::TXmlDNode*> pending{top};
  while (!pending.empty()) {
    const tessel::TXmlDNode* node = pending.back();
    pending.pop_back();
    const tessel::TXmlDNodeList* children = node->ChildNodes();
    for (int index = 0; index < children->Count(); ++index) {
      const tessel::TXmlDNode* child = children->Item(index);
      const tessel::TXmlDNode* before = index > 0 ? children->Item(index - 1) : nullptr;
      if (child->ParentNode() != node || child->PreviousSibling() != before) __builtin_trap();
      pending.push_back(child);
    }
  }
}

}  // namespace

// The message of the load's failure, empty when it succeeded.
template <class Load>
std::string LoadInto(tessel::TXmlDDocument& document, Load load) {
  try {
    load(document);
  } catch (const tessel::Exception& error) {
    // A failed load keeps what it built; that part must be sound too.
    return "!" + error.Message();
  }
  return std::string();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tessel::TRef<tessel::TXmlDDocument> document = tessel::MakeRef<tessel::TXmlDDocument>();
  tessel::MemoryStream stream(bytes);
  const std::string failure =
      LoadInto(*document, [&](tessel::TXmlDDocument& d) { d.LoadFromStream(stream); });
  CheckLinks(document.get());
  const std::string text = document->GetText();
  const std::string xml = document->GetXml();
  if (xml.size() < text.size()) __builtin_trap();

  tessel::TRef<tessel::TXmlDDocument> inPlace = tessel::MakeRef<tessel::TXmlDDocument>();
  const std::string inPlaceFailure =
      LoadInto(*inPlace, [&](tessel::TXmlDDocument& d) { d.LoadFromBuffer(bytes); });
  CheckLinks(inPlace.get());
  if (inPlaceFailure != failure || inPlace->GetXml() != xml || inPlace->GetText() != text) {
    __builtin_trap();
  }
  return 0;
}
