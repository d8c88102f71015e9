#pragma once
// The run's journal: every finished item's outcome and package row, written to disk the
// moment the item ends, so that no work is lost to Stop, a crash or a power cut, and so
// that the package can be assembled at the end without holding its rows in memory.
//
// It lives in the picture folder (".tessaly-run") and starts with what identifies the
// run: a digest of the list rows and one of everything that shapes a row (layout, price
// and stock settings, picture handling, save path, mall host), then the rows themselves
// (for retrying failed items after the list was edited). Each later record is one item's
// entry; a row may have several (a retried failure), the last one counts. A final record
// marks a run whose package was written.
//
// Records are framed with their length and a checksum and appended with one write each,
// then flushed to the disk. A read stops at the first record that is cut short or
// damaged (the tail a power cut can leave) and reports where the whole records end, so
// that a continued run appends after them.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/item_list.hpp"
#include "package/package_check.hpp"
#include "run/run_outcome.hpp"
#include "support/file_io.hpp"

namespace tessaly {

struct RunSettings;

// The settings that make up a run's identity, named one by one so that a front-end can
// say which of them differ from an earlier run's.
enum class RunSetting {
  Layout,
  PricePercent,  // empty: prices are not adjusted
  PriceDecimals,
  Stock,             // empty: stock is not unified
  TextReplacements,  // FROM=TO, joined by ";"
  DescPictures,      // "1" or "0"
  HostedOnly,        // "1" or "0"
  PictureFailure,
  SavePath,
  MallHost,
  // The listing rules (empty while off); journals from before name none of them.
  PriceRules,
  StockRules,
  TitleRules,
  WordRules,
  DescCleanup,
  DecoyGuard,
};

struct SettingChange {
  RunSetting setting;
  std::string before, now;  // GBK
};

struct RunIdentity {
  std::string listDigest;      // the rows, all four columns, in order
  std::string settingsDigest;  // everything that shapes a row, and where the package goes
  int itemTotal = 0;
  // The settings' values (GBK) in RunSetting's order; none in older journals.
  std::vector<std::string> settings;
  // When the run's first session started (milliseconds since the epoch; 0 when not known).
  // Not part of what makes two runs the same.
  long long startedAt = 0;
  bool operator==(const RunIdentity& other) const {
    return listDigest == other.listDigest && settingsDigest == other.settingsDigest &&
           itemTotal == other.itemTotal;
  }
};

// The settings of `now` that differ from those of `earlier`, in RunSetting's order; empty
// when the digests agree or `earlier` names no settings.
std::vector<SettingChange> changedSettings(const RunIdentity& earlier, const RunIdentity& now);

RunIdentity identifyRun(const std::vector<ItemRow>& rows, const RunSettings& settings,
                        std::string_view savePath, std::string_view mallItemHost);

// The most rows a journal holds: a longer list (more than any shop has) runs with its
// rows in memory instead, and a journal claiming more is read as damaged.
constexpr int kMaxJournalRows = 1 << 22;

// pictureFolder + "/.tessaly-run".
std::string journalPath(std::string_view pictureFolder);

struct JournalEntry {
  ItemOutcome outcome;     // row, id, title, status (Succeeded or Failed), reasons
  std::string packageRow;  // the CSV row with its CR LF; empty for a failed item
};

// What a read of a journal found. Memory is a few bytes a row, whatever the rows hold.
struct JournalState {
  bool found = false;  // a journal with a whole identity record
  RunIdentity identity;
  bool complete = false;  // its run finished and the package was written
  // Per row (index row - 1): the final status (Pending when the row has no entry) and
  // the offset of its last entry.
  std::vector<ItemStatus> status;
  std::vector<uint64_t> lastEntry;
  int succeeded = 0;
  int failed = 0;
  int held = 0;              // kept out of the package by the listing rules
  uint64_t validLength = 0;  // where the last whole record ends
  bool torn = false;         // something after it was cut short or damaged
  // The list record was damaged (its rows cannot be read); the entries after it, from
  // `afterRows` on, still count.
  bool damagedRows = false;
  uint64_t afterRows = 0;

  int finished() const { return succeeded + failed + held; }
};

JournalState readJournal(std::string_view path);
// The rows the journal's run was started with; empty when there are none to read.
std::vector<ItemRow> journalRows(std::string_view path);
// Visits the entries that count (the last of each row), in the order they were written;
// stops early when `visit` returns false. False when the journal could not be read.
bool forEachFinalEntry(std::string_view path, const JournalState& state,
                       const std::function<bool(const JournalEntry&)>& visit);

// The same entries in row order, each read where the read of `state` found it.
bool forEachFinalEntryByRow(std::string_view path, const JournalState& state,
                            const std::function<bool(const JournalEntry&)>& visit);

// Writes the package from the journal: `header`, then the row of every succeeded item in
// the order the items finished, each once, then `tail`. Written atomically and never
// whole in memory. With `origins`, the list row and id of each row written are added to it
// in the package's order.
WriteResult writePackageFromJournal(std::string_view journal, const JournalState& state,
                                    std::string_view header, std::string_view packagePath,
                                    std::string_view tail = {}, RowOrigins* origins = nullptr);
// Where the rows of the package a finished journal's run wrote came from, in the package's
// order; empty when the journal is missing, unreadable or its run did not finish (the
// package beside it is then not the one it describes).
RowOrigins finishedRunRowOrigins(std::string_view journal);

class JournalWriter {
 public:
  JournalWriter() = default;
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Replaces any journal at `path` with a fresh one for this run.
  bool create(std::string_view path, const RunIdentity& identity, const std::vector<ItemRow>& rows);
  // Continues an existing journal after its last whole record, cutting off a torn tail.
  bool reopen(std::string_view path, uint64_t validLength);
  // Continues a journal whose list record was damaged: a new one with `rows` in its
  // place, followed by the old one's records from `from` to `to`, replaces it.
  bool rebuild(std::string_view path, const RunIdentity& identity, const std::vector<ItemRow>& rows,
               uint64_t from, uint64_t to);
  // Thread-safe. Returns once the record is written: from then on a crash of the program
  // cannot lose it. A flusher thread puts it on the disk moments later, together with
  // whatever other workers wrote meanwhile, so no worker waits for the disk; a power cut
  // costs at most the items of that moment, which the next run fetches again. A flush
  // that fails leaves the records written and its reason in error(). Records never
  // interleave; the close() that ends a run comes after the last append.
  bool append(const JournalEntry& entry);
  // The run's package was written.
  bool markComplete();
  // Flushes what is still unflushed and closes the file.
  void close();
  // Why the last operation failed (GBK).
  std::string error() const;
  // Flushing to the disk is what survives a power cut; off only for measuring what it
  // costs. Set before create() or reopen().
  void setFlushToDisk(bool flush) { flush_ = flush; }

 private:
  bool writeRecord(char kind, const std::string& payload);
  bool writeLocked(std::string_view bytes);
  void startFlusher();  // with mutex_ held
  void stopFlusher();   // without it
  void flushLoop();

  mutable std::mutex mutex_;
  std::condition_variable flushWanted_;
  std::thread flusher_;
  bool unflushed_ = false;    // records written since the last flush began
  bool flusherIdle_ = false;  // the flusher waits for a record (not in its pause)
  bool stopping_ = false;
  int fd_ = -1;
  bool flush_ = true;
  std::string path_;
  std::string error_;
};

}  // namespace tessaly
