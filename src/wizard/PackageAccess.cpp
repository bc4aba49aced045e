/*
 * Finds what the wizard needs in a loaded package and throws an Exception when it is absent, so
 * that callers can use a returned node without testing it for null. Messages about elements name
 * the package, while those about attributes name the attribute alone.
 */
#include "wizard/PackageAccess.h"

#include "base/Exception.h"
#include "xml/XXmlDom.h"

namespace tessel {

TXmlDNode* RequireDocumentElement(const TXmlDDocument& document, std::string_view package) {
  TXmlDNode* root = document.DocumentElement();
  if (root == nullptr) {
    throw Exception("The " + std::string(package) +
                    " holds no element: it is empty or was not "
                    "loaded.");
  }
  return root;
}

void RequireWholeDocument(const TXmlDDocument& document, std::string_view package) {
  // Finding a document element does not show that the text reached its end, so this is a separate
  // test.
  if (document.EndedInsideElement()) {
    throw Exception("The " + std::string(package) +
                    " is cut short: it ends inside an element, so the installer is damaged or "
                    "incomplete.");
  }
}

void ThrowMissingChild(std::string_view name, std::string_view parent, std::string_view package) {
  throw Exception("The " + std::string(package) + " lacks the element \"" + std::string(name) +
                  "\" in \"" + std::string(parent) + "\".");
}

TXmlDNode* RequireChild(const TXmlDNode& parent, std::string_view name, std::string_view package) {
  TXmlDNode* child = parent.FindChild(name);
  if (child == nullptr) ThrowMissingChild(name, parent.NodeName(), package);
  return child;
}

std::string RequireAttributeText(const TXmlDNode& element, std::string_view name) {
  TXmlDNamedNodeMap* attributes = element.Attributes();
  // An element without an attribute map lacks the attribute too; tested here because the lookup
  // below needs a map.
  if (attributes == nullptr) {
    throw Exception("XML: Attribute does not exist.> \"" + std::string(name) + "\"");
  }
  return attributes->RequireNamedItem(name)->GetText();
}

}  // namespace tessel
