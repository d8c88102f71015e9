#pragma once
// The status bar's progress of a run: items done of the run's total, failures, the time
// the run has been going and an estimate of the time left. Items end on the workers'
// threads; the pane counts them there and shows the counts once a second.
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <memory>

namespace tessaly {

struct ItemOutcome;

class RunProgressPane : public QLabel {
  Q_OBJECT

 public:
  // What a worker's finished item adds; safe on any thread, also after the pane is gone.
  class Counter {
   public:
    void itemFinished(const ItemOutcome& outcome);

   private:
    friend class RunProgressPane;
    std::atomic<int> done{0};
    std::atomic<int> failed{0};

   public:
    // Every key pair was refused and the run waits to try again; an item that succeeds
    // ends the wait.
    void gatewayWaiting();

   private:
    std::atomic<qint64> waitingSince{0};  // ms since the epoch; 0: not waiting
  };

  explicit RunProgressPane(QWidget* parent = nullptr);

  std::shared_ptr<Counter> counter() const { return counter_; }

  // Zeroes the counts; before the run's workers start.
  void resetCounts();
  // A run starts with `total` items, of which an earlier session finished `doneBefore`
  // (`failedBefore` of them failed).
  void begin(int total, int doneBefore, int failedBefore);
  void setPaused(bool paused);
  // The run is over (completed or stopped): the pane goes away, unless it says what a
  // stop kept (stopped()).
  void end();
  // The user stopped the run: the pane says how many finished items are kept for the next
  // 生成数据包 until the next run begins. Returns that number.
  int stopped();
  static QString stoppedText(int kept);
  // A note in the pane's place while no run goes (until the next run begins).
  void showNote(const QString& text);
  // Finished items of the run under way, earlier sessions' included.
  int kept() const;
  // Shows the counts now.
  void refresh();

  // The pane's text; `remainingMs` < 0 when nothing can be estimated yet.
  static QString format(int done, int total, int failed, qint64 elapsedMs, qint64 remainingMs,
                        bool paused);
  // What the pane adds while every key pair is refused: since when, and what to do.
  static QString waitingText(const QDateTime& since);

 private:
  qint64 activeMs() const;

  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
  QTimer tick_;
  QElapsedTimer running_;    // since the last start or resume
  qint64 activeBefore_ = 0;  // running time up to the last pause
  bool paused_ = false;
  bool showingStop_ = false;
  int total_ = 0;
  int doneBefore_ = 0;
  int failedBefore_ = 0;
};

}  // namespace tessaly
