/*
 * Tests how word lists are read from raw bytes. readWordList accepts UTF-8 or GBK text, with or
 * without a byte-order mark and with CR LF or LF line ends. It yields rules spelled in GBK,
 * longest word first, keeps the first of two entries that differ only by case, and records the
 * numbers of lines it could not read. loadWordList reads the same format from a path and, when it
 * fails, gives a problem text naming that path. readPlainWordLines reads a bare list of words.
 */
#include "rules/word_list.hpp"

#include <gtest/gtest.h>

#include "common/temp_folder.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

// Gathers the rule words in list order, so a single comparison checks both which rules were kept
// and how they were ordered.
std::vector<std::string> wordsOf(const WordList& list) {
  std::vector<std::string> words;
  for (const WordRule& r : list.rules) words.push_back(r.word);
  return words;
}

TEST(WordListFile, ReadsEntriesInEitherEncodingAndLineEnd) {
  const std::string utf8 = "# 说明\r\n最佳 = 优选\r\n\r\n  顶级=\r\n绝对\r\n";
  // All four encodings of the same text must give the same three rules. The comment line and the
  // blank line add no rule, and the spaces around a word are trimmed.
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, utf8ToGbk(utf8),
                                   std::string("\xEF\xBB\xBF") + utf8ToGbk(utf8)}) {
    const WordList list = readWordList(bytes);
    ASSERT_EQ(list.rules.size(), 3u) << bytes;
    EXPECT_TRUE(list.unreadableLines.empty());
    EXPECT_EQ(list.rules[0].word, gbk("最佳"));
    EXPECT_EQ(list.rules[0].replacement, gbk("优选"));
    EXPECT_TRUE(list.rules[0].replaces);
    EXPECT_EQ(list.rules[1].word, gbk("顶级"));
    EXPECT_EQ(list.rules[1].replacement, "");
    EXPECT_TRUE(list.rules[1].replaces) << "an empty replacement deletes";
    EXPECT_EQ(list.rules[2].word, gbk("绝对"));
    EXPECT_FALSE(list.rules[2].replaces);
  }
}

TEST(WordListFile, PutsLongerWordsFirstAndKeepsTheFirstOfTwins) {
  // By GBK byte length the words are 6, 4, 4 and 2 bytes long. The later "no.1=x" differs from
  // NO.1 only by case, so it is dropped, and NO.1 keeps replaces false. The second 最高级 is dropped
  // in the same way, and its first entry keeps 高端.
  const WordList list = readWordList(gbk("最\nNO.1\n最高级=高端\n最佳\nno.1=x\n最高级\n"));
  EXPECT_EQ(wordsOf(list),
            (std::vector<std::string>{gbk("最高级"), "NO.1", gbk("最佳"), gbk("最")}));
  EXPECT_EQ(list.rules[0].replacement, gbk("高端"));
  EXPECT_FALSE(list.rules[1].replaces) << "the later no.1 entry is a twin of NO.1";
}

TEST(WordListFile, NamesLinesThatHoldNoWord) {
  // Line 2 has no word, line 4 a control byte, line 5 a lead byte with no trail.
  const WordList list = readWordList(
      "ok\n=x\n\n\x01"
      "bad\nab\x81\n# fine\n");
  EXPECT_EQ(wordsOf(list), std::vector<std::string>{"ok"});
  EXPECT_EQ(list.unreadableLines, (std::vector<int>{2, 4, 5}));
}

TEST(WordListFile, LoadsAFileOrSaysWhyNot) {
  testing::TempFolder folder;
  // The path is spelled in GBK while the file below is written under the UTF-8 name, and the test
  // expects loadWordList to find it.
  const std::string path = folder.path() + "/" + gbk("词表.txt");
  const WordListLoad missing = loadWordList(path);
  EXPECT_FALSE(missing.list);
  EXPECT_NE(missing.problem.find(path), std::string::npos);

  testing::writeFileBytes(folder.path() + "/词表.txt", "最佳=优选\n");
  const WordListLoad loaded = loadWordList(path);
  ASSERT_TRUE(loaded.list);
  EXPECT_EQ(wordsOf(*loaded.list), std::vector<std::string>{gbk("最佳")});
  EXPECT_EQ(loaded.problem, "");
  // A path that names a folder gives no list, just as a path that names nothing does.
  EXPECT_FALSE(loadWordList(folder.path()).list) << "a folder is no word list";
}

TEST(PlainWordLines, TakesEachWordOnceWithoutBlanks) {
  // Both 某某旗舰店 lines trim to one word, "abc" repeats "ABC" apart from case, and the comment and
  // blank lines add nothing, which leaves two words in GBK.
  EXPECT_EQ(readPlainWordLines("\xEF\xBB\xBF"
                               "某某旗舰店 \r\n\r\n# 注释\r\nABC\r\nabc\r\n 某某旗舰店"),
            (std::vector<std::string>{gbk("某某旗舰店"), "ABC"}));
}

}  // namespace
}  // namespace tessaly
