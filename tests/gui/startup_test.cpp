// Start-up, closing to the tray and the exit confirmation.
#include <sched.h>

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <set>

#include "gui/browser_pages.hpp"
#include "gui/run_progress_pane.hpp"
#include "gui/summary_window.hpp"
#include "gui/translations.hpp"
#include "gui/work_keeper.hpp"
#include "gui_fixture.hpp"
#include "model/list_file.hpp"
#include "rules/default_words.hpp"

namespace tessaly {
namespace {

using StartupTest = GuiTest;

TEST_F(StartupTest, ReachesTheMainWindowWithKeysSavePathTrayAndVendorPages) {
  ASSERT_EQ(startUp(/*pin=*/true), StartupResult::Ready);

  EXPECT_FALSE(splash.isVisible());
  EXPECT_EQ(splash.progress(), 100);
  EXPECT_EQ(splash.size(), QSize(460, 334));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tessaly V3.06"));
  EXPECT_EQ(window->size(), QSize(703, 618));
  EXPECT_TRUE(prompts.messages.empty());

  EXPECT_EQ(session->state.appKeys.size(), server.catalogue().keys().size());
  EXPECT_EQ(session->state.nextKeyIndex.load(), 1);
  EXPECT_EQ(session->state.vendorBase, session->state.endpoints.vendorService + "/kvrt_api/");

  // The default save path: run directory + "/csv" + seconds + ".csv", split at once.
  const QRegularExpression defaultPath("^" + QRegularExpression::escape(runDirText()) +
                                       "/csv(\\d{9,})\\.csv$");
  const auto match = defaultPath.match(textOf("编辑框3"));
  ASSERT_TRUE(match.hasMatch()) << textOf("编辑框3").toStdString();
  EXPECT_EQ(session->state.saveTarget.folder(), runDirGbk() + "/");
  EXPECT_EQ(session->state.saveTarget.baseName(), "csv" + match.captured(1).toStdString());
  // The default word list lies beside the options for the owner to edit.
  EXPECT_EQ(testing::readFileBytes(runDir / "options" / "违禁词.txt"), defaultWordListText());

  // The start page, no gather mode yet, the address box's first text.
  EXPECT_EQ(window->pages()->currentWidget(), window->startPage());
  EXPECT_EQ(session->state.addressMode.load(), AddressMode::None);
  EXPECT_EQ(textOf("透明标签1"), QStringLiteral("商品地址："));
  EXPECT_EQ(textOf("编辑框1"), QStringLiteral("请输入宝贝地址"));
  EXPECT_EQ(textOf("透明标签4"), QStringLiteral("0"));
  EXPECT_EQ(window->statusBar()->objectName(), QStringLiteral("状态条1"));
  EXPECT_EQ(window->statusBar()->findChild<QLabel*>()->text(), QStringLiteral("版本号：V3.0.6"));

  ASSERT_NE(window->trayIcon(), nullptr);
  EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("Tessaly V3.06"));
  EXPECT_TRUE(window->memoryTrimRunning());

  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  EXPECT_EQ(CPU_COUNT(&cpus), 1);

  // Both browser boxes show the vendor's pages, fetched off the UI thread.
  ASSERT_TRUE(waitFor([&] {
    return window->startPage()->newsLoader()->loaded() &&
           window->helpPage()->helpLoader()->loaded();
  }));
  EXPECT_FALSE(find<QTextBrowser>("超文本浏览框1")->toPlainText().isEmpty());
  EXPECT_FALSE(find<QTextBrowser>("超文本浏览框2")->toPlainText().isEmpty());
  EXPECT_EQ(find<QTextBrowser>("超文本浏览框2")->height(), 440);
  EXPECT_EQ(server.requestCount("news"), 1);
  EXPECT_EQ(server.requestCount("help"), 1);

  click("按钮2");  // "使用说明" opens the help page in the desktop's browser
  ASSERT_EQ(prompts.opened.size(), 1u);
  EXPECT_EQ(prompts.opened[0].toString().toStdString(),
            session->state.endpoints.vendorService + "/kvrthelp.html");
}

TEST_F(StartupTest, WithoutTheKeyListTheUserIsToldAndTheProgramEnds) {
  server.setFault("vendor", sim::Fault::Drop);
  ASSERT_EQ(startUp(), StartupResult::KeyListFailed);

  const QString failed = QStringLiteral("预定信息 加载失败，请重新启动--");
  EXPECT_EQ(splash.status(), failed);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, QStringLiteral("提示"));
  // The message names the address and the reason, and whether starting again helps.
  const QString text = prompts.messages[0].text;
  EXPECT_TRUE(text.startsWith(failed + QStringLiteral("\n地址：http://vendor.localhost:")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("/app2.xml\n原因："))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("网络恢复后重新启动程序即可。"))) << text.toStdString();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(session->state.appKeys.empty());
  EXPECT_EQ(window->trayIcon(), nullptr);
  EXPECT_EQ(textOf("编辑框3"), QString());  // no later step ran
}

// A key list that never comes cannot hold the user: 退出 on the splash, or its close box,
// leaves start-up at once.
TEST_F(StartupTest, TheSplashCanBeLeftWhileTheKeyListHangs) {
  server.setFault("vendor", sim::Fault::Hang);
  auto* quit = splash.findChild<QPushButton*>(QStringLiteral("退出"));
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->text(), QStringLiteral("退出"));
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (server.requestCount("keys") > 0) quit->click();
  });
  poll.start(20);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(startUp(), StartupResult::Left);
  // The load's own limit per phase is 15 s: leaving did not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(session->state.appKeys.empty());
  poll.stop();
  server.clearFaults();
}

TEST_F(StartupTest, AListFileGivenAtStartIsLoaded) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  const std::string list = (runDir / "items.txt").string();
  ASSERT_TRUE(exportItemListFile(list, {{utf8ToGbk("甲"), "1.00", "http://x/item.htm?id=11", "11"},
                                        {utf8ToGbk("乙"), "2.00", "http://x/item.htm?id=22", "22"}})
                  .ok);
  importListAtStart(*session, prompts, *window, QString::fromStdString(list));
  ASSERT_EQ(session->items.count(), 2);
  EXPECT_EQ(session->items.row(1).id, "22");
  EXPECT_EQ(textOf("透明标签4"), QStringLiteral("2"));
  EXPECT_TRUE(
      waitFor([&] { return find<QAbstractItemView>("超级列表框1")->model()->rowCount() == 2; }));
  EXPECT_TRUE(prompts.messages.empty());

  // A file that cannot be read is said, and the list stays as it was.
  importListAtStart(*session, prompts, *window,
                    QString::fromStdString((runDir / "none.txt").string()));
  EXPECT_EQ(session->items.count(), 2);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("宝贝列表文件无法读取！")));
}

// The list and the save path outlive the program: a restart (or a crash: nothing waits
// for a clean exit beyond the second the keeper batches) brings both back, and says when
// the package's run is unfinished.
TEST_F(StartupTest, TheListAndTheSavePathSurviveARestart) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  listCatalogueItems(6);
  const QString path = runDirText() + QStringLiteral("/kept.csv");
  gather().setSavePath(path);
  server.setLatency(100);
  click("开始");
  ASSERT_TRUE(waitFor([&] { return gather().progressPane()->kept() >= 2; }));
  click("停止按钮");
  gather().runner().wait();
  server.setLatency(0);
  const std::vector<ItemRow> rows = session->items.snapshot();
  ASSERT_TRUE(waitFor([&] { return fileExists(WorkKeeper::listPath(runDirGbk())); }, 5000));

  makeWindow();
  ASSERT_EQ(startUp(), StartupResult::Ready);
  EXPECT_EQ(session->items.snapshot(), rows);
  EXPECT_EQ(textOf("透明标签4"), QStringLiteral("6"));
  EXPECT_EQ(textOf("编辑框3"), path);
  const QString note = gather().progressPane()->text();
  EXPECT_TRUE(gather().progressPane()->isVisible());
  EXPECT_TRUE(note.startsWith(QStringLiteral("上次的生成未完成（已完成 "))) << note.toStdString();
  EXPECT_TRUE(note.endsWith(QStringLiteral("/6 个宝贝），点“生成数据包”可以继续")));
  shoot(window.get(), QStringLiteral("restart_restored"));

  // 生成数据包 offers to continue it.
  EXPECT_TRUE(server.waitUntilQuiet(std::chrono::milliseconds(300), std::chrono::seconds(10)));
  server.resetCounters();
  prompts.choiceAnswers = {0};
  click("开始");
  ASSERT_TRUE(waitFor([&] { return gather().summaryWindow() != nullptr; }));
  ASSERT_EQ(prompts.choices.size(), 1u);
  EXPECT_EQ(prompts.choices[0].buttons[0], QStringLiteral("继续"));
  // Only the items left are asked for (at most 4, as 2 or more were kept). A request the
  // stop cut off may reach a busy server late: it repeats an item left, so the items
  // asked for are counted, not the requests.
  std::set<std::string> asked;
  for (const std::string& request : server.requestLog()) {
    const std::size_t at = request.find("num_iid=");
    if (request.starts_with(server.hosts().host("gw")) && at != std::string::npos)
      asked.insert(request.substr(at + 8, request.find('&', at) - at - 8));
  }
  EXPECT_LE(asked.size(), 4u);
}

TEST_F(StartupTest, ClosingHidesAndTheTrayBringsTheWindowBack) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  listCatalogueItems(2);
  window->setTrayAvailable(true);

  EXPECT_FALSE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(session->items.count(), 2);

  window->showMinimized();
  emit window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());

  window->hide();
  emit window->trayIcon()->activated(QSystemTrayIcon::Context);  // the menu's click
  EXPECT_FALSE(window->isVisible());
  emit window->trayIcon()->activated(QSystemTrayIcon::Trigger);  // one click is enough
  EXPECT_TRUE(window->isVisible());

  // While hidden during a run, the tray's tooltip carries the run's progress.
  gather().setSavePath(runDirText() + "/tray.csv");
  server.setFault("gw", sim::Fault::Hang);
  click("开始");
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->trayToolTip().contains(QStringLiteral("进度：0/2")))
      << window->trayToolTip().toStdString();
  gather().runner().stop();
  gather().runner().wait();
  EXPECT_EQ(window->trayToolTip(), window->windowTitle());
}

TEST_F(StartupTest, WithoutATrayClosingOnlyMinimises) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  window->setTrayAvailable(false);
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMinimized());
}

TEST_F(StartupTest, TheCloseBoxAsksForATrayEveryTime) {
  ASSERT_EQ(startUp(), StartupResult::Ready);
  bool tray = true;
  window->setTrayCheck([&tray] { return tray; });
  // A tray that went away after start-up must not take the window with it.
  for (bool present : {true, false, true, false}) {
    SCOPED_TRACE(present);
    tray = present;
    window->showNormal();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(window->isVisible(), !present);
    EXPECT_EQ(window->isMinimized(), !present);
  }
}

TEST_F(StartupTest, QtsOwnDialogsAndButtonsSpeakChinese) {
  ASSERT_TRUE(installQtTranslations());
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                       QDialogButtonBox::No);
  const std::pair<QDialogButtonBox::StandardButton, const char*> captions[] = {
      {QDialogButtonBox::Ok, "确定"},
      {QDialogButtonBox::Cancel, "取消"},
      {QDialogButtonBox::Yes, "是"},
      {QDialogButtonBox::No, "否"},
  };
  for (const auto& [button, caption] : captions)
    EXPECT_TRUE(box.button(button)->text().startsWith(QString::fromUtf8(caption)))
        << box.button(button)->text().toStdString();
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  EXPECT_EQ(dialog.labelText(QFileDialog::FileType), QStringLiteral("文件类型："))
      << dialog.labelText(QFileDialog::FileType).toStdString();
  // The column headers of the file list come from the same translation.
  QStringList headers;
  for (const QTreeView* view : dialog.findChildren<QTreeView*>())
    for (int c = 0; c < view->model()->columnCount(); ++c)
      headers << view->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, QStringList({QStringLiteral("名称"), QStringLiteral("体积"),
                                  QStringLiteral("类型"), QStringLiteral("修改日期")}))
      << headers.join(QStringLiteral(",")).toStdString();
}

TEST_F(StartupTest, ExitAsksFirstAndCancelKeepsEverythingRunning) {
  ASSERT_EQ(startUp(), StartupResult::Ready);

  // From the tray's menu, while the window is hidden.
  window->hide();
  QMenu* menu = window->trayMenu();
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->title(), QStringLiteral("系统菜单"));
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("退出程序"));
  menu->actions()[0]->trigger();
  ExitConfirmWindow* confirm = window->exitConfirmWindow();
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(confirm->isVisible());
  EXPECT_TRUE(confirm->isModal());
  EXPECT_EQ(confirm->windowTitle(), QStringLiteral("退出程序？"));
  EXPECT_EQ(confirm->size(), QSize(273, 163));
  EXPECT_NE(confirm->findChild<QLabel*>(QStringLiteral("标签1")), nullptr);
  EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("标签1"))->text(),
            QStringLiteral("你是否确定退出程序！"));

  QPushButton* cancel = nullptr;
  QPushButton* ok = nullptr;
  for (QPushButton* b : confirm->findChildren<QPushButton*>()) {
    if (b->text() == QStringLiteral("取 消")) cancel = b;
    if (b->text() == QStringLiteral("确 定")) ok = b;
  }
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return window->exitConfirmWindow() == nullptr; }));
  EXPECT_EQ(endProgramCalls, 0);
  EXPECT_TRUE(window->trayIcon()->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());

  // The seventh navigation button asks the same question; "确 定" ends the program.
  window->show();
  clickNavigation(7);
  ASSERT_NE(window->exitConfirmWindow(), nullptr);
  for (QPushButton* b : window->exitConfirmWindow()->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("确 定")) QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(endProgramCalls, 1);
}

}  // namespace
}  // namespace tessaly
