#include "gui/run_progress_pane.hpp"

#include "run/run_outcome.hpp"
#include "support/memory_arenas.hpp"

namespace tessaly {
namespace {

QString duration(qint64 ms) {
  const qint64 seconds = ms / 1000;
  const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  const QString ms2 =
      QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  return h > 0 ? QString::number(h) + QLatin1Char(':') + ms2 : ms2;
}

}  // namespace

void RunProgressPane::Counter::itemFinished(const ItemOutcome& outcome) {
  // A stopped item is not done: the next session fetches it again.
  if (outcome.status != ItemStatus::Succeeded && outcome.status != ItemStatus::Failed) return;
  if (outcome.status == ItemStatus::Failed) failed.fetch_add(1);
  if (outcome.status == ItemStatus::Succeeded) waitingSince.store(0);
  done.fetch_add(1);
}

void RunProgressPane::Counter::gatewayWaiting() {
  qint64 none = 0;
  waitingSince.compare_exchange_strong(none, QDateTime::currentMSecsSinceEpoch());
}

QString RunProgressPane::waitingText(const QDateTime& since) {
  return QStringLiteral("  接口忙，等待中（自 %1）：请点“暂停”，更换IP后再点“继续”")
      .arg(since.toString(QStringLiteral("HH:mm:ss")));
}

RunProgressPane::RunProgressPane(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("runProgress"));
  hide();
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, [this] {
    refresh();
    // A run frees as much as it takes; what it freed goes back to the system as it goes.
    returnFreeMemory();
  });
}

void RunProgressPane::resetCounts() {
  counter_->done.store(0);
  counter_->failed.store(0);
  counter_->waitingSince.store(0);
}

void RunProgressPane::begin(int total, int doneBefore, int failedBefore) {
  total_ = total;
  doneBefore_ = doneBefore;
  failedBefore_ = failedBefore;
  activeBefore_ = 0;
  paused_ = false;
  showingStop_ = false;
  running_.start();
  tick_.start();
  // What starting took for a moment (the list's record in the journal, its digest) goes
  // back now rather than at the first tick.
  returnFreeMemory();
  refresh();
  show();
}

void RunProgressPane::setPaused(bool paused) {
  if (!tick_.isActive() || paused == paused_) return;
  if (paused)
    activeBefore_ += running_.elapsed();
  else
    running_.start();
  paused_ = paused;
  refresh();
}

void RunProgressPane::end() {
  tick_.stop();
  returnFreeMemory();
  if (!showingStop_) hide();
}

int RunProgressPane::kept() const {
  return doneBefore_ + counter_->done.load();
}

int RunProgressPane::stopped() {
  const int kept = this->kept();
  showNote(stoppedText(kept));
  return kept;
}

void RunProgressPane::showNote(const QString& text) {
  tick_.stop();
  showingStop_ = true;
  setText(text);
  show();
}

QString RunProgressPane::stoppedText(int kept) {
  return QStringLiteral("已停止：已完成的 %1 个宝贝已保留，点“生成数据包”继续下载其余的宝贝")
      .arg(kept);
}

qint64 RunProgressPane::activeMs() const {
  return activeBefore_ + (paused_ ? 0 : running_.elapsed());
}

void RunProgressPane::refresh() {
  const int doneNow = counter_->done.load();
  const int done = doneBefore_ + doneNow;
  const qint64 active = activeMs();
  // The pace of this session's items, over what is left.
  const qint64 waitingSince = counter_->waitingSince.load();
  // While the run waits for the gateway no estimate holds.
  const qint64 remaining =
      doneNow > 0 && waitingSince == 0 ? active * std::max(0, total_ - done) / doneNow : qint64{-1};
  QString text =
      format(done, total_, failedBefore_ + counter_->failed.load(), active, remaining, paused_);
  if (waitingSince != 0) text += waitingText(QDateTime::fromMSecsSinceEpoch(waitingSince));
  setText(text);
}

QString RunProgressPane::format(int done, int total, int failed, qint64 elapsedMs,
                                qint64 remainingMs, bool paused) {
  QString text = QStringLiteral("进度：%1/%2  失败：%3  已用时：%4  预计剩余：%5")
                     .arg(done)
                     .arg(total)
                     .arg(failed)
                     .arg(duration(elapsedMs))
                     .arg(remainingMs < 0 ? QStringLiteral("--:--") : duration(remainingMs));
  if (paused) text += QStringLiteral("  （已暂停）");
  return text;
}

}  // namespace tessaly
