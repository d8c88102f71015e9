#pragma once
// The activity log pane: read-only, only ever appended to, always scrolled to its end.
// Lines arrive from every thread; they are collected and written into the pane at most
// every 50 ms, so five busy workers cannot flood the event loop.
//
// The pane shows the latest kShownLines lines, as the activity log keeps, so that a long
// run's log does not grow the window's memory without end; every line of the session is
// kept in a temporary file beside it, which 保存日志 in the pane's menu saves whole.
#include <QAction>
#include <QPlainTextEdit>
#include <QTemporaryFile>
#include <QTimer>
#include <mutex>
#include <string>
#include <string_view>

#include "support/file_io.hpp"

namespace tessaly {

class ActivityLog;
class Prompts;

class LogPane : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kFlushMilliseconds = 50;
  static constexpr int kShownLines = 10000;

  // Without prompts the pane's menu has no 保存日志.
  explicit LogPane(ActivityLog& log, Prompts* prompts = nullptr, QWidget* parent = nullptr);
  ~LogPane() override;

  // Writes the lines collected so far into the pane now.
  void flush();
  // Every line of this session, as the pane showed it (UTF-8), into the file at `path`.
  WriteResult saveLog(std::string_view gbkPath);
  QAction* saveLogAction() const { return saveLogAction_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void askAndSave();

  ActivityLog& log_;
  Prompts* prompts_ = nullptr;
  int observerId_ = 0;
  std::mutex pendingMutex_;  // guards the four below
  std::string pending_;      // UTF-8, each line made visible and ended with LF
  qint64 pendingLines_ = 0;
  QTemporaryFile sessionLog_;  // every line logged, in order; removed with the pane
  bool sessionLogOk_ = false;
  QTimer flushTimer_;
  // Lines written into the pane since its text was last laid down afresh: the text
  // document keeps what its line cap cuts off until then.
  qint64 linesSinceRenewal_ = 0;
  QAction* saveLogAction_ = nullptr;
};

}  // namespace tessaly
