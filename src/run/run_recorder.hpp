#pragma once
// Where a run's finished items go: to the journal on disk (so the run survives Stop, a
// crash or a power cut and its rows never pile up in memory), or to memory when the
// journal is switched off or cannot be written. Knows which rows an earlier session
// already finished, assembles the package and gathers the failures for the summary and
// the report.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/item_list.hpp"
#include "run/run_journal.hpp"
#include "run/run_outcome.hpp"
#include "run/run_report.hpp"

namespace tessaly {

// How a Start treats a journal left at the save path.
enum class StartMode {
  Fresh,        // start over; any earlier journal is replaced
  Resume,       // continue an unfinished run of the same list, options and save path
                // (start over when there is none)
  RetryFailed,  // fetch again only the items that failed (and any never finished) in the
                // journal's run, with the journal's rows, merging them into its package
};

class RunRecorder {
 public:
  // Decides, for `mode`, whether the journal at `path` is continued or replaced. For
  // RetryFailed `rows` become the journal's rows; false when there is nothing to retry
  // (no journal of these options, or nothing failed or pending in it). With `useJournal`
  // off, rows are kept in memory and nothing is resumed.
  bool begin(StartMode mode, const std::string& path, const RunIdentity& identity,
             std::shared_ptr<const std::vector<ItemRow>>& rows, bool useJournal);

  // True when an earlier session finished row `row` (1-based) and this one skips it.
  bool finishedBefore(int row) const;
  // In a retry, the earlier entry of a row that succeeded but has pictures to fetch
  // again (into the files its row names); null for any other row.
  const JournalEntry* picturesToRetry(int row) const;
  int resumed() const { return resumed_; }
  // When the run's first session started (milliseconds since the epoch); 0 when not known (a
  // journal from before it was kept).
  long long startedAt() const { return startedAt_; }
  // The journal's list record was damaged and has been rewritten: how many finished
  // items it kept (the rest are fetched again); -1 when it was whole.
  int damageKept() const { return damageKept_; }
  bool journaling() const;
  // Why the journal could not be written (GBK); empty while it works.
  std::string journalError() const;

  // A worker's finished item (Succeeded with its row, or Failed). Thread-safe; the row and
  // its count are one step. True the one time the journal could not take it: from then
  // on items are kept in memory, and an interruption loses them.
  enum class Counted { Now, Already };
  bool record(const ItemOutcome& outcome, const std::string& packageRow,
              Counted counted = Counted::Now);
  // How many items the journal holds.
  int journalled() const;
  // A row that succeeded before, recorded again with the pictures that still fail; its
  // success is not counted twice.
  bool recordAgain(const ItemOutcome& outcome, const std::string& packageRow);
  int successCount() const;
  // Items the listing rules held back (never written, never fetched again).
  int heldCount() const;

  // Completion, by the one worker that completes the run. These three read the journal's
  // state once between them.
  // With `origins`, the list row and id of each row written, in the package's order.
  WriteResult writePackage(const std::string& header, const std::string& path,
                           RowOrigins* origins = nullptr);
  // Failed items of the whole run (every session), in row order; returns the number of
  // failed pictures.
  int collectFailures(std::vector<ItemOutcome>& items, std::vector<ItemOutcome>* held = nullptr);
  // The failed pictures of the whole run in row order, read from the journal one item at
  // a time: a run whose picture host was down may have tens of thousands.
  void forEachFailedPicture(const std::function<void(const FailedPicture&)>& visit);
  // The local references taken out of descriptions, the same way.
  void forEachRemovedReference(const std::function<void(const RemovedReference&)>& visit);
  // What the listing rules changed, item by item in row order, the same way.
  void forEachRuleChange(const std::function<void(const ItemRuleChange&)>& visit);
  // The package was written: the journal is marked finished and kept, for a retry of
  // what failed and so that the same run started again knows the package as its own.
  void complete();

 private:
  // The journal as the run left it, read at the first step of completion.
  const JournalState& finalState();

  mutable std::mutex mutex_;
  JournalWriter writer_;
  std::string path_;
  bool journal_ = false;  // entries go to the journal
  bool broken_ = false;   // an append failed: rows from then on are kept in memory
  std::vector<char> finishedBefore_;
  std::map<int, JournalEntry> picturesToRetry_;
  int resumed_ = 0;
  int damageKept_ = -1;
  long long startedAt_ = 0;
  int successCount_ = 0;
  int heldCount_ = 0;
  int journalled_ = 0;
  std::string memoryRows_;
  RowOrigins memoryOrigins_;  // what memoryRows_ holds, row by row
  std::vector<ItemOutcome> memoryFailures_;
  std::vector<FailedPicture> memoryPictures_;
  std::vector<RemovedReference> memoryReferences_;
  std::vector<ItemOutcome> memoryHeld_;
  std::vector<ItemRuleChange> memoryChanges_;
  std::string error_;
  std::optional<JournalState> finalState_;
};

}  // namespace tessaly
