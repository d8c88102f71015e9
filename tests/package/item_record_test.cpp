/*
 * Tests assembleItemRecord, which turns an item_get_response XML answer plus RecordSettings into
 * an ItemRecord and reports progress through a callback. It then feeds such records to packageRow
 * to check the written CSV row. answer() builds the shared input, and each test varies the
 * settings and compares the resulting fields byte for byte against GBK-encoded expectations.
 */
#include "package/item_record.hpp"

#include <gtest/gtest.h>

#include <random>

#include "common/csv_reader.hpp"
#include "package/package_format.hpp"
#include "package/package_layout.hpp"
#include "support/gbk.hpp"
#include "support/xml_document.hpp"

namespace tessaly {
namespace {

using testing::readCsv;

// An answer with two SKUs: price 10, quantity 5, no outer id, properties P1; and price 12,
// quantity 3, outer id A1, properties P2.
XmlDocument answer(const std::string& itemExtra = "") {
  // The desc holds escaped markup, entity quotes and a trailing CR LF, which the expectations
  // below show decoded and trimmed; itemExtra lands inside <item>, after <skus>.
  XmlDocument doc;
  doc.loadBytes(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><item_get_response><item>"
      "<title>QQ 12345 &amp; 衬衫</title><price>30</price><num>8</num>"
      "<freight_payer>seller</freight_payer><props>1:2</props>"
      "<desc>&lt;p&gt;加 QQ 12345,&quot;好&quot;&lt;/p&gt;\r\n</desc>"
      "<skus><sku><price>10</price><quantity>5</quantity><properties>P1</properties></sku>"
      "<sku><price>12</price><quantity>3</quantity><outer_id>A1</outer_id><properties>P2</"
      "properties></sku>"
      "</skus>" +
      itemExtra + "</item></item_get_response>");
  return doc;
}

TEST(AssembleItemRecord, MappingsSkusAndProgressLines) {
  RecordSettings settings;
  // With unifyStock each SKU quantity becomes stockValue, so both SKUs read 100 and num is their
  // sum, 200, in place of the answer's 8.
  settings.unifyStock = true;
  settings.stockValue = "100";
  std::vector<std::string> lines;
  ItemRecord r;
  // The {2, 3, 9} triple appears in the progress lines as thread 2 and item 3 of 9.
  assembleItemRecord(
      answer(), "77", settings, {2, 3, 9}, [&](const std::string& l) { lines.push_back(l); }, r);
  EXPECT_EQ(r.itemId, "77");
  // The escaped ampersand comes out as a space, leaving three spaces between the number and the
  // following word.
  EXPECT_EQ(r.title, gbk("QQ 12345   衬衫"));
  // SKUs are written price:quantity:outer_id:properties, each closed by ';', with one more ';'
  // after the list; the first SKU has no outer id, hence its empty field.
  EXPECT_EQ(r.skus, "10:100::P1;12:100:A1:P2;;");
  EXPECT_EQ(r.num, "200") << "the item's stock is the sum of its SKUs'";
  // A seller freight payer maps to "1" here; with packageVersion 4, as in the next test, it maps
  // to "2".
  EXPECT_EQ(r.freight_payer, "1");
  EXPECT_EQ(r.approve_status, "100");
  EXPECT_EQ(r.has_warranty, "0");
  EXPECT_EQ(r.props, "1:2;");
  EXPECT_EQ(r.property_alias, ";");
  // Entities are decoded, the ASCII comma becomes a full-width one and the trailing CR LF is
  // dropped.
  EXPECT_EQ(r.desc, gbk("<p>加 QQ 12345，\"好\"</p>"));
  EXPECT_EQ(lines,
            (std::vector<std::string>{gbk("线程：2  开始获取 第：3/9 个宝贝   基本信息！\r\n"),
                                      gbk("线程：2  获取成功 第：3/9 个宝贝   基本信息！\r\n"),
                                      gbk("线程：2  开始获取 第：3/9  个宝贝   描述信息！\r\n"),
                                      gbk("线程：2  成功获取 第：3/9  个宝贝   描述信息！\r\n")}));
}

TEST(AssembleItemRecord, PricesDecimalsAndReplacements) {
  RecordSettings settings;
  settings.adjustPrice = true;
  // 50 percent of 30, 10 and 12 gives 15, 5 and 6, written without a decimal point when
  // priceDecimals is empty.
  settings.pricePercent = "50";
  settings.priceDecimals = "";
  settings.packageVersion = 4;
  settings.replacements[0] = {"12345", "67890"};
  // A replacement whose search text is empty changes nothing.
  settings.replacements[1] = {"", "ignored"};
  settings.replacements[2] = {gbk("\"好\""), gbk("\"妙\"")};
  ItemRecord r;
  assembleItemRecord(
      answer(), "1", settings, {1, 1, 1}, [](const std::string&) {}, r);
  EXPECT_EQ(r.price, "15");
  EXPECT_EQ(r.skus, "5:5::P1;6:3:A1:P2;;");
  EXPECT_EQ(r.num, "8") << "stock untouched without unifyStock";
  EXPECT_EQ(r.freight_payer, "2");
  EXPECT_EQ(r.title, gbk("QQ 67890   衬衫"));
  EXPECT_EQ(r.desc, gbk("<p>加 QQ 67890，\"妙\"</p>"));

  settings.pricePercent = "33.3";
  settings.priceDecimals = "1";
  assembleItemRecord(
      answer(), "1", settings, {1, 1, 1}, [](const std::string&) {}, r);
  EXPECT_EQ(r.price, "10");  // 9.99 rounded to one place
  // SKU prices go the same way: 10 × 33.3% = 3.33 rounds to 3.3, and 12 × 33.3% = 3.996 rounds to
  // 4.0, written "4".
  EXPECT_EQ(r.skus, "3.3:5::P1;4:3:A1:P2;;");
}

TEST(AssembleItemRecord, AnAnswerWithoutAnItemGivesAnEmptyTitle) {
  XmlDocument error;
  // An error response has no <item>; assembly still yields empty fields with the bare ';'
  // terminators of the list fields.
  error.loadBytes("<error_response><code>7</code><msg>App Call Limited</msg></error_response>");
  ItemRecord r;
  assembleItemRecord(
      error, "1", {}, {1, 1, 1}, [](const std::string&) {}, r);
  EXPECT_EQ(r.title, "");
  EXPECT_EQ(r.skus, ";");
  EXPECT_EQ(r.props, ";");
}

TEST(AssembleItemRecord, TheDescriptionFieldKeepsItsBytes) {
  // Entity quotes reach the file doubled, exactly as before the writer took over quoting.
  ItemRecord r;
  assembleItemRecord(
      answer(), "1", {}, {1, 1, 1}, [](const std::string&) {}, r);
  // The description sits between commas, wrapped in quotes, and each of its quotes is doubled.
  EXPECT_NE(packageRow(r, 5, "m").find(gbk(",\"<p>加 QQ 12345，\"\"好\"\"</p>\",")),
            std::string::npos);
}

TEST(AssembleItemRecord, AnyAnswerGivesRowsOfTheFullFieldCount) {
  // A fixed seed makes the 1000 rounds the same on every run.
  std::mt19937 random(1212);
  const std::string alphabet = std::string("\",\r\n ;:|*a&\x81\xFE\x40", 14);
  auto text = [&] {
    std::string t;
    for (std::size_t n = random() % 10; n > 0; --n) {
      const char c = alphabet[random() % alphabet.size()];
      // An '&' is emitted as the &quot; entity, so the XML stays well formed while the decoded
      // text still gains quotes.
      t += c == '&' ? std::string("&quot;") : std::string(1, c);
    }
    return t;
  };
  for (int round = 0; round < 1000; ++round) {
    std::string item;
    for (const char* name : {"title", "cid", "seller_cids", "price", "num", "props", "input_str",
                             "outer_id", "property_alias", "desc"})
      item += std::string("<") + name + ">" + text() + "</" + name + ">";
    item += "<skus><sku><price>" + text() + "</price><properties>" + text() +
            "</properties></sku></skus>";
    XmlDocument doc;
    doc.loadBytes("<item_get_response><item>" + item + "</item></item_get_response>");
    RecordSettings settings;
    // Turning every comma into a quote gives the writer more quotes to double.
    settings.replacements[0] = {",", "\""};
    ItemRecord r;
    assembleItemRecord(
        doc, text(), settings, {1, 1, 1}, [](const std::string&) {}, r);
    // pictureList is set after assembly, so it too carries random bytes into the row.
    r.pictureList = text();
    for (int version : {4, 5}) {
      const auto records = readCsv(packageRow(r, version, "m"));
      ASSERT_EQ(records.size(), 1u) << round;
      // Whatever the bytes, the row must read back as exactly one record with the layout's full
      // field count and the title unchanged.
      ASSERT_EQ(records[0].size(), columnCount(version)) << round;
      EXPECT_EQ(records[0][columnIndex(version, Column::Title)], r.title);
    }
  }
}

}  // namespace
}  // namespace tessaly
