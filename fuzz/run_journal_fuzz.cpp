// The run's journal as it is found on disk after a crash, a power cut or a hand edit:
// whatever the file holds, reading it ends without a fault, and what it reports agrees
// with itself: row statuses within the run's rows, counts that add up, each row's final
// entry visited once with the status the read reported, and in row order the same.
//
// The first byte picks the form of the rest. Even: the file's bytes as they are. Odd:
// records separated by "\0\0", each a kind letter followed by its payload, framed here
// with their true lengths and checksums, so that the payload readers are reached and not
// only the frame check.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "run/run_journal.hpp"
#include "support/file_io.hpp"

namespace {

uint64_t fnv(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string framed(std::string_view records) {
  std::string file = "tessaly run journal 1\n";
  while (!records.empty()) {
    const std::size_t end = records.find(std::string_view("\0\0", 2));
    const std::string_view record = records.substr(0, end);
    records = end == std::string_view::npos ? std::string_view() : records.substr(end + 2);
    if (record.empty()) continue;
    const std::string_view payload = record.substr(1);
    char head[64];
    std::snprintf(head, sizeof head, "%c %zu %016llx\n", record[0], payload.size(),
                  static_cast<unsigned long long>(fnv(payload)));
    file += head;
    file += payload;
    file += '\n';
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  if (size == 0) return 0;
  const std::string_view input = tessaly::fuzz::asText(data + 1, size - 1);
  const std::string bytes = (data[0] & 1) ? framed(input) : std::string(input);
  static const tessaly::fuzz::ScratchPath scratch("run_journal_fuzz");
  const std::string& path = scratch.path();
  if (!tessaly::writeWholeFile(path, bytes).ok) fail("cannot write the journal file");

  const tessaly::JournalState state = tessaly::readJournal(path);
  tessaly::journalRows(path);
  if (!state.found) return 0;
  const auto total = static_cast<std::size_t>(state.identity.itemTotal);
  if (state.status.size() != total || state.lastEntry.size() != total)
    fail("row statuses for another number of rows", bytes);
  if (state.validLength > bytes.size()) fail("whole records past the end of the file", bytes);
  // A damaged list record gives no rows, and the entries kept come after it.
  if (state.damagedRows && !tessaly::journalRows(path).empty())
    fail("rows read from a damaged list record", bytes);
  if (state.afterRows > state.validLength) fail("a list record past the whole records", bytes);
  int succeeded = 0, failed = 0;
  for (const tessaly::ItemStatus s : state.status) {
    succeeded += s == tessaly::ItemStatus::Succeeded;
    failed += s == tessaly::ItemStatus::Failed;
  }
  if (succeeded != state.succeeded || failed != state.failed)
    fail("counts that do not add up", bytes);

  std::set<int> visited;
  tessaly::forEachFinalEntry(path, state, [&](const tessaly::JournalEntry& e) {
    const int row = e.outcome.row;
    if (row < 1 || static_cast<std::size_t>(row) > total) fail("an entry for no row", bytes);
    if (!visited.insert(row).second) fail("a row's final entry visited twice", bytes);
    if (state.status[static_cast<std::size_t>(row) - 1] != e.outcome.status)
      fail("a final entry with another status than the read found", bytes);
    return true;
  });
  if (visited.size() != static_cast<std::size_t>(succeeded + failed))
    fail("finished rows whose final entries were not visited", bytes);

  // The same entries, row by row.
  int previous = 0;
  std::size_t byRow = 0;
  const bool read =
      tessaly::forEachFinalEntryByRow(path, state, [&](const tessaly::JournalEntry& e) {
        if (e.outcome.row <= previous) fail("entries by row out of row order", bytes);
        if (!visited.count(e.outcome.row))
          fail("an entry by row the plain visit did not give", bytes);
        previous = e.outcome.row;
        ++byRow;
        return true;
      });
  if (read && byRow != visited.size()) fail("entries by row missing", bytes);
  return 0;
}
