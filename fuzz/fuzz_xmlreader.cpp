// Feeds arbitrary bytes to the XML reader and reads items until the end of the document or one
// of the reader's own errors. Anything else is a finding: another exception, a message outside
// the reader's code page, an item that consumed no input (a loop), or an element stack that does
// not follow the items. The same bytes read in place, with text views, must give the same items
// and the same error.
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

// Kind, name and value of every item, and the message that ended the reading, if any.
std::string ReadAll(tessel::TXmlReader& reader, std::size_t size) {
  std::string items;
  // Every item but the end of the document takes at least one byte.
  const std::size_t maxItems = size + 1;
  try {
    for (std::size_t count = 0; count <= maxItems; ++count) {
      const int openBefore = reader.OpenElementCount();
      const tessel::TXmlItemKind kind = reader.ReadNext();
      const int open = reader.OpenElementCount();
      if (kind == tessel::xiEndOfDocument) {
        Check(reader.Eof && open == openBefore);
        Check(reader.ReadNext() == tessel::xiEndOfDocument);
        return items;
      }
      Check(open == openBefore + (kind == tessel::xiElementStart) - (kind == tessel::xiElementEnd));
      Check(kind != tessel::xiElementStart || !reader.Name.empty());
      items += static_cast<char>('0' + kind);
      items += reader.Name;
      items += '\x01';
      items += reader.ValueView();
      items += '\x02';
    }
    std::abort();  // more items than bytes
  } catch (const tessel::Exception& error) {
    Check(error.CodePage() == tessel::MessageCodePage::Windows1251);
    return items + "!" + error.Message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tessel::MemoryStream stream(bytes);
  tessel::TXmlReader fromStream;
  fromStream.Open(&stream, false);
  tessel::TXmlReader inPlace;
  inPlace.OpenInPlace(bytes, true);
  Check(ReadAll(fromStream, size) == ReadAll(inPlace, size));
  return 0;
}
