#include "run/run_recorder.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "support/file_io.hpp"

namespace tessaly {

namespace {

long long nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool RunRecorder::begin(StartMode mode, const std::string& path, const RunIdentity& identity,
                        std::shared_ptr<const std::vector<ItemRow>>& rows, bool useJournal) {
  std::lock_guard lock(mutex_);
  path_ = path;
  startedAt_ = nowMillis();
  finishedBefore_.assign(rows->size(), 0);
  if (!useJournal || rows->size() > static_cast<std::size_t>(kMaxJournalRows))
    return mode != StartMode::RetryFailed;

  if (mode != StartMode::Fresh) {
    const JournalState state = readJournal(path);
    const bool sameOptions =
        state.found && state.identity.settingsDigest == identity.settingsDigest;
    // A finished run of the same identity is resumable too: its package is rewritten from
    // the journal (the same bytes) with nothing fetched.
    const bool resumable = sameOptions && state.identity == identity;
    if (mode == StartMode::RetryFailed) {
      if (!sameOptions) return false;
      // Items that succeeded with pictures that failed get only those again.
      picturesToRetry_.clear();
      forEachFinalEntry(path, state, [this](const JournalEntry& e) {
        if (e.outcome.status == ItemStatus::Succeeded)
          for (const PictureFailure& p : e.outcome.pictureFailures)
            if (!p.file.empty()) {
              picturesToRetry_[e.outcome.row] = e;
              break;
            }
        return true;
      });
      // Nothing to retry when every row of the journal's run succeeded whole.
      if (state.succeeded + state.held == state.identity.itemTotal && picturesToRetry_.empty())
        return false;
      // A damaged list record is made good from the list at hand when it is the same.
      if (!state.damagedRows || identity.listDigest != state.identity.listDigest) {
        std::vector<ItemRow> journalled = journalRows(path);
        if (static_cast<int>(journalled.size()) != state.identity.itemTotal) return false;
        rows = std::make_shared<const std::vector<ItemRow>>(std::move(journalled));
      }
    }
    if (mode == StartMode::RetryFailed || resumable) {
      finishedBefore_.assign(rows->size(), 0);
      for (std::size_t i = 0; i < rows->size(); ++i) {
        const ItemStatus s = state.status[i];
        // Held items stay held: the rules that held them are the run's.
        finishedBefore_[i] = s == ItemStatus::Succeeded || s == ItemStatus::Held ||
                             (s == ItemStatus::Failed && mode == StartMode::Resume);
      }
      resumed_ = static_cast<int>(std::count(finishedBefore_.begin(), finishedBefore_.end(), 1));
      successCount_ = state.succeeded;
      heldCount_ = state.held;
      journalled_ = state.finished();
      startedAt_ = state.identity.startedAt;
      if (state.damagedRows) {
        RunIdentity kept = identity;
        kept.startedAt = startedAt_;
        journal_ = writer_.rebuild(path, kept, *rows, state.afterRows, state.validLength);
        if (journal_) damageKept_ = state.finished();
      } else {
        journal_ = writer_.reopen(path, state.validLength);
      }
      if (!journal_) {
        // Without its journal the earlier rows cannot reach the package: start over.
        error_ = writer_.error();
        finishedBefore_.assign(rows->size(), 0);
        resumed_ = successCount_ = heldCount_ = 0;
        startedAt_ = nowMillis();
      }
      return journal_ || mode != StartMode::RetryFailed;
    }
  }
  RunIdentity started = identity;
  started.startedAt = startedAt_;
  journal_ = writer_.create(path, started, *rows);
  if (!journal_) error_ = writer_.error();
  return true;
}

bool RunRecorder::finishedBefore(int row) const {
  const std::size_t i = static_cast<std::size_t>(row) - 1;
  return i < finishedBefore_.size() && finishedBefore_[i];
}

const JournalEntry* RunRecorder::picturesToRetry(int row) const {
  const auto found = picturesToRetry_.find(row);
  return found == picturesToRetry_.end() ? nullptr : &found->second;
}

bool RunRecorder::journaling() const {
  std::lock_guard lock(mutex_);
  return journal_ && !broken_;
}

std::string RunRecorder::journalError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool RunRecorder::recordAgain(const ItemOutcome& outcome, const std::string& packageRow) {
  return record(outcome, packageRow, Counted::Already);
}

bool RunRecorder::record(const ItemOutcome& outcome, const std::string& packageRow,
                         Counted counted) {
  const bool succeeded = outcome.status == ItemStatus::Succeeded;
  const bool count = succeeded && counted == Counted::Now;
  const bool held = outcome.status == ItemStatus::Held;
  bool toJournal = false;
  {
    std::lock_guard lock(mutex_);
    toJournal = journal_ && !broken_;
  }
  // Written and flushed without holding the recorder: other workers go on meanwhile.
  if (toJournal && writer_.append({outcome, succeeded ? packageRow : std::string()})) {
    std::lock_guard lock(mutex_);
    if (count) ++successCount_;
    if (held) ++heldCount_;
    ++journalled_;
    return false;
  }
  std::lock_guard lock(mutex_);
  bool brokeNow = false;
  if (toJournal && !broken_) {
    broken_ = brokeNow = true;
    error_ = writer_.error();
  }
  if (succeeded) {
    // A row recorded again is in the journal already, under its earlier entry.
    if (count) {
      memoryRows_ += packageRow;
      memoryOrigins_.push_back({outcome.row, outcome.itemId});
    }
    if (count) ++successCount_;
  } else if (held) {
    ++heldCount_;
    memoryHeld_.push_back(outcome);
  } else {
    memoryFailures_.push_back(outcome);
  }
  for (const RuleChange& c : outcome.ruleChanges)
    memoryChanges_.push_back({outcome.row, outcome.itemId, c});
  for (const PictureFailure& p : outcome.pictureFailures)
    memoryPictures_.push_back({outcome.row, outcome.itemId, p});
  for (const std::string& r : outcome.removedReferences)
    memoryReferences_.push_back({outcome.row, outcome.itemId, r});
  return brokeNow;
}

int RunRecorder::journalled() const {
  std::lock_guard lock(mutex_);
  return journalled_;
}

int RunRecorder::successCount() const {
  std::lock_guard lock(mutex_);
  return successCount_;
}

int RunRecorder::heldCount() const {
  std::lock_guard lock(mutex_);
  return heldCount_;
}

WriteResult RunRecorder::writePackage(const std::string& header, const std::string& path,
                                      RowOrigins* origins) {
  std::lock_guard lock(mutex_);
  WriteResult written;
  if (!journal_) {
    written = writeWholeFileAtomically(path, header + memoryRows_, AtLink::ReplaceIt);
  } else {
    // Rows kept in memory since the journal could no longer be written follow its rows.
    written = writePackageFromJournal(path_, finalState(), header, path, memoryRows_, origins);
  }
  if (origins) origins->insert(origins->end(), memoryOrigins_.begin(), memoryOrigins_.end());
  return written;
}

const JournalState& RunRecorder::finalState() {
  // Every worker has ended: the journal no longer changes until complete().
  if (!finalState_) finalState_ = readJournal(path_);
  return *finalState_;
}

int RunRecorder::collectFailures(std::vector<ItemOutcome>& items, std::vector<ItemOutcome>* held) {
  std::lock_guard lock(mutex_);
  items = memoryFailures_;
  if (held) *held = memoryHeld_;
  std::size_t pictures = memoryPictures_.size();
  if (journal_) {
    forEachFinalEntry(path_, finalState(), [&](const JournalEntry& e) {
      if (e.outcome.status == ItemStatus::Failed) items.push_back(e.outcome);
      if (held && e.outcome.status == ItemStatus::Held) held->push_back(e.outcome);
      pictures += e.outcome.pictureFailures.size();
      return true;
    });
  }
  const auto byRow = [](const ItemOutcome& a, const ItemOutcome& b) { return a.row < b.row; };
  std::stable_sort(items.begin(), items.end(), byRow);
  if (held) std::stable_sort(held->begin(), held->end(), byRow);
  return static_cast<int>(pictures);
}

namespace {

// What the items kept in memory (a journal that could not be written) hold, joined row by
// row with what the entries of the journal (when there is one) hold: `ofEntry` hands an
// entry's parts to the visitor.
template <class Part, class OfEntry>
void visitByRow(std::vector<Part> memory, const std::string& path, const JournalState* journal,
                const OfEntry& ofEntry, const std::function<void(const Part&)>& visit) {
  std::stable_sort(memory.begin(), memory.end(),
                   [](const Part& a, const Part& b) { return a.row < b.row; });
  auto next = memory.begin();
  const auto memoryUpTo = [&](int row) {
    for (; next != memory.end() && next->row <= row; ++next) visit(*next);
  };
  if (journal) {
    forEachFinalEntryByRow(path, *journal, [&](const JournalEntry& e) {
      memoryUpTo(e.outcome.row - 1);
      ofEntry(e.outcome, visit);
      return true;
    });
  }
  memoryUpTo(std::numeric_limits<int>::max());
}

}  // namespace

void RunRecorder::forEachFailedPicture(const std::function<void(const FailedPicture&)>& visit) {
  std::lock_guard lock(mutex_);
  const auto ofEntry = [](const ItemOutcome& o, const auto& each) {
    for (const PictureFailure& p : o.pictureFailures) each({o.row, o.itemId, p});
  };
  visitByRow(memoryPictures_, path_, journal_ ? &finalState() : nullptr, ofEntry, visit);
}

void RunRecorder::forEachRemovedReference(
    const std::function<void(const RemovedReference&)>& visit) {
  std::lock_guard lock(mutex_);
  const auto ofEntry = [](const ItemOutcome& o, const auto& each) {
    for (const std::string& r : o.removedReferences) each({o.row, o.itemId, r});
  };
  visitByRow(memoryReferences_, path_, journal_ ? &finalState() : nullptr, ofEntry, visit);
}

void RunRecorder::forEachRuleChange(const std::function<void(const ItemRuleChange&)>& visit) {
  std::lock_guard lock(mutex_);
  const auto ofEntry = [](const ItemOutcome& o, const auto& each) {
    for (const RuleChange& c : o.ruleChanges) each({o.row, o.itemId, c});
  };
  visitByRow(memoryChanges_, path_, journal_ ? &finalState() : nullptr, ofEntry, visit);
}

void RunRecorder::complete() {
  std::lock_guard lock(mutex_);
  if (!journal_) return;
  // A journal that broke off lacks the items kept in memory since: they read as never
  // finished, so the run started again fetches them instead of losing their rows.
  // A finished mark that cannot be written takes the journal with it: a finished run
  // must never read as one to continue. Nor is a journal that broke off marked: a write
  // that failed half-way leaves a torn record, and a reader stops there, before any mark
  // behind it.
  const bool marked = !broken_ && writer_.markComplete();
  writer_.close();
  if (!marked) ::unlink(fileSystemPath(path_).c_str());
}

}  // namespace tessaly
