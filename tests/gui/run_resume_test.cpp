// What the window adds to a run beyond the buttons: its progress in the status bar, the
// question whether to continue an interrupted run, and the list entries that keep the
// failed items or drop repeated ones.
#include <QMenu>
#include <QRegularExpression>
#include <set>

#include "gui/run_progress_pane.hpp"
#include "gui/summary_window.hpp"
#include "gui_fixture.hpp"
#include "package/package_check.hpp"
#include "support/file_io.hpp"

namespace tessaly {
namespace {

class RunResumeTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(startUp(), StartupResult::Ready);
  }

  QString summaryText(const char* label) const {
    SummaryWindow* summary = gather().summaryWindow();
    return summary ? summary->findChild<QLabel*>(QString::fromUtf8(label))->text() : QString();
  }
  QAction* menuEntry(const char* caption) const {
    for (QAction* a : gather().listMenu()->actions())
      if (a->text() == QString::fromUtf8(caption)) return a;
    ADD_FAILURE() << "no menu entry " << caption;
    return nullptr;
  }
  // Clicks 开始 and waits for the summary of the run it starts.
  void runToCompletion() {
    if (SummaryWindow* old = gather().summaryWindow()) old->close();
    ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() == nullptr; }));
    click("开始");
    ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return enabled("开始"); }));
  }
  int logLines(const char* containing) const {
    int n = 0;
    for (const std::string& line : session->log.lines())
      if (gbkToUtf8(line).find(containing) != std::string::npos) ++n;
    return n;
  }
  // Data rows of a package, as the check reads them back; -1 when it cannot be read.
  static int packageRows(const std::string& path) {
    const PackageCheck check = checkPackage(path);
    return check.readable ? check.rows : -1;
  }
};

TEST(RunProgressPaneText, CountsTimesAndPause) {
  struct Case {
    int done, total, failed;
    qint64 elapsed, remaining;
    bool paused;
    const char* text;
  };
  const Case cases[] = {
      {0, 60, 0, 0, -1, false, "进度：0/60  失败：0  已用时：00:00  预计剩余：--:--"},
      {12, 60, 1, 42'500, 168'000, false, "进度：12/60  失败：1  已用时：00:42  预计剩余：02:48"},
      {30, 500, 3, 3'725'000, 61'000, true,
       "进度：30/500  失败：3  已用时：1:02:05  预计剩余：01:01  （已暂停）"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunProgressPane::format(c.done, c.total, c.failed, c.elapsed, c.remaining, c.paused),
              QString::fromUtf8(c.text));
}

TEST_F(RunResumeTest, TheStatusBarShowsTheRunsProgressWhileItGoes) {
  listCatalogueItems(3);
  gather().setSavePath(runDirText() + "/pkg.csv");
  RunProgressPane* pane = gather().progressPane();
  EXPECT_EQ(pane->parentWidget(), find("状态条1"));
  EXPECT_FALSE(pane->isVisible());

  server.setFault("gw", sim::Fault::Hang);
  click("开始");
  // Every item's call reaches the server before Stop: none arrives late and takes the
  // fault meant for the next run.
  ASSERT_TRUE(server.waitForRequests("gateway", 3, std::chrono::seconds(10)));
  EXPECT_TRUE(pane->isVisible());
  EXPECT_TRUE(pane->text().startsWith(QStringLiteral("进度：0/3  失败：0  已用时：")))
      << pane->text().toStdString();
  click("暂停按钮");
  EXPECT_TRUE(pane->text().endsWith(QStringLiteral("（已暂停）")));
  click("停止按钮");
  EXPECT_TRUE(pane->text().startsWith(QStringLiteral("已停止：已完成的 0 个宝贝已保留")))
      << pane->text().toStdString();
  gather().runner().wait();

  // A failure counts as it happens: one answer comes back empty while every other item
  // waits for its pictures.
  server.clearFaults();
  server.setFault("img", sim::Fault::Hang);
  server.setFault("gw", sim::Fault::Empty, 1);
  click("开始");
  ASSERT_TRUE(waitFor([&] { return logLines("下载失败！") >= 1; }));
  click("暂停按钮");
  pane->refresh();
  const QRegularExpression paused(QStringLiteral(
      "^进度：1/3  失败：1  已用时：\\d\\d:\\d\\d  预计剩余：\\d\\d:\\d\\d  （已暂停）$"));
  EXPECT_TRUE(paused.match(pane->text()).hasMatch()) << pane->text().toStdString();
  click("停止按钮");
  EXPECT_EQ(pane->text(), RunProgressPane::stoppedText(1));
}

// Every key pair refused: the status bar says the run waits, since when and what to do,
// and estimates nothing while it waits.
TEST_F(RunResumeTest, TheStatusBarSaysWhenTheGatewayRefusesEveryKey) {
  listCatalogueItems(2);
  gather().setSavePath(runDirText() + "/busy.csv");
  std::set<std::string> all;
  for (const AppKeyPair& pair : session->state.appKeys) all.insert(pair.appkey);
  server.setFailingKeys(all);
  click("开始");
  RunProgressPane* pane = gather().progressPane();
  ASSERT_TRUE(waitFor([&] {
    pane->refresh();
    return pane->text().contains(QStringLiteral("接口忙，等待中（自 "));
  }));
  EXPECT_TRUE(pane->text().contains(QStringLiteral("预计剩余：--:--")))
      << pane->text().toStdString();
  EXPECT_TRUE(pane->text().endsWith(QStringLiteral("）：请点“暂停”，更换IP后再点“继续”")));
  shoot(window.get(), QStringLiteral("status_gateway_busy"));
  click("停止按钮");
  gather().runner().wait();
}

TEST_F(RunResumeTest, AfterStopTheNextStartAsksAndContinuesOrStartsOver) {
  constexpr int kItems = 12;
  listCatalogueItems(kItems);
  const QRegularExpression asked(
      QStringLiteral("^上次生成未完成（已完成 (\\d+)/(\\d+) 个宝贝）。\n继续：只下载其余的宝贝；"
                     "重新开始：全部重新下载。$"));
  const QStringList buttons = {QStringLiteral("继续"), QStringLiteral("重新开始"),
                               QStringLiteral("取消")};
  for (bool continueRun : {true, false}) {
    SCOPED_TRACE(continueRun ? "继续" : "重新开始");
    const QString name = continueRun ? QStringLiteral("/go.csv") : QStringLiteral("/over.csv");
    gather().setSavePath(runDirText() + name);
    server.setLatency(100);
    const int finishedBefore = logLines("下载完成！");
    click("开始");
    ASSERT_TRUE(waitFor([&] { return logLines("下载完成！") >= finishedBefore + 2; }));
    click("停止按钮");
    gather().runner().wait();
    // The stop says what it kept and how to go on, in the log and the status bar.
    EXPECT_EQ(logLines("已停止：已完成的"), continueRun ? 1 : 2);
    EXPECT_TRUE(gather().progressPane()->isVisible());
    EXPECT_TRUE(gather().progressPane()->text().startsWith(QStringLiteral("已停止：已完成的")));
    server.setLatency(0);
    // The stopped run's last requests may still be arriving: count only the next run's.
    EXPECT_TRUE(server.waitUntilQuiet(std::chrono::milliseconds(300), std::chrono::seconds(10)));
    server.resetCounters();

    if (!continueRun) {
      // 取消 (or the close box), and 重新开始 declined when asked to confirm: nothing
      // starts and the finished items stay.
      prompts.choices.clear();
      prompts.questions.clear();
      prompts.choiceAnswers = {2, 1};
      prompts.questionAnswers = {false};
      click("开始");
      click("开始");
      EXPECT_EQ(prompts.choices.size(), 2u);
      ASSERT_EQ(prompts.questions.size(), 1u);
      EXPECT_TRUE(
          prompts.questions[0].text.startsWith(QStringLiteral("重新开始将放弃上次已完成的")))
          << prompts.questions[0].text.toStdString();
      EXPECT_EQ(server.requestCount("gateway"), 0);
      EXPECT_TRUE(gather().runner().unfinishedRun());
    }
    prompts.choices.clear();
    prompts.questions.clear();
    prompts.choiceAnswers = {continueRun ? 0 : 1};
    prompts.questionAnswers = {true};
    runToCompletion();

    ASSERT_EQ(prompts.choices.size(), 1u);
    EXPECT_EQ(prompts.choices[0].buttons, buttons);
    const QRegularExpressionMatch match = asked.match(prompts.choices[0].text);
    ASSERT_TRUE(match.hasMatch()) << prompts.choices[0].text.toStdString();
    const int done = match.captured(1).toInt();
    EXPECT_GE(done, 2);
    EXPECT_EQ(match.captured(2).toInt(), kItems);
    EXPECT_EQ(prompts.questions.size(), continueRun ? 0u : 1u);
    // Finished items are not fetched again when the run continues; all are when it
    // starts over. The package holds every row once either way.
    EXPECT_EQ(server.requestCount("gateway"), continueRun ? kItems - done : kItems);
    EXPECT_EQ(summaryText("透明标签4"), QStringLiteral("下载总数： 12"));
    EXPECT_EQ(summaryText("透明标签2"), QStringLiteral("成功下载： 12"));
    EXPECT_EQ(packageRows(toGbk(runDirText() + name)), kItems);
  }
  // A run that was never interrupted asks only whether to replace the package it finds.
  prompts.choices.clear();
  prompts.questions.clear();
  prompts.choiceAnswers = {0};
  runToCompletion();
  ASSERT_EQ(prompts.choices.size(), 1u);
  EXPECT_EQ(prompts.choices[0].buttons[0], QStringLiteral("覆盖"));
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(prompts.unansweredDialogs, 0);
}

TEST_F(RunResumeTest, AChangedListAsksBeforeTheInterruptedRunIsGivenUp) {
  constexpr int kItems = 8;
  listCatalogueItems(kItems);
  gather().setSavePath(runDirText() + "/pkg.csv");
  server.setLatency(100);
  click("开始");
  ASSERT_TRUE(waitFor([&] { return logLines("下载完成！") >= 2; }));
  click("停止按钮");
  gather().runner().wait();
  server.setLatency(0);
  EXPECT_TRUE(server.waitUntilQuiet(std::chrono::milliseconds(300), std::chrono::seconds(10)));
  server.resetCounters();
  const std::vector<ItemRow> rows = session->items.snapshot();
  const QRegularExpression asked(QStringLiteral(
      "^上次生成未完成（已完成 (\\d+)/8 个宝贝），但宝贝列表或配置已改变。\n"
      "继续：需要先恢复上次的宝贝列表和配置；重新开始：放弃上次的进度，全部重新下载。$"));

  // 取消 and 继续: nothing starts (继续 says what it needs), and the interrupted run still
  // continues once its list is back.
  session->items.erase({kItems - 1});
  prompts.choiceAnswers = {2, 0};
  click("开始");
  click("开始");
  ASSERT_EQ(prompts.choices.size(), 2u);
  EXPECT_TRUE(asked.match(prompts.choices[0].text).hasMatch())
      << prompts.choices[0].text.toStdString();
  EXPECT_TRUE(prompts.lastMessage().startsWith(
      QStringLiteral("上次生成的宝贝列表或配置与现在的不同，无法继续。")))
      << prompts.lastMessage().toStdString();
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);
  EXPECT_EQ(server.requestCount("gateway"), 0);
  session->items.clear();
  session->items.appendAll(rows);
  EXPECT_TRUE(gather().runner().unfinishedRun());

  // 重新开始, confirmed: the changed list starts over.
  session->items.erase({kItems - 1});
  prompts.choices.clear();
  prompts.choiceAnswers = {1};
  prompts.questionAnswers = {true};
  runToCompletion();
  EXPECT_EQ(prompts.choices.size(), 1u);
  EXPECT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(server.requestCount("gateway"), kItems - 1);
  EXPECT_EQ(packageRows(runDirGbk() + "/pkg.csv"), kItems - 1);
}

TEST_F(RunResumeTest, KeepingTheFailedItemsFetchesThemAgainIntoTheSamePackage) {
  listCatalogueItems(4);
  const std::vector<std::string> all = ids();
  gather().setSavePath(runDirText() + "/pkg.csv");
  menuEntry("只保留失败的宝贝")->trigger();  // nothing has failed yet: the list stays
  EXPECT_EQ(ids(), all);
  EXPECT_EQ(prompts.lastMessage(), QStringLiteral("上次生成没有失败的宝贝！"));

  server.setFault("gw", sim::Fault::Empty, 2);
  runToCompletion();
  EXPECT_EQ(summaryText("透明标签3"), QStringLiteral("下载失败： 2"));
  menuEntry("只保留失败的宝贝")->trigger();
  ASSERT_EQ(session->items.count(), 2);
  EXPECT_EQ(textOf("透明标签4"), QStringLiteral("2"));
  for (const std::string& id : ids())
    EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << id;

  server.resetCounters();
  prompts.questions.clear();
  runToCompletion();
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(server.requestCount("gateway"), 2);
  EXPECT_EQ(summaryText("透明标签2"), QStringLiteral("成功下载： 4"));
  EXPECT_EQ(summaryText("透明标签3"), QStringLiteral("下载失败： 0"));
  EXPECT_EQ(packageRows(runDirGbk() + "/pkg.csv"), 4);
}

TEST_F(RunResumeTest, RemovingRepeatedItemsKeepsTheFirstOfEachAndSaysHowMany) {
  session->items.appendAll({{"A", "1", "a", "1"},
                            {"B", "2", "b", "2"},
                            {"A again", "1", "a", "1"},
                            {"C", "3", "c", "3"},
                            {"B again", "2", "b", "2"}});
  gather().model()->applyPending();
  menuEntry("删除重复宝贝")->trigger();
  EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(session->items.snapshot()[0].title, "A");
  EXPECT_EQ(textOf("透明标签4"), QStringLiteral("3"));
  EXPECT_EQ(prompts.lastMessage(), QStringLiteral("已删除 2 个重复宝贝！"));
}

}  // namespace
}  // namespace tessaly
