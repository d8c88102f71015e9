#include "gui/log_pane.hpp"

#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>
#include <memory>

#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "model/activity_log.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {

LogPane::LogPane(ActivityLog& log, Prompts* prompts, QWidget* parent)
    : QPlainTextEdit(parent),
      log_(log),
      prompts_(prompts),
      sessionLog_(QDir::tempPath() + QStringLiteral("/tessaly-log-XXXXXX.txt")) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // One block per line, and the empty one after the last line break.
  setMaximumBlockCount(kShownLines + 1);
  sessionLogOk_ = sessionLog_.open();
  if (prompts_) {
    saveLogAction_ = new QAction(QStringLiteral("保存日志"), this);
    connect(saveLogAction_, &QAction::triggered, this, &LogPane::askAndSave);
  }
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
      // Every line goes to the session's file at once; the pane only ever shows the
      // latest kShownLines, so a window slower than the run keeps no more than those.
      if (sessionLogOk_)
        sessionLogOk_ = sessionLog_.write(text.data(), static_cast<qint64>(text.size())) ==
                        static_cast<qint64>(text.size());
      first = pending_.empty();
      pending_ += text;
      if (++pendingLines_ > 2 * kShownLines) {
        std::size_t cut = 0;
        for (qint64 drop = pendingLines_ - kShownLines; drop > 0; --drop)
          cut = pending_.find('\n', cut) + 1;
        pending_.erase(0, cut);
        pendingLines_ = kShownLines;
      }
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
    pendingLines_ = 0;
  }
  if (batch.empty()) return;
  const QString text = QString::fromStdString(batch);
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  // The line cap takes the oldest lines off the screen, but the document keeps their text
  // in its own store until it is laid down afresh, and the layout of every line that was
  // once on screen: without that a long run's log grows the window by some 200 bytes a
  // line. Every quarter of the lines the pane shows, its text is set anew (a few
  // milliseconds).
  linesSinceRenewal_ += std::count(batch.begin(), batch.end(), '\n');
  if (linesSinceRenewal_ >= kShownLines / 4) {
    linesSinceRenewal_ = 0;
    setPlainText(toPlainText());
  }
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

WriteResult LogPane::saveLog(std::string_view gbkPath) {
  flush();
  {
    std::lock_guard lock(pendingMutex_);
    if (!sessionLogOk_ || !sessionLog_.flush())
      return {false, gbk("日志的临时文件不能读写：") + toPathText(sessionLog_.fileName())};
  }
  QFile copy(sessionLog_.fileName());
  if (!copy.open(QIODevice::ReadOnly))
    return {false, gbk("日志的临时文件不能读取：") + toPathText(sessionLog_.fileName())};
  return writeFileAtomically(gbkPath, [&](const FileSink& put) -> std::string {
    char buffer[64 * 1024];
    for (qint64 n; (n = copy.read(buffer, sizeof buffer)) > 0;)
      if (!put(std::string_view(buffer, static_cast<std::size_t>(n)))) return {};
    return copy.error() == QFileDevice::NoError ? std::string() : gbk("日志的临时文件读取失败");
  });
}

void LogPane::askAndSave() {
  if (!prompts_) return;
  const QString path =
      prompts_->saveFileName(this, QStringLiteral("文本文件(*.txt)"), QStringLiteral("txt"));
  if (path.isEmpty()) return;
  const WriteResult saved = saveLog(toPathText(path));
  if (!saved.ok) prompts_->message(this, QStringLiteral("提示"), fromGbk(saved.error));
}

void LogPane::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  if (saveLogAction_) {
    menu->addSeparator();
    menu->addAction(saveLogAction_);
  }
  menu->exec(event->globalPos());
}

}  // namespace tessaly
