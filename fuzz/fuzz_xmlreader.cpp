// Feeds arbitrary bytes to the XML reader and reads items until the end of the document or one
// of the reader's own errors. Anything else is a finding: another exception, a message outside
// the reader's code page, an item that consumed no input (a loop), or an element stack that does
// not follow the items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Exception.h"
#include "base/Stream.h"
#include "xml/XXml.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadAll(const std::string& bytes) {
  tessel::MemoryStream stream(bytes);
  tessel::TXmlReader reader;
  reader.Open(&stream, false);
  // Every item but the end of the document takes at least one byte.
  const std::size_t maxItems = bytes.size() + 1;
  try {
    for (std::size_t items = 0; items <= maxItems; ++items) {
      const int openBefore = reader.OpenElementCount();
      const tessel::TXmlItemKind kind = reader.ReadNext();
      const int open = reader.OpenElementCount();
      if (kind == tessel::xiEndOfDocument) {
        Check(reader.Eof && open == openBefore);
        Check(reader.ReadNext() == tessel::xiEndOfDocument);
        return;
      }
      Check(open == openBefore + (kind == tessel::xiElementStart) - (kind == tessel::xiElementEnd));
      Check(kind != tessel::xiElementStart || !reader.Name.empty());
    }
    std::abort();  // more items than bytes
  } catch (const tessel::Exception& error) {
    Check(error.CodePage() == tessel::MessageCodePage::Windows1251);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ReadAll(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
