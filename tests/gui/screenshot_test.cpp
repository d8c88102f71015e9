// Saves a picture of every page and window into the build folder, so the look can be
// reviewed (the pictures are what a user would see, drawn offscreen), and checks that
// each shows what it is meant to: the window or page on screen, drawn, with its content.
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <set>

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

// The number of colours in a picture, counted up to `enough`.
int colours(const QImage& image, int enough) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      seen.insert(image.pixel(x, y));
      if (static_cast<int>(seen.size()) >= enough) return enough;
    }
  return static_cast<int>(seen.size());
}

// Saves the widget's picture; the picture must have a size and more than a plain fill
// (text, frames, a picture drawn on it).
void save(QWidget* widget, const QString& name) {
  SCOPED_TRACE(name.toStdString());
  const QString folder = QStringLiteral(TESSALY_GUI_SHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QPixmap picture = widget->grab();
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.width(), 100);
  EXPECT_GE(picture.height(), 50);
  EXPECT_GE(colours(picture.toImage(), 3), 3) << "nothing drawn";
  EXPECT_TRUE(picture.save(folder + "/" + name + ".png"));
}

TEST_F(ScreenshotTest, EveryPageAndWindow) {
  splash.setStatus(QStringLiteral("正在加载预定信息--"));
  splash.setProgress(65);
  save(&splash, QStringLiteral("splash"));

  ASSERT_EQ(startUp(), StartupResult::Ready);
  ASSERT_TRUE(waitFor([&] {
    return window->startPage()->newsLoader()->loaded() &&
           window->helpPage()->helpLoader()->loaded();
  }));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pages()->currentWidget(), window->startPage());
  save(window.get(), QStringLiteral("page_start"));

  clickNavigation(4);
  listCatalogueItems(12);
  session->log.appendLogLine(gbk("  共搜索到：12 个商品\r\n"));
  session->log.appendLogLine(gbk("线程：1  开始下载 第：1/12 个宝贝:示例宝贝\r\n"));
  gather().logPane()->flush();
  EXPECT_EQ(window->pages()->currentWidget(), window->gatherPage());
  EXPECT_EQ(gather().model()->rowCount(), 12);
  EXPECT_TRUE(gather().logPane()->toPlainText().contains(QStringLiteral("共搜索到：12 个商品")));
  save(window.get(), QStringLiteral("page_gather"));

  // A run under way: its progress in the status bar.
  gather().progressPane()->begin(12, 5, 1);
  EXPECT_TRUE(gather().progressPane()->isVisible());
  EXPECT_FALSE(gather().progressPane()->text().isEmpty());
  save(window.get(), QStringLiteral("page_gather_running"));
  gather().progressPane()->end();
  EXPECT_FALSE(gather().progressPane()->isVisible());

  clickNavigation(5);
  EXPECT_EQ(window->pages()->currentWidget(), window->configPage());
  save(window.get(), QStringLiteral("page_config"));
  clickNavigation(6);
  EXPECT_EQ(window->pages()->currentWidget(), window->helpPage());
  save(window.get(), QStringLiteral("page_help"));

  clickNavigation(7);
  ASSERT_NE(window->exitConfirmWindow(), nullptr);
  EXPECT_TRUE(window->exitConfirmWindow()->isVisible());
  save(window->exitConfirmWindow(), QStringLiteral("exit_confirm"));
  window->exitConfirmWindow()->reject();

  // Qt's own buttons in the program's language, as the question before continuing shows them.
  ASSERT_TRUE(installQtTranslations());
  QMessageBox question(QMessageBox::Question, QStringLiteral("提示"),
                       QStringLiteral("上次生成未完成（已完成 5/12 个宝贝），是否继续？"),
                       QMessageBox::Yes | QMessageBox::No, window.get());
  question.show();
  EXPECT_TRUE(question.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
  save(&question, QStringLiteral("question_continue"));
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
  save(&summary, QStringLiteral("summary"));
}

}  // namespace
}  // namespace tessaly
