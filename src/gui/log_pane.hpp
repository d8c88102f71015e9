#pragma once
// The activity log pane: read-only, only ever appended to, always scrolled to its end.
// Lines arrive from every thread; they are collected and written into the pane at most
// every 50 ms, so five busy workers cannot flood the event loop.
//
// The pane shows the latest kShownLines lines, as the activity log keeps, so that a long
// run's log does not grow the window's memory without end; every line of the session is
// kept in a temporary file beside it, which 保存日志 in the pane's menu saves whole.
//
// It keeps its lines as plain strings and lays out only the ones on screen, wrapped at the
// pane's width: a text document holds some 900 bytes a line (its text store, a block and a
// layout per line) where the line's own text takes about 200. Text is selected with the
// mouse (a double click takes the whole line, Shift extends) and copied with Ctrl+C or the
// pane's menu.
#include <QAbstractScrollArea>
#include <QAction>
#include <QTemporaryFile>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_io.hpp"

class QTextLayout;

namespace tessaly {

class ActivityLog;
class Prompts;

class LogPane : public QAbstractScrollArea {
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

  // The lines shown, each ended by LF.
  QString toPlainText() const;
  int shownLineCount() const { return static_cast<int>(lines_.size()); }
  // The selected text, its lines joined by LF; empty without a selection.
  QString selectedText() const;
  void selectAll();
  // Puts the selected text on the clipboard.
  void copy() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // A place in the text: the line's number counted from the pane's first line ever (so
  // that it stays put while old lines leave the top) and a column in it.
  struct Position {
    qint64 line = 0;
    int column = 0;
    auto operator<=>(const Position&) const = default;
  };
  // A line on screen, laid out, with its top in the viewport.
  struct Placed {
    int index = 0;  // into lines_
    qreal top = 0;
    qreal height = 0;
    std::unique_ptr<QTextLayout> layout;
  };

  void askAndSave();
  std::unique_ptr<QTextLayout> layOut(int index, qreal* height) const;
  std::vector<Placed> placeLinesOnScreen() const;
  Position positionAt(QPoint point) const;
  // The selection within the lines still shown, start before end; equal when none.
  std::pair<Position, Position> selection() const;
  // The selected columns [first, second) of line `number`; equal when none of it is.
  std::pair<int, int> selectedColumns(qint64 number) const;
  bool atEnd() const;
  void updateScrollRange(bool toEnd);

  ActivityLog& log_;
  Prompts* prompts_ = nullptr;
  int observerId_ = 0;
  std::mutex pendingMutex_;  // guards the four below
  std::string pending_;      // UTF-8, each line made visible and ended with LF
  qint64 pendingLines_ = 0;
  QTemporaryFile sessionLog_;  // every line logged, in order; removed with the pane
  bool sessionLogOk_ = false;
  QTimer flushTimer_;
  std::deque<QString> lines_;  // the latest kShownLines lines, without their LF
  qint64 firstLine_ = 0;       // the number of lines_.front()
  Position anchor_;
  Position cursor_;
  bool selecting_ = false;
  QAction* saveLogAction_ = nullptr;
};

}  // namespace tessaly
