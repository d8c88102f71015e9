/*
 * Shows the activity log in a scroll area that keeps its lines as plain strings and lays out only
 * the ones on screen. The observer set up in the constructor runs on whichever thread appends a
 * log line. It writes the line to the temporary session file, queues it in pending_ under
 * pendingMutex_, and for the first line of a batch has the pane's thread start a single-shot timer
 * whose timeout calls flush. flush moves the batch into lines_, keeps the latest kShownLines and
 * advances firstLine_. Painting, hit-testing and selection all go through placeLinesOnScreen, and
 * selection positions count from the first line ever so they survive trimming.
 */
#include "gui/log_pane.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <memory>

#include "gui/prompts.hpp"
#include "gui/qt_text.hpp"
#include "model/activity_log.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

// Used on all four sides: layOut takes 2 * kMargin off the width, and painting and hit-testing
// offset by it.
constexpr qreal kMargin = 4;  // around the text, as a text edit leaves it

}  // namespace

LogPane::LogPane(ActivityLog& log, Prompts* prompts, QWidget* parent)
    : QAbstractScrollArea(parent),
      log_(log),
      prompts_(prompts),
      sessionLog_(QDir::tempPath() + QStringLiteral("/tessaly-log-XXXXXX.txt")) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  // The scroll bar's value is an index into lines_ (the top line shown), not pixels, so one step
  // moves one log line.
  verticalScrollBar()->setSingleStep(1);
  sessionLogOk_ = sessionLog_.open();
  if (prompts_) {
    // Created only with prompts, because askAndSave needs prompts_ to ask for a path.
    saveLogAction_ = new QAction(QStringLiteral("保存日志"), this);
    connect(saveLogAction_, &QAction::triggered, this, &LogPane::askAndSave);
  }
  // A line arriving while the timer runs does not restart it, so a steady stream is shown every
  // kFlushMilliseconds instead of being put off for as long as lines keep coming.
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
    // pending_ and flush count lines by their LF, so each log line must end with exactly one.
    text += '\n';
    bool first = false;
    {
      std::lock_guard lock(pendingMutex_);
      // Every line goes to the session's file at once; the pane only ever shows the
      // latest kShownLines, so a window slower than the run keeps no more than those.
      if (sessionLogOk_)
        sessionLogOk_ = sessionLog_.write(text.data(), static_cast<qint64>(text.size())) ==
                        static_cast<qint64>(text.size());
      // Only the line that finds pending_ empty posts the timer start, so a burst of lines costs
      // one queued call.
      first = pending_.empty();
      pending_ += text;
      // With kShownLines 10000, the 20001st pending line drops the oldest 10001 and leaves 10000.
      // Trimming only at twice the limit means the erase, which moves the rest of the string, runs
      // once per 10001 lines instead of once per line. Every dropped line is already in the
      // session file.
      if (++pendingLines_ > 2 * kShownLines) {
        std::size_t cut = 0;
        // Each find steps past one more LF, so cut ends just after the last dropped line.
        for (qint64 drop = pendingLines_ - kShownLines; drop > 0; --drop)
          cut = pending_.find('\n', cut) + 1;
        pending_.erase(0, cut);
        pendingLines_ = kShownLines;
      }
    }
    // A QTimer can only be started from the thread it lives in, so the start is posted to the
    // pane's thread, outside the lock.
    if (first)
      QMetaObject::invokeMethod(
          this,
          [this] {
            // If the timer is already counting (for instance after saveLog flushed early), the
            // earlier deadline is kept.
            if (!flushTimer_.isActive()) flushTimer_.start();
          },
          Qt::QueuedConnection);
  });
}

LogPane::~LogPane() {
  // The observer's lambda captures this, so it is removed before the pane goes.
  log_.removeObserver(observerId_);
}

void LogPane::flush() {
  std::string batch;
  {
    std::lock_guard lock(pendingMutex_);
    // Swapping keeps the lock short; the UTF-8 to QString work below runs without it.
    batch.swap(pending_);
    pendingLines_ = 0;
  }
  if (batch.empty()) return;
  // Only the latest kShownLines of a batch can stay.
  std::size_t begin = 0;
  // The number of lines in the batch beyond those that can be shown. A batch of 12000 lines gives
  // 2000, and begin jumps past 2000 LFs; a smaller batch gives a negative count and nothing is
  // skipped.
  const qint64 skipped = std::count(batch.begin(), batch.end(), '\n') - kShownLines;
  for (qint64 skip = skipped; skip > 0; --skip) begin = batch.find('\n', begin) + 1;
  // Every queued line ends with LF, so the last find returns npos exactly at the batch's end.
  for (std::size_t end; (end = batch.find('\n', begin)) != std::string::npos; begin = end + 1) {
    QString line = QString::fromUtf8(batch.data() + begin, static_cast<qsizetype>(end - begin));
    line.squeeze();  // made for the longest text its bytes could hold
    lines_.push_back(std::move(line));
  }
  // For example, 9500 shown plus 1000 new makes 10500, so 500 leave the front.
  const std::size_t dropped =
      lines_.size() > static_cast<std::size_t>(kShownLines) ? lines_.size() - kShownLines : 0;
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(dropped));
  // Skipped lines were never shown but still count, because firstLine_ numbers every line ever
  // logged. With 500 dropped and 2000 skipped, firstLine_ grows by 2500, and the numbers in
  // anchor_ and cursor_ still name the same text.
  const qint64 gone = static_cast<qint64>(dropped) + std::max<qint64>(skipped, 0);
  firstLine_ += gone;
  // While the user drags out a selection the text stays where it is.
  if (selecting_) {
    QScrollBar* bar = verticalScrollBar();
    // The value indexes lines_, so taking off the lines that left the front keeps the same line at
    // the top. It goes to 0 if that line itself was dropped.
    bar->setValue(static_cast<int>(std::max<qint64>(bar->value() - gone, 0)));
  }
  // When not selecting, the pane jumps to the newest line; during a drag it follows only if it was
  // already at the end.
  updateScrollRange(!selecting_);
}

QString LogPane::toPlainText() const {
  QString text;
  for (const QString& line : lines_) {
    text += line;
    text += QLatin1Char('\n');
  }
  return text;
}

std::unique_ptr<QTextLayout> LogPane::layOut(int index, qreal* height) const {
  auto layout =
      std::make_unique<QTextLayout>(lines_[static_cast<std::size_t>(index)], font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  // At least 1, so a viewport narrower than its margins still gives each row a positive width.
  const qreal width = std::max<qreal>(1, viewport()->width() - 2 * kMargin);
  qreal y = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  *height = std::max<qreal>(y, fontMetrics().lineSpacing());
  return layout;
}

bool LogPane::atEnd() const {
  return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogPane::updateScrollRange(bool toEnd) {
  // Decided before the range changes, since setRange can move both the value and the maximum that
  // atEnd compares.
  const bool follow = toEnd || atEnd();
  // The top line when the last one is at the bottom: as many lines from the end as fit.
  const int count = static_cast<int>(lines_.size());
  const qreal room = viewport()->height() - 2 * kMargin;
  int lastTop = std::max(count - 1, 0);
  qreal used = 0;
  for (int i = count - 1; i >= 0; --i) {
    qreal height = 0;
    layOut(i, &height);
    if (i < count - 1 && used + height > room) break;
    used += height;
    lastTop = i;
  }
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, lastTop);
  // The number of lines that fit with the last one at the bottom.
  bar->setPageStep(std::max(1, count - lastTop));
  if (follow) bar->setValue(bar->maximum());
  viewport()->update();
}

std::vector<LogPane::Placed> LogPane::placeLinesOnScreen() const {
  std::vector<Placed> placed;
  const int count = static_cast<int>(lines_.size());
  const qreal bottom = viewport()->height() - kMargin;
  if (count == 0) return placed;
  // At the end, lines are anchored at the bottom and the topmost may be cut off. Otherwise they
  // are anchored at the top, starting from the scroll bar's value.
  if (atEnd()) {
    // The last line at the bottom, and up from there.
    qreal top = bottom;
    for (int i = count - 1; i >= 0 && top > 0; --i) {
      Placed line{i, 0, 0, nullptr};
      line.layout = layOut(i, &line.height);
      top -= line.height;
      line.top = top;
      placed.push_back(std::move(line));
    }
    std::reverse(placed.begin(), placed.end());
    // Fewer lines than the pane holds start at its top.
    const qreal gap = placed.front().top - kMargin;
    if (placed.front().index == 0 && gap > 0)
      for (Placed& line : placed) line.top -= gap;
    return placed;
  }
  qreal top = kMargin;
  // The early return for count 0 matters here: std::clamp with an upper bound of -1 would be below
  // its lower bound.
  for (int i = std::clamp(verticalScrollBar()->value(), 0, count - 1); i < count && top < bottom;
       ++i) {
    Placed line{i, top, 0, nullptr};
    line.layout = layOut(i, &line.height);
    top += line.height;
    placed.push_back(std::move(line));
  }
  return placed;
}

LogPane::Position LogPane::positionAt(QPoint point) const {
  const std::vector<Placed> placed = placeLinesOnScreen();
  if (placed.empty()) return {firstLine_, 0};
  const qreal y = point.y();
  // A point above the first line shown maps to that line's start, a point below all lines to the
  // last line's end.
  if (y < placed.front().top) return {firstLine_ + placed.front().index, 0};
  for (const Placed& line : placed) {
    if (y >= line.top + line.height) continue;
    const QTextLayout& layout = *line.layout;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine row = layout.lineAt(i);
      // The second test catches a point in the line's height below its last row, which the
      // one-line-spacing minimum can leave.
      if (y - line.top < row.y() + row.height() || i == layout.lineCount() - 1)
        return {firstLine_ + line.index, row.xToCursor(point.x() - kMargin)};
    }
  }
  const Placed& last = placed.back();
  return {firstLine_ + last.index,
          static_cast<int>(lines_[static_cast<std::size_t>(last.index)].size())};
}

std::pair<LogPane::Position, LogPane::Position> LogPane::selection() const {
  Position start = std::min(anchor_, cursor_);
  const Position end = std::max(anchor_, cursor_);
  const Position first{firstLine_, 0};
  if (lines_.empty() || end <= first) return {first, first};
  return {std::max(start, first), end};
}

std::pair<int, int> LogPane::selectedColumns(qint64 number) const {
  const auto [start, end] = selection();
  if (start == end || number < start.line || number > end.line) return {0, 0};
  // Line numbers are absolute, so number - firstLine_ gives the index into lines_.
  const int length = static_cast<int>(lines_[static_cast<std::size_t>(number - firstLine_)].size());
  return {number == start.line ? start.column : 0, number == end.line ? end.column : length};
}

QString LogPane::selectedText() const {
  const auto [start, end] = selection();
  QString text;
  if (start == end) return text;
  for (qint64 number = start.line; number <= end.line; ++number) {
    const auto [from, to] = selectedColumns(number);
    text += lines_[static_cast<std::size_t>(number - firstLine_)].mid(from, to - from);
    if (number != end.line) text += QLatin1Char('\n');
  }
  return text;
}

void LogPane::selectAll() {
  if (lines_.empty()) return;
  anchor_ = {firstLine_, 0};
  cursor_ = {firstLine_ + static_cast<qint64>(lines_.size()) - 1,
             static_cast<int>(lines_.back().size())};
  viewport()->update();
}

void LogPane::copy() const {
  const QString text = selectedText();
  // An empty selection leaves the clipboard as it was.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void LogPane::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& colours = palette();
  painter.setPen(colours.color(QPalette::Text));
  for (const Placed& line : placeLinesOnScreen()) {
    QList<QTextLayout::FormatRange> selected;
    if (const auto [from, to] = selectedColumns(firstLine_ + line.index); to > from) {
      QTextLayout::FormatRange range;
      range.start = from;
      range.length = to - from;
      range.format.setBackground(colours.brush(QPalette::Highlight));
      range.format.setForeground(colours.brush(QPalette::HighlightedText));
      selected.push_back(range);
    }
    line.layout->draw(&painter, QPointF(kMargin, line.top), selected);
  }
}

void LogPane::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width re-wraps lines and changes their heights; the position is kept unless the pane was
  // at its end.
  updateScrollRange(false);
}

void LogPane::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    updateScrollRange(false);
}

void LogPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  cursor_ = positionAt(event->position().toPoint());
  // With Shift the old anchor stays, so the press extends the selection.
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
  selecting_ = true;
  viewport()->update();
}

void LogPane::mouseMoveEvent(QMouseEvent* event) {
  // Only a drag that began with a left press in the pane changes the selection.
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  // Dragging past an edge scrolls on, a line per move.
  if (point.y() < 0)
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else if (point.y() > viewport()->height())
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  cursor_ = positionAt(point);
  viewport()->update();
}

void LogPane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selecting_ = false;
  QClipboard* clipboard = QApplication::clipboard();
  // Only platforms with a primary selection (as on X11) get the text on release; elsewhere Ctrl+C
  // or the menu copies it.
  if (!clipboard->supportsSelection()) return;
  if (const QString text = selectedText(); !text.isEmpty())
    clipboard->setText(text, QClipboard::Selection);
}

void LogPane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || lines_.empty()) return;
  const Position at = positionAt(event->position().toPoint());
  // The whole line from column 0 to its length. selecting_ is cleared so that a move right after
  // does not change it.
  anchor_ = {at.line, 0};
  cursor_ = {at.line,
             static_cast<int>(lines_[static_cast<std::size_t>(at.line - firstLine_)].size())};
  selecting_ = false;
  viewport()->update();
}

void LogPane::keyPressEvent(QKeyEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  if (event->matches(QKeySequence::Copy))
    copy();
  else if (event->matches(QKeySequence::SelectAll))
    selectAll();
  else if (event->matches(QKeySequence::MoveToStartOfDocument))
    bar->setValue(bar->minimum());
  else if (event->matches(QKeySequence::MoveToEndOfDocument))
    bar->setValue(bar->maximum());
  else
    QAbstractScrollArea::keyPressEvent(event);
}

WriteResult LogPane::saveLog(std::string_view gbkPath) {
  flush();
  {
    std::lock_guard lock(pendingMutex_);
    // Under the lock, because the appending thread writes to the same file. Flushing its buffer
    // makes every line written so far readable through the second handle below.
    if (!sessionLogOk_ || !sessionLog_.flush())
      return {false, gbk("日志的临时文件不能读写：") + toPathText(sessionLog_.fileName())};
  }
  // A separate handle reads the file, so the session file's own write position is left alone.
  QFile copy(sessionLog_.fileName());
  if (!copy.open(QIODevice::ReadOnly))
    return {false, gbk("日志的临时文件不能读取：") + toPathText(sessionLog_.fileName())};
  return writeFileAtomically(gbkPath, [&](const FileSink& put) -> std::string {
    char buffer[64 * 1024];
    // Copies 64 KiB at a time and stops at once when put fails.
    for (qint64 n; (n = copy.read(buffer, sizeof buffer)) > 0;)
      if (!put(std::string_view(buffer, static_cast<std::size_t>(n)))) return {};
    // A read that returned an error ends the loop like end of file, so the device's error tells
    // the two apart.
    return copy.error() == QFileDevice::NoError ? std::string() : gbk("日志的临时文件读取失败");
  });
}

void LogPane::askAndSave() {
  if (!prompts_) return;
  const QString path =
      prompts_->saveFileName(this, QStringLiteral("文本文件(*.txt)"), QStringLiteral("txt"));
  // An empty path means the user cancelled.
  if (path.isEmpty()) return;
  const WriteResult saved = saveLog(toPathText(path));
  // The error is GBK text and is converted for the message box.
  if (!saved.ok) prompts_->message(this, QStringLiteral("提示"), fromGbk(saved.error));
}

void LogPane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(QStringLiteral("复制(&C)"));
  copyAction->setShortcut(QKeySequence::Copy);
  // Copy is offered only when the selection is not empty.
  copyAction->setEnabled(selection().first != selection().second);
  connect(copyAction, &QAction::triggered, this, [this] { copy(); });
  QAction* allAction = menu.addAction(QStringLiteral("全选(&A)"));
  allAction->setShortcut(QKeySequence::SelectAll);
  allAction->setEnabled(!lines_.empty());
  connect(allAction, &QAction::triggered, this, &LogPane::selectAll);
  if (saveLogAction_) {
    menu.addSeparator();
    menu.addAction(saveLogAction_);
  }
  // exec blocks until the menu closes. saveLogAction_ belongs to the pane, so it outlives this
  // local menu.
  menu.exec(event->globalPos());
}

}  // namespace tessaly
