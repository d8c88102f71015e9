#pragma once
// The status bar's progress of a run: items done of the run's total, failures, the time
// the run has been going and an estimate of the time left. Items end on the workers'
// threads; the pane counts them there and shows the counts once a second.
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
  };

  explicit RunProgressPane(QWidget* parent = nullptr);

  std::shared_ptr<Counter> counter() const { return counter_; }

  // Zeroes the counts; before the run's workers start.
  void resetCounts();
  // A run starts with `total` items, of which an earlier session finished `doneBefore`
  // (`failedBefore` of them failed).
  void begin(int total, int doneBefore, int failedBefore);
  void setPaused(bool paused);
  // The run is over (completed or stopped): the pane goes away.
  void end();
  // Shows the counts now.
  void refresh();

  // The pane's text; `remainingMs` < 0 when nothing can be estimated yet.
  static QString format(int done, int total, int failed, qint64 elapsedMs, qint64 remainingMs,
                        bool paused);

 private:
  qint64 activeMs() const;

  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
  QTimer tick_;
  QElapsedTimer running_;    // since the last start or resume
  qint64 activeBefore_ = 0;  // running time up to the last pause
  bool paused_ = false;
  int total_ = 0;
  int doneBefore_ = 0;
  int failedBefore_ = 0;
};

}  // namespace tessaly
