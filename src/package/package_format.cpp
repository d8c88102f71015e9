/*
 * Turns the layout tables into package bytes. buildHeader renders a layout's header lines;
 * packageHeader caches them once in the order of packageLayouts. packageRow walks the chosen
 * layout's columns, takes each value from the record, a constant or a computed text, and hands it
 * to RowBuilder to join and quote.
 */
#include "package/package_format.hpp"

#include <vector>

#include "package/package_layout.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

// Quoting is done here and only here, byte by byte: the CSV layer knows nothing of
// characters, so a stray GBK lead byte before a quote cannot hide it.
struct RowBuilder {
  std::string row;
  bool first = true;

  // Quote::Yes quotes even a plain value; Quote::No quotes only when a comma, quote, CR or LF
  // would otherwise split or break the field, so a No value 12,5 is written "12,5".
  void add(std::string_view value, Quote quote) {
    if (!first) row += ',';
    first = false;
    const bool needsQuotes = value.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quote == Quote::No && !needsQuotes) {
      row += value;
      return;
    }
    row += '"';
    for (const char c : value) {
      // Each quote is written twice inside the quotes: ab"c becomes "ab""c".
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
};

// The header lines of a layout, GBK, each ending in CR LF.
std::string buildHeader(const PackageLayout& layout) {
  std::string header;
  if (layout.versionLine)
    header += "version 1.00" + std::string(layout.columns.size() - 1, ',') + "\r\n";
  auto names = [&](std::string_view LayoutColumn::*name) {
    std::string line;
    for (const LayoutColumn& column : layout.columns) {
      if (!line.empty()) line += ',';
      line += column.*name;
    }
    return line;
  };
  if (layout.englishNames) header += names(&LayoutColumn::english) + "\r\n";
  // Only the Chinese names are converted to GBK; namesEnd adds the 4.x layout's trailing blank
  // before CR LF.
  header += gbk(names(&LayoutColumn::chinese)) + std::string(layout.namesEnd) + "\r\n";
  return header;
}

}  // namespace

std::string packageHeader(int packageVersion) {
  static const std::vector<std::string> headers = [] {
    std::vector<std::string> built;
    for (const PackageLayout& layout : packageLayouts()) built.push_back(buildHeader(layout));
    return built;
  }();
  const PackageLayout& layout = packageLayout(packageVersion);
  // The layout's cache slot is its pointer distance into packageLayouts, which holds because
  // packageLayout returns a reference into that same array.
  return headers[static_cast<std::size_t>(&layout - packageLayouts().data())];
}

std::string packageRow(const ItemRecord& r, int packageVersion, std::string_view mallItemHost) {
  RowBuilder b;
  std::string computed;
  for (const LayoutColumn& column : packageLayout(packageVersion).columns) {
    switch (column.source) {
      case ColumnSource::Field:
        b.add(r.*column.field, column.quote);
        break;
      case ColumnSource::Constant:
        b.add(column.constant, column.quote);
        break;
      case ColumnSource::AliasEnded:
        // Appends a ';' to the record's alias for the layouts that use this source.
        computed.assign(r.property_alias).append(";");
        b.add(computed, column.quote);
        break;
      case ColumnSource::MallItemAddress:
        computed.assign("http://").append(mallItemHost).append("/item.htm?id=");
        computed.append(r.itemId).append("&");
        b.add(computed, column.quote);
        break;
    }
  }
  b.row += "\r\n";
  return b.row;
}

std::string mainPictureEntry(std::string_view name, int position, int packageVersion) {
  // In 5.x the name a at position 2 gives a:1:2:|;, in 4.x a:0:2:|;.
  return std::string(name) + std::string(packageLayout(packageVersion).mainPicture) +
         std::to_string(position) + ":|;";
}

std::string propertyPictureEntry(std::string_view name, std::string_view properties,
                                 int packageVersion) {
  // In 4.x the name b with properties p gives b:1:0:p|;.
  return std::string(name) + std::string(packageLayout(packageVersion).propertyPicture) +
         std::string(properties) + "|;";
}

}  // namespace tessaly
