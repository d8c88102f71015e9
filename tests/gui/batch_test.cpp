// The batch buttons through their states, and the summary of a finished run.
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTreeWidget>

#include "gui/summary_window.hpp"
#include "gui_fixture.hpp"
#include "run/package_lock.hpp"
#include "support/file_io.hpp"

namespace tessaly {
namespace {

class BatchTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(startUp(), StartupResult::Ready);
    gather().setSavePath(runDirText() + "/pkg.csv");
  }

  // 开始 / 暂停按钮 / 停止按钮: enabled, and the pause button's caption.
  void expectButtons(bool start, bool pause, bool stop, const char* pauseCaption) {
    EXPECT_EQ(enabled("开始"), start);
    EXPECT_EQ(enabled("暂停按钮"), pause);
    EXPECT_EQ(enabled("停止按钮"), stop);
    EXPECT_EQ(textOf("暂停按钮"), QString::fromUtf8(pauseCaption));
  }

  QString summaryText(const char* label) const {
    SummaryWindow* summary = window->gatherPage()->summaryWindow();
    return summary ? summary->findChild<QLabel*>(QString::fromUtf8(label))->text() : QString();
  }
};

TEST_F(BatchTest, ButtonsFollowIdleRunningPausedAndStop) {
  listCatalogueItems(3);
  expectButtons(true, false, false, "暂停");

  server.setFault("gw", sim::Fault::Hang);  // the run cannot finish on its own
  click("开始");
  expectButtons(false, true, true, "暂停");
  click("暂停按钮");
  expectButtons(false, true, true, "继续");
  click("暂停按钮");
  expectButtons(false, true, true, "暂停");
  click("暂停按钮");
  click("停止按钮");  // stopped while paused
  expectButtons(true, false, false, "暂停");
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);

  // The next run starts afresh with its pause button reading "暂停".
  click("开始");
  expectButtons(false, true, true, "暂停");
  click("停止按钮");
  expectButtons(true, false, false, "暂停");
  gather().runner().wait();
  EXPECT_EQ(gather().summaryWindow(), nullptr);  // a stopped run reports nothing
  EXPECT_FALSE(fileExists(runDirGbk() + "/pkg.csv"));
}

TEST_F(BatchTest, ACompletedRunShowsItsSummaryAtTheBottomRight) {
  listCatalogueItems(3);
  click("开始");
  ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() != nullptr; }));
  SummaryWindow* summary = gather().summaryWindow();
  EXPECT_EQ(summary->windowTitle(), QStringLiteral("复制完成！"));
  EXPECT_TRUE(summary->isVisible());
  EXPECT_FALSE(summary->isModal());
  // Wholly on the screen's free area, at its bottom right.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(summary->geometry())) << summary->geometry().x();
  EXPECT_GE(summary->geometry().right(), area.right() - 40);
  EXPECT_EQ(summaryText("透明标签1"), QStringLiteral("复制已经完成："));
  // Nothing failed: no failure lines and no list.
  EXPECT_EQ(summary->findChild<QLabel*>(QStringLiteral("图片失败")), nullptr);
  EXPECT_EQ(summary->findChild<QLabel*>(QStringLiteral("没有写入")), nullptr);
  EXPECT_EQ(summary->failureList(), nullptr);
  EXPECT_EQ(summaryText("透明标签4"), QStringLiteral("下载总数： 3"));
  EXPECT_EQ(summaryText("透明标签2"), QStringLiteral("成功下载： 3"));
  EXPECT_EQ(summaryText("透明标签3"), QStringLiteral("下载失败： 0"));
  ASSERT_TRUE(waitFor([&] { return enabled("开始"); }));
  expectButtons(true, false, false, "暂停");
  EXPECT_TRUE(fileExists(runDirGbk() + "/pkg.csv"));
  EXPECT_TRUE(prompts.messages.empty());

  // The package is there now: starting again asks first, and 取消 leaves it as it is.
  const std::string before = readWholeFile(runDirGbk() + "/pkg.csv").value_or("");
  click("开始");
  ASSERT_EQ(prompts.choices.size(), 1u);
  EXPECT_EQ(prompts.choices[0].text,
            runDirText() + QStringLiteral("/pkg.csv 已有数据包，重新生成将覆盖它。"));
  EXPECT_EQ(prompts.choices[0].buttons,
            (QStringList{QStringLiteral("覆盖"), QStringLiteral("取消")}));
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);
  EXPECT_EQ(server.requestCount("gateway"), 3);
  EXPECT_EQ(readWholeFile(runDirGbk() + "/pkg.csv").value_or(""), before);

  // 覆盖: answers without an item fail their items, and the summary does not say 完成.
  server.setFault("gw", sim::Fault::Empty);
  prompts.choiceAnswers = {0};
  click("开始");
  ASSERT_TRUE(waitFor([&] { return summaryText("透明标签2") == QStringLiteral("成功下载： 0"); }));
  EXPECT_EQ(summaryText("透明标签4"), QStringLiteral("下载总数： 3"));
  EXPECT_EQ(summaryText("透明标签3"), QStringLiteral("下载失败： 3"));
  EXPECT_EQ(summaryText("透明标签1"), QStringLiteral("复制已经完成（有失败）："));
  summary = gather().summaryWindow();
  EXPECT_EQ(summary->windowTitle(), QStringLiteral("复制完成（有失败）！"));
  // Each failed item is listed with its row, id and reason, then what the check says of
  // the package with no item in it.
  ASSERT_NE(summary->failureList(), nullptr);
  ASSERT_EQ(summary->failureList()->topLevelItemCount(), 4);
  EXPECT_EQ(summary->failureList()->topLevelItem(3)->text(0), QString());
  EXPECT_EQ(summary->failureList()->topLevelItem(3)->text(3),
            QStringLiteral("检查提醒：数据包里没有宝贝，只有表头"));
  const QTreeWidgetItem* first = summary->failureList()->topLevelItem(0);
  EXPECT_EQ(first->text(0), QStringLiteral("1"));
  EXPECT_EQ(first->text(1), fromGbk(session->items.row(0).id));
  EXPECT_FALSE(first->text(3).isEmpty());
  // The failed rows are marked in the list, their reason in the tooltip.
  const QModelIndex row0 = gather().model()->index(0, 1);
  EXPECT_TRUE(gather().model()->data(row0, Qt::BackgroundRole).isValid());
  EXPECT_EQ(gather().model()->data(row0, Qt::ToolTipRole).toString(),
            QStringLiteral("失败：") + first->text(3));
}

// Every picture failing is not 完成: the summary counts and lists the pictures.
TEST_F(BatchTest, FailedPicturesAreCountedAndListed) {
  listCatalogueItems(2);
  server.setFault("img", sim::Fault::Empty);
  click("开始");
  ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() != nullptr; }));
  SummaryWindow* summary = gather().summaryWindow();
  EXPECT_EQ(summaryText("透明标签2"), QStringLiteral("成功下载： 2"));
  EXPECT_EQ(summary->windowTitle(), QStringLiteral("复制完成（有失败）！"));
  const QString pictures = summaryText("图片失败");
  ASSERT_TRUE(pictures.startsWith(QStringLiteral("图片失败： "))) << pictures.toStdString();
  const int failed = pictures.mid(6).toInt();
  EXPECT_GT(failed, 0);
  ASSERT_NE(summary->failureList(), nullptr);
  EXPECT_EQ(summary->failureList()->topLevelItemCount(),
            std::min(failed, SummaryWindow::kListedRows));
  EXPECT_TRUE(
      summary->failureList()->topLevelItem(0)->text(3).startsWith(QStringLiteral("图片：")));

  // 打开文件夹 hands the package's folder to the desktop.
  summary->findChild<QPushButton*>(QStringLiteral("打开文件夹"))->click();
  ASSERT_EQ(prompts.opened.size(), 1u);
  EXPECT_EQ(prompts.opened[0], QUrl::fromLocalFile(runDirText()));
  shoot(summary, QStringLiteral("summary_failed_pictures"));

  // 重试失败的宝贝 fetches only the failed pictures, and the next summary is 完成.
  server.clearFaults();
  server.resetCounters();
  summary->findChild<QPushButton*>(QStringLiteral("重试失败"))->click();
  ASSERT_TRUE(waitFor([&] {
    return gather().summaryWindow() != nullptr &&
           gather().summaryWindow()->windowTitle() == QStringLiteral("复制完成！");
  }));
  EXPECT_EQ(server.requestCount("gateway"), 0);
  EXPECT_EQ(server.requestCount("picture"), failed);
  EXPECT_EQ(gather().summaryWindow()->windowTitle(), QStringLiteral("复制完成！"));
  EXPECT_EQ(summaryText("透明标签2"), QStringLiteral("成功下载： 2"));
}

// What the closing check finds on an item that otherwise came whole is listed too, by the
// item's list row, id and title, as failures are.
TEST_F(BatchTest, TheChecksFindingsAreListedByTheirItems) {
  listCatalogueItems(3);
  const std::vector<ItemRow> rows = session->items.snapshot();
  // The second title's first Chinese character becomes 70 letters: past the 60 bytes a
  // title may hold. Only titles that have it are flagged.
  const std::string& title = rows[1].title;
  std::size_t at = 0;
  while (at < title.size() && static_cast<unsigned char>(title[at]) < 0x81) ++at;
  ASSERT_LT(at + 1, title.size());
  session->options.update([&](Options& o) {
    o.replaceFrom1 = title.substr(at, 2);
    o.replaceTo1 = std::string(70, 'x');
  });
  click("开始");
  ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() != nullptr; }));
  SummaryWindow* summary = gather().summaryWindow();
  EXPECT_EQ(summary->windowTitle(), QStringLiteral("复制完成（有失败）！"));
  ASSERT_NE(summary->failureList(), nullptr);
  const QTreeWidgetItem* found = nullptr;
  for (int i = 0; i < summary->failureList()->topLevelItemCount(); ++i)
    if (summary->failureList()->topLevelItem(i)->text(0) == QStringLiteral("2"))
      found = summary->failureList()->topLevelItem(i);
  ASSERT_NE(found, nullptr) << "the second row is listed";
  EXPECT_EQ(found->text(1), QString::fromStdString(rows[1].id));
  EXPECT_EQ(found->text(2), fromGbk(rows[1].title));
  EXPECT_TRUE(found->text(3).startsWith(QStringLiteral("检查：宝贝名称超过 60 字节")))
      << found->text(3).toStdString();
}

TEST_F(BatchTest, NothingStartsWithoutRowsOrWithoutASavePath) {
  click("开始");  // empty list: silently nothing
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);
  EXPECT_TRUE(prompts.messages.empty());

  listCatalogueItems(1);
  prompts.fileAnswers = {runDirText() + "/bad.dir/name"};  // rejected: the path is emptied
  click("添加到列表2");
  prompts.messages.clear();
  click("开始");
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, QStringLiteral("提示"));
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("请检查保存的文件名是否正确！"));
}

TEST_F(BatchTest, OptionValuesThatCannotMakeAPackageAreNamedBeforeAnyWork) {
  listCatalogueItems(1);
  session->options.update([](Options& o) {
    o.adjustPrice = true;
    o.pricePercent = "-1e999";
  });
  click("开始");
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, QStringLiteral("提示"));
  EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("PR_INFO.price 的值“-1e999”")))
      << prompts.messages[0].text.toStdString();
  EXPECT_EQ(server.requestCount("gateway"), 0);
  EXPECT_FALSE(fileExists(runDirGbk() + "/pkg"));
}

TEST_F(BatchTest, APackageAnotherRunWritesIsNotStarted) {
  listCatalogueItems(2);
  ASSERT_TRUE(makeDirectories(runDirGbk() + "/pkg"));
  PackageLock other;
  ASSERT_EQ(other.acquire(runDirGbk() + "/pkg"), PackageLock::Result::Taken);
  click("开始");
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, QStringLiteral("提示"));
  EXPECT_EQ(prompts.messages[0].text,
            QStringLiteral("另一个生成（进程 %1）正在写入 %2，请等它结束后再开始！")
                .arg(::getpid())
                .arg(runDirText() + QStringLiteral("/pkg.csv")));
  EXPECT_EQ(server.requestCount("gateway"), 0);

  other.release();
  click("开始");
  ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() != nullptr; }));
  EXPECT_EQ(summaryText("透明标签2"), QStringLiteral("成功下载： 2"));
}

TEST_F(BatchTest, AFailedPackageWriteIsReported) {
  listCatalogueItems(1);
  // A folder where the package file should go, made once the run is under way (a path
  // that cannot work is turned down at the start).
  server.setLatency(300);
  click("开始");
  ASSERT_TRUE(makeDirectories(runDirGbk() + "/pkg.csv"));
  ASSERT_TRUE(waitFor([&] { return !prompts.messages.empty(); }));
  EXPECT_EQ(prompts.messages[0].title, QStringLiteral("提示"));
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("数据包文件写入失败，请检查保存路径！"));
  ASSERT_NE(gather().summaryWindow(), nullptr);
  // The summary does not call it done, and says in red what was not written.
  EXPECT_EQ(gather().summaryWindow()->windowTitle(), QStringLiteral("复制未完成！"));
  EXPECT_EQ(summaryText("透明标签1"), QStringLiteral("复制未完成："));
  EXPECT_TRUE(summaryText("没有写入").startsWith(QStringLiteral("数据包没有写入：")));
  shoot(gather().summaryWindow(), QStringLiteral("summary_not_written"));
}

TEST_F(BatchTest, TheSavePathAndTheListStayPutWhileARunIsUnderWay) {
  listCatalogueItems(2);
  server.setFault("gw", sim::Fault::Hang);
  click("开始");
  EXPECT_FALSE(enabled("添加到列表2"));
  EXPECT_TRUE(find<QLineEdit>("编辑框3")->isReadOnly());

  // The rows being generated cannot be deleted, cleared or replaced underneath the run.
  QMenu* menu = gather().listMenu();
  QAction* deleteSelected = menu->actions()[6];
  ASSERT_EQ(deleteSelected->text(), QStringLiteral("删除选中宝贝"));
  const std::vector<QAction*> menuEdits = {deleteSelected, menu->actions()[8], menu->actions()[9]};
  const char* listEdits[] = {"按钮6", "按钮7", "添加到列表1"};
  for (const char* state : {"running", "paused"}) {
    SCOPED_TRACE(state);
    for (const char* name : listEdits) EXPECT_FALSE(enabled(name)) << name;
    for (QAction* edit : menuEdits) EXPECT_FALSE(edit->isEnabled()) << edit->text().toStdString();
    gather().listView()->selectRow(0);
    deleteSelected->trigger();
    EXPECT_EQ(session->items.count(), 2);
    click("暂停按钮");
  }
  // What only reads the list stays at hand.
  for (int i : {0, 1, 2, 4, 5}) EXPECT_TRUE(menu->actions()[i]->isEnabled()) << i;
  EXPECT_TRUE(enabled("按钮8"));

  click("停止按钮");
  EXPECT_TRUE(enabled("添加到列表2"));
  EXPECT_FALSE(find<QLineEdit>("编辑框3")->isReadOnly());
  for (const char* name : listEdits) EXPECT_TRUE(enabled(name)) << name;
  for (QAction* edit : menuEdits) EXPECT_TRUE(edit->isEnabled());
}

TEST_F(BatchTest, ATypedSavePathIsCheckedWhenTheRunStarts) {
  listCatalogueItems(1);
  const std::string folder = runDirGbk() + "/";
  // Relative paths must not land beside the program: work in a folder of our own.
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path cwd = runDir / "cwd";
  std::filesystem::create_directories(cwd);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(writeWholeFile(runDirGbk() + "/blocker", "x").ok);

  // Typing names nothing yet: the picture folder stays as the save path set it.
  auto* box = find<QLineEdit>("编辑框3");
  auto typePath = [&](const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    ASSERT_EQ(box->text(), text);
  };
  typePath(QStringLiteral("zz"));
  EXPECT_EQ(session->state.saveTarget.folder(), folder);
  EXPECT_EQ(session->state.saveTarget.baseName(), "pkg");

  const QString rejected[] = {
      QStringLiteral("zz"),
      QStringLiteral("zz.csv"),
      QStringLiteral("out/pkg.csv"),
      runDirText() + "/old.files/data",
      runDirText() + "/blocker/pkg.csv",
  };
  for (const QString& typed : rejected) {
    SCOPED_TRACE(typed.toStdString());
    typePath(typed);
    prompts.messages.clear();
    click("开始");
    EXPECT_EQ(gather().runner().state(), BatchState::Idle);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("提示"));
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("请检查保存的文件名是否正确！"));
  }
  gather().runner().wait();
  EXPECT_TRUE(std::filesystem::is_empty(cwd));
  std::filesystem::current_path(before);

  // A good path is completed as 更改 completes it, and names the package and its pictures.
  typePath(runDirText() + "/typed/out");
  prompts.messages.clear();
  click("开始");
  EXPECT_EQ(box->text(), runDirText() + "/typed/out.csv");
  EXPECT_EQ(session->state.saveTarget.folder(), folder + "typed/");
  EXPECT_EQ(session->state.saveTarget.baseName(), "out");
  ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() != nullptr; }));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(fileExists(folder + "typed/out.csv"));
  EXPECT_TRUE(std::filesystem::is_directory(runDir / "typed" / "out"));
}

// A save folder the package cannot go into is named with the reason before anything
// starts, and the home folder is offered in its place.
TEST_F(BatchTest, ASaveFolderThatCannotTakeThePackageSaysWhy) {
  listCatalogueItems(1);
  ASSERT_TRUE(writeWholeFile(runDirGbk() + "/pf", "a file where the pictures should go").ok);
  gather().setSavePath(runDirText() + "/pf.csv");
  click("开始");
  EXPECT_EQ(gather().runner().state(), BatchState::Idle);
  const QString why = QStringLiteral("保存路径不能使用：图片文件夹 ") + runDirText() +
                      QStringLiteral("/pf 已存在且不是文件夹");
  if (prompts.choices.empty()) {  // no usable home folder on this machine: told only
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.lastMessage().startsWith(why)) << prompts.lastMessage().toStdString();
  } else {
    ASSERT_EQ(prompts.choices.size(), 1u);
    EXPECT_TRUE(prompts.choices[0].text.startsWith(why)) << prompts.choices[0].text.toStdString();
    EXPECT_EQ(prompts.choices[0].buttons.back(), QStringLiteral("取消"));
  }
  EXPECT_EQ(server.requestCount("gateway"), 0);
  EXPECT_EQ(textOf("编辑框3"), runDirText() + "/pf.csv");
}

TEST_F(BatchTest, ClosingTheWindowDuringARunLeavesItRunning) {
  listCatalogueItems(2);
  window->setTrayAvailable(true);
  click("开始");
  window->close();
  EXPECT_FALSE(window->isVisible());
  ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() != nullptr; }));
  EXPECT_EQ(summaryText("透明标签2"), QStringLiteral("成功下载： 2"));
}

}  // namespace
}  // namespace tessaly
