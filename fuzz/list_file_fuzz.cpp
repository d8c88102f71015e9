// The item list file: any bytes read without a fault, every row read has an item id, and
// the rows read from them, once
// written, read back as the same rows (line-end bytes inside a field become blanks on the
// way, as the format has it).
#include <vector>

#include "fuzz_support.hpp"
#include "model/list_file.hpp"

namespace {

std::string blanked(std::string field) {
  for (char& c : field)
    if (c == '\r' || c == '\n' || c == '\0' || c == '\x1A') c = ' ';
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  const std::vector<tessaly::ItemRow> rows =
      tessaly::parseItemListFile(tessaly::fuzz::asText(data, size));
  std::vector<tessaly::ItemRow> expected;
  for (const tessaly::ItemRow& r : rows) {
    if (!tessaly::isItemId(r.id)) fail("a row was read with an id that is no item id", r.id);
    expected.push_back({blanked(r.title), blanked(r.price), blanked(r.address), blanked(r.id)});
  }

  const std::string written = tessaly::formatItemListFile(rows);
  if (tessaly::parseItemListFile(written) != expected)
    fail("rows written to a list file do not read back", written);
  if (tessaly::formatItemListFile(expected) != written)
    fail("blanking a field changed more than its line-end bytes", written);
  return 0;
}
