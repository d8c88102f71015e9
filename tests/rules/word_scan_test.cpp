/*
 * Tests for scanning titles and HTML descriptions against a word list. scanTitle and
 * scanDescription return the text together with hits, where each hit is a rule word and the number
 * of times it matched. Only Replace mode changes the text; Flag and Hold report the same hits and
 * leave the text untouched, and Off reports nothing. Matching compares whole GBK characters, never
 * a trail byte on its own. In descriptions it only looks at text between tags and escapes any '<'
 * that a change could turn into a tag.
 */
#include "rules/word_scan.hpp"

#include <gtest/gtest.h>

#include "support/gbk.hpp"

namespace tessaly {
namespace {

// The list is built once and shared by every test. readWordList puts 最高级 ahead of the single 最, so
// the longer word is taken before its first character could be.
const WordList& sampleList() {
  static const WordList list = readWordList(gbk("最\n最高级=高端\n第一\nNO.1=\n国家级=国标\n"));
  return list;
}

// Prints hits as "wordxcount " in UTF-8, so a whole set compares as one string. The word is the
// rule's spelling: "no.1" and "No.1" in a title both count toward NO.1.
std::string hitsText(const std::vector<WordHit>& hits) {
  std::string text;
  for (const WordHit& h : hits) text += gbkToUtf8(h.word) + "x" + std::to_string(h.count) + " ";
  return text;
}

TEST(TitleScan, ReplacesWholeWordsLongestFirst) {
  // In the first case, 最高级 becomes 高端, and then the lone 最 before 好 is deleted by its empty
  // replacement. In the second case both spellings of NO.1 are deleted, and the spaces around them
  // stay.
  struct Case {
    const char* title;
    const char* replaced;
    const char* hits;
  } cases[] = {
      {"最高级真皮最好包", "高端真皮好包", "最高级x1 最x1 "},
      {"销量第一 no.1 No.1款", "销量  款", "第一x1 NO.1x2 "},
      {"国家级国家级", "国标国标", "国家级x2 "},
      {"普通标题", "普通标题", ""},
  };
  for (const Case& c : cases) {
    const WordScan replaced = scanTitle(gbk(c.title), sampleList(), WordsMode::Replace);
    EXPECT_EQ(gbkToUtf8(replaced.text), c.replaced) << c.title;
    EXPECT_EQ(hitsText(replaced.hits), c.hits) << c.title;
    // Flag and Hold must find exactly what Replace finds while returning the title byte for byte.
    for (WordsMode mode : {WordsMode::Flag, WordsMode::Hold}) {
      const WordScan flagged = scanTitle(gbk(c.title), sampleList(), mode);
      EXPECT_EQ(flagged.text, gbk(c.title)) << c.title;
      EXPECT_EQ(hitsText(flagged.hits), c.hits) << c.title;
    }
    // Off does no scan at all, so it reports no hits even where listed words stand in the title.
    const WordScan off = scanTitle(gbk(c.title), sampleList(), WordsMode::Off);
    EXPECT_EQ(off.text, gbk(c.title));
    EXPECT_TRUE(off.hits.empty());
  }
}

TEST(TitleScan, NeverMatchesInsideATwoByteCharacter) {
  // "縃" is BF 48 and "乸" is 81 70: their trail bytes read as H and p. "丂" is 81 40.
  WordList list;
  // The trail bytes 70, 40 and 68 read as p, @ and h. A byte-wise scan that folds case would find
  // p, @1 and h, and would take 縣 (BF 68) for 縃 (BF 48). So the scan must step by whole characters
  // and must not fold trail bytes.
  list.rules = {{"h", "", true}, {"p", "", true}, {"@1", "", true}, {gbk("縃"), "", true}};
  const std::string title = gbk("乸") + gbk("丂") + "1" + gbk("縣");  // 縣 is BF 68
  const WordScan scan = scanTitle(title, list, WordsMode::Replace);
  EXPECT_EQ(scan.text, title);
  EXPECT_TRUE(scan.hits.empty());
  // A word that ends with a lone lead byte never takes the first half of a character.
  list.rules = {{"a\x81", "", true}};
  // In "a" followed by 乸 (61 81 70), the bytes 61 81 match the rule, but 81 opens 乸 and must not
  // be taken. When the title ends on the lone 81, the rule matches and deletes it.
  EXPECT_EQ(scanTitle("a" + gbk("乸"), list, WordsMode::Replace).text, "a" + gbk("乸"));
  EXPECT_EQ(scanTitle("a\x81", list, WordsMode::Replace).text, "");
}

TEST(DescriptionScan, ChangesOnlyTheTextBetweenTags) {
  // Listed words stand in an attribute, a URL, an alt text, a script, a style block and a comment
  // as well as in text. Only the ones in text between tags may count.
  const std::string html =
      gbk("<p title=\"最高级\">最高级面料</p><img src=\"http://img/第一.jpg\" alt='第一'>"
          "<script>var a='最';</script><STYLE>.最{}</STYLE><!-- 最 -->第一<b>NO.1</b>");
  const WordScan replaced = scanDescription(html, sampleList(), WordsMode::Replace);
  // The hits are 最高级 in the paragraph text, 第一 after the comment and NO.1 inside the bold tag.
  // Each is counted once, and the ones inside tags, the script, the style and the comment are
  // ignored.
  EXPECT_EQ(gbkToUtf8(replaced.text),
            "<p title=\"最高级\">高端面料</p><img src=\"http://img/第一.jpg\" alt='第一'>"
            "<script>var a='最';</script><STYLE>.最{}</STYLE><!-- 最 --><b></b>");
  EXPECT_EQ(hitsText(replaced.hits), "最高级x1 第一x1 NO.1x1 ");
  const WordScan flagged = scanDescription(html, sampleList(), WordsMode::Flag);
  EXPECT_EQ(flagged.text, html);
  EXPECT_EQ(hitsText(flagged.hits), "最高级x1 第一x1 NO.1x1 ");
}

TEST(DescriptionScan, ARemovedWordNeverMakesATag) {
  WordList list;
  list.rules = {{gbk("最"), "", true}, {"x", "<i>", true}};
  // Deleting 最 from "<最b>" would join '<' and 'b' into a new tag, so every '<' in changed text is
  // written as &lt;. That includes the one in "1 < 2" and the '<' of a replacement such as "<i>".
  EXPECT_EQ(scanDescription(gbk("a<最b>1 < 2"), list, WordsMode::Replace).text, "a&lt;b>1 &lt; 2");
  EXPECT_EQ(scanDescription("x", list, WordsMode::Replace).text, "&lt;i>");
  EXPECT_EQ(scanDescription("1 < 2", list, WordsMode::Replace).text, "1 < 2")
      << "text without a hit stays as it is";
}

}  // namespace
}  // namespace tessaly
