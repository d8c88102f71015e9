// The 规则设置 tab: each rule bound to the options, saved with 保存配置 and read back at the
// next start, a value that cannot be used refused naming its box, and the preview table.
#include "gui/rules_tab.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

#include "config/options.hpp"
#include "config/options_file.hpp"
#include "gui/config_page.hpp"
#include "gui_fixture.hpp"
#include "support/file_io.hpp"

namespace tessaly {
namespace {

using RulesTabTest = GuiTest;

// Picks the entry whose item data, not its shown text, equals the value; a value the box does not
// offer fails the test with that value named, and the ASSERT ends only this helper, not the
// calling test.
void choose(QComboBox* combo, const char* value) {
  const int index = combo->findData(QString::fromLatin1(value));
  ASSERT_GE(index, 0) << value;
  combo->setCurrentIndex(index);
}

// Every line edit, combo box and check box of the tab gets a non-default value; the test then
// saves, builds a new window, starts it up again and expects each box and the whole options
// snapshot to come back unchanged.
TEST_F(RulesTabTest, RulesAreSavedWithTheOtherOptionsAndReadBackAtTheNextStart) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  EXPECT_EQ(find<QTabWidget>("选择夹2")->tabText(1), QStringLiteral("规则设置"));
  const std::pair<const char*, const char*> edits[] = {
      {"价格加减框", "5"},
      {"最低价框", "9.9"},
      {"最高价框", "999"},
      {"价格分段框", "0-50:150%;50-:120%"},
      {"库存数量框", "20"},
      {"标题前缀框", "【包邮】"},
      {"标题后缀框", "热卖"},
      {"标题字节框", "58"},
      {"违禁词文件框", "/tmp/词表.txt"},
      {"描述去词文件框", "/tmp/店名.txt"},
  };
  for (const auto& [name, value] : edits) find<QLineEdit>(name)->setText(QString::fromUtf8(value));
  const std::pair<const char*, const char*> choices[] = {{"价格尾数框", ".9"},
                                                         {"库存方式框", "cap"},
                                                         {"违禁词方式框", "replace"},
                                                         {"虚价防护框", "hold"}};
  for (const auto& [name, value] : choices) choose(find<QComboBox>(name), value);
  for (const char* name : {"无货不上传框", "去外链框", "去联系方式框"})
    find<QCheckBox>(name)->setChecked(true);

  // Edits apply at once, as on the other tab.
  const Options now = session->options.snapshot();
  EXPECT_EQ(now.priceEnding, ".9");
  EXPECT_EQ(now.titlePrefix, gbk("【包邮】"));
  EXPECT_TRUE(now.stripContacts);

  // One message with the saved text, and no other, is what a save with only usable values gives.
  click("规则保存");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("已经保存！"));

  // A new window and a second startUp read the options file that the save wrote, as a real restart
  // would.
  makeWindow();
  ASSERT_EQ(startUp(), StartupResult::Ready);
  for (const auto& [name, value] : edits) EXPECT_EQ(textOf(name), QString::fromUtf8(value)) << name;
  for (const auto& [name, value] : choices)
    EXPECT_EQ(find<QComboBox>(name)->currentData().toString(), QString::fromLatin1(value)) << name;
  for (const char* name : {"无货不上传框", "去外链框", "去联系方式框"})
    EXPECT_TRUE(find<QCheckBox>(name)->isChecked()) << name;
  EXPECT_EQ(session->options.snapshot(), now);
}

// Each case puts one unusable value into one box, with every other box left as it was, and expects
// the save to name that box's label first.
TEST_F(RulesTabTest, AValueThatCannotBeUsedIsRefusedNamingItsBox) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  struct Case {
    const char* box;
    const char* value;
    const char* named;
  } cases[] = {
      {"价格加减框", "五元", "“价格加减”"},
      {"价格分段框", "50-0:abc", "“价格分段”"},
      {"最高价框", "-1", "“最高价”"},
      {"标题字节框", "99999", "“标题最多字节”"},
  };
  // No save in this test succeeds, so the file at this path must stay absent after every case.
  const std::string optionsFile = optionsFilePath(runDirGbk());
  for (const Case& c : cases) {
    // Cleared first so that the size check counts only this save's message.
    prompts.messages.clear();
    find<QLineEdit>(c.box)->setText(QString::fromUtf8(c.value));
    click("规则保存");
    ASSERT_EQ(prompts.messages.size(), 1u) << c.box;
    EXPECT_TRUE(prompts.messages[0].text.startsWith(QString::fromUtf8(c.named)))
        << prompts.messages[0].text.toStdString();
    EXPECT_FALSE(fileExists(optionsFile)) << "nothing was written for " << c.box;
    // A refused value is also remembered by the config page, which keeps the package run from
    // starting.
    EXPECT_FALSE(window->configPage()->unusableValue().isEmpty()) << "生成数据包 is held too";
    // Clearing the box makes the next case fail for its own box alone; the final check shows that
    // every box left empty counts as usable.
    find<QLineEdit>(c.box)->clear();
  }
  EXPECT_TRUE(window->configPage()->unusableValue().isEmpty());
}

// A word list the rules need that cannot be read holds 生成数据包, naming it, as the
// command line refuses it: the run would otherwise go on without the words.
TEST_F(RulesTabTest, AnUnreadableWordListHoldsTheRun) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  listCatalogueItems(2);
  gather().setSavePath(runDirText() + "/pkg.csv");
  // With words mode set to hold and a list file that does not exist, pressing 开始 must stop before
  // any gateway request.
  session->options.set(&Options::wordsMode, std::string("hold"));
  session->options.set(&Options::wordsFile, runDirGbk() + "/no-such-list.txt");
  prompts.messages.clear();
  click("开始");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("no-such-list.txt")))
      << prompts.lastMessage().toStdString();
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);
  EXPECT_EQ(server.requestCount("gateway"), 0);
}

// Preview works on the two rows already in the list: an unusable price step empties the table and
// names the box; usable rules fill one row per item.
TEST_F(RulesTabTest, PreviewShowsWhatTheRulesMakeOfTheListWithoutFetching) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  session->items.appendAll({{gbk("最佳纯棉连衣裙"), "100.00", "http://item.invalid/1", "1"},
                            {gbk("简约台灯"), "9999.00", "http://item.invalid/2", "2"}});
  find<QLineEdit>("价格加减框")->setText(QStringLiteral("abc"));
  click("规则预览");
  auto* model = find<QTableView>("预览表")->model();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_TRUE(textOf("预览说明").startsWith(QStringLiteral("“价格加减”")))
      << textOf("预览说明").toStdString();

  find<QLineEdit>("价格加减框")->setText(QStringLiteral("5"));
  find<QLineEdit>("标题前缀框")->setText(QStringLiteral("【新】"));
  choose(find<QComboBox>("违禁词方式框"), "replace");
  choose(find<QComboBox>("虚价防护框"), "hold");
  click("规则预览");
  ASSERT_EQ(model->rowCount(), 2);
  const auto cell = [model](int row, int column) {
    return model->index(row, column).data().toString();
  };
  EXPECT_EQ(cell(0, 1), QStringLiteral("1"));
  EXPECT_EQ(cell(0, 3), QStringLiteral("【新】优选纯棉连衣裙")) << "the default list's 最佳=优选";
  // Price 100.00 plus the step of 5 gives 105.
  EXPECT_EQ(cell(0, 5), QStringLiteral("105"));
  EXPECT_EQ(cell(0, 6), QStringLiteral("最佳x1"));
  // 9999 with the guard set to hold yields the hold text rather than a price.
  EXPECT_EQ(cell(1, 7), QStringLiteral("暂不上传")) << "9999 is a decoy price";
  // Page 5, tab 1 shows the rules tab with its preview for the picture; the route counts then
  // prove the preview made no requests.
  window->navigate(5);
  find<QTabWidget>("选择夹2")->setCurrentIndex(1);
  shoot(window.get(), QStringLiteral("rules_tab_preview"));
  for (const char* route : {"item", "gateway", "picture"})
    EXPECT_EQ(server.requestCount(route), 0) << "nothing is fetched: " << route;
}

}  // namespace
}  // namespace tessaly
