/*
 * Builds the data package over a snapshot of the item list with kWorkers threads that share one
 * Run object. start() takes the rows, creates the picture folder and starts the workers. Each
 * worker claims row numbers from a shared counter, fetches the item's answer, assembles its
 * record, downloads its pictures and appends its CSV row under rowsMutex. The worker that ends
 * last writes the file and hands the summary to the completed hook. pause, resume and stop act
 * through the Run's RunControl under mutex_, and start joins an earlier run's threads before it
 * makes a new Run.
 */
#include "package/batch_runner.hpp"

#include <algorithm>
#include <filesystem>

#include "app/activity_log.hpp"
#include "app/item_list.hpp"
#include "app/program_state.hpp"
#include "openapi/key_list.hpp"
#include "package/package_format.hpp"
#include "package/pictures.hpp"
#include "support/claim.hpp"
#include "support/component_model.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/regex_matcher.hpp"
#include "support/xml_document.hpp"

namespace tessaly {

// One run's shared state. Workers of a stopped run keep theirs alive until they end, so
// a new run never shares counters with them.
struct BatchRunner::Run {
  // Item numbers are 1-based: a worker reads rows[item - 1].
  std::vector<ItemRow> rows;  // the list as it was at Start
  int32_t itemTotal = 0;
  // Passed with itemTotal to claimNext; a worker's loop ends when that returns 0.
  std::atomic<int32_t> nextItemCounter{0};
  // Only workers that leave the claiming loop normally count here. A worker returning on stop
  // never calls finish, so a stopped run never reaches kWorkers.
  std::atomic<int32_t> finishedWorkers{0};
  std::mutex rowsMutex;  // guards the two below: a row and its count are one step
  int32_t successCount = 0;
  // Rows are joined in the order items complete, not in list order; finish puts the header in
  // front when it writes.
  std::string packageRows;
  std::vector<ItemOutcome> failures;
  // exchange(true) lets only the first busy pass of any worker in this run call gatewayBusy.
  std::atomic<bool> busyReported{false};
  std::string pictureFolder;
  RunControl control;
  PictureNamer namer;
  // Filled by finish and returned by summary() once the run has completed.
  BatchSummary summary;
};

namespace {

std::string n(int value) {
  return std::to_string(value);
}

// The picture folder as an absolute path, so that description addresses rewritten to
// it ("file://" + path) can be opened from anywhere.
std::string absoluteFolder(const std::string& gbkFolder) {
  std::error_code ec;
  const auto path = std::filesystem::absolute(fileSystemPath(gbkFolder), ec);
  // If the absolute path cannot be formed, the folder is used as given.
  return ec ? gbkFolder : gbkPath(path.lexically_normal().string());
}

}  // namespace

BatchRunner::BatchRunner(ProgramState& state, ItemList& items, ActivityLog& log, Hooks hooks)
    : state_(state), items_(items), log_(log), hooks_(std::move(hooks)) {}

BatchRunner::~BatchRunner() {
  stop();
  wait();
}

StartResult BatchRunner::start() {
  // Checked before the lock is taken; the snapshot below is checked again because the list may
  // have emptied meanwhile.
  if (items_.count() == 0) return StartResult::EmptyList;
  if (hooks_.savePath().empty()) return StartResult::EmptySavePath;
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (batchState_ != BatchState::Idle) return StartResult::AlreadyRunning;
    // Threads are joined outside the lock: finish takes mutex_, so joining while holding it could
    // deadlock with a worker that is finishing.
    finished.swap(workers_);
  }
  // Workers of an earlier (stopped or completed) run have ended or are ending.
  for (auto& t : finished) t.join();

  // A fresh Run each time, so workers of a stopped run still count on their own Run.
  auto run = std::make_shared<Run>();
  run->rows = items_.snapshot();
  if (run->rows.empty()) return StartResult::EmptyList;
  run->itemTotal = static_cast<int32_t>(run->rows.size());
  run->pictureFolder = absoluteFolder(state_.saveFolder + state_.saveBaseName);
  makeDirectories(run->pictureFolder);
  {
    std::lock_guard lock(mutex_);
    run_ = run;
    batchState_ = BatchState::Running;
    // Each worker holds its own copy of the shared_ptr, so its Run outlives a later replacement of
    // run_. Workers are numbered 1 to kWorkers for the log.
    for (int w = 1; w <= kWorkers; ++w) workers_.emplace_back([this, run, w] { work(run, w); });
  }
  if (hooks_.stateChanged) hooks_.stateChanged(BatchState::Running);
  return StartResult::Started;
}

void BatchRunner::pause() {
  {
    std::lock_guard lock(mutex_);
    if (batchState_ != BatchState::Running) return;
    // run_ is set whenever the state is not Idle, because start sets it before Running.
    run_->control.pause();
    batchState_ = BatchState::Paused;
  }
  if (hooks_.stateChanged) hooks_.stateChanged(BatchState::Paused);
}

void BatchRunner::resume() {
  {
    std::lock_guard lock(mutex_);
    if (batchState_ != BatchState::Paused) return;
    run_->control.resume();
    batchState_ = BatchState::Running;
  }
  if (hooks_.stateChanged) hooks_.stateChanged(BatchState::Running);
}

void BatchRunner::stop() {
  {
    std::lock_guard lock(mutex_);
    // Does nothing when there has been no run or the state is already Idle.
    if (!run_ || batchState_ == BatchState::Idle) return;
    // The workers are not joined here: one may be handing its summary to the caller's
    // thread, which must stay free to take it. They end on their own at once.
    run_->control.stop();
    batchState_ = BatchState::Idle;
  }
  if (hooks_.stateChanged) hooks_.stateChanged(BatchState::Idle);
}

BatchState BatchRunner::state() const {
  std::lock_guard lock(mutex_);
  return batchState_;
}

void BatchRunner::wait() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

BatchSummary BatchRunner::summary() const {
  std::lock_guard lock(mutex_);
  if (!run_) return {};
  // The lock order is mutex_ then rowsMutex. finish never holds both at once, so the two cannot
  // deadlock.
  std::lock_guard rows(run_->rowsMutex);
  BatchSummary s = run_->summary;
  s.itemTotal = run_->itemTotal;
  // itemTotal and successCount are live while the run goes on; the failures come only from the
  // stored summary.
  s.successCount = run_->successCount;
  return s;
}

void BatchRunner::work(const std::shared_ptr<Run>& run, int w) {
  static const std::string kThread = gbk("线程：");
  static const std::string kStartItem = gbk("  开始下载 第：");
  static const std::string kItemTitle = gbk(" 个宝贝:");
  static const std::string kItemDone = gbk(" 个宝贝 下载完成！\r\n");
  static const std::string kItemFailed = gbk(" 个宝贝 下载失败！");
  static const std::string kSpaceThread = gbk(" 线程：");
  static const std::string kAt = gbk(" 第：");

  // These objects are made once per worker and reused for each of its items.
  initComponentModel();
  XmlDocument answer;
  RegexMatcher matcher, chineseMatcher;
  ItemRecord record;
  auto log = [this](const std::string& message) { log_.appendLogLine(message); };
  KeyRotation rotation{state_.appKeys, state_.nextKeyIndex, state_.endpoints.apiGateway,
                       hooks_.busyPause};
  rotation.maxBusyRounds = hooks_.maxBusyRounds;
  rotation.busyAdvice = hooks_.busyAdvice;
  rotation.onBusy = [this, &run](int, const std::string& reason) {
    if (!run->busyReported.exchange(true) && hooks_.gatewayBusy) hooks_.gatewayBusy(reason);
  };
  RunControl& control = run->control;
  auto finished = [this](const ItemOutcome& outcome) {
    if (hooks_.itemFinished) hooks_.itemFinished(outcome);
  };
  auto abandon = [&](ItemOutcome& outcome) {
    outcome.status = ItemStatus::Stopped;
    outcome.reason = gbk("已停止");
    outcome.code = "stopped";
    finished(outcome);
  };
  int lastItem = 0;
  for (;;) {
    // Blocks while paused and returns false once stopped. Returning here skips finish, so no file
    // is written.
    if (!control.checkpoint()) return;  // a stopped worker never completes the run
    const int32_t item = claimNext(run->nextItemCounter, run->itemTotal);
    if (item == 0) break;
    lastItem = item;

    const ItemRow& row = run->rows[static_cast<std::size_t>(item) - 1];
    ItemOutcome outcome;
    outcome.row = item;
    outcome.itemId = row.id;
    outcome.title = row.title;
    const std::string at = n(item) + "/" + n(run->itemTotal);
    log(kThread + n(w) + kStartItem + at + kItemTitle + row.title + "\r\n");
    // The key index is shared through state_, so a pair found working by one worker is where the
    // others start.
    const ItemAnswer fetched = fetchItemAnswer(rotation, row.id, w, answer, control, log);
    // A stopped item goes only to itemFinished, never to failures or to the counts.
    if (fetched.status == AnswerStatus::Stopped) return abandon(outcome);

    // Read once per item, after its answer, so a configuration edit reaches the next item.
    const RunSettings settings = hooks_.settings();
    const ItemProgress progress{w, item, run->itemTotal};
    bool succeeded = false;
    if (!fetched.ok()) {
      logFetchFailure(progress, fetched.reason, log);
      outcome.reason = fetched.reason;
      outcome.code = fetched.code;
    } else {
      assembleItemRecord(answer, row.id, settings.record, progress, log, record);
      const PictureJob job{run->pictureFolder,      settings, progress, log, &control, &run->namer,
                           &outcome.pictureFailures};
      // A false result from either picture step means the run was stopped.
      if (!downloadDescriptionPictures(record, job, matcher, chineseMatcher))
        return abandon(outcome);
      if (!downloadItemPictures(record, answer, job)) return abandon(outcome);
      // An answer without a title counts as a failure with code "no-title".
      if (!record.title.empty()) {
        const std::string csvRow = packageRow(record, hooks_.settings().record.packageVersion,
                                              state_.endpoints.mallItemHost);
        // The row and its count change under one lock, so summary() never sees one without the
        // other.
        std::lock_guard lock(run->rowsMutex);
        run->packageRows += csvRow;
        ++run->successCount;
        succeeded = true;
      } else {
        outcome.reason = gbk("回答中没有宝贝标题");
        outcome.code = "no-title";
      }
    }
    if (succeeded) {
      outcome.status = ItemStatus::Succeeded;
      log(kSpaceThread + n(w) + kAt + at + kItemDone);
    } else {
      outcome.status = ItemStatus::Failed;
      {
        std::lock_guard lock(run->rowsMutex);
        run->failures.push_back(outcome);
      }
      log(kSpaceThread + n(w) + kAt + at + kItemFailed + outcome.reason + "\r\n");
    }
    finished(outcome);
  }
  finish(run, w, lastItem);
}

void BatchRunner::finish(const std::shared_ptr<Run>& run, int w, int lastItem) {
  // Only the last worker passes: with five workers, the fifth sees 4 + 1 = 5.
  if (run->finishedWorkers.fetch_add(1) + 1 != kWorkers) return;
  // If a stop came after every worker had ended, nothing is written or reported.
  if (run->control.stopped()) return;

  BatchSummary summary;
  {
    std::lock_guard lock(run->rowsMutex);
    summary.itemTotal = run->itemTotal;
    summary.successCount = run->successCount;
    summary.failures = run->failures;
  }
  std::sort(summary.failures.begin(), summary.failures.end(),
            [](const ItemOutcome& a, const ItemOutcome& b) { return a.row < b.row; });
  // The failure count is derived from the total minus the successes.
  summary.failureCount = summary.itemTotal - summary.successCount;
  log_.appendLogLine(gbk(" 线程：") + n(w) + gbk(" 第：") + n(lastItem) + "/" +
                     n(summary.itemTotal) + gbk(" 个宝贝 下载完成！成功： ") +
                     n(summary.successCount) + gbk(" 失败：") + n(summary.failureCount) +
                     gbk(" 正在写文件...\r\n"));

  summary.path = hooks_.savePath();
  const WriteResult written = writeWholeFileAtomically(
      summary.path, packageHeader(hooks_.settings().record.packageVersion) + run->packageRows);
  summary.written = written.ok;
  summary.writeError = written.error;
  log_.appendLogLine(written.ok ? gbk(" 文件写成功！\r\n")
                                : gbk(" 文件写入失败！") + written.error + "\r\n");
  {
    std::lock_guard lock(run->rowsMutex);
    run->summary = summary;
  }
  // The state stays Running or Paused until this hook returns, so start() answers AlreadyRunning
  // in the meantime.
  if (hooks_.completed) hooks_.completed(summary);
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // Only the current run, and only if no stop has already set Idle and announced it, changes the
    // state here.
    changed = run_ == run && batchState_ != BatchState::Idle;
    if (changed) batchState_ = BatchState::Idle;
  }
  if (changed && hooks_.stateChanged) hooks_.stateChanged(BatchState::Idle);
}

}  // namespace tessaly
