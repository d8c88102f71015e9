// The reader every item answer goes through. The first byte picks the load flags; the
// rest is the document. A loaded document is queried, written out and read back.
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "support/xml_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool forceUtf8 = data[0] & 1;
  const bool quoteAware = data[0] & 2;
  const std::string_view bytes = tessaly::fuzz::asText(data + 1, size - 1);

  tessaly::XmlDocument doc;
  if (!doc.loadBytes(bytes, forceUtf8, quoteAware)) return 0;

  const std::string root = doc.rootName();
  std::vector<std::string> names;
  doc.childNamesAt(root, names);
  for (std::size_t i = 0; i < names.size() && i < 8; ++i) {
    const std::string path = root + "/@" + std::to_string(i + 1);
    (void)doc.textAt(path);
    (void)doc.childCount(path);
    std::vector<std::string> attributes;
    doc.attributeNamesAt(path, attributes);
  }
  (void)doc.textAt("item_get_response/item/title");
  (void)doc.textAt("@1/msg");

  // The writer copes with whatever names and texts the reader let through, and what it
  // writes loads again without a fault (the reader's departures from XML, such as a name
  // holding a zero byte, mean it need not give back the same document).
  tessaly::XmlDocument again;
  if (again.loadBytes(doc.toBytes(), false, quoteAware)) (void)again.rootName();
  return 0;
}
