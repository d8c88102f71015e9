/*
 * Checks the built-in word list. Its text must be valid UTF-8, open with a comment line and parse
 * into at least 90 rules with no unreadable lines. Installing it writes the file once into an
 * options folder and leaves an existing file as it is.
 */
#include "rules/default_words.hpp"

#include <gtest/gtest.h>

#include "common/temp_folder.hpp"
#include "rules/word_list.hpp"
#include "rules/word_scan.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

TEST(DefaultWordList, ReadsWholeAndCatchesTheCommonExtremeWords) {
  const std::string_view text = defaultWordListText();
  EXPECT_TRUE(text.starts_with("# ")) << "a comment line says what the file is";
  EXPECT_TRUE(isValidUtf8(text));
  const WordList list = readWordList(text);
  EXPECT_TRUE(list.unreadableLines.empty());
  EXPECT_GE(list.rules.size(), 90u);
  // In Replace mode each listed word is either dropped or swapped for its replacement, while
  // blanks and text the list does not name stay. The title goes in as GBK and is compared after
  // conversion back to UTF-8.
  const WordScan scan = scanTitle(gbk("全网最低价 国家级 最佳 顶级 NO.1 100%纯棉 销量第一"), list,
                                  WordsMode::Replace);
  EXPECT_EQ(gbkToUtf8(scan.text), "  优选 高端  纯棉 ");
}

TEST(DefaultWordList, IsWrittenOnceAndNeverOverTheOwnersEdits) {
  testing::TempFolder run;
  const std::string folder = run.path() + "/options";
  // The returned path carries the file name in GBK, while the test opens the file by its UTF-8
  // name.
  const std::string path = installDefaultWordList(folder);
  EXPECT_EQ(path, folder + "/" + gbk("违禁词.txt"));
  const std::string onDisk = folder + "/违禁词.txt";
  EXPECT_EQ(testing::readFileBytes(onDisk), defaultWordListText());

  testing::writeFileBytes(onDisk, "my own words\r\n");
  // A trailing slash on the folder still gives the same path, and the second call leaves the
  // owner's content as it was.
  EXPECT_EQ(installDefaultWordList(folder + "/"), path);
  EXPECT_EQ(testing::readFileBytes(onDisk), "my own words\r\n");
}

}  // namespace
}  // namespace tessaly
