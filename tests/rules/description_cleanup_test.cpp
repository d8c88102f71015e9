/*
 * Tests cleanDescription, which takes GBK HTML and settings for links, contacts and a word list,
 * returns the cleaned HTML and records what it removed in a CleanupCounts. The helpers convert the
 * UTF-8 test text to GBK and back, and print all five counts on one line so a mismatch shows every
 * count at once. Contacts are found by their shape, links to other pages are unwrapped to their
 * content, and listed words are removed from text but not from attributes. When no setting is on,
 * the input comes back unchanged.
 */
#include "rules/description_cleanup.hpp"

#include <gtest/gtest.h>

#include "support/gbk.hpp"

namespace tessaly {
namespace {

// Writes the counts in a fixed order, so each case can state all of its expected removals as one
// string.
std::string countsText(const CleanupCounts& c) {
  return "links " + std::to_string(c.links) + " qq " + std::to_string(c.qq) + " wechat " +
         std::to_string(c.wechat) + " phones " + std::to_string(c.phones) + " words " +
         std::to_string(c.words);
}

// Cases are written as UTF-8 literals but the cleaner works on GBK, so the text is converted on
// the way in and on the way out.
std::string cleaned(const std::string& utf8Html, const CleanupSettings& s, CleanupCounts& counts) {
  return gbkToUtf8(cleanDescription(gbk(utf8Html), s, counts));
}

TEST(DescriptionCleanup, RemovesContactsByTheirShapeOnly) {
  // Of the three settings, only the second is on, so links and words stay at zero in every case
  // below.
  const CleanupSettings contacts{false, true, {}};
  struct Case {
    const char* html;
    const char* cleaned;
    const char* counts;
  } cases[] = {
      // QQ: a label before 5-11 digits goes with its number; a bare number stays.
      {"加QQ：12345678咨询", "加咨询", "links 0 qq 1 wechat 0 phones 0 words 0"},
      {"qq 123456 / Q Q:88888 / 扣扣号:10001 / 企鹅 987654321", " /  /  / ",
       "links 0 qq 4 wechat 0 phones 0 words 0"},
      {"尺码 123456 型号 88888888", "尺码 123456 型号 88888888",
       "links 0 qq 0 wechat 0 phones 0 words 0"},
      {"QQ:1234 QQ:123456789012", "QQ:1234 QQ:123456789012",
       "links 0 qq 0 wechat 0 phones 0 words 0"},
      // WeChat: an id or a phone after its label.
      {"微信：shop_2024a 同款", " 同款", "links 0 qq 0 wechat 1 phones 0 words 0"},
      {"V信abc12345，vx: 13912345678，WX:Hello-World", "，，",
       "links 0 qq 0 wechat 3 phones 0 words 0"},
      {"wxabcdefg vx:abc 微信:a1", "wxabcdefg vx:abc 微信:a1",
       "links 0 qq 0 wechat 0 phones 0 words 0"},
      // Mobiles and landlines, with or without a label; grouped 3-4-4.
      {"手机13812345678 或 139-1234-5678 或 150 1234 5678", " 或  或 ",
       "links 0 qq 0 wechat 0 phones 3 words 0"},
      {"电话：010-12345678，0755-1234567", "，", "links 0 qq 0 wechat 0 phones 2 words 0"},
      // Not phones: longer digit runs, prices, ids, a model with letters, the wrong shapes.
      {"138123456789 1399.00 12345678901 X13812345678 12812345678 010-123456 0755 1234567",
       "138123456789 1399.00 12345678901 X13812345678 12812345678 010-123456 0755 1234567",
       "links 0 qq 0 wechat 0 phones 0 words 0"},
      // Full-width digits, letters and signs read as their ASCII forms; the country code
      // +86 goes with the mobile number after it.
      {"手机：１３８１２３４５６７８ 现货，ＱＱ：１２３４５６７８", " 现货，",
       "links 0 qq 1 wechat 0 phones 1 words 0"},
      {"+86 13812345678，＋８６－１３９１２３４５６７８，+8615012345678，微信 +86 13712345678",
       "，，，", "links 0 qq 0 wechat 1 phones 3 words 0"},
      {"型号ＡＢ１２３４５ 价格１９９ Ｘ１３８１２３４５６７８ +86 0755-1234567 ＋８６",
       "型号ＡＢ１２３４５ 价格１９９ Ｘ１３８１２３４５６７８ +86  ＋８６",
       "links 0 qq 0 wechat 0 phones 1 words 0"},
      // Attributes and addresses are never touched, whatever digits they hold.
      {"<img src=\"http://img/13812345678.jpg\" alt=\"QQ:12345678\">QQ:12345678",
       "<img src=\"http://img/13812345678.jpg\" alt=\"QQ:12345678\">",
       "links 0 qq 1 wechat 0 phones 0 words 0"},
  };
  // Each case gets its own counts object, so numbers from an earlier case cannot leak into the
  // expectation.
  for (const Case& c : cases) {
    CleanupCounts counts;
    EXPECT_EQ(cleaned(c.html, contacts, counts), c.cleaned) << c.html;
    EXPECT_EQ(countsText(counts), c.counts) << c.html;
  }
}

TEST(DescriptionCleanup, UnwrapsLinksToOtherPagesKeepingTheirPictures) {
  // Only links are on. An anchor whose href leads to another page (absolute, scheme-relative or in
  // any case) loses its tags but keeps its content, pictures included. A named anchor and a "#"
  // link are kept. An unclosed anchor still loses its opening tag, and a stray "<" before an
  // anchor comes out as &lt;.
  const CleanupSettings links{true, false, {}};
  struct Case {
    const char* html;
    const char* cleaned;
    int links;
  } cases[] = {
      {"<p>看<a href=\"http://shop.example/\" target=_blank>本店</a>更多</p>", "<p>看本店更多</p>",
       1},
      {"<A HREF='HTTPS://x/'><img src=\"http://img/1.jpg\"></A>", "<img src=\"http://img/1.jpg\">",
       1},
      {"<a href=//x/>a</a><a name=top>b</a><a href=\"#top\">c</a>",
       "a<a name=top>b</a><a href=\"#top\">c</a>", 1},
      {"<a href=\"http://x/\">open", "open", 1},
      {"1 <<a href=\"http://x/\">b>2</a>", "1 &lt;b>2", 1},
  };
  for (const Case& c : cases) {
    CleanupCounts counts;
    EXPECT_EQ(cleaned(c.html, links, counts), c.cleaned) << c.html;
    EXPECT_EQ(counts.links, c.links) << c.html;
  }
}

TEST(DescriptionCleanup, RemovesTheGivenWordsFromTextOnly) {
  // "ABC" also removes "abc", so the match ignores ASCII case. The alt attribute keeps its copy of
  // the shop name, and total() equals the word count because nothing else was removed.
  const CleanupSettings words{false, false, {gbk("某某旗舰店"), "ABC"}};
  CleanupCounts counts;
  EXPECT_EQ(cleaned("<img alt=\"某某旗舰店\">欢迎光临某某旗舰店，abc出品", words, counts),
            "<img alt=\"某某旗舰店\">欢迎光临，出品");
  EXPECT_EQ(counts.words, 2);
  EXPECT_EQ(counts.total(), 2);
  const std::string html = gbk("<p>QQ:12345 <a href=\"http://x\">y</a></p>");
  // Default settings turn every pass off, so the GBK input comes back byte for byte even though it
  // holds a QQ number and a link.
  EXPECT_EQ(cleanDescription(html, CleanupSettings{}, counts), html) << "nothing asked";
}

}  // namespace
}  // namespace tessaly
