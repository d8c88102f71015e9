// Saves a picture of every page and window into the build folder, so the look can be
// reviewed (the pictures are what a user would see, drawn offscreen), and checks that
// each shows what it is meant to: the window or page on screen, drawn, with its content.
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>

#include "gui/browser_pages.hpp"
#include "gui/config_page.hpp"
#include "gui/exit_confirm_window.hpp"
#include "gui/log_pane.hpp"
#include "gui/run_progress_pane.hpp"
#include "gui/summary_window.hpp"
#include "gui/translations.hpp"
#include "gui_fixture.hpp"

namespace tessaly {
namespace {

using ScreenshotTest = GuiTest;

TEST_F(ScreenshotTest, EveryPageAndWindow) {
  splash.setStatus(QStringLiteral("正在加载预定信息--"));
  splash.setProgress(65);
  shoot(&splash, QStringLiteral("splash"));

  ASSERT_EQ(startUp(), StartupResult::Ready);
  ASSERT_TRUE(waitFor([&] {
    return window->startPage()->newsLoader()->loaded() &&
           window->helpPage()->helpLoader()->loaded();
  }));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pages()->currentWidget(), window->startPage());
  shoot(window.get(), QStringLiteral("page_start"));

  clickNavigation(4);
  listCatalogueItems(12);
  session->log.appendLogLine(gbk("  共搜索到：12 个商品\r\n"));
  session->log.appendLogLine(gbk("线程：1  开始下载 第：1/12 个宝贝:示例宝贝\r\n"));
  gather().logPane()->flush();
  EXPECT_EQ(window->pages()->currentWidget(), window->gatherPage());
  EXPECT_EQ(gather().model()->rowCount(), 12);
  EXPECT_TRUE(gather().logPane()->toPlainText().contains(QStringLiteral("共搜索到：12 个商品")));
  shoot(window.get(), QStringLiteral("page_gather"));

  // A run under way: its progress in the status bar.
  gather().progressPane()->begin(12, 5, 1);
  EXPECT_TRUE(gather().progressPane()->isVisible());
  EXPECT_FALSE(gather().progressPane()->text().isEmpty());
  shoot(window.get(), QStringLiteral("page_gather_running"));
  gather().progressPane()->end();
  EXPECT_FALSE(gather().progressPane()->isVisible());

  clickNavigation(5);
  EXPECT_EQ(window->pages()->currentWidget(), window->configPage());
  shoot(window.get(), QStringLiteral("page_config"));
  clickNavigation(6);
  EXPECT_EQ(window->pages()->currentWidget(), window->helpPage());
  shoot(window.get(), QStringLiteral("page_help"));

  clickNavigation(7);
  ASSERT_NE(window->exitConfirmWindow(), nullptr);
  EXPECT_TRUE(window->exitConfirmWindow()->isVisible());
  shoot(window->exitConfirmWindow(), QStringLiteral("exit_confirm"));
  window->exitConfirmWindow()->reject();

  // Qt's own buttons in the program's language, as the question before continuing shows them.
  ASSERT_TRUE(installQtTranslations());
  QMessageBox question(QMessageBox::Question, QStringLiteral("提示"),
                       QStringLiteral("上次生成未完成（已完成 5/12 个宝贝），是否继续？"),
                       QMessageBox::Yes | QMessageBox::No, window.get());
  question.show();
  EXPECT_TRUE(question.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
  shoot(&question, QStringLiteral("question_continue"));
  question.hide();

  BatchSummary counts;
  counts.itemTotal = 12;
  counts.successCount = 11;
  counts.failureCount = 1;
  SummaryWindow summary(counts);
  summary.show();
  EXPECT_EQ(summary.findChild<QLabel*>(QStringLiteral("透明标签4"))->text(),
            QStringLiteral("下载总数： 12"));
  EXPECT_EQ(summary.findChild<QLabel*>(QStringLiteral("透明标签3"))->text(),
            QStringLiteral("下载失败： 1"));
  shoot(&summary, QStringLiteral("summary"));
}

}  // namespace
}  // namespace tessaly
