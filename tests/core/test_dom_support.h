// Helpers shared by the document model tests: Windows-1251 bytes from readable text, a compact
// dump of a tree's structure, loading from a string, and catching a failure's message.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "base/Exception.h"
#include "xml/XXmlDom.h"

namespace tessel::testing {

// The model's messages are Windows-1251 bytes; the tests write them as readable UTF-8.
inline std::string Cp1251(const std::string& utf8) {
  iconv_t converter = iconv_open("CP1251", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string input = utf8;
  std::string output(input.size(), '\0');
  char* in = input.data();
  char* out = output.data();
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
  output.resize(output.size() - outLeft);
  return output;
}

// kind:name=value, attributes in [], children in {}; shows exactly which nodes a load built.
inline std::string Dump(const TXmlDNode* node) {
  std::string dump = node->NodeTypeName() + ":" + node->NodeName();
  const std::string value = node->GetNodeValue();
  if (!value.empty()) dump += "=" + value;
  const TXmlDNodeList* attributes = node->Attributes();
  if (attributes->Count() > 0) {
    dump += "[";
    for (int index = 0; index < attributes->Count(); ++index) {
      if (index > 0) dump += " ";
      dump += Dump(attributes->Item(index));
    }
    dump += "]";
  }
  if (node->HasChildNodes()) {
    dump += "{";
    for (const TXmlDNode* child = node->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      if (child != node->FirstChild()) dump += " ";
      dump += Dump(child);
    }
    dump += "}";
  }
  return dump;
}

inline void Load(TXmlDDocument& document, const std::string& xml) {
  MemoryStream stream(xml);
  document.LoadFromStream(stream);
}

// The message of the tessel::Exception that `action` throws; fails the test when none is thrown
// or when the message is not marked with the expected code page.
inline std::string FailureOf(const std::function<void()>& action,
                             MessageCodePage codePage = MessageCodePage::Windows1251) {
  try {
    action();
  } catch (const Exception& error) {
    EXPECT_EQ(error.CodePage(), codePage) << error.Message();
    return error.Message();
  }
  ADD_FAILURE() << "no exception";
  return std::string();
}

}  // namespace tessel::testing
