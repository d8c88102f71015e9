#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gather/crawler.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

std::string realWorld(const std::string& name) {
  std::ifstream in(std::string(TESSALY_REALWORLD_DIR) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string plainCell(const std::string& id, const std::string& title, const std::string& price) {
  return "<a target=\"_blank\" href=\"http://i/item.htm?id=" + id +
         "&x=1\" class=\"permalink\" style=\"\">\n" + gbk(title) + "\n  </a><s>&yen;</s><strong>" +
         price + "</strong>\n";
}

TEST(ShopPageReader, EachStyleGivesItsRows) {
  // A real "旺铺" listing, converted to the page's GBK: the price keeps its trailing blank.
  const auto showcase = readShopPage(utf8ToGbk(realWorld("shop_search_items_2014.html")), "item.x");
  ASSERT_EQ(showcase.size(), 2u);
  EXPECT_EQ(showcase[0], (ItemRow{gbk("apple 最新OS系统 U盘安装"), "65.00 ",
                                  "http://item.x/item.htm?id=37498952035", "37498952035"}));

  const auto plain =
      readShopPage(plainCell("11", "甲乙", "1.50") + plainCell("22", "丙", "2.00"), "h");
  EXPECT_EQ(plain, (std::vector<ItemRow>{{gbk("甲乙"), "1.50", "http://h/item.htm?id=11", "11"},
                                         {gbk("丙"), "2.00", "http://h/item.htm?id=22", "22"}}));

  const auto street = readShopPage(
      gbk("<a title=\"丁\"  href=\"/i.htm?id=33\" target=\"_blank\"><strong>9 元</strong>"), "h");
  EXPECT_EQ(street, (std::vector<ItemRow>{{gbk("丁"), "9", "http://h/item.htm?id=33", "33"}}));

  EXPECT_TRUE(readShopPage("<html>nothing here</html>", "h").empty());

  // An id that is no number is skipped: it would reach the signed request and folder names.
  const auto hostile = readShopPage(plainCell("1%26method%3Devil", "甲", "1") +
                                        plainCell("2#frag", "乙", "1") + plainCell("44", "丙", "1"),
                                    "h");
  EXPECT_EQ(hostile, (std::vector<ItemRow>{{gbk("丙"), "1", "http://h/item.htm?id=44", "44"}}));
}

TEST(ShopPageReader, CutSizeIsAParameter) {
  // Items before "下一页" are outside the cut of a long page and still read on a short one.
  const std::string page = plainCell("1", "前", "1") + gbk("下一页") + plainCell("2", "中", "2") +
                           gbk("到第") + plainCell("3", "后", "3");
  EXPECT_EQ(readShopPage(page, "h").size(), 3u);
  const auto cut = readShopPage(page, "h", 64);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].id, "2");
  // The cut is byte-wise: a "到第" right after "下一页" ends the kept bytes there, even though
  // the rest starts inside a character.
  const std::string pad(100, 'x');
  EXPECT_TRUE(
      readShopPage(pad + gbk("下一页到第") + plainCell("4", "丁", "4") + gbk("到第"), "h", 64)
          .empty());
  EXPECT_EQ(
      readShopPage(pad + gbk("下一页到") + plainCell("4", "丁", "4") + gbk("到第"), "h", 64).size(),
      1u);
  // A long page without "到第" after its "下一页" yields nothing.
  EXPECT_TRUE(
      readShopPage(plainCell("1", "前", "1") + gbk("下一页") + plainCell("2", "中", "2"), "h", 64)
          .empty());
}

}  // namespace
}  // namespace tessaly
