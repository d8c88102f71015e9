#pragma once
// Generates the data package: five workers take the list rows one at a time, fetch each
// item's answer, assemble its record, download its pictures and add its CSV row; the
// worker that finishes last writes the file and reports the summary.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/save_target.hpp"
#include "package/item_record.hpp"
#include "run/run_outcome.hpp"
#include "run/run_recorder.hpp"
#include "run/run_report.hpp"
#include "run/run_settings.hpp"
#include "support/run_control.hpp"

namespace tessaly {

struct ProgramState;
class ItemList;
class ActivityLog;
struct KeyRotation;

enum class BatchState { Idle, Running, Paused };

// NothingToRetry: StartMode::RetryFailed found no journal of these options at the save
// path, or nothing in it failed. PictureFolderIsLink: the picture folder is a symbolic
// link, which the run does not write through (the log names it). Held: another run (of
// this process or another) is writing the package at the save path; BatchRunner::holder()
// names its process.
enum class StartResult {
  Started,
  EmptyList,
  EmptySavePath,
  AlreadyRunning,
  NothingToRetry,
  PictureFolderIsLink,
  Held
};

// An unfinished run a Start could continue: `finished` of its `total` items are done.
struct UnfinishedRun {
  int finished = 0;
  int total = 0;
  int failed = 0;       // of the finished ones
  bool sameRun = true;  // of this list, these options and this save path
};

// The run whose journal lies in the picture folder, finished or not.
struct PreviousRun : UnfinishedRun {
  bool complete = false;               // it finished and wrote its package
  bool sameOptions = true;             // its settings are this run's (the list may differ)
  std::vector<SettingChange> changes;  // which settings differ, when the journal names them
};

// A failed picture as a front-end lists it.
struct ListedPictureFailure {
  int row = 0;
  std::string itemId, title;  // GBK
  PictureFailure picture;
};

// A problem the closing check found, for a front-end's list: the item by its list row (0
// when the finding is about the file, not a row), id and title, and what was found (GBK,
// without the row's name; `warning` when the seller tool takes it all the same).
struct ListedFinding {
  int row = 0;
  std::string itemId, title, text;
  bool warning = false;
};

struct BatchSummary {
  int itemTotal = 0;
  int successCount = 0;
  int failureCount = 0;
  // Items the listing rules held back (not written, not failed), each with its reason.
  int heldCount = 0;
  std::vector<ItemOutcome> held;
  bool written = false;               // the package file was written
  std::string writeError;             // why not (GBK)
  std::string path;                   // where it was written (GBK)
  std::vector<ItemOutcome> failures;  // the failed items, in row order
  // The whole run, earlier sessions of a resumed or retried run included.
  int resumed = 0;              // items an earlier session had finished
  int duplicateIds = 0;         // rows whose item id an earlier row of the list has
  int pictureFailureCount = 0;  // pictures that failed (their items may have succeeded)
  std::string pictureFolder;    // GBK
  std::string reportPath;       // the report beside the package (GBK)
  bool reportWritten = false;
  std::string journalTrouble;  // why the journal could not be written (GBK); empty if it could
  std::string checkVerdict;    // the check of the written package, one line (GBK)
  bool checkClean = false;
  int checkFindings = 0;
  int checkProblems = 0;  // of the findings, those that are no mere warning
  // The first failed pictures in row order, of failed and of finished items alike, for a
  // front-end's list (the report names them all).
  static constexpr std::size_t kListedPictures = 300;
  std::vector<ListedPictureFailure> listedPictureFailures;
  // The first findings of the check on items that neither failed nor lost a picture (those
  // are listed already), in the package's order, and how many such findings there are.
  std::vector<ListedFinding> listedFindings;
  int otherFindings = 0;
};

class BatchRunner {
 public:
  static constexpr int kWorkers = 5;
  // Items a worker has in hand at most: the next one starts while the pictures of the
  // last are on their way, and one slow picture holds up only its own item.
  static constexpr int kItemsInHand = 8;
  // A run does not fill the disk: below this it stops before the next item or picture.
  static constexpr std::uint64_t kMinFreeBytes = 200'000'000;

  struct Hooks {
    // Read at Start, and by the questions before it; during a run only the number of
    // picture connections is read again.
    std::function<RunSettings()> settings;
    // Called on the completing worker; the run counts as finished only when it returns
    // (the window shows its summary through a blocking hand-over).
    std::function<void(const BatchSummary&)> completed;
    std::function<void(BatchState)> stateChanged;  // on the calling or completing thread
    std::chrono::milliseconds busyPause{5000};     // after a pass through all key pairs
    // Called by the worker as each item ends: succeeded, failed with its reason, or
    // abandoned because the run was stopped (Stopped: the item is not done).
    std::function<void(const ItemOutcome&)> itemFinished;
    // Passes through all key pairs after which an item fails (0: until stopped), and the
    // advice of the busy line (empty: the window's, which names its buttons).
    int maxBusyRounds = 0;
    std::string busyAdvice;
    // Called the first time in a run that every key pair was refused, with the error.
    std::function<void(const std::string& reason)> gatewayBusy;
    // Called once when the journal cannot be written (at Start or later), with the line
    // the log got (GBK): an interruption from then on costs the items finished since.
    std::function<void(const std::string& line)> journalTrouble;
    // The free bytes of the disk holding the picture folder (null: the file system's
    // word). Under kMinFreeBytes the run stops as by Stop, saying so, and can continue.
    std::function<std::optional<std::uint64_t>(const std::string& folder)> freeSpace;
    // Called on a worker after every pass in which every key pair was refused, before it
    // waits busyPause and tries again (a front-end shows that the run is waiting).
    std::function<void(const std::string& reason)> gatewayWaiting;
    // Finished items go to the journal in the picture folder. Off, rows are kept in
    // memory and nothing can be resumed (for measuring what the journal costs).
    bool journal = true;
  };

  BatchRunner(ProgramState& state, ItemList& items, ActivityLog& log, Hooks hooks);
  // Stops a run still going and waits for its workers.
  ~BatchRunner();

  // Checks the list and the save target, resets the counters, takes the rows and the
  // save target as they are now (later edits do not reach this run), creates the picture
  // folder and starts the workers.
  //
  // Every run keeps a journal in the picture folder (".tessaly-run") that survives Stop,
  // a crash or a power cut. Front-ends:
  //  - before Start, interruptedRun() tells whether an interrupted run lies in the
  //    picture folder and how far it got (finished/total). One of the same list, options
  //    and save path (sameRun) can be continued: "上次生成未完成（已完成 N/M 个宝贝），是否继续？".
  //    One of another list, other options or another save path is discarded by Start,
  //    so the window asks first and the command line says so. unfinishedRun() and
  //    supersededRun() give the one or the other;
  //  - start(StartMode::Resume) continues it: finished items are skipped (not fetched
  //    again), the package holds every row once and the summary counts the whole run;
  //    without such a run it starts over, as start(StartMode::Fresh) always does;
  //  - after a run with failures, retryableFailures() lists them and
  //    start(StartMode::RetryFailed) fetches only those again, with the rows recorded in
  //    the journal (whatever the list holds now), merging them into the same package;
  //  - at completion the package is checked and the report written beside it (the save
  //    target's reportPath()); the summary carries the check's verdict and the report's
  //    path.
  // A run that is never interrupted writes the same package as without a journal. The
  // journal stays, marked finished: it holds what a retry needs, and it tells the same
  // run started again that the package beside it is its own.
  StartResult start(StartMode mode = StartMode::Fresh);
  std::optional<UnfinishedRun> interruptedRun() const;
  // The run of the journal at the save path, finished or not. A package beside its own
  // journal (sameRun) is this run's: start(StartMode::Resume) finishes it from the
  // journal, fetching nothing, whether it was cut off before, during or after the write.
  std::optional<PreviousRun> previousRun() const;
  std::optional<UnfinishedRun> unfinishedRun() const;
  std::optional<UnfinishedRun> supersededRun() const;
  // The failed items of the last run at the save path that RetryFailed would fetch
  // again, in row order; empty when there are none or the options have changed since.
  std::vector<ItemOutcome> retryableFailures() const;
  // The rows of those items as the run had them, for showing them in the list.
  std::vector<ItemRow> retryableRows() const;
  void pause();
  void unpause();
  // Ends the run: workers abandon their items at once (transfers are broken off), write
  // no row and no file, and report no summary.
  void stop();
  BatchState state() const;
  // Blocks until the workers of the current run have ended.
  void wait();

  // The counters of the current or last run.
  BatchSummary summary() const;
  // True when the current or last run was stopped because its disk was nearly full.
  bool stoppedForSpace() const;
  // The process that held the package when the last Start was refused with Held (0 when
  // its id could not be read).
  long holder() const;

 private:
  struct Run;
  struct ItemSlot;
  struct Lane;
  void work(const std::shared_ptr<Run>& run, int worker);
  void runItem(const std::shared_ptr<Run>& run, int worker, const KeyRotation& rotation, Lane& lane,
               ItemSlot& slot, int item);
  // Says that an item was left for Stop.
  void abandon(ItemOutcome& outcome);
  bool waitForTurn(Run& run, Lane& lane, const ItemSlot* newest);
  void finish(const std::shared_ptr<Run>& run, int worker, int lastItem);
  bool refetch(Run& run, int worker, ItemOutcome& outcome, const std::string& packageRow);
  void sayJournalTrouble(Run& run, const std::string& line);
  // False, once the run has been stopped for it, when the disk is nearly full.
  bool roomLeft(const std::shared_ptr<Run>& run);
  void setState(BatchState state);
  std::string journalFile() const;
  RunIdentity identity(const std::vector<ItemRow>& rows, const SaveTarget& target) const;
  RunIdentity identity(const std::vector<ItemRow>& rows, const SaveTarget& target,
                       const RunSettings& settings) const;

  ProgramState& state_;
  ItemList& items_;
  ActivityLog& log_;
  Hooks hooks_;
  mutable std::mutex mutex_;
  BatchState batchState_ = BatchState::Idle;
  std::shared_ptr<Run> run_;
  std::vector<std::thread> workers_;
  long holder_ = 0;
};

}  // namespace tessaly
