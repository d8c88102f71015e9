// The shop result page reader, on any page and with the size cut set by the input, so that
// the cut of long pages is reached with small inputs. The first two bytes give the cut
// (0: the real one); the rest is the page. Every row it gives has an id and an item
// address on the item host, and a reader that keeps its buffers from page to page reads
// the same page alike.
#include <vector>

#include "fuzz_support.hpp"
#include "gather/crawler.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  if (size < 2) return 0;
  const std::size_t cut = static_cast<std::size_t>(data[0]) << 8 | data[1];
  const std::string_view page = tessaly::fuzz::asText(data + 2, size - 2);
  const std::string host = "item.example:8080";

  const std::vector<tessaly::ItemRow> rows =
      tessaly::readShopPage(page, host, cut == 0 ? tessaly::kPageCutSize : cut);
  for (const tessaly::ItemRow& row : rows) {
    if (row.id.empty()) fail("a row without an id", page);
    if (!row.address.starts_with("http://" + host + "/")) fail("a row off the item host", page);
  }

  tessaly::ShopPageReader reader(host, cut == 0 ? tessaly::kPageCutSize : cut);
  reader.read("<html>a page before</html>");
  if (reader.read(page) != rows) fail("a reused reader reads the page differently", page);
  return 0;
}
