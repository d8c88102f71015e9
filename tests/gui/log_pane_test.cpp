// The log pane shows outside text (answers' messages, titles, addresses) with its control
// bytes made visible, each log line on one line of its own.
#include "gui/log_pane.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessaly
