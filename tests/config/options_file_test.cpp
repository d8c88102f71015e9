/*
 * Tests how options are written to and read back from the INI-style options file in a run
 * directory. saveOptions writes GBK text with CRLF line ends, rewrites the keys it owns where they
 * stand, keeps every other line, and appends keys and sections that are missing. loadOptions fills
 * an OptionsStore, reading names without regard to case, trimming values, and taking the first of
 * two equal keys. The picture failure combo becomes the active mode only on a load or a successful
 * save. The last tests check the combo's text mapping and optionValueProblem's refusals, which
 * name the offending key.
 */
#include "config/options_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "common/temp_folder.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

using testing::TempFolder;

class OptionsFileTest : public ::testing::Test {
 protected:
  // Declared before runDirectory and path because members are initialised in declaration order,
  // and both of those are built from temp.path().
  TempFolder temp;
  // A run directory with a Chinese name, so that every path goes through the GBK edge.
  std::string runDirectory = temp.path() + gbk("/运行目录");
  // The options file's parent folder does not exist until writeFile or a save creates it; the
  // first test relies on this.
  std::string path = optionsFilePath(runDirectory);

  // Creates the parent folder, then stores the UTF-8 literal as GBK bytes, as the program would.
  // An ASSERT failing here ends only this helper, not the calling test.
  void writeFile(const std::string& utf8Text) {
    ASSERT_TRUE(makeDirectories(parentFolder(path)));
    ASSERT_TRUE(writeWholeFile(path, gbk(utf8Text)).ok);
  }
  // A missing file reads as an empty string. The text comes back as UTF-8 so that tests can
  // compare it with plain literals.
  std::string fileText() { return gbkToUtf8(readWholeFile(path).value_or("")); }
};

TEST_F(OptionsFileTest, FirstSaveCreatesTheFolderAndWritesEveryKeyInOrder) {
  ASSERT_FALSE(fileExists(parentFolder(path)));
  OptionsStore store;
  store.set(&Options::downloadDescPictures, true);
  store.set(&Options::pictureFailureMode, 3);

  // The store was never loaded, so the untouched boxes still hold their constructed values.
  const SaveOptionsResult result = saveOptions(path, store);

  EXPECT_EQ(result.outcome, SaveOptionsResult::Outcome::Saved);
  EXPECT_EQ(result.message, gbk("已经保存！"));
  // Sections come in a fixed order. The price box defaults show up as 100, 0 and 100. In
  // [REPLACE], to3 is written before to2, the crosswise order checked below.
  EXPECT_EQ(fileText(),
            "[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n"
            "[PR_INFO]\r\np_type=假\r\nn_type=假\r\nprice=100\r\nprice_num=0\r\nnum=100\r\n"
            "[REPLACE]\r\n1=\r\n2=\r\n3=\r\nto1=\r\nto3=\r\nto2=\r\n"
            "[SAVE]\r\ntype=5\r\n");
  // Saving made the combo's choice of 3 the active mode, although loading never ran.
  EXPECT_EQ(store.activePictureFailureMode(), 3);
}

TEST_F(OptionsFileTest, MissingFileFallsBackToEmptyBoxesModeThreeAndVersionFive) {
  OptionsStore store;  // the designed page: "100", "0", "100"
  // With no file, loadOptions returns false but still resets the store. The expected values below
  // are that reset.
  EXPECT_FALSE(loadOptions(path, store));

  Options expected;
  // Loading takes this flag from the download box, which is unticked here.
  expected.hostedPicturesOnlyEnabled = false;
  expected.pictureFailureMode = 3;
  // These three boxes start as "100", "0" and "100" in the store, but a load without a file
  // empties them.
  expected.pricePercent = expected.priceDecimals = expected.stockValue = "";
  expected.packageVersion = 5;
  EXPECT_EQ(store.snapshot(), expected);
  EXPECT_EQ(store.activePictureFailureMode(), 3);
}

TEST_F(OptionsFileTest, LoadReadsEachKeyByTheProfileRules) {
  struct Case {
    const char* file;  // UTF-8, converted to GBK
    bool download, hostedOnly, hostedEnabled;
    // comboBefore is set before loading, so the rows with an unknown `fall` can show that the
    // selection survives. combo is the selection after loading and active is the mode in force.
    int comboBefore, combo, active;  // the active mode starts at 0
    int version;
    const char* price;
  };
  // Traced rows: in the second, the hosted-only key is ticked but download is not, so the box
  // reads ticked yet disabled. "type=4.0" is no plain integer, so the version falls back to 5. In
  // the fifth, an empty `fall` gives mode 3 in both combo and active. The last row has no `fall`
  // at all and gives 3 as well.
  const Case cases[] = {
      {"[DL_PIC]\ndownload=真\ntaobao_only=真\nfall=1\n[SAVE]\ntype=4\n", true, true, true, 0, 1, 1,
       4, ""},
      {"[DL_PIC]\ndownload=假\ntaobao_only=真\nfall=2\n[SAVE]\ntype=4.0\n", false, true, false, 0,
       2, 2, 5, ""},
      // An unknown `fall` keeps the combo's selection and leaves the active mode at 0.
      {"[DL_PIC]\nfall=7\n", false, false, false, 0, 0, 0, 5, ""},
      {"[DL_PIC]\nfall=7\n", false, false, false, 2, 2, 0, 5, ""},
      {"[DL_PIC]\nfall=\n[SAVE]\ntype=\n", false, false, false, 1, 3, 3, 5, ""},
      // Blanks at the ends of values go; names ignore case; the first of two keys counts;
      // Windows line ends read alike.
      {"[dl_pic]\r\nDOWNLOAD = 真  \r\nfall= 2 \r\n[PR_INFO]\r\nprice=  120 \r\nprice=90\r\n"
       "[SAVE]\r\ntype= 4\r\n",
       true, false, true, 0, 2, 2, 4, "120"},
      // Anything but exactly "真" is unticked.
      {"[DL_PIC]\ndownload=真真\n[PR_INFO]\nprice=100%\n", false, false, false, 0, 3, 3, 5, "100%"},
  };
  // Each case rewrites the file and uses a fresh store, so nothing carries over between rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(c.file);
    OptionsStore store;
    // Applied before the load so that the rows with an unknown `fall` can show the selection kept.
    store.set(&Options::pictureFailureMode, c.comboBefore);
    EXPECT_TRUE(loadOptions(path, store));
    const Options o = store.snapshot();
    EXPECT_EQ(o.downloadDescPictures, c.download);
    EXPECT_EQ(o.hostedPicturesOnly, c.hostedOnly);
    EXPECT_EQ(o.hostedPicturesOnlyEnabled, c.hostedEnabled);
    EXPECT_EQ(o.pictureFailureMode, c.combo);
    EXPECT_EQ(store.activePictureFailureMode(), c.active);
    EXPECT_EQ(o.packageVersion, c.version);
    EXPECT_EQ(o.pricePercent, c.price);
  }
}

TEST_F(OptionsFileTest, ReplacementTargetsTwoAndThreeAreStoredCrosswiseAndRoundTrip) {
  OptionsStore store;
  store.update([](Options& o) {
    o.pictureFailureMode = 2;
    o.adjustPrice = o.unifyStock = true;
    o.pricePercent = "85.5";
    o.priceDecimals = "2";
    o.stockValue = "7";
    // Store values are GBK text, as they would be after loading a file.
    o.replaceFrom1 = gbk("旗舰店");
    o.replaceTo1 = gbk("专卖店");
    o.replaceFrom2 = "A2";
    o.replaceTo2 = "B2";
    o.replaceFrom3 = "A3";
    // GBK characters whose second byte is "|", "[" or "\" must survive the file.
    o.replaceTo3 = "B3 \xB0\x7C\xB0\x5B\xB0\x5C";
    o.packageVersion = 4;
  });
  ASSERT_TRUE(saveOptions(path, store).ok());

  // Raw bytes, with no conversion, so the GBK byte sequences below are searched for exactly as
  // written.
  const std::string text = readWholeFile(path).value_or("");
  // "B2" (replaceTo2) must stand under to3, and replaceTo3 under to2. p_type is ticked because
  // adjustPrice was set.
  for (const std::string& line :
       {std::string("\r\n2=A2\r\n"), std::string("\r\nto3=B2\r\n"), std::string("\r\n3=A3\r\n"),
        std::string("\r\nto2=B3 \xB0\x7C\xB0\x5B\xB0\x5C\r\n"), "\r\np_type=" + gbk("真") + "\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << gbkToUtf8(line);

  OptionsStore reloaded;
  // Loading swaps to2 and to3 back, so every field must match what was saved.
  loadOptions(path, reloaded);
  Options expected = store.snapshot();
  expected.hostedPicturesOnlyEnabled = false;  // only loading sets it, from the download box
  EXPECT_EQ(reloaded.snapshot(), expected);
  // The load, not the save into the first store, made mode 2 active in this fresh store.
  EXPECT_EQ(reloaded.activePictureFailureMode(), 2);
}

TEST_F(OptionsFileTest, NothingChosenInTheComboStopsTheSaveAfterTheCheckBoxes) {
  // The file on disk says price=50, which the test later shows was never overwritten.
  writeFile("[DL_PIC]\ndownload=假\nfall=2\n[PR_INFO]\nprice=50\n[OTHER]\nkey=值\n");
  OptionsStore store;
  store.update([](Options& o) {
    o.downloadDescPictures = true;
    o.pricePercent = "80";
    o.pictureFailureMode = 0;
  });

  const SaveOptionsResult result = saveOptions(path, store);

  EXPECT_EQ(result.outcome, SaveOptionsResult::Outcome::NoPictureFailureMode);
  EXPECT_EQ(result.message, gbk("请设置图片下载失败处理方式"));
  // The save wrote only the check boxes. Download became ticked in place. The hosted-only, p_type
  // and n_type keys were appended to their sections. price stayed 50 although the store holds
  // "80". No [REPLACE] or [SAVE] was added, and [OTHER] is kept.
  EXPECT_EQ(fileText(),
            "[DL_PIC]\r\ndownload=真\r\nfall=2\r\ntaobao_only=假\r\n"
            "[PR_INFO]\r\nprice=50\r\np_type=假\r\nn_type=假\r\n[OTHER]\r\nkey=值\r\n");
  // A refused save does not move the active mode.
  EXPECT_EQ(store.activePictureFailureMode(), 0);
}

TEST_F(OptionsFileTest, TheComboTakesEffectOnlyWhenSaved) {
  writeFile("[DL_PIC]\nfall=3\n");
  OptionsStore store;
  loadOptions(path, store);
  // Choosing in the combo without saving leaves the loaded mode 3 in force.
  store.set(&Options::pictureFailureMode, 1);
  EXPECT_EQ(store.activePictureFailureMode(), 3);

  // A combo text that is none of the items writes no `fall` but saves the rest.
  store.set(&Options::pictureFailureMode, -1);
  ASSERT_TRUE(saveOptions(path, store).ok());
  // The `fall` line from the file is kept because -1 writes none.
  EXPECT_NE(fileText().find("fall=3\r\n"), std::string::npos);
  EXPECT_EQ(store.activePictureFailureMode(), 3);

  store.set(&Options::pictureFailureMode, 1);
  ASSERT_TRUE(saveOptions(path, store).ok());
  // Only this successful save switches the active mode to 1.
  EXPECT_EQ(store.activePictureFailureMode(), 1);
  EXPECT_NE(fileText().find("fall=1\r\n"), std::string::npos);
}

TEST_F(OptionsFileTest, SavingOverAnOddFileKeepsItsMeaningAndItsOpeningComment) {
  // These bytes are dropped as a signature only when they open a file. Elsewhere they are part of
  // the line.
  const std::string kSignature = "\xEF\xBB\xBF";
  struct Case {
    std::string before;  // the file's bytes
    std::string startsWith;
  } cases[] = {
      // Keys standing before any section whose names begin with the bytes a reader
      // drops as a signature at the start of a file; the file's own comment first.
      {gbk("; 注释\n") + kSignature + "[dl_pic]x=1\nfall=1\n[DL_PIC]\nfall=2\n", gbk("; 注释\r\n")},
      // (The GBK comment keeps the file from reading as UTF-8, which GBK-converts U+FEFF.)
      {"\n" + kSignature + "[DL_PIC]z=0\nfall=1\n[DL_PIC]\nfall=2\n" + gbk("; 注释\n"),
       "\r\n" + kSignature},
      {kSignature + "# one\r\n;two\r\n[DL_PIC]\r\nfall=2\r\n", "# one\r\n;two\r\n[DL_PIC]\r\n"},
  };
  // Raw bytes are written, without GBK conversion, so each signature sits exactly where the case
  // puts it.
  for (const Case& c : cases) {
    ASSERT_TRUE(makeDirectories(parentFolder(path)));
    ASSERT_TRUE(writeWholeFile(path, c.before).ok);
    OptionsStore store;
    loadOptions(path, store);
    // In every case, the lines with fall=1 are outside [DL_PIC], so the mode read is the 2 under
    // the real section header.
    ASSERT_EQ(store.activePictureFailureMode(), 2) << c.before;

    ASSERT_TRUE(saveOptions(path, store).ok());
    const std::string after = readWholeFile(path).value_or("");
    // The save must keep the file's own first line or first bytes ahead of anything it writes.
    EXPECT_TRUE(after.starts_with(c.startsWith)) << after;
    OptionsStore reloaded;
    loadOptions(path, reloaded);
    // The rewritten file must load to the same options and the same active mode as the odd
    // original.
    EXPECT_EQ(reloaded.snapshot(), store.snapshot()) << after;
    EXPECT_EQ(reloaded.activePictureFailureMode(), 2) << after;
  }
}

TEST_F(OptionsFileTest, AFailedWriteIsReportedNotConfirmed) {
  OptionsStore store;
  store.set(&Options::pictureFailureMode, 1);
  // The options folder cannot be made where a file stands, nor the file where a folder is.
  writeFile("");
  // This target needs a folder named path, where a file stands.
  const std::string underAFile = optionsFilePath(path);
  // A folder now takes the exact name the second target's file needs.
  ASSERT_TRUE(makeDirectories(path + ".d/options.ini"));
  for (const std::string& target : {underAFile, path + ".d/options.ini"}) {
    const SaveOptionsResult result = saveOptions(target, store);
    EXPECT_EQ(result.outcome, SaveOptionsResult::Outcome::WriteFailed);
    // The result carries the write's error text as well as the WriteFailed outcome.
    EXPECT_FALSE(result.error.empty());
    EXPECT_NE(result.message, gbk("已经保存！"));
  }
}

TEST_F(OptionsFileTest, SavingChangesOnlyTheKeysItWrites) {
  const std::string before =
      "; written by hand\r\n"
      "[DL_PIC]\r\n"
      "download=假\r\n"
      "# the user's note about the next key\r\n"
      "custom=值 一\r\n"
      "\r\n"
      "[Window]\r\n"
      "left=10\r\n"
      "top=20\r\n"
      "\r\n"
      "[pr_info]\r\n"
      "Price = 80\r\n"
      "zeta=last\r\n"
      "; trailing comment\r\n";
  writeFile(before);
  OptionsStore store;
  // Loading first fills the store from the file, so the boxes not in the file come back empty.
  loadOptions(path, store);
  store.update([](Options& o) {
    o.downloadDescPictures = true;
    o.pictureFailureMode = 2;
  });
  ASSERT_TRUE(saveOptions(path, store).ok());
  // Comments, blank lines, [Window] and custom keys stay where they were. "Price = 80" is
  // rewritten in place as price=80. Keys missing from a section go after its last key, before the
  // blank line or trailing comment. [REPLACE] and [SAVE] are appended at the end. price_num and
  // num are empty because the load emptied them.
  EXPECT_EQ(fileText(),
            "; written by hand\r\n"
            "[DL_PIC]\r\n"
            "download=真\r\n"
            "# the user's note about the next key\r\n"
            "custom=值 一\r\n"
            "taobao_only=假\r\n"
            "fall=2\r\n"
            "\r\n"
            "[Window]\r\n"
            "left=10\r\n"
            "top=20\r\n"
            "\r\n"
            "[pr_info]\r\n"
            "price=80\r\n"
            "zeta=last\r\n"
            "p_type=假\r\n"
            "n_type=假\r\n"
            "price_num=\r\n"
            "num=\r\n"
            "; trailing comment\r\n"
            "[REPLACE]\r\n1=\r\n2=\r\n3=\r\nto1=\r\nto3=\r\nto2=\r\n"
            "[SAVE]\r\ntype=5\r\n");
}

TEST_F(OptionsFileTest, UtfEightFilesAreReadAndSavedAsGbk) {
  const std::string body =
      "[PR_INFO]\r\nprice=120\r\n[REPLACE]\r\n1=旗舰店\r\nto1=专卖店\r\n[SAVE]\r\ntype=4\r\n";
  // The same UTF-8 body is tested both without and with the signature bytes in front.
  for (const std::string& bytes : {body, "\xEF\xBB\xBF" + body}) {
    ASSERT_TRUE(makeDirectories(parentFolder(path)));
    ASSERT_TRUE(writeWholeFile(path, bytes).ok);  // as an editor saves it: UTF-8
    OptionsStore store;
    ASSERT_TRUE(loadOptions(path, store));
    const Options o = store.snapshot();
    EXPECT_EQ(o.pricePercent, "120");
    EXPECT_EQ(o.replaceFrom1, gbk("旗舰店"));
    EXPECT_EQ(o.replaceTo1, gbk("专卖店"));
    EXPECT_EQ(o.packageVersion, 4);
    // Picks a combo mode so that the save is not stopped after the check boxes.
    store.set(&Options::pictureFailureMode, 1);
    ASSERT_TRUE(saveOptions(path, store).ok());
    // The saved file holds the replacement text as GBK again, not the UTF-8 it was read from.
    EXPECT_NE(readWholeFile(path).value_or("").find(gbk("\r\n1=旗舰店\r\n")), std::string::npos);
  }
}

TEST_F(OptionsFileTest, PictureConnectionsAreReadAndSavingLeavesThemAsWritten) {
  struct Case {
    const char* file;
    int connections;
  } cases[] = {
      {"[DL_PIC]\nconnections=1\n", 1},
      {"[DL_PIC]\nconnections= 3 \n", 3},
      {"[DL_PIC]\nfall=2\n", 6},
      {"[DL_PIC]\nconnections=\n", 6},
      {"[DL_PIC]\nconnections=abc\n", 6},
      {"[DL_PIC]\nconnections=-2\n", 6},
      {"[DL_PIC]\nconnections=0\n", 1},
      {"[DL_PIC]\nconnections=64\n", 6},
      {"[DL_PIC]\nconnections=99999999999\n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(c.file);
    OptionsStore store;
    // Set before loading so that every row shows the load replacing it, even when the key is
    // absent.
    store.set(&Options::pictureConnections, 2);
    loadOptions(path, store);
    EXPECT_EQ(store.get(&Options::pictureConnections), c.connections);
  }
  // There is no control for it on the page: a save keeps the key exactly as it was.
  writeFile("[DL_PIC]\nconnections=1\n");
  OptionsStore store;
  loadOptions(path, store);
  // The store now differs from the file, but the save must not write this value.
  store.set(&Options::pictureConnections, 4);
  ASSERT_TRUE(saveOptions(path, store).ok());
  EXPECT_NE(fileText().find("\r\nconnections=1\r\n"), std::string::npos) << fileText();
}

// A file as the program wrote it before it had listing rules: every rule comes out off and
// the price and stock settings mean what they meant; saving it adds no rule section.
TEST_F(OptionsFileTest, AFileFromBeforeTheListingRulesMeansWhatItMeant) {
  const std::string before =
      "[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=2\r\n"
      "[PR_INFO]\r\np_type=真\r\nn_type=真\r\nprice=110\r\nprice_num=2\r\nnum=50\r\n"
      "[REPLACE]\r\n1=旧\r\n2=\r\n3=\r\nto1=新\r\nto3=\r\nto2=\r\n"
      "[SAVE]\r\ntype=4\r\n";
  writeFile(before);
  OptionsStore store;
  ASSERT_TRUE(loadOptions(path, store));
  const Options o = store.snapshot();
  // A default-constructed Options has every listing rule off, which is what an old file must load
  // to.
  Options rulesOff;
  // Tying the fields compares all rule values in one check and prints them all on a mismatch.
  EXPECT_EQ(
      std::tie(o.priceAdd, o.priceBands, o.priceEnding, o.priceMin, o.priceMax, o.stockMode,
               o.stockLimit, o.titlePrefix, o.titleSuffix, o.titleMaxBytes, o.wordsFile,
               o.wordsMode, o.stripWordsFile, o.decoyGuard, o.skipOutOfStock, o.stripLinks,
               o.stripContacts),
      std::tie(rulesOff.priceAdd, rulesOff.priceBands, rulesOff.priceEnding, rulesOff.priceMin,
               rulesOff.priceMax, rulesOff.stockMode, rulesOff.stockLimit, rulesOff.titlePrefix,
               rulesOff.titleSuffix, rulesOff.titleMaxBytes, rulesOff.wordsFile, rulesOff.wordsMode,
               rulesOff.stripWordsFile, rulesOff.decoyGuard, rulesOff.skipOutOfStock,
               rulesOff.stripLinks, rulesOff.stripContacts));
  // An empty text means no value is refused.
  EXPECT_EQ(optionValueProblem(o), "");
  const ListingRules r = listingRulesOf(o);
  // The old [PR_INFO] keys still drive the price rule (110 percent, two decimals) and the uniform
  // stock of 50.
  EXPECT_TRUE(r.price.percentOn);
  EXPECT_EQ(r.price.percent, "110");
  EXPECT_EQ(r.price.decimals, 2);
  EXPECT_FALSE(r.price.extended());
  EXPECT_EQ(r.stock, (StockRules{StockMode::Uniform, "50", 0, false}));
  EXPECT_FALSE(r.title.any()) << "titles are not cut unless a title rule is set";
  EXPECT_EQ(r.guard, GuardMode::Off);
  ASSERT_TRUE(saveOptions(path, store).ok());
  // The saved text equals the original exactly, so no rule section was added.
  EXPECT_EQ(fileText(), before);
}

// The rule sections load into their fields, and a save from the window (which shows
// none of them) writes them back as they were.
TEST_F(OptionsFileTest, ListingRuleSectionsLoadAndSurviveASave) {
  // Each rule section here is unknown to the page, so a save can only carry it over from the file.
  const std::string rules =
      "[PRICE]\r\nadd=-2.5\r\nbands=0-50:150%+5;50-:120%\r\nending=.9\r\nmin=3\r\nmax=800\r\n"
      "[STOCK]\r\nmode=cap\r\nlimit=20\r\nskip_empty=真\r\n"
      "[TITLE]\r\nprefix=【包邮】\r\nsuffix=\r\nmax_bytes=\r\n"
      "[WORDS]\r\nfile=/词/表.txt\r\nmode=hold\r\n"
      "[DESC]\r\nlinks=真\r\ncontacts=假\r\nwords=/清理.txt\r\n"
      "[GUARD]\r\nmode=flag\r\n";
  writeFile("[DL_PIC]\r\nfall=1\r\n" + rules);
  OptionsStore store;
  ASSERT_TRUE(loadOptions(path, store));
  const Options o = store.snapshot();
  EXPECT_EQ(optionValueProblem(o), "");
  EXPECT_EQ(o.wordsFile, gbk("/词/表.txt"));
  EXPECT_EQ(o.wordsMode, "hold");
  EXPECT_TRUE(o.stripLinks);
  EXPECT_FALSE(o.stripContacts);
  EXPECT_EQ(o.stripWordsFile, gbk("/清理.txt"));
  const ListingRules r = listingRulesOf(o);
  EXPECT_EQ(r.price.add, -2.5);
  EXPECT_EQ(priceBandsText(r.price.bands), "0-50:150%+5;50-:120%");
  EXPECT_EQ(r.price.ending, PriceEnding::PointNine);
  EXPECT_EQ(r.price.min, 3);
  EXPECT_EQ(r.price.max, 800);
  EXPECT_EQ(r.stock, (StockRules{StockMode::Cap, "", 20, true}));
  EXPECT_EQ(r.title.prefix, gbk("【包邮】"));
  // The max_bytes box is empty here, yet the prefix sets the title length limit.
  EXPECT_EQ(r.title.maxBytes, kSellerTitleBytes) << "a prefix turns the seller tool's limit on";
  EXPECT_EQ(r.guard, GuardMode::Flag);

  // Picks a combo mode so that the save writes the whole file rather than stopping early.
  store.set(&Options::pictureFailureMode, 2);
  ASSERT_TRUE(saveOptions(path, store).ok());
  const std::string saved = fileText();
  // The whole rule block appears unchanged and in order in the saved text.
  EXPECT_NE(saved.find(rules), std::string::npos) << saved;
}

TEST(PictureFailureModeText, ComboTextsMapToModes) {
  // Empty combo text means nothing was chosen (0). Any text that is not one of the items gives -1,
  // and modes 1 to 3 round-trip through their texts.
  EXPECT_EQ(pictureFailureModeFromText(""), 0);
  for (int mode = 1; mode <= 3; ++mode)
    EXPECT_EQ(pictureFailureModeFromText(pictureFailureModeText(mode)), mode);
  EXPECT_EQ(pictureFailureModeText(3), gbk("重新下载 仍失败删除"));
  EXPECT_EQ(pictureFailureModeFromText(gbk("其他")), -1);
}

TEST(OptionValues, OnlyUsableNumbersMakeAPackage) {
  struct Case {
    const char* percent;
    const char* decimals;
    const char* stock;
    const char* key;  // named in the problem; empty: none
  };
  // Accepted limits include a percent of exactly 100000 (100000.01 is refused), decimals from 0 to
  // 4 ("" means no rounding), and a stock of at most 999999999.
  const Case cases[] = {
      {"100", "0", "100", ""},
      {" 120.5 ", "", "0", ""},  // blanks around, empty decimals (no rounding)
      {"100000", "4", "999999999", ""},
      {"", "0", "100", "PR_INFO.price"},  // an empty box would zero every price
      {"abc", "0", "100", "PR_INFO.price"},
      {"inf", "0", "100", "PR_INFO.price"},
      {"-1e999", "0", "100", "PR_INFO.price"},
      {"-5", "0", "100", "PR_INFO.price"},
      {"100000.01", "0", "100", "PR_INFO.price"},
      {"1.2.3", "0", "100", "PR_INFO.price"},
      {"100", "5", "100", "PR_INFO.price_num"},
      {"100", "-1", "100", "PR_INFO.price_num"},
      {"100", "0", "", "PR_INFO.num"},
      {"100", "0", "1.5", "PR_INFO.num"},
      {"100", "0", "1000000000", "PR_INFO.num"},
      {"100", "0", "-1", "PR_INFO.num"},
  };
  for (const Case& c : cases) {
    Options o;
    // Both boxes are switched on so that every value in the row is in use and checked.
    o.adjustPrice = o.unifyStock = true;
    o.pricePercent = c.percent;
    o.priceDecimals = c.decimals;
    o.stockValue = c.stock;
    const std::string problem = gbkToUtf8(optionValueProblem(o));
    SCOPED_TRACE(std::string(c.percent) + "|" + c.decimals + "|" + c.stock + " -> " + problem);
    if (*c.key == 0) {
      EXPECT_EQ(problem, "");
    } else {
      // The problem text names its key followed by a space. Finding "PR_INFO.price " also means
      // the text is not about "price_num".
      EXPECT_NE(problem.find(std::string(c.key) + " "), std::string::npos);
    }
    // A value not in use is never a reason to refuse.
    o.adjustPrice = o.unifyStock = false;
    EXPECT_EQ(optionValueProblem(o), "");
  }
}

// Each listing rule's value is checked whenever it is set, and a refusal names its key.
TEST(OptionValues, ListingRuleValuesAreRefusedByKey) {
  struct Case {
    // A pointer to the string member under test, so one table can set any field.
    std::string Options::*field;
    const char* value;
    const char* key;  // empty: accepted
  } cases[] = {
      {&Options::priceAdd, "-2.5", ""},
      {&Options::priceAdd, "5元", "PRICE.add"},
      {&Options::priceAdd, "1e3", "PRICE.add"},
      {&Options::priceBands, "0-50:150%+5;50-:120%", ""},
      {&Options::priceBands, "0-50:150%;40-:120%", "PRICE.bands"},
      {&Options::priceEnding, ".99", ""},
      {&Options::priceEnding, "8", "PRICE.ending"},
      {&Options::priceMin, "-1", "PRICE.min"},
      {&Options::priceMax, "inf", "PRICE.max"},
      {&Options::stockMode, "cap", "STOCK.limit"},  // a cap needs its limit
      {&Options::stockMode, "some", "STOCK.mode"},
      {&Options::stockMode, "uniform", "PR_INFO.num"},  // the uniform figure is then in use
      {&Options::stockLimit, "x", ""},                  // not in use without cap or buffer
      {&Options::titleMaxBytes, "0", ""},
      {&Options::titleMaxBytes, "10001", "TITLE.max_bytes"},
      {&Options::wordsMode, "replace", ""},
      {&Options::wordsMode, "drop", "WORDS.mode"},
      {&Options::decoyGuard, "hold", ""},
      {&Options::decoyGuard, "on", "GUARD.mode"},
  };
  for (const Case& c : cases) {
    Options o;
    o.stockValue = "many";  // refused only where the uniform stock is in use
    // Converted to GBK because stored values are GBK, and some of these are Chinese.
    o.*c.field = gbk(c.value);
    const std::string problem = gbkToUtf8(optionValueProblem(o));
    SCOPED_TRACE(std::string(c.value) + " -> " + problem);
    if (*c.key == 0) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(std::string(c.key) + " "), std::string::npos);
    }
  }
  // Each bound is valid alone. A minimum above the maximum is refused under PRICE.max.
  Options crossed;
  crossed.priceMin = "50";
  crossed.priceMax = "20";
  EXPECT_NE(gbkToUtf8(optionValueProblem(crossed)).find("PRICE.max "), std::string::npos);
}

}  // namespace
}  // namespace tessaly
