/*
 * Tests packageHeader and packageRow, which write a layout's header lines and one CSV row per
 * ItemRecord, along with the picture-list entry helpers. Rows are read back with readCsv and
 * compared field by field through columnIndex, so the checks hold for either layout's column
 * order. One test pins exact bytes, and another feeds thousands of random records.
 */
#include "package/package_format.hpp"

#include <gtest/gtest.h>

#include <random>

#include "common/csv_reader.hpp"
#include "package/package_layout.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

using testing::readCsv;

// Title and seller_cids hold quotes and commas, and desc holds a lone LF and the |*| sequence, all
// of which the writer must quote intact.
ItemRecord sampleRecord() {
  ItemRecord r;
  r.itemId = "1234567";
  r.title = gbk("女士 \"潮\" 衬衫, 长袖");
  r.cid = "50000671";
  r.seller_cids = ",123,";
  r.state = gbk("浙江");
  r.city = gbk("杭州");
  r.price = "21.89";
  r.num = "100";
  r.valid_thru = "7";
  r.freight_payer = "2";
  r.ems_fee = "20.00";
  r.express_fee = "10.00";
  r.post_fee = "5.00";
  r.list_time = "2011-12-01 10:00:00";
  r.props = "20000:3275069;";
  r.modified = "2011-12-02 10:00:00";
  r.approve_status = "200";
  r.has_warranty = "1";
  r.skus = "10:100::1627207:28320;;";
  r.outer_id = "A1";
  r.property_alias = "1627207:28320:red;";
  // Decoded descriptions hold single quotes, and may hold a lone LF.
  r.desc = gbk("<p class=\"x\">好|*|货，\n包邮</p>");
  r.pictureList = mainPictureEntry("0123456789abcdef0123456789abcdef", 0, 5);
  return r;
}

TEST(PackageFormat, HeadersAreExact) {
  const std::string h4 = packageHeader(4);
  // Layout 4 has one header line of 46 fields, whose last name ends in a space before CR LF.
  EXPECT_EQ(h4.substr(h4.size() - 3), " \r\n");
  EXPECT_EQ(readCsv(h4).at(0).size(), 46u);

  // Layout 5 has three header lines of 44 fields each: a version line padded with 43 commas, the
  // English names, then the Chinese names.
  const auto h5 = readCsv(packageHeader(5));
  ASSERT_EQ(h5.size(), 3u);
  EXPECT_EQ(h5[0].size(), 44u);
  EXPECT_EQ(packageHeader(5).substr(0, 12 + 43 + 2),
            "version 1.00" + std::string(43, ',') + "\r\n");
  EXPECT_EQ(h5[1].size(), 44u);
  EXPECT_EQ(h5[1][0], "title");
  EXPECT_EQ(h5[2].size(), 44u);
  EXPECT_EQ(h5[2][43], gbk("食品专项"));
}

TEST(PackageFormat, RowsReadBackWithFullFieldCountAndValues) {
  const ItemRecord r = sampleRecord();
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    const std::string row = packageRow(r, version, "mall.example");
    ASSERT_EQ(row.substr(row.size() - 2), "\r\n");
    const auto records = readCsv(row);
    ASSERT_EQ(records.size(), 1u);
    const auto& f = records[0];
    ASSERT_EQ(f.size(), columnCount(version));
    auto at = [&](Column c) { return f[columnIndex(version, c)]; };
    EXPECT_EQ(at(Column::Title), r.title);  // quote and comma survive
    // Leading and trailing commas survive inside the quoted field.
    EXPECT_EQ(at(Column::ShopCategories), ",123,");
    EXPECT_EQ(at(Column::Description), gbk("<p class=\"x\">好|*|货，\n包邮</p>"));
    EXPECT_EQ(at(Column::Pictures), r.pictureList);
    EXPECT_EQ(at(Column::ItemId), "1234567");
  }
  const auto f4 = readCsv(packageRow(r, 4, "mall.example"))[0];
  // Layout 4 appends one more ';' to the property alias; layout 5 keeps it as is.
  EXPECT_EQ(f4[columnIndex(4, Column::PropertyAlias)], "1627207:28320:red;;");
  // Layout 4's ItemCode column repeats the item id.
  EXPECT_EQ(f4[columnIndex(4, Column::ItemCode)], "1234567");
  EXPECT_EQ(f4[columnIndex(4, Column::ItemLink)], "http://mall.example/item.htm?id=1234567&");
  const auto f5 = readCsv(packageRow(r, 5, "mall.example"))[0];
  EXPECT_EQ(f5[columnIndex(5, Column::PropertyAlias)], "1627207:28320:red;");
}

TEST(PackageFormat, RowBytesForPlainRecord) {
  ItemRecord r;
  r.itemId = "7";
  r.title = "T";
  r.price = "9.5";
  r.props = ";";
  r.skus = ";";
  r.property_alias = ";";
  r.freight_payer = "0";
  r.approve_status = "100";
  r.has_warranty = "0";
  // Empty text fields are written as "" and default flags as numbers; layout 5 ends with an empty
  // last field before CR LF.
  EXPECT_EQ(packageRow(r, 5, "m"),
            "\"T\",,\"\",1,\"\",\"\",1,9.5,0,,,0,,,,0,0,1,0,\"\",\"\",\";\",0,0,\"\",100,,0,"
            "\"\",\"\",\";\",\"\",\"\",\"\",\";\",0,7,0,2,,1,0,0,\r\n");
  // Layout 4 quotes some numeric fields ("1", "7") and ends with the quoted item link, "m" being
  // the host.
  EXPECT_EQ(
      packageRow(r, 4, "m"),
      "\"T\",,\"\",0,\"\",\"\",\"1\",9.5,0,,,0,,,,,,0,0,1,0,1,\"\",,\"\",,\";\",,,0,0,\"\","
      "100,,0,\"\",\"\",\";\",\"\",\"\",\"\",\";;\",0,\"7\",7,\"http://m/item.htm?id=7&\"\r\n");
}

TEST(PackageFormat, QuotesAreDoubledByteByByte) {
  // A stray lead byte before a quote must not hide the quote from the writer.
  ItemRecord r;
  r.itemId = "7";
  // Each text field has an odd byte before a quote; read back, every field must equal its input.
  r.title = "\x81\"";
  r.desc = "a\xFE\"b\"";
  r.skus = "\x81\",\x81\"";
  for (int version : {4, 5}) {
    const auto records = readCsv(packageRow(r, version, "m"));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), columnCount(version));
    EXPECT_EQ(records[0][columnIndex(version, Column::Title)], r.title);
    EXPECT_EQ(records[0][columnIndex(version, Column::Description)], r.desc);
    EXPECT_EQ(records[0][columnIndex(version, Column::SkuProperties)], r.skus);
  }
  // In the raw row the description is quoted and each of its two quotes is doubled, with the byte
  // before them untouched.
  EXPECT_NE(packageRow(r, 5, "m").find("\"a\xFE\"\"b\"\"\""), std::string::npos);
}

TEST(PackageFormat, AnyBytesGiveOneRowOfTheFullFieldCount) {
  // The seed makes the 3000 rounds repeat; the 16-byte alphabet includes quote, comma, CR, LF and
  // NUL.
  std::mt19937 random(20261212);
  const std::string alphabet =
      std::string("\",\r\n |*;:a\x81\xFE\x40\x7F", 15) + std::string(1, '\0');
  auto text = [&] {
    // Each field gets 0 to 11 random bytes.
    std::string t(random() % 12, ' ');
    for (char& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    ItemRecord r;
    for (std::string* field : {&r.itemId,
                               &r.title,
                               &r.cid,
                               &r.seller_cids,
                               &r.state,
                               &r.city,
                               &r.price,
                               &r.num,
                               &r.valid_thru,
                               &r.freight_payer,
                               &r.ems_fee,
                               &r.express_fee,
                               &r.post_fee,
                               &r.list_time,
                               &r.props,
                               &r.modified,
                               &r.approve_status,
                               &r.has_warranty,
                               &r.skus,
                               &r.input_pids,
                               &r.input_str,
                               &r.outer_id,
                               &r.property_alias,
                               &r.desc,
                               &r.pictureList})
      *field = text();
    for (int version : {4, 5}) {
      const std::string row = packageRow(r, version, "m");
      const auto records = readCsv(row);
      ASSERT_EQ(records.size(), 1u) << round;
      // Every row must read back as one record of the full field count, whatever bytes it holds.
      ASSERT_EQ(records[0].size(), columnCount(version)) << round;
      EXPECT_EQ(records[0][columnIndex(version, Column::Title)], r.title);
      EXPECT_EQ(records[0][columnIndex(version, Column::Description)], r.desc);
      EXPECT_EQ(records[0][columnIndex(version, Column::ItemId)], r.itemId);
    }
  }
}

TEST(PackageFormat, PictureEntries) {
  // Entries read name:n:index:property|;, where the second field differs by layout: 0 in 4 and 1
  // in 5 for a main picture, 1 in 4 and 2 in 5 for a property picture. The third field carries the
  // index argument, 3 here.
  EXPECT_EQ(mainPictureEntry("n", 3, 4), "n:0:3:|;");
  EXPECT_EQ(mainPictureEntry("n", 0, 5), "n:1:0:|;");
  EXPECT_EQ(propertyPictureEntry("n", "1627207:28320", 4), "n:1:0:1627207:28320|;");
  EXPECT_EQ(propertyPictureEntry("n", "1627207:28320", 5), "n:2:0:1627207:28320|;");
}

}  // namespace
}  // namespace tessaly
