// An item answer, assembled into a record and written as a package row in both layouts:
// whatever bytes the answer holds, the row must read back as one record with exactly its
// layout's field count (46 for 4.x, 44 for 5.x), with every quote paired.
//
// The first byte picks the settings, the second the replacement texts; the rest is the
// answer.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "package/item_record.hpp"
#include "package/package_format.hpp"
#include "package/package_layout.hpp"
#include "support/xml_document.hpp"

namespace {

using Pairs = std::array<std::pair<std::string, std::string>, 3>;

// Replacement texts a user might type, the awkward ones included: quotes, separators,
// stray GBK lead bytes, line ends.
const std::vector<Pairs>& replacementTables() {
  static const std::vector<Pairs> tables = {
      {},
      {{{"\"", "'"}, {",", "\xA3\xAC"}, {"\r\n", " "}}},
      {{{"a", "\""}, {"\xB1\xA6", "\x81"}, {"<", "\"\""}}},
      {{{"\x81", "\"x"}, {"\"", ""}, {";", ",\r\n"}}},
      {{{" ", "\x81\""}, {"", "ignored"}, {"\xFE", "\xFE\xFE"}}},
  };
  return tables;
}

// The fields of one CSV row as an importing program reads it; empty when a quote is out of
// place or the row does not end in CR LF after its last field.
std::vector<std::string> strictFields(std::string_view row) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (true) {
    std::string field;
    if (i < row.size() && row[i] == '"') {
      ++i;
      while (true) {
        if (i >= row.size()) return {};
        if (row[i] == '"') {
          if (i + 1 < row.size() && row[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += row[i++];
      }
    } else {
      while (i < row.size() && row[i] != ',' && row[i] != '\r' && row[i] != '\n') {
        if (row[i] == '"') return {};
        field += row[i++];
      }
    }
    fields.push_back(std::move(field));
    if (i < row.size() && row[i] == ',') {
      ++i;
      continue;
    }
    if (row.substr(i) == "\r\n") return fields;
    return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  if (size < 2) return 0;
  tessaly::RecordSettings settings;
  settings.adjustPrice = data[0] & 1;
  settings.unifyStock = data[0] & 2;
  settings.pricePercent = (data[0] & 4) ? "87.5" : "100";
  settings.priceDecimals = std::string(1, static_cast<char>('0' + (data[0] >> 4) % 8));
  settings.stockValue = (data[0] & 8) ? "\"7\"" : "100";
  settings.replacements = replacementTables()[data[1] % replacementTables().size()];

  tessaly::XmlDocument answer;
  answer.loadBytes(tessaly::fuzz::asText(data + 2, size - 2));
  const std::string itemId = answer.textAt("item_get_response/item/num_iid");

  for (const int version : {4, 5}) {
    settings.packageVersion = version;
    tessaly::ItemRecord record;
    tessaly::assembleItemRecord(
        answer, itemId, settings, {1, 1, 1}, [](const std::string&) {}, record);
    record.pictureList =
        tessaly::mainPictureEntry(record.title.substr(0, 8), 1, version) +
        tessaly::propertyPictureEntry(
            "p", answer.textAt("item_get_response/item/prop_imgs/@1/properties"), version);
    const std::string row = tessaly::packageRow(record, version, "detail.example");
    const std::vector<std::string> fields = strictFields(row);
    if (fields.size() != tessaly::columnCount(version))
      fail("the row does not read back whole", row);
  }
  return 0;
}
