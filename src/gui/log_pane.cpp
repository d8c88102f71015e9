#include "gui/log_pane.hpp"

#include <QScrollBar>

#include "gui/qt_text.hpp"
#include "model/activity_log.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {

LogPane::LogPane(ActivityLog& log, QWidget* parent) : QPlainTextEdit(parent), log_(log) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushMilliseconds);
  connect(&flushTimer_, &QTimer::timeout, this, &LogPane::flush);
  // Runs on the appending thread: collect, and have the UI thread arm the flush timer
  // once per batch.
  observerId_ = log_.addObserver([this](const std::string& line) {
    // Shown as UTF-8, one line per log line: control bytes that outside text (an
    // answer's message, a title, an address) carries are made visible, so a CR LF inside
    // it cannot start a line of its own.
    std::string text = gbkToUtf8(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    text = visibleControls(text);
    text += '\n';
    bool first = false;
    {
      std::lock_guard lock(pendingMutex_);
      first = pending_.empty();
      pending_ += text;
    }
    if (first)
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (!flushTimer_.isActive()) flushTimer_.start();
          },
          Qt::QueuedConnection);
  });
}

LogPane::~LogPane() {
  log_.removeObserver(observerId_);
}

void LogPane::flush() {
  std::string batch;
  {
    std::lock_guard lock(pendingMutex_);
    batch.swap(pending_);
  }
  if (batch.empty()) return;
  const QString text = QString::fromStdString(batch);
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace tessaly
