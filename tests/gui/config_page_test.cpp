// The configuration page: every control, live edits, and the options file round trip.
#include "gui/config_page.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>

#include "config/options_file.hpp"
#include "gui_fixture.hpp"
#include "run/run_settings.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

using ConfigPageTest = GuiTest;

// Controls are looked up by object name, and the captions checked are their visible text, so a
// caption can change without breaking the lookups.
TEST_F(ConfigPageTest, EveryControlWithItsCaption) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  EXPECT_EQ(find<QTabWidget>("选择夹2")->tabText(0), QStringLiteral("宝贝采集设置"));
  const std::pair<const char*, const char*> captions[] = {
      {"选择框6", "下载描述图片"},
      {"选择框7", "只下载淘宝空间图片"},
      {"选择框1", "价格调整"},
      {"选择框2", "库存统一为"},
      {"单选框1", "生成淘宝助理4.X数据"},
      {"单选框2", "生成淘宝助理5.X数据"},
      {"按钮4", "保存配置"},
  };
  for (const auto& [name, caption] : captions)
    EXPECT_EQ(textOf(name), QString::fromUtf8(caption)) << name;
  // These boxes are only checked to exist here; the defaults of the first three are checked below.
  for (const char* name :
       {"编辑框4", "编辑框6", "编辑框5", "价格1", "价格2", "价格3", "价格11", "价格22", "价格33"})
    EXPECT_NE(find<QLineEdit>(name), nullptr);
  // Index 2 reports failure mode 3, index 0 saves as mode 1 and index 1 reloads as mode 2, so the
  // stored mode is the combo index plus one.
  auto* combo = find<QComboBox>("组合框1");
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("保持不变"));
  EXPECT_EQ(combo->itemText(1), QStringLiteral("删除图片"));
  EXPECT_EQ(combo->itemText(2), QStringLiteral("重新下载 仍失败删除"));
  EXPECT_NE(find<QGroupBox>("分组框1"), nullptr);

  // No options file: nothing ticked, the failure mode 3, version 5, and the number boxes
  // at values that leave an item as it is (ticking a box must not zero every price).
  EXPECT_FALSE(find<QCheckBox>("选择框6")->isChecked());
  // The hosted-only box stays disabled while the download box is unticked, as the next test shows
  // by toggling it.
  EXPECT_FALSE(find<QCheckBox>("选择框7")->isEnabled());
  EXPECT_EQ(combo->currentIndex(), 2);
  EXPECT_EQ(session->options.activePictureFailureMode(), 3);
  // 编辑框4 is the price percent (it reaches record.pricePercent), so 100 keeps each price as it is.
  EXPECT_EQ(textOf("编辑框4"), QStringLiteral("100"));
  // 编辑框6 is the count of decimals kept, named 保留小数位 when refused.
  EXPECT_EQ(textOf("编辑框6"), QStringLiteral("0"));
  EXPECT_EQ(textOf("编辑框5"), QStringLiteral("100"));
  // Version 5 is the default; 单选框1 switches the package to version 4.
  EXPECT_TRUE(find<QRadioButton>("单选框2")->isChecked());
}

// Ticks, text and radio choices reach session->options at once and show in runSettingsFrom without
// a save. Only the combo's failure mode waits for 保存配置.
TEST_F(ConfigPageTest, EditsApplyAtOnceExceptTheFailureModeWhichWaitsForTheSave) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  auto* download = find<QCheckBox>("选择框6");
  auto* hostedOnly = find<QCheckBox>("选择框7");
  download->setChecked(true);
  EXPECT_TRUE(hostedOnly->isEnabled());
  download->setChecked(false);
  EXPECT_FALSE(hostedOnly->isEnabled());
  // Left ticked so downloadDescPictures is true in the snapshot below.
  download->setChecked(true);

  find<QLineEdit>("编辑框4")->setText(QStringLiteral("120"));
  find<QRadioButton>("单选框1")->setChecked(true);
  find<QComboBox>("组合框1")->setCurrentIndex(0);
  RunSettings now = runSettingsFrom(session->options);
  EXPECT_EQ(now.record.pricePercent, "120");
  EXPECT_EQ(now.record.packageVersion, 4);
  EXPECT_TRUE(now.downloadDescPictures);
  EXPECT_EQ(now.pictureFailureMode, 3);  // not saved yet

  // 按钮4 is 保存配置, and saving applies the pending failure mode: index 0 gives 0 + 1 = 1.
  click("按钮4");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, QStringLiteral("提示"));
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("已经保存！"));
  EXPECT_EQ(runSettingsFrom(session->options).pictureFailureMode, 1);
}

// Each control is set away from its default and saved. A new window is then started over the same
// run folder, so every value below can only come from the file.
TEST_F(ConfigPageTest, SavedOptionsComeBackAfterARestart) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  find<QCheckBox>("选择框6")->setChecked(true);
  find<QCheckBox>("选择框7")->setChecked(true);
  find<QComboBox>("组合框1")->setCurrentIndex(1);
  find<QCheckBox>("选择框1")->setChecked(true);
  find<QLineEdit>("编辑框4")->setText(QStringLiteral("85"));
  find<QLineEdit>("编辑框6")->setText(QStringLiteral("2"));
  find<QCheckBox>("选择框2")->setChecked(true);
  find<QLineEdit>("编辑框5")->setText(QStringLiteral("30"));
  // Three from/to replacement pairs: 价格1 to 价格11, 价格2 to 价格22, and 价格3 to 价格33.
  const char* fields[6][2] = {{"价格1", "旧一"}, {"价格11", "新一"}, {"价格2", "A2"},
                              {"价格22", "B2"},  {"价格3", "A3"},    {"价格33", "B3"}};
  for (const auto& [name, value] : fields) find<QLineEdit>(name)->setText(QString::fromUtf8(value));
  find<QRadioButton>("单选框1")->setChecked(true);
  click("按钮4");
  EXPECT_EQ(prompts.lastMessage(), QStringLiteral("已经保存！"));

  // The file holds the second and third targets crosswise, as the format has it.
  const auto file = readWholeFile(optionsFilePath(runDirGbk()));
  ASSERT_TRUE(file.has_value());
  const std::string text = gbkToUtf8(*file);
  // 真 marks a ticked box. fall=2 is combo index 1, and type=4 is 单选框1. The second pair's target B2
  // is stored under to3 and the third's B3 under to2, yet each box must come back with its own
  // value after the reload.
  for (const char* line :
       {"download=真", "taobao_only=真", "fall=2", "price=85", "price_num=2", "num=30", "1=旧一",
        "to1=新一", "2=A2", "to3=B2", "3=A3", "to2=B3", "type=4"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  makeWindow();
  ASSERT_EQ(startUp(), StartupResult::Ready);
  EXPECT_TRUE(find<QCheckBox>("选择框6")->isChecked());
  EXPECT_TRUE(find<QCheckBox>("选择框7")->isChecked());
  // Enabled again because the download box came back ticked.
  EXPECT_TRUE(find<QCheckBox>("选择框7")->isEnabled());
  EXPECT_EQ(find<QComboBox>("组合框1")->currentIndex(), 1);
  // A failure mode read from the file is active at once, with no save needed.
  EXPECT_EQ(session->options.activePictureFailureMode(), 2);
  EXPECT_TRUE(find<QCheckBox>("选择框1")->isChecked());
  EXPECT_TRUE(find<QCheckBox>("选择框2")->isChecked());
  EXPECT_EQ(textOf("编辑框4"), QStringLiteral("85"));
  EXPECT_EQ(textOf("编辑框6"), QStringLiteral("2"));
  EXPECT_EQ(textOf("编辑框5"), QStringLiteral("30"));
  for (const auto& [name, value] : fields)
    EXPECT_EQ(textOf(name), QString::fromUtf8(value)) << name;
  EXPECT_TRUE(find<QRadioButton>("单选框1")->isChecked());
  EXPECT_EQ(runSettingsFrom(session->options).record.packageVersion, 4);
}

// A ticked box whose value is empty or no number stops 保存配置 and 生成数据包, naming the
// box; unticked, its value does not matter.
TEST_F(ConfigPageTest, ATickedBoxWithoutAUsableNumberIsRefused) {
  // Each case ticks a box, types a value and saves. A refused value must name its control, also
  // stop 开始 before any request, and stop mattering once its box is unticked.
  ASSERT_EQ(startUp(), StartupResult::Ready);
  struct Case {
    const char* check;
    const char* box;
    const char* value;
    const char* named;  // in the message; nullptr: accepted
  };
  // Refused are an empty, non-numeric, infinite or negative percent, a fractional decimal count or
  // 9 of them, and an empty or negative stock. Accepted are a fractional percent and a stock of 0.
  const Case cases[] = {
      {"选择框1", "编辑框4", "", "价格调整"},      {"选择框1", "编辑框4", "abc", "价格调整"},
      {"选择框1", "编辑框4", "inf", "价格调整"},   {"选择框1", "编辑框4", "-5", "价格调整"},
      {"选择框1", "编辑框6", "1.5", "保留小数位"}, {"选择框1", "编辑框6", "9", "保留小数位"},
      {"选择框2", "编辑框5", "", "库存统一为"},    {"选择框2", "编辑框5", "-1", "库存统一为"},
      {"选择框1", "编辑框4", "120.5", nullptr},    {"选择框2", "编辑框5", "0", nullptr},
  };
  // With one item and a save path, 开始 would otherwise start a run, so a zero gateway count shows
  // the refusal held.
  listCatalogueItems(1);
  gather().setSavePath(runDirText() + "/pkg.csv");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.box) + "=" + c.value);
    find<QCheckBox>(c.check)->setChecked(true);
    // Put back after a refusal; otherwise a later case that ticks the same box would be refused
    // for this stale value instead of its own.
    const QString before = textOf(c.box);
    find<QLineEdit>(c.box)->setText(QString::fromUtf8(c.value));
    prompts.messages.clear();
    click("按钮4");
    ASSERT_EQ(prompts.messages.size(), 1u);
    if (c.named) {
      EXPECT_TRUE(prompts.lastMessage().contains(QString::fromUtf8(c.named)))
          << prompts.lastMessage().toStdString();
      click("开始");
      // Two messages now: the save refusal and the one from 开始.
      EXPECT_EQ(prompts.messages.size(), 2u);
      EXPECT_EQ(gather().runner().state(), BatchState::Idle);
      EXPECT_EQ(server.requestCount("gateway"), 0);
      // Unticked, the box's value is not used and nothing is refused.
      find<QCheckBox>(c.check)->setChecked(false);
      click("按钮4");
      EXPECT_EQ(prompts.lastMessage(), QStringLiteral("已经保存！"));
      find<QLineEdit>(c.box)->setText(before);
    } else {
      EXPECT_EQ(prompts.lastMessage(), QStringLiteral("已经保存！"));
    }
    // Unticked so the next case has only its own box ticked.
    find<QCheckBox>(c.check)->setChecked(false);
  }
  shoot(window.get(), QStringLiteral("config_refused"));
}

// A value in the options file that cannot make a package is said when the window starts,
// naming its key; the page shows the value as it stands.
TEST_F(ConfigPageTest, AnUnusableValueInTheFileIsSaidAtStart) {
  const std::string path = optionsFilePath(runDirGbk());
  // The options folder may not exist before start-up, so it is made before the file is written.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // GBK with CRLF lines. p_type=真 is there so the bad price is in use, since an unticked box's
  // value is not checked.
  ASSERT_TRUE(writeWholeFile(path, utf8ToGbk("[PR_INFO]\r\np_type=真\r\nprice=inf\r\n")).ok);
  ASSERT_EQ(startUp(), StartupResult::Ready);
  ASSERT_EQ(prompts.messages.size(), 1u);
  // The key is named as section.key.
  EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("PR_INFO.price")))
      << prompts.lastMessage().toStdString();
  // The raw text is kept in the box, not replaced by a default.
  EXPECT_EQ(textOf("编辑框4"), QStringLiteral("inf"));
}

// A save that cannot write must show the failure text, never 已经保存！.
TEST_F(ConfigPageTest, AFailedSaveIsNotReportedAsSaved) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  // A file where the options folder should be (start-up made the folder for the word list).
  std::filesystem::remove_all(runDir / "options");
  // The folder is removed first so a plain file can take its name and make the save fail.
  ASSERT_TRUE(writeWholeFile(runDirGbk() + "/options", "not a folder").ok);
  click("按钮4");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, QStringLiteral("提示"));
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("配置保存失败，请检查程序目录是否可写！"));
}

}  // namespace
}  // namespace tessaly
