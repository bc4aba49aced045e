// Lookups in a loaded package that fail with a message naming what is missing, for the elements
// that the wizard cannot do without.
#pragma once

#include <string>
#include <string_view>

namespace tessel {

class TXmlDDocument;
class TXmlDNode;

// How the messages name the two packages.
inline constexpr char kSettingsPackage[] = "settings package";
inline constexpr char kPayloadPackage[] = "payload package";

// The document element of `document`; throws Exception naming `package` when it has none.
TXmlDNode* RequireDocumentElement(const TXmlDDocument& document, std::string_view package);

// Throws Exception naming `package` when its load ended inside an element: the package was cut
// short, and what it lacks cannot be told.
void RequireWholeDocument(const TXmlDDocument& document, std::string_view package);

// The failure for a missing element `name` in `parent`, naming `package`.
[[noreturn]] void ThrowMissingChild(std::string_view name, std::string_view parent,
                                    std::string_view package);

// The first child of `parent` named `name`; throws Exception naming `package`, the element and
// its parent when there is none.
TXmlDNode* RequireChild(const TXmlDNode& parent, std::string_view name, std::string_view package);

// The text of the attribute `name` of `element`; throws the document model's missing-attribute
// failure when there is none.
std::string RequireAttributeText(const TXmlDNode& element, std::string_view name);

}  // namespace tessel
