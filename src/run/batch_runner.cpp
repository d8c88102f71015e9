#include "run/batch_runner.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "config/options.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "model/program_state.hpp"
#include "net/picture_transfers.hpp"
#include "openapi/key_list.hpp"
#include "package/package_check.hpp"
#include "package/package_format.hpp"
#include "package/pictures.hpp"
#include "package/unnamed_pictures.hpp"
#include "run/package_lock.hpp"
#include "run/run_report.hpp"
#include "support/claim.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/regex_matcher.hpp"
#include "support/xml_document.hpp"

namespace tessaly {

// One run's shared state. Workers of a stopped run keep theirs alive until they end, so
// a new run never shares counters with them.
struct BatchRunner::Run {
  std::shared_ptr<const std::vector<ItemRow>> rows;  // the list as it was at Start
  int32_t itemTotal = 0;
  std::atomic<int32_t> nextItemCounter{0};
  std::atomic<int32_t> finishedWorkers{0};
  std::atomic<int32_t> runningWorkers{0};  // the last one out lets the package go
  std::mutex summaryMutex;
  RunRecorder recorder;  // where finished items go: the journal, or memory without one
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::string startedAt;  // local time, for the report
  std::atomic<bool> busyReported{false};
  std::atomic<bool> journalTroubleSaid{false};
  std::atomic<bool> outOfSpace{false};
  // When the disk was last asked for its free space (steady clock, nanoseconds).
  std::atomic<std::int64_t> spaceAskedAt{0};
  std::string pictureFolder;
  RunControl control;
  PictureNamer namer;
  StalledHosts stalls;
  BatchSummary summary;
  SaveTarget target;  // the save target as it was at Start
  // The options as they were at Start: the layout and everything that shapes a row hold
  // for the whole run, so no package mixes two layouts or two price rules.
  RunSettings settings;
  PackageLock lock;  // held from Start until every worker has ended
};

namespace {

// The title of the list's row `row` (1-based); empty for a row the list does not have.
std::string titleOfRow(const std::vector<ItemRow>& rows, int row) {
  const std::size_t at = static_cast<std::size_t>(row) - 1;
  return row >= 1 && at < rows.size() ? rows[at].title : std::string();
}

// The check's findings for a front-end's list, each with its item's list row and title;
// those on items in `named` are left out (the list names those items already).
void listFindings(BatchSummary& summary, const std::vector<PackageFinding>& findings,
                  const std::vector<ItemRow>& rows, const std::unordered_set<std::string>& named) {
  for (const PackageFinding& f : findings) {
    if (!f.itemId.empty() && named.contains(f.itemId)) continue;
    ++summary.otherFindings;
    if (summary.listedFindings.size() >= BatchSummary::kListedPictures) continue;
    summary.listedFindings.push_back({f.listRow, f.itemId, titleOfRow(rows, f.listRow),
                                      f.text.substr(std::min(f.named, f.text.size())), f.warning});
  }
}

// "2026-12-12 21:59:12"
std::string localTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string n(int value) {
  return std::to_string(value);
}

// Rows whose item id an earlier row has: each is fetched and put into the package again.
int countDuplicateIds(const std::vector<ItemRow>& rows) {
  std::unordered_set<std::string_view> seen;
  int duplicates = 0;
  for (const ItemRow& row : rows) duplicates += !seen.insert(row.id).second;
  return duplicates;
}

}  // namespace

std::string BatchRunner::journalFile() const {
  return journalPath(state_.saveTarget.pictureFolder());
}

RunIdentity BatchRunner::identity(const std::vector<ItemRow>& rows, const SaveTarget& target,
                                  const RunSettings& settings) const {
  return identifyRun(rows, settings, target.packagePath(), state_.endpoints.mallItemHost);
}

RunIdentity BatchRunner::identity(const std::vector<ItemRow>& rows,
                                  const SaveTarget& target) const {
  return identity(rows, target, hooks_.settings());
}

std::optional<PreviousRun> BatchRunner::previousRun() const {
  const std::vector<ItemRow> rows = items_.snapshot();
  if (rows.empty() || !hooks_.journal) return std::nullopt;
  const JournalState journal = readJournal(journalFile());
  if (!journal.found) return std::nullopt;
  PreviousRun run;
  run.finished = journal.finished();
  run.total = journal.identity.itemTotal;
  run.failed = journal.failed;
  const RunIdentity now = identity(rows, state_.saveTarget);
  run.sameRun = journal.identity == now;
  run.complete = journal.complete;
  run.sameOptions = journal.identity.settingsDigest == now.settingsDigest;
  run.changes = changedSettings(journal.identity, now);
  return run;
}

std::optional<UnfinishedRun> BatchRunner::interruptedRun() const {
  const std::optional<PreviousRun> run = previousRun();
  if (!run || run->complete) return std::nullopt;
  return *run;
}

std::optional<UnfinishedRun> BatchRunner::unfinishedRun() const {
  std::optional<UnfinishedRun> run = interruptedRun();
  return run && run->sameRun ? run : std::nullopt;
}

std::optional<UnfinishedRun> BatchRunner::supersededRun() const {
  std::optional<UnfinishedRun> run = interruptedRun();
  return run && !run->sameRun ? run : std::nullopt;
}

std::vector<ItemOutcome> BatchRunner::retryableFailures() const {
  std::vector<ItemOutcome> failures;
  const std::string path = journalFile();
  const JournalState journal = readJournal(path);
  if (!journal.found ||
      journal.identity.settingsDigest != identity({}, state_.saveTarget).settingsDigest)
    return failures;
  forEachFinalEntry(path, journal, [&](const JournalEntry& e) {
    if (e.outcome.status == ItemStatus::Failed) failures.push_back(e.outcome);
    return true;
  });
  std::sort(failures.begin(), failures.end(),
            [](const ItemOutcome& a, const ItemOutcome& b) { return a.row < b.row; });
  return failures;
}

std::vector<ItemRow> BatchRunner::retryableRows() const {
  const std::vector<ItemOutcome> failures = retryableFailures();
  if (failures.empty()) return {};
  const std::vector<ItemRow> rows = journalRows(journalFile());
  std::vector<ItemRow> kept;
  for (const ItemOutcome& failure : failures)
    if (failure.row >= 1 && failure.row <= static_cast<int>(rows.size()))
      kept.push_back(rows[static_cast<std::size_t>(failure.row) - 1]);
  return kept;
}

BatchRunner::BatchRunner(ProgramState& state, ItemList& items, ActivityLog& log, Hooks hooks)
    : state_(state), items_(items), log_(log), hooks_(std::move(hooks)) {}

BatchRunner::~BatchRunner() {
  stop();
  wait();
}

StartResult BatchRunner::start(StartMode mode) {
  // A retry takes its rows from the journal, so the list may hold anything.
  if (mode != StartMode::RetryFailed && items_.count() == 0) return StartResult::EmptyList;
  if (state_.saveTarget.empty()) return StartResult::EmptySavePath;
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (batchState_ != BatchState::Idle) return StartResult::AlreadyRunning;
    finished.swap(workers_);
  }
  // Workers of an earlier (stopped or completed) run have ended or are ending.
  for (auto& t : finished) t.join();

  auto run = std::make_shared<Run>();
  run->rows = items_.sharedSnapshot();
  if (run->rows->empty() && mode != StartMode::RetryFailed) return StartResult::EmptyList;
  run->target = state_.saveTarget;
  run->settings = hooks_.settings();
  run->pictureFolder = run->target.pictureFolder();
  // Pictures, the journal and their folders would land wherever the link points.
  if (isSymbolicLink(run->pictureFolder)) {
    log_.appendLogLine(gbk(" 图片文件夹是链接，不写入：") + run->pictureFolder + "\r\n");
    return StartResult::PictureFolderIsLink;
  }
  makeDirectories(run->pictureFolder);
  // Before anything of the package is read or touched. A lock file that cannot be made
  // (a folder that cannot be written) leaves the run as it was without one: it fails
  // where it writes, and says so there.
  if (run->lock.acquire(run->pictureFolder) == PackageLock::Result::Held) {
    std::lock_guard lock(mutex_);
    holder_ = run->lock.holder();
    return StartResult::Held;
  }
  // Whoever was writing the package or its report when it was killed held this lock:
  // what it left half written is nobody's now.
  removeLeftTemporaries(run->target.packagePath());
  removeLeftTemporaries(run->target.reportPath());
  if (!run->recorder.begin(mode, journalPath(run->pictureFolder),
                           identity(*run->rows, run->target, run->settings), run->rows,
                           hooks_.journal))
    return StartResult::NothingToRetry;
  run->itemTotal = static_cast<int32_t>(run->rows->size());
  run->summary.duplicateIds = countDuplicateIds(*run->rows);
  if (run->summary.duplicateIds > 0)
    log_.appendLogLine(gbk(" 列表中有 ") + n(run->summary.duplicateIds) +
                       gbk(" 行的宝贝 ID 与前面的行相同，这些宝贝会重复下载、重复写入数据包\r\n"));
  run->startedAt = localTimeText();
  if (const int kept = run->recorder.damageKept(); kept >= 0)
    log_.appendLogLine(gbk(" 续传记录损坏，已重写：保留了 ") + n(kept) +
                       gbk(" 个已完成的宝贝，其余的重新下载\r\n"));
  // Only a journal that cannot be written adds a line: the run goes on, but Stop or a
  // crash would now lose its items.
  if (const std::string error = run->recorder.journalError(); !error.empty())
    sayJournalTrouble(*run, gbk(" 无法写入续传记录，本次生成中断后不能继续：") + error + "\r\n");
  {
    std::lock_guard lock(mutex_);
    run_ = run;
    batchState_ = BatchState::Running;
    run->runningWorkers = kWorkers;
    for (int w = 1; w <= kWorkers; ++w)
      workers_.emplace_back([this, run, w] {
        work(run, w);
        if (run->runningWorkers.fetch_sub(1) == 1) run->lock.release();
      });
  }
  if (hooks_.stateChanged) hooks_.stateChanged(BatchState::Running);
  return StartResult::Started;
}

void BatchRunner::pause() {
  {
    std::lock_guard lock(mutex_);
    if (batchState_ != BatchState::Running) return;
    run_->control.pause();
    batchState_ = BatchState::Paused;
  }
  if (hooks_.stateChanged) hooks_.stateChanged(BatchState::Paused);
}

void BatchRunner::unpause() {
  {
    std::lock_guard lock(mutex_);
    if (batchState_ != BatchState::Paused) return;
    run_->control.unpause();
    batchState_ = BatchState::Running;
  }
  if (hooks_.stateChanged) hooks_.stateChanged(BatchState::Running);
}

void BatchRunner::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!run_ || batchState_ == BatchState::Idle) return;
    // The workers are not joined here: one may be handing its summary to the caller's
    // thread, which must stay free to take it. They end on their own at once.
    run_->control.stop();
    batchState_ = BatchState::Idle;
  }
  if (hooks_.stateChanged) hooks_.stateChanged(BatchState::Idle);
}

long BatchRunner::holder() const {
  std::lock_guard lock(mutex_);
  return holder_;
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

bool BatchRunner::stoppedForSpace() const {
  std::lock_guard lock(mutex_);
  return run_ && run_->outOfSpace;
}

bool BatchRunner::roomLeft(const std::shared_ptr<Run>& run) {
  if (run->outOfSpace) return false;
  std::optional<std::uint64_t> free;
  if (hooks_.freeSpace) {
    free = hooks_.freeSpace(run->pictureFolder);
  } else {
    // The disk is asked at most every 100 ms (by one worker; the others go on meanwhile):
    // a run writes far less than the margin in that time, and a picture is written
    // every few hundred microseconds.
    constexpr std::int64_t kAskEveryNs = 100'000'000;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t asked = run->spaceAskedAt.load();
    if (now - asked < kAskEveryNs || !run->spaceAskedAt.compare_exchange_strong(asked, now))
      return true;
    free = freeDiskBytes(run->pictureFolder);
  }
  if (!free || *free >= kMinFreeBytes) return true;
  if (!run->outOfSpace.exchange(true)) {
    log_.appendLogLine(gbk(" 磁盘剩余空间不足 ") + std::to_string(kMinFreeBytes / 1'000'000) +
                       gbk(" MB（") + run->pictureFolder +
                       gbk("），生成已停止；腾出空间后再次生成会接着处理\r\n"));
    stop();
  }
  return false;
}

BatchSummary BatchRunner::summary() const {
  std::lock_guard lock(mutex_);
  if (!run_) return {};
  std::lock_guard summaryLock(run_->summaryMutex);
  BatchSummary s = run_->summary;
  s.itemTotal = run_->itemTotal;
  s.successCount = run_->recorder.successCount();
  return s;
}

// An item a worker has in hand, with what it needs of its own.
struct BatchRunner::ItemSlot {
  XmlDocument answer;
  RegexMatcher matcher, chineseMatcher;
  ItemRecord record;
  // The slot's thread runs its items one after another and waits between them: a thread
  // made and ended for every item cost more than the hand-over.
  std::thread thread;
  std::condition_variable wake;
  // Under the lane's mutex.
  std::uint64_t order = 0;  // of its item among the worker's, for its turn at pictures
  int next = 0;             // the item it runs next; 0: none given
  bool quit = false;        // no item follows
  bool answered = false;    // its answer is in and its pictures are queued
  bool done = false;        // its item has ended: it may take the next one
  bool stopped = false;     // abandoned for Stop
};

// The items one worker has in hand, and their picture downloads: the worker's
// connections (as many as the setting says) serve whichever of its items has pictures
// waiting, and stay open from item to item.
struct BatchRunner::Lane {
  explicit Lane(RunControl& control) : pool(1, &control) {}
  PicturePool pool;
  std::mutex mutex;
  std::condition_variable changed;
  // What the worker waits for while it waits for its items to end (one picture
  // connection; under the mutex): an item's change wakes it only when that has come, not
  // at every step of every item.
  const std::function<bool()>* turn = nullptr;
  std::vector<std::unique_ptr<ItemSlot>> slots;
  // Turns at taking pictures (under the mutex): the worker's items that have not yet
  // taken all their pictures, in the order the worker started them; those of them passed
  // over for taking too long; and the items waiting for their turn, by order.
  std::uint64_t started = 0;
  std::set<std::uint64_t> taking, passed;
  std::map<std::uint64_t, std::condition_variable*> turnWaiters;

  int inHand() const {
    int n = 0;
    for (const auto& slot : slots) n += !slot->done;
    return n;
  }

  // An item takes its pictures once the worker's earlier items have taken theirs: a later
  // item's pictures come in meanwhile, but whichever thread drives the worker's transfers
  // then mostly takes what came in itself, with no hand-over between threads for every
  // picture. An earlier item still taking after kTurnWait is passed over, so that a slow
  // picture holds up only its own item; a Stop ends the wait within a tenth of a second.
  static constexpr std::chrono::milliseconds kTurnWait{100};
  bool turnCame(std::uint64_t order) const {
    for (const std::uint64_t earlier : taking) {
      if (earlier >= order) break;
      if (!passed.contains(earlier)) return false;
    }
    return true;
  }
  void waitForPictureTurn(ItemSlot& slot, const RunControl& control) {
    std::unique_lock lock(mutex);
    if (turnCame(slot.order)) return;
    const auto until = std::chrono::steady_clock::now() + kTurnWait;
    turnWaiters[slot.order] = &slot.wake;
    while (!turnCame(slot.order) && !control.stopped()) {
      if (slot.wake.wait_until(lock, until) == std::cv_status::timeout) {
        for (const std::uint64_t earlier : taking)
          if (earlier < slot.order) passed.insert(earlier);
        break;
      }
    }
    turnWaiters.erase(slot.order);
  }
  void endPictureTurn(std::uint64_t order) {
    std::condition_variable* woken[kItemsInHand] = {};
    int n = 0;
    {
      std::lock_guard lock(mutex);
      if (taking.erase(order) == 0) return;
      passed.erase(order);
      for (const auto& [waiter, wake] : turnWaiters)
        if (n < kItemsInHand && turnCame(waiter)) woken[n++] = wake;
    }
    // Only the items whose turn has come; a slot's thread woken while it waits for its
    // next item looks again and goes on waiting.
    for (int i = 0; i < n; ++i) woken[i]->notify_one();
  }
};

// Whether the worker's next item may start: one item after another with one picture
// connection; otherwise once the newest item's answer is in and its pictures queued,
// while the worker's pictures would soon leave a connection idle (one wait for both, so
// that the worker wakes once per item). False once stopped.
bool BatchRunner::waitForTurn(Run& run, Lane& lane, const ItemSlot* newest) {
  const int connections =
      std::clamp(hooks_.settings().pictureConnections, 1, kMaxPictureConnections);
  if (connections == 1 || newest == nullptr) {
    std::unique_lock lock(lane.mutex);
    const std::function<bool()> turn([&lane] { return lane.inHand() == 0; });
    lane.turn = &turn;
    lane.changed.wait(lock, turn);
    lane.turn = nullptr;
    return !run.control.stopped();
  }
  // Asked under the pool's lock; the lane's lock is never held while the pool is called.
  const auto turn = [&lane, newest] {
    std::lock_guard lock(lane.mutex);
    return (newest->answered || newest->done) && lane.inHand() < kItemsInHand;
  };
  while (!lane.pool.waitForRoom(std::chrono::milliseconds(100), turn))
    if (run.control.stopped()) return false;
  return true;
}

void BatchRunner::work(const std::shared_ptr<Run>& run, int w) {
  KeyRotation rotation{state_.appKeys, state_.nextKeyIndex, state_.endpoints.apiGateway,
                       hooks_.busyPause};
  rotation.maxBusyRounds = hooks_.maxBusyRounds;
  rotation.busyAdvice = hooks_.busyAdvice;
  rotation.onBusy = [this, &run](int, const std::string& reason) {
    if (!run->busyReported.exchange(true) && hooks_.gatewayBusy) hooks_.gatewayBusy(reason);
    if (hooks_.gatewayWaiting) hooks_.gatewayWaiting(reason);
  };
  RunControl& control = run->control;
  Lane lane(control);
  const auto serve = [this, &run, &rotation, &lane, w](ItemSlot& slot) {
    std::unique_lock lock(lane.mutex);
    for (;;) {
      slot.wake.wait(lock, [&slot] { return slot.next != 0 || slot.quit; });
      if (slot.next == 0) return;
      const int item = std::exchange(slot.next, 0);
      lock.unlock();
      runItem(run, w, rotation, lane, slot, item);
      lock.lock();
    }
  };
  const ItemSlot* newest = nullptr;
  bool stopped = false;
  int lastItem = 0;
  for (;;) {
    // A stopped worker never completes the run; a disk nearly full stops it.
    if (!control.checkpoint() || !roomLeft(run) || !waitForTurn(*run, lane, newest)) {
      stopped = true;
      break;
    }
    const int32_t item = claimNext(run->nextItemCounter, run->itemTotal);
    if (item == 0) break;
    if (const JournalEntry* earlier = run->recorder.picturesToRetry(item)) {
      lastItem = item;
      ItemOutcome outcome = earlier->outcome;
      if (!refetch(*run, w, outcome, earlier->packageRow)) {
        abandon(outcome);
        stopped = true;
        break;
      }
      continue;
    }
    if (run->recorder.finishedBefore(item)) continue;  // done by an earlier session
    lastItem = item;
    ItemSlot* slot = nullptr;
    bool fresh = false;
    {
      std::lock_guard lock(lane.mutex);
      for (auto& s : lane.slots)
        if (s->done) slot = s.get();
      if (slot == nullptr) {
        slot = lane.slots.emplace_back(std::make_unique<ItemSlot>()).get();
        fresh = true;
      }
      stopped = stopped || slot->stopped;
      slot->answered = slot->done = slot->stopped = false;
      slot->next = item;
      slot->order = ++lane.started;
      lane.taking.insert(slot->order);
    }
    if (fresh)
      slot->thread = std::thread([&serve, slot] { serve(*slot); });
    else
      slot->wake.notify_one();
    newest = slot;
  }
  {
    std::lock_guard lock(lane.mutex);
    for (auto& slot : lane.slots) slot->quit = true;
  }
  for (auto& slot : lane.slots) {
    slot->wake.notify_one();
    slot->thread.join();
    stopped = stopped || slot->stopped;
  }
  if (!stopped) finish(run, w, lastItem);
}

void BatchRunner::abandon(ItemOutcome& outcome) {
  outcome.status = ItemStatus::Stopped;
  outcome.reason = gbk("已停止");
  outcome.code = "stopped";
  if (hooks_.itemFinished) hooks_.itemFinished(outcome);
}

// One item from its gateway call to its row, on a thread of its own.
void BatchRunner::runItem(const std::shared_ptr<Run>& run, int w, const KeyRotation& rotation,
                          Lane& lane, ItemSlot& slot, int item) {
  static const std::string kThread = gbk("线程：");
  static const std::string kStartItem = gbk("  开始下载 第：");
  static const std::string kItemTitle = gbk(" 个宝贝:");
  static const std::string kItemDone = gbk(" 个宝贝 下载完成！\r\n");
  static const std::string kItemFailed = gbk(" 个宝贝 下载失败！");
  static const std::string kItemHeld = gbk(" 个宝贝 暂不写入：");
  static const std::string kSpaceThread = gbk(" 线程：");
  static const std::string kAt = gbk(" 第：");

  const auto mark = [&lane](bool& flag) {
    bool wake = false;
    {
      std::lock_guard lock(lane.mutex);
      flag = true;
      wake = lane.turn != nullptr && (*lane.turn)();
    }
    if (wake) lane.changed.notify_all();
    lane.pool.recheckRoom();  // the worker may wait for this item together with room
  };
  // The item's turn at pictures ends with its pictures, or with the item.
  struct TurnEnd {
    Lane& lane;
    std::uint64_t order;
    ~TurnEnd() { lane.endPictureTurn(order); }
  } turnEnd{lane, slot.order};
  ItemOutcome outcome;
  const auto end = [&](bool stopped) {
    if (stopped) {
      abandon(outcome);
      mark(slot.stopped);
    }
    mark(slot.done);
  };
  auto log = [this](const std::string& message) { log_.appendLogLine(message); };
  RunControl& control = run->control;
  XmlDocument& answer = slot.answer;
  ItemRecord& record = slot.record;

  const ItemRow& row = (*run->rows)[static_cast<std::size_t>(item) - 1];
  outcome.row = item;
  outcome.itemId = row.id;
  outcome.title = row.title;
  const std::string at = n(item) + "/" + n(run->itemTotal);
  log(kThread + n(w) + kStartItem + at + kItemTitle + row.title + "\r\n");
  const ItemAnswer fetched = fetchItemAnswer(rotation, row.id, w, answer, control, log);
  if (fetched.status == AnswerStatus::Stopped) return end(true);

  // Only how many pictures go at once follows the options as they change.
  RunSettings settings = run->settings;
  settings.pictureConnections = hooks_.settings().pictureConnections;
  const ItemProgress progress{w, item, run->itemTotal};
  bool succeeded = false;
  std::string csvRow;
  if (!fetched.ok()) {
    logFetchFailure(progress, fetched.reason, log);
    outcome.reason = fetched.reason;
    outcome.code = fetched.code;
  } else {
    assembleItemRecord(answer, row.id, settings.record, progress, log, record, row.price);
    outcome.ruleChanges = record.ruleChanges;
  }
  const bool held = fetched.ok() && !record.heldCode.empty();
  if (!fetched.ok() || held) {
    lane.endPictureTurn(slot.order);
    mark(slot.answered);
  }
  if (held) {
    // Held back by the listing rules: no picture is fetched and no row written.
    outcome.reason = record.heldReason;
    outcome.code = record.heldCode;
  } else if (fetched.ok()) {
    // One connection means one download after another, each on a connection of its own.
    const int connections = std::clamp(settings.pictureConnections, 1, kMaxPictureConnections);
    std::unique_ptr<PictureTransfers> transfers;
    if (connections > 1) {
      lane.pool.setConnections(connections);
      transfers = std::make_unique<PictureTransfers>(lane.pool, connections);
    }
    PictureSource source(transfers.get(), &control);
    source.beginItem(&answer, [&] { mark(slot.answered); });
    if (transfers) source.beforeFirstTake([&] { lane.waitForPictureTurn(slot, control); });
    PictureBudget budget = PictureBudget::forItem(answer);
    const PictureJob job{run->pictureFolder,
                         settings,
                         settings.record.packageVersion,
                         progress,
                         log,
                         &control,
                         &run->namer,
                         &outcome.pictureFailures,
                         &source,
                         &budget,
                         &run->stalls,
                         [this, &run] { return roomLeft(run); }};
    if (!downloadDescriptionPictures(record, job, slot.matcher, slot.chineseMatcher))
      return end(true);
    if (!downloadItemPictures(record, answer, job)) return end(true);
    lane.endPictureTurn(slot.order);
    if (!record.title.empty()) {
      outcome.removedReferences = removeForeignLocalReferences(record);
      csvRow = packageRow(record, settings.record.packageVersion, state_.endpoints.mallItemHost);
      succeeded = true;
    } else {
      outcome.reason = gbk("回答中没有宝贝标题");
      outcome.code = "no-title";
    }
  }
  // The row (or the failure) and its count are one step, in the journal before the
  // item's last line: an item that says it is done is not fetched again after Stop or
  // a crash (after a power cut, only the items of its last moment are).
  outcome.status = succeeded ? ItemStatus::Succeeded : held ? ItemStatus::Held : ItemStatus::Failed;
  if (run->recorder.record(outcome, csvRow))
    sayJournalTrouble(*run, gbk(" 续传记录无法再写入：") + run->recorder.journalError() +
                                gbk("；续传记录保存了 ") + n(run->recorder.journalled()) +
                                gbk(" 个宝贝，此后若中断，其后完成的宝贝要重新下载\r\n"));
  if (succeeded) {
    log(kSpaceThread + n(w) + kAt + at + kItemDone);
  } else if (held) {
    log(kSpaceThread + n(w) + kAt + at + kItemHeld + outcome.reason + "\r\n");
  } else {
    log(kSpaceThread + n(w) + kAt + at + kItemFailed + outcome.reason + "\r\n");
  }
  if (hooks_.itemFinished) hooks_.itemFinished(outcome);
  end(false);
}

// An item that succeeded before with pictures that failed: only those are fetched again,
// into the files its row names, and the row stays as it was. False when stopped.
bool BatchRunner::refetch(Run& run, int w, ItemOutcome& outcome, const std::string& packageRow) {
  const std::string at = n(outcome.row) + "/" + n(run.itemTotal);
  log_.appendLogLine(gbk("线程：") + n(w) + gbk("  开始下载 第：") + at + gbk(" 个宝贝:") +
                     outcome.title + "\r\n");
  PictureSource source(nullptr, &run.control);
  if (!refetchPictures(outcome.pictureFailures, run.pictureFolder, source)) return false;
  for (const PictureFailure& p : outcome.pictureFailures)
    log_.appendLogLine(gbk(" 线程：") + n(w) + gbk(" 第：") + at +
                       gbk(" 个宝贝 图片仍然下载失败：") + p.reason + " " + p.address + "\r\n");
  if (run.recorder.recordAgain(outcome, packageRow))
    sayJournalTrouble(run, gbk(" 续传记录无法再写入：") + run.recorder.journalError() + "\r\n");
  log_.appendLogLine(gbk(" 线程：") + n(w) + gbk(" 第：") + at + gbk(" 个宝贝 下载完成！\r\n"));
  if (hooks_.itemFinished) hooks_.itemFinished(outcome);
  return true;
}

// Said once a run, in the log and to the front-end.
void BatchRunner::sayJournalTrouble(Run& run, const std::string& line) {
  if (run.journalTroubleSaid.exchange(true)) return;
  log_.appendLogLine(line);
  if (hooks_.journalTrouble) hooks_.journalTrouble(line);
}

void BatchRunner::finish(const std::shared_ptr<Run>& run, int w, int lastItem) {
  if (run->finishedWorkers.fetch_add(1) + 1 != kWorkers) return;
  if (run->control.stopped()) return;

  BatchSummary summary;
  summary.itemTotal = run->itemTotal;
  summary.successCount = run->recorder.successCount();
  summary.heldCount = run->recorder.heldCount();
  summary.failureCount = summary.itemTotal - summary.successCount - summary.heldCount;
  summary.resumed = run->recorder.resumed();
  summary.duplicateIds = run->summary.duplicateIds;
  summary.pictureFolder = run->pictureFolder;
  summary.journalTrouble = run->recorder.journalError();
  log_.appendLogLine(gbk(" 线程：") + n(w) + gbk(" 第：") + n(lastItem) + "/" +
                     n(summary.itemTotal) + gbk(" 个宝贝 下载完成！成功： ") +
                     n(summary.successCount) + gbk(" 失败：") + n(summary.failureCount) +
                     (summary.heldCount > 0 ? gbk(" 暂不写入：") + n(summary.heldCount) : "") +
                     gbk(" 正在写文件...\r\n"));

  summary.path = run->target.packagePath();
  RowOrigins origins;  // so that the check names each row's list row, as the report does
  const WriteResult written = run->recorder.writePackage(
      packageHeader(run->settings.record.packageVersion), summary.path, &origins);
  summary.written = written.ok;
  summary.writeError = written.error;
  log_.appendLogLine(written.ok ? gbk(" 文件写成功！\r\n")
                                : gbk(" 文件写入失败！") + written.error + "\r\n");

  RunReport report;
  report.failedPictureCount = run->recorder.collectFailures(report.failedItems, &report.heldItems);
  report.eachRuleChange = [&run](const std::function<void(const ItemRuleChange&)>& visit) {
    run->recorder.forEachRuleChange(visit);
  };
  summary.held = report.heldItems;
  report.eachFailedPicture = [&run](const std::function<void(const FailedPicture&)>& visit) {
    run->recorder.forEachFailedPicture(visit);
  };
  report.eachRemovedReference = [&run](const std::function<void(const RemovedReference&)>& visit) {
    run->recorder.forEachRemovedReference(visit);
  };
  summary.failures = report.failedItems;
  summary.pictureFailureCount = report.failedPictureCount;
  // Items the summary names already (failed, or with a failed picture): the check's
  // findings on them are not listed again.
  std::unordered_set<std::string> named;
  for (const ItemOutcome& failed : summary.failures) named.insert(failed.itemId);
  if (report.failedPictureCount > 0)
    run->recorder.forEachFailedPicture([&](const FailedPicture& failed) {
      named.insert(failed.itemId);
      if (summary.listedPictureFailures.size() >= BatchSummary::kListedPictures) return;
      summary.listedPictureFailures.push_back(
          {failed.row, failed.itemId, titleOfRow(*run->rows, failed.row), failed.picture});
    });

  // Pictures this run wrote that no row names (items cut off or failed) go; a session
  // that cannot tell when its run began leaves the folder as it is.
  if (written.ok && run->recorder.startedAt() > 0) {
    const int removed =
        removeUnnamedPictures(summary.path, run->pictureFolder, run->recorder.startedAt());
    if (removed > 0)
      log_.appendLogLine(gbk(" 删除了 ") + n(removed) +
                         gbk(" 张没有宝贝用到的图片（本次生成中断或失败的宝贝留下的）\r\n"));
  }
  // A package that was not written is not checked: what lies at its path is older.
  if (written.ok) report.check = checkPackage(summary.path, run->pictureFolder, &origins);
  summary.checkVerdict = written.ok ? report.check.verdict() : gbk("数据包未写成，未检查");
  summary.checkClean = report.check.clean();
  summary.checkFindings = static_cast<int>(report.check.findings.size());
  summary.checkProblems = summary.checkFindings - static_cast<int>(report.check.warnings());
  listFindings(summary, report.check.findings, *run->rows, named);
  report.packagePath = summary.path;
  report.pictureFolder = run->pictureFolder;
  report.written = written.ok;
  report.writeError = written.error;
  report.startedAt = run->startedAt;
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run->started).count();
  report.itemTotal = summary.itemTotal;
  report.succeeded = summary.successCount;
  report.failed = summary.failureCount;
  report.resumed = summary.resumed;
  report.held = summary.heldCount;
  summary.reportPath = run->target.reportPath();
  const WriteResult reported = writeRunReport(summary.reportPath, report);
  summary.reportWritten = reported.ok;
  // Only now, with the failed pictures read from it for the report, is the journal
  // marked finished. An unwritten package keeps it open: the next Start can still
  // produce it.
  if (written.ok) run->recorder.complete();

  // The run's last line says where everything is and whether it will import.
  std::string last = gbk(" 数据包：") + summary.path + gbk("  图片文件夹：") + run->pictureFolder +
                     gbk("  失败：") + n(summary.failureCount) + gbk(" 个宝贝，") +
                     n(summary.pictureFailureCount) + gbk(" 张图片  ") + summary.checkVerdict;
  last +=
      reported.ok ? gbk("  报告：") + summary.reportPath : gbk("  报告写入失败！") + reported.error;
  log_.appendLogLine(last + "\r\n");
  {
    std::lock_guard lock(run->summaryMutex);
    run->summary = summary;
  }
  if (hooks_.completed) hooks_.completed(summary);
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = run_ == run && batchState_ != BatchState::Idle;
    if (changed) batchState_ = BatchState::Idle;
  }
  if (changed && hooks_.stateChanged) hooks_.stateChanged(BatchState::Idle);
}

}  // namespace tessaly
