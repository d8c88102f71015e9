#pragma once
// The package layouts as tables: for each column its header names, what it takes and
// whether it is quoted. The header bytes, each row's bytes, the check's column positions
// and the tests' column lookups all come from these tables, so a new layout of the seller
// tool is one new table.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "package/item_record.hpp"

namespace tessaly {

// A column by what it means to the seller tool, whatever its position; a layout may lack
// some. Each table in package_layout.cpp gives a column its header names.
enum class Column : std::uint8_t {
  Title,
  Category,
  ShopCategories,
  Condition,
  Province,
  City,
  SaleType,
  Price,
  BidIncrement,
  Quantity,
  ValidDays,
  FreightPayer,
  PostFee,
  EmsFee,
  ExpressFee,
  PaymentMethod,
  PaymentAccount,
  Invoice,
  Warranty,
  AutoRelist,
  InWarehouse,  // 5.x's English header calls it approve_status
  Showcase,
  ListTime,
  Story,
  Description,
  OldPicture,
  Properties,
  GroupPrice,
  GroupMinimum,
  PostageTemplate,
  MemberDiscount,
  Modified,
  UploadStatus,  // where the record's approve_status goes
  PictureStatus,
  Rebate,
  Pictures,  // the picture list
  Video,
  SkuProperties,
  InputPids,
  InputValues,
  OuterId,
  PropertyAlias,
  RechargeType,
  ItemCode,  // the item id as text
  ItemId,    // the item id as a number
  ItemLink,  // the item page on the mall host
  LocalId,
  NavigationType,
  UserName,
  SyncStatus,
  LightningDelivery,
  NewItem,
  FoodDetails,
};

// A quoted column is always quoted; any column whose value holds a comma, a quote, CR or
// LF is quoted too.
enum class Quote : std::uint8_t { No, Yes };

enum class ColumnSource : std::uint8_t {
  Field,           // a field of the record as it stands
  Constant,        // the same text in every row
  AliasEnded,      // property_alias with one more ";"
  MallItemAddress  // "http://" + mall item host + "/item.htm?id=" + itemId + "&"
};

struct LayoutColumn {
  Column column;
  std::string_view english;  // the English header name; empty where the layout has none
  std::string_view chinese;  // the Chinese header name, UTF-8 (written as GBK)
  ColumnSource source;
  std::string ItemRecord::*field;  // for ColumnSource::Field
  std::string_view constant;       // for ColumnSource::Constant
  Quote quote;
};

struct PackageLayout {
  int version;  // the packageVersion that picks it
  std::span<const LayoutColumn> columns;
  // Header: an optional "version 1.00" line with a comma for each further column, an
  // optional line of English names, then the Chinese names followed by `namesEnd`.
  bool versionLine;
  bool englishNames;
  std::string_view namesEnd;
  // pictureList entry kinds: a main picture is name + mainPicture + position + ":|;", a
  // property picture name + propertyPicture + properties + "|;".
  std::string_view mainPicture;
  std::string_view propertyPicture;
};

// The layout of a packageVersion; a version without one of its own gets 5.x.
const PackageLayout& packageLayout(int packageVersion);
// Every layout, newest first: the order a file's header is recognised in.
std::span<const PackageLayout> packageLayouts();

inline constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
// The 0-based position of `column` in the layout's rows; kNoColumn when it has none.
std::size_t columnIndex(const PackageLayout& layout, Column column);
inline std::size_t columnIndex(int packageVersion, Column column) {
  return columnIndex(packageLayout(packageVersion), column);
}
inline std::size_t columnCount(int packageVersion) {
  return packageLayout(packageVersion).columns.size();
}

}  // namespace tessaly
