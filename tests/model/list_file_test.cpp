#include "model/list_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_folder.hpp"
#include "model/list_spreadsheet.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

using testing::TempFolder;

ItemRow row(std::string title, std::string price, std::string address, std::string id) {
  return {std::move(title), std::move(price), std::move(address), std::move(id)};
}

TEST(ItemListFile, WritesTitleIdPriceAddressWithCrLf) {
  EXPECT_EQ(formatItemListFile({row("A", "2.00", "x", "1"), row("B", "3", "y", "22")}),
            "A||1||2.00||x\r\nB||22||3||y\r\n");
  EXPECT_EQ(formatItemListFile({}), "");
}

TEST(ItemListFile, RoundTripIsLosslessLeadingBlanksAndAwkwardBytesIncluded) {
  const std::vector<ItemRow> rows = {
      row(gbk("  　首行的空格 "), "12.50", "http://item.localhost/item.htm?id=1", "1"),
      // GBK characters whose second byte is "|" (B0 7C), next to a separator too.
      row("\xB0\x7C"
          "a\xB0\x7C",
          "1", "x", "2"),
      row(gbk("新款|"), "", "y", "3"),  // a title ending in "|" and an empty price
      row(gbk("|竖线|开头"), "0.01", "z", "4"),
  };
  ASSERT_EQ(gbkToUtf8("\xB0\x7C").find("\xEF\xBF\xBD"), std::string::npos);  // a real character

  EXPECT_EQ(parseItemListFile(formatItemListFile(rows)), rows);

  TempFolder temp;
  const std::string path = temp.path() + gbk("/宝贝列表.txt");
  ASSERT_TRUE(exportItemListFile(path, rows).ok);
  EXPECT_EQ(importItemListFile(path), rows);

  // A list longer than the pieces the file is written in comes out as the same bytes.
  std::vector<ItemRow> many;
  for (int i = 0; i < 3000; ++i) many.push_back(rows[static_cast<std::size_t>(i) % rows.size()]);
  const std::string longList = temp.path() + "/long.txt";
  ASSERT_TRUE(exportItemListFile(longList, many).ok);
  const std::string written = testing::readFileBytes(longList);
  EXPECT_GT(written.size(), 64u * 1024u);
  EXPECT_TRUE(written == formatItemListFile(many));
}

TEST(ItemListFile, ReadingSkipsLinesWithoutFourFieldsAndAnItemId) {
  struct Case {
    std::string bytes;
    std::vector<ItemRow> rows;
    int skipped = 0;
    std::vector<int> skippedNumbers = {};
  };
  const ItemRow a = row("A", "2.00", "x", "1");
  const Case cases[] = {
      {"A||1||2.00||x", {a}},
      {"A||1||2.00\r\nA||1||2.00||x\r\n", {a}, 1, {1}},        // three fields
      {"A||B||1||2.00||x\r\nA||1||2.00||x\r\n", {a}, 1, {1}},  // five: "||" in the title
      {"A||1||2.00||x\nA||1||2.00||x\n", {a, a}},              // LF only
      {"\r\n\r\nA||1||2.00||x\r\n\n", {a}},                    // empty lines are not counted
      {std::string("A||1||2.00||x\0A||1||2.00||x\x1A"
                   "A||1||2.00||x",
                   41),
       {a, a, a}},
      {"A||1||2.00||x\rA||1||2.00||x\r\n", {}, 1, {1}},  // a lone CR ends no line
      {"||||||", {}, 1, {1}},                            // no id
      // An id is 1 to 20 digits: one of a page's choosing never reaches a request.
      {"\r\nT||1&method=evil&num_iid=2 x#frag||1.00||x\r\nA||1||2.00||x\r\n", {a}, 1, {2}},
      {"T|| 1||1||x\nT||1 ||1||x\nT||+1||1||x\nT||1.0||1||x\nT||\xA3\xB1||1||x\n",
       {},
       5,
       {1, 2, 3, 4, 5}},
      {"T||123456789012345678901||1||x\nT||12345678901234567890||1||x\n",
       {row("T", "1", "x", "12345678901234567890")},
       1,
       {1}},
      // A lone lead byte: before "," it stands alone; before "|" it takes the "|" (which
      // is a trail byte) and the row has three fields.
      {"A\x81,||1||2.00||x\r\nA\x81||1||2.00||x\r\n", {row("A\x81,", "2.00", "x", "1")}, 1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(parseItemListFile(c.bytes), c.rows);
    const ItemListFileContents read = readItemListFile(c.bytes);
    EXPECT_EQ(read.rows, c.rows);
    EXPECT_EQ(read.skippedLines, c.skipped);
    EXPECT_EQ(read.skippedLineNumbers, c.skippedNumbers);
    EXPECT_FALSE(read.readAsUtf8);
  }
  EXPECT_EQ(skippedLinesNote(2, {3, 7}), gbk("有 2 行无法识别，已跳过：第 3、7 行"));
  EXPECT_EQ(skippedLinesNote(12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
            gbk("有 12 行无法识别，已跳过：第 1、2、3、4、5、6、7、8、9、10 等行"));
}

TEST(ItemListFile, UtfEightListsAreReadWhole) {
  // Saved by an editor as UTF-8: a title whose last UTF-8 byte reads as a GBK lead byte
  // takes the first "|" of the separator when read as GBK, and its row was lost.
  const std::string utf8 =
      "连衣裙 中||101||59.00||http://i/item.htm?id=101\r\n"
      "T恤||102||19.90||http://i/item.htm?id=102\r\n"
      "夏季新款女装||103||88||http://i/item.htm?id=103\r\n";
  const std::vector<ItemRow> rows = {
      row(gbk("连衣裙 中"), "59.00", "http://i/item.htm?id=101", "101"),
      row(gbk("T恤"), "19.90", "http://i/item.htm?id=102", "102"),
      row(gbk("夏季新款女装"), "88", "http://i/item.htm?id=103", "103"),
  };
  ASSERT_LT(parseItemListFile(utf8).size(), rows.size()) << "read as GBK, rows vanish";
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8}) {
    const ItemListFileContents read = readItemListFile(bytes);
    EXPECT_EQ(read.rows, rows);
    EXPECT_EQ(read.skippedLines, 0);
    EXPECT_TRUE(read.readAsUtf8);
  }
  // The same list in GBK reads as before.
  EXPECT_EQ(readItemListFile(formatItemListFile(rows)).rows, rows);

  TempFolder temp;
  const std::string path = temp.path() + "/utf8.txt";
  ASSERT_TRUE(writeWholeFile(path, "\xEF\xBB\xBF" + utf8 + "not a row\r\n").ok);
  const auto loaded = loadItemListFile(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->rows, rows);
  EXPECT_EQ(loaded->skippedLines, 1);
  EXPECT_EQ(importItemListFile(path), rows);
}

TEST(ItemListFile, LineBreaksInsideAFieldCannotTearARow) {
  const std::vector<ItemRow> written = {row("A\r\nB", "1", "x\n", "9")};
  EXPECT_EQ(parseItemListFile(formatItemListFile(written)),
            std::vector<ItemRow>{row("A  B", "1", "x ", "9")});
}

TEST(ItemListFile, ImportOfAMissingFileIsNothing) {
  EXPECT_EQ(importItemListFile("/nonexistent/list.txt"), std::nullopt);
}

TEST(ListSpreadsheet, WritesAnXlsxWorkbookInTheRunDirectory) {
  TempFolder temp;
  const std::string runDirectory = temp.path() + gbk("/运行");
  ASSERT_TRUE(makeDirectories(runDirectory));
  const std::string path = listSpreadsheetPath(runDirectory);
  EXPECT_EQ(path, runDirectory + "/temp.xlsx");

  ASSERT_TRUE(writeListSpreadsheet(
                  path, {row(gbk("宝贝"), "1.00", "http://x/1", "1"), row("B", "2", "y", "2")})
                  .ok);

  const std::string bytes =
      testing::readFileBytes(std::filesystem::path(temp.path()) / "运行" / "temp.xlsx");
  EXPECT_EQ(bytes.substr(0, 2), "PK");
  EXPECT_NE(bytes.find("xl/worksheets/sheet1.xml"), std::string::npos);

  const WriteResult failed = writeListSpreadsheet(temp.path() + "/missing/temp.xlsx", {});
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.error.empty());
}

}  // namespace
}  // namespace tessaly
