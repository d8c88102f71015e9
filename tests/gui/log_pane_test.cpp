// The log pane shows outside text (answers' messages, titles, addresses) with its control
// bytes made visible, each log line on one line of its own.
#include "gui/log_pane.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include "common/temp_folder.hpp"
#include "gui/gui_fixture.hpp"
#include "model/activity_log.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

TEST(LogPane, OutsideTextCannotForgeALineOrHideControlBytes) {
  ActivityLog log;
  LogPane pane(log);
  log.appendLogLine(gbk("  页面显示：\x1b]0;pwned\x07 A\r\n伪造的一行\r\n"));
  log.appendLogLine(gbk("  下一行\r\n"));
  pane.flush();
  const QString text = pane.toPlainText();
  EXPECT_FALSE(text.contains(QChar(0x1b))) << text.toStdString();
  EXPECT_FALSE(text.contains(QChar(0x07))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\\x1b]0;pwned\\x07 A\\x0d\\x0a伪造的一行")))
      << text.toStdString();
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << text.toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  下一行"))) << text.toStdString();
}

// A long run's log does not grow the pane without end: it shows the latest lines, and
// 保存日志 in its menu saves every line of the session.
TEST(LogPane, ShowsTheLatestLinesAndSavesThemAll) {
  ActivityLog log;
  ScriptedPrompts prompts;
  LogPane pane(log, &prompts);
  const int kLines = 2 * LogPane::kShownLines + 500;
  for (int i = 0; i < kLines; ++i) {
    log.appendLogLine(gbk("第 ") + std::to_string(i) + gbk(" 行"));
    if (i % 1000 == 0) pane.flush();  // the timer's batches
  }
  pane.flush();
  const QStringList shown = pane.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(shown.size(), LogPane::kShownLines);
  EXPECT_TRUE(shown.front().endsWith(QStringLiteral("第 %1 行").arg(kLines - LogPane::kShownLines)))
      << shown.front().toStdString();
  EXPECT_TRUE(shown.back().endsWith(QStringLiteral("第 %1 行").arg(kLines - 1)));

  // A window slower than the run: many more lines than it shows arrive between two
  // batches, and it shows the latest of them.
  const int kMore = 2 * LogPane::kShownLines + 7;
  for (int i = kLines; i < kLines + kMore; ++i)
    log.appendLogLine(gbk("第 ") + std::to_string(i) + gbk(" 行"));
  pane.flush();
  const QStringList latest = pane.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(latest.size(), LogPane::kShownLines);
  EXPECT_TRUE(latest.front().endsWith(
      QStringLiteral("第 %1 行").arg(kLines + kMore - LogPane::kShownLines)))
      << latest.front().toStdString();
  EXPECT_TRUE(latest.back().endsWith(QStringLiteral("第 %1 行").arg(kLines + kMore - 1)));

  testing::TempFolder folder;
  const std::string saved = folder.path() + "/log.txt";
  prompts.fileAnswers.push_back(QString::fromStdString(saved));
  ASSERT_NE(pane.saveLogAction(), nullptr);
  pane.saveLogAction()->trigger();
  EXPECT_TRUE(prompts.messages.empty()) << prompts.lastMessage().toStdString();
  const QStringList all = QString::fromStdString(testing::readFileBytes(saved))
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(all.size(), kLines + kMore);
  EXPECT_TRUE(all.front().endsWith(QStringLiteral("第 0 行"))) << all.front().toStdString();
  EXPECT_EQ(all[kLines - 1], shown.back());
  EXPECT_EQ(all.back(), latest.back());

  // A folder that cannot take the file: the user is told why.
  prompts.fileAnswers.push_back(QString::fromStdString(folder.path() + "/missing/log.txt"));
  pane.saveLogAction()->trigger();
  EXPECT_EQ(prompts.messages.size(), 1u);
}

// The pane follows the end as lines come, also with a line wider than itself, and what the
// mouse or the keys select is what Ctrl+C copies.
TEST(LogPane, FollowsTheEndAndCopiesWhatIsSelected) {
  ActivityLog log;
  LogPane pane(log);
  pane.resize(320, 140);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  for (int i = 0; i < 200; ++i) log.appendLogLine(gbk("第 ") + std::to_string(i) + gbk(" 行"));
  log.appendLogLine(std::string(300, 'x') + gbk("尾"));
  pane.flush();
  QScrollBar* bar = pane.verticalScrollBar();
  EXPECT_GT(bar->maximum(), 150);
  EXPECT_EQ(bar->value(), bar->maximum());
  const QStringList shown = pane.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(shown.size(), 201);

  // A double click on the bottom row takes the whole wrapped line.
  QWidget* view = pane.viewport();
  QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(20, view->height() - 8));
  EXPECT_EQ(pane.selectedText(), shown.back());
  QTest::keySequence(&pane, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), shown.back());

  // From the top line's start to the end, with Shift: the lines on screen, joined by LF.
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(0, 6));
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier,
                    QPoint(view->width() - 1, view->height() - 1));
  const QStringList selected = pane.selectedText().split(QLatin1Char('\n'));
  ASSERT_GE(selected.size(), 2);
  EXPECT_EQ(selected.back(), shown.back());
  EXPECT_EQ(selected.front(), shown[shown.size() - selected.size()]);

  QTest::keySequence(&pane, QKeySequence::SelectAll);
  QTest::keySequence(&pane, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), shown.join(QLatin1Char('\n')));

  // Scrolled back to the top, the next lines bring it to the end again.
  QTest::keySequence(&pane, QKeySequence::MoveToStartOfDocument);
  EXPECT_EQ(bar->value(), 0);
  log.appendLogLine(gbk("最后一行"));
  pane.flush();
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace tessaly
