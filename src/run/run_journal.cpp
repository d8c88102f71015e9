#include "run/run_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "run/run_settings.hpp"
#include "support/md5.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

// Record: kind letter, " ", payload length, " ", checksum (16 hex digits), "\n", payload,
// "\n". The first line of the file names the format.
constexpr std::string_view kMagic = "tessaly run journal 1\n";
constexpr char kIdentity = 'I';
constexpr char kRows = 'L';
constexpr char kEntry = 'E';
constexpr char kComplete = 'C';
constexpr std::size_t kMaxPayload = std::size_t(1) << 30;

constexpr uint64_t kChecksumStart = 14695981039346656037ull;

// FNV-1a, 64 bits; `h` carries it on over bytes that come in pieces.
uint64_t checksum(std::string_view bytes, uint64_t h = kChecksumStart) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// Payload fields: decimal length, ":", bytes.
void put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}
void put(std::string& out, long long value) {
  put(out, std::to_string(value));
}
// A list row, as the list record and the run's identity hold it.
void putRow(std::string& out, const ItemRow& r) {
  put(out, r.title);
  put(out, r.price);
  put(out, r.address);
  put(out, r.id);
}

class Fields {
 public:
  explicit Fields(std::string_view payload) : rest_(payload) {}
  bool text(std::string& out) {
    const std::size_t colon = rest_.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 10) return fail();
    std::size_t length = 0;
    for (char c : rest_.substr(0, colon)) {
      if (c < '0' || c > '9') return fail();
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (rest_.size() - colon - 1 < length) return fail();
    out.assign(rest_.substr(colon + 1, length));
    rest_.remove_prefix(colon + 1 + length);
    return ok_;
  }
  bool number(long long& out) {
    std::string t;
    if (!text(t) || t.empty() || t.size() > 18) return fail();
    out = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return fail();
      out = out * 10 + (c - '0');
    }
    return ok_;
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return rest_.empty(); }

 private:
  bool fail() { return ok_ = false; }
  std::string_view rest_;
  bool ok_ = true;
};

std::string entryPayload(const JournalEntry& e) {
  std::string p;
  const ItemOutcome& o = e.outcome;
  put(p, o.row);
  put(p, static_cast<long long>(o.status));
  put(p, o.itemId);
  put(p, o.title);
  put(p, o.reason);
  put(p, o.code);
  put(p, static_cast<long long>(o.pictureFailures.size()));
  for (const PictureFailure& f : o.pictureFailures) {
    put(p, f.address);
    put(p, f.reason);
    put(p, f.code);
  }
  put(p, e.packageRow);
  // Last, so that entries written before there were any still read.
  put(p, static_cast<long long>(o.removedReferences.size()));
  for (const std::string& reference : o.removedReferences) put(p, reference);
  // The failed pictures' files, one each in their order; after the rest for the same
  // reason.
  for (const PictureFailure& f : o.pictureFailures) put(p, f.file);
  // What the listing rules changed; entries written before they existed end above.
  put(p, static_cast<long long>(o.ruleChanges.size()));
  for (const RuleChange& c : o.ruleChanges) {
    put(p, c.rule);
    put(p, c.change);
  }
  return p;
}

bool parseEntry(std::string_view payload, JournalEntry& e) {
  Fields f(payload);
  ItemOutcome& o = e.outcome;
  long long row = 0, status = 0, pictures = 0;
  f.number(row);
  f.number(status);
  f.text(o.itemId);
  f.text(o.title);
  f.text(o.reason);
  f.text(o.code);
  f.number(pictures);
  o.pictureFailures.clear();
  for (long long i = 0; f.ok() && i < pictures; ++i) {
    PictureFailure pf;
    f.text(pf.address);
    f.text(pf.reason);
    f.text(pf.code);
    o.pictureFailures.push_back(std::move(pf));
  }
  f.text(e.packageRow);
  o.removedReferences.clear();
  long long references = 0;
  if (f.ok() && !f.atEnd()) f.number(references);
  for (long long i = 0; f.ok() && i < references; ++i) {
    std::string reference;
    f.text(reference);
    o.removedReferences.push_back(std::move(reference));
  }
  for (PictureFailure& picture : o.pictureFailures)
    if (f.ok() && !f.atEnd()) f.text(picture.file);
  o.ruleChanges.clear();
  long long changes = 0;
  if (f.ok() && !f.atEnd()) f.number(changes);
  for (long long i = 0; f.ok() && i < changes; ++i) {
    RuleChange c;
    f.text(c.rule);
    f.text(c.change);
    o.ruleChanges.push_back(std::move(c));
  }
  o.row = static_cast<int>(row);
  o.status = static_cast<ItemStatus>(status);
  return f.ok() && row > 0 && row <= (1 << 30) &&
         (o.status == ItemStatus::Succeeded || o.status == ItemStatus::Failed ||
          o.status == ItemStatus::Held);
}

// A record's head as frame() writes it, "K <length> <16 hex digits>", with nothing
// before, between or after but the single blanks.
bool readHead(std::string_view head, unsigned long long& length, unsigned long long& sum) {
  if (head.size() < 5 || head[1] != ' ') return false;
  const char* at = head.data() + 2;
  const char* end = head.data() + head.size();
  if (*at < '0' || *at > '9') return false;
  auto read = std::from_chars(at, end, length);
  if (read.ec != std::errc() || read.ptr == end || *read.ptr != ' ') return false;
  at = read.ptr + 1;
  if (end - at < 1 || end - at > 16 || !std::isxdigit(static_cast<unsigned char>(*at)))
    return false;
  read = std::from_chars(at, end, sum, 16);
  return read.ec == std::errc() && read.ptr == end;
}

std::string frame(char kind, std::string_view payload) {
  char head[64];
  const int length = std::snprintf(head, sizeof head, "%c %zu %016llx\n", kind, payload.size(),
                                   static_cast<unsigned long long>(checksum(payload)));
  std::string record;
  record.reserve(static_cast<std::size_t>(length) + payload.size() + 1);
  record.append(head, static_cast<std::size_t>(length));
  record += payload;
  record += '\n';
  return record;
}

std::string systemError(std::string_view path, int error) {
  return std::string(path) + ": " + std::generic_category().message(error);
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openForReading(std::string_view path) {
  // A link in the journal's place is no journal of ours.
  const int fd = ::open(fileSystemPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (fd >= 0 && !file) ::close(fd);
  return File(file, &std::fclose);
}

// Reads records one by one; stops at the end or at the first one that is not whole.
class RecordReader {
 public:
  // With ListRows::Skip the list record (as large as the list) is checked as it is read
  // but not kept: next() gives it with an empty payload.
  enum class ListRows { Keep, Skip };

  explicit RecordReader(std::FILE* file, ListRows rows = ListRows::Keep)
      : file_(file), keepRows_(rows == ListRows::Keep) {
    std::string magic(kMagic.size(), '\0');
    good_ = std::fread(magic.data(), 1, magic.size(), file_) == magic.size() && magic == kMagic;
    if (good_) offset_ = kMagic.size();
  }
  bool good() const { return good_; }
  // Offset where the record returned by next() started, and where it ended.
  uint64_t recordStart() const { return start_; }
  uint64_t offset() const { return offset_; }
  bool torn() const { return torn_; }
  // The list record was whole in length but not in content (a flipped byte): it was read
  // past, with an empty payload, so that the entries after it still count.
  bool damagedRows() const { return damagedRows_; }

  // Moves to a record that an earlier read found whole at `offset`.
  bool seek(uint64_t offset) {
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return tear();
    offset_ = offset;
    good_ = !torn_;
    return good_;
  }

  bool next(char& kind, std::string& payload) {
    if (!good_) return false;
    start_ = offset_;
    char line[48];
    std::size_t used = 0;
    int c;
    while ((c = std::fgetc(file_)) != EOF && c != '\n' && used < sizeof line - 1)
      line[used++] = static_cast<char>(c);
    if (c == EOF && used == 0) return false;  // a clean end
    line[used] = '\0';
    unsigned long long length = 0, sum = 0;
    const char k = line[0];
    if (c != '\n' || !readHead(std::string_view(line, used), length, sum) || length > kMaxPayload)
      return tear();
    if (k == kRows && !keepRows_) {
      payload.clear();
      const Read read = skip(length, sum);
      if (read == Read::Short) return tear();
      damagedRows_ = damagedRows_ || read == Read::Damaged;
    } else {
      payload.resize(length);
      if (std::fread(payload.data(), 1, length, file_) != length || std::fgetc(file_) != '\n')
        return tear();
      if (checksum(payload) != sum) {
        if (k != kRows) return tear();
        damagedRows_ = true;
        payload.clear();
      }
    }
    kind = k;
    offset_ += used + 1 + length + 1;
    return true;
  }

 private:
  enum class Read { Whole, Damaged, Short };
  // Reads past a payload of `length` bytes and its line end, checking its sum.
  Read skip(unsigned long long length, unsigned long long sum) {
    char chunk[16384];
    uint64_t h = kChecksumStart;
    while (length > 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<unsigned long long>(length, sizeof chunk));
      if (std::fread(chunk, 1, want, file_) != want) return Read::Short;
      h = checksum(std::string_view(chunk, want), h);
      length -= want;
    }
    if (std::fgetc(file_) != '\n') return Read::Short;
    return h == sum ? Read::Whole : Read::Damaged;
  }
  bool tear() {
    torn_ = true;
    good_ = false;
    return false;
  }
  std::FILE* file_;
  bool keepRows_ = true;
  bool damagedRows_ = false;
  bool good_ = false;
  bool torn_ = false;
  uint64_t start_ = 0;
  uint64_t offset_ = 0;
};

// The listing rules beyond the percentage and the uniform stock, one text per part of a
// run's identity (GBK; empty while the part is off). A word list counts by its words.
struct RuleTexts {
  std::string price, stock, title, words, cleanup, guard;
  bool any() const {
    return !(price.empty() && stock.empty() && title.empty() && words.empty() && cleanup.empty() &&
             guard.empty());
  }
};

std::string wordsDigest(const std::vector<WordRule>& rules) {
  std::string all;
  for (const WordRule& w : rules) all += w.word + (w.replaces ? "=" + w.replacement : "") + "\n";
  return md5Hex(all).substr(0, 8);
}

RuleTexts ruleTexts(const RecordSettings& r) {
  RuleTexts t;
  const PriceRules& p = r.rules.price;
  auto part = [](std::string& to, const std::string& text) {
    to += (to.empty() ? "" : " ") + text;
  };
  if (!p.bands.empty()) part(t.price, "bands " + priceBandsText(p.bands));
  if (p.add != 0) part(t.price, "add " + formatDecimal(p.add));
  if (p.ending != PriceEnding::None) part(t.price, "ending " + priceEndingText(p.ending));
  if (p.min) part(t.price, "min " + formatDecimal(*p.min));
  if (p.max) part(t.price, "max " + formatDecimal(*p.max));
  const StockRules& k = r.rules.stock;
  if (k.mode == StockMode::Cap || k.mode == StockMode::Buffer)
    part(t.stock, std::string(stockModeText(k.mode)) + " " + std::to_string(k.limit));
  if (k.skipEmpty) part(t.stock, "skip-empty");
  const TitleRules& title = r.rules.title;
  if (title.any())
    t.title = "[" + title.prefix + "][" + title.suffix + "] " + std::to_string(title.maxBytes);
  if (r.wordsMode != WordsMode::Off && r.words)
    t.words = std::to_string(static_cast<int>(r.wordsMode)) + " " + wordsDigest(r.words->rules);
  const CleanupSettings& c = r.cleanup;
  if (c.links) part(t.cleanup, "links");
  if (c.contacts) part(t.cleanup, "contacts");
  if (!c.words.empty()) {
    std::vector<WordRule> words;
    for (const std::string& w : c.words) words.push_back({w, {}, false});
    part(t.cleanup, "words " + wordsDigest(words));
  }
  if (r.rules.guard != GuardMode::Off) t.guard = guardModeText(r.rules.guard);
  return t;
}

std::string settingsText(const RunSettings& s, std::string_view savePath,
                         std::string_view mallItemHost) {
  std::string t;
  const RecordSettings& r = s.record;
  put(t, r.packageVersion);
  put(t, r.adjustPrice);
  put(t, r.pricePercent);
  put(t, r.priceDecimals);
  put(t, r.unifyStock);
  put(t, r.stockValue);
  for (const auto& [from, to] : r.replacements) {
    put(t, from);
    put(t, to);
  }
  put(t, s.downloadDescPictures);
  put(t, s.hostedPicturesOnly);
  put(t, s.pictureFailureMode);
  put(t, savePath);
  put(t, mallItemHost);
  // Only a run with a listing rule on adds them: a run without keeps the identity it had.
  if (const RuleTexts rules = ruleTexts(r); rules.any()) {
    for (const std::string* part :
         {&rules.price, &rules.stock, &rules.title, &rules.words, &rules.cleanup, &rules.guard})
      put(t, *part);
  }
  return t;
}

std::vector<std::string> namedSettings(const RunSettings& s, std::string_view savePath,
                                       std::string_view mallItemHost) {
  const RecordSettings& r = s.record;
  const RuleTexts rules = ruleTexts(r);
  std::string replacements;
  for (const auto& [from, to] : r.replacements)
    if (!from.empty()) replacements += (replacements.empty() ? "" : ";") + from + "=" + to;
  return {std::to_string(r.packageVersion),
          r.adjustPrice ? r.pricePercent : std::string(),
          r.priceDecimals,
          r.unifyStock ? r.stockValue : std::string(),
          replacements,
          s.downloadDescPictures ? "1" : "0",
          s.hostedPicturesOnly ? "1" : "0",
          std::to_string(s.pictureFailureMode),
          std::string(savePath),
          std::string(mallItemHost),
          rules.price,
          rules.stock,
          rules.title,
          rules.words,
          rules.cleanup,
          rules.guard};
}

}  // namespace

std::vector<SettingChange> changedSettings(const RunIdentity& earlier, const RunIdentity& now) {
  std::vector<SettingChange> changes;
  if (earlier.settingsDigest == now.settingsDigest) return changes;
  const std::size_t count = std::min(earlier.settings.size(), now.settings.size());
  for (std::size_t i = 0; i < count; ++i)
    if (earlier.settings[i] != now.settings[i])
      changes.push_back({static_cast<RunSetting>(i), earlier.settings[i], now.settings[i]});
  return changes;
}

RunIdentity identifyRun(const std::vector<ItemRow>& rows, const RunSettings& settings,
                        std::string_view savePath, std::string_view mallItemHost) {
  Md5 list;
  std::string row;
  for (const ItemRow& r : rows) {
    row.clear();
    putRow(row, r);
    list.update(row);
  }
  return {list.hex(), md5Hex(settingsText(settings, savePath, mallItemHost)),
          static_cast<int>(rows.size()), namedSettings(settings, savePath, mallItemHost)};
}

std::string journalPath(std::string_view pictureFolder) {
  std::string path(pictureFolder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + ".tessaly-run";
}

JournalState readJournal(std::string_view path) {
  JournalState state;
  const File file = openForReading(path);
  if (!file) return state;
  RecordReader reader(file.get(), RecordReader::ListRows::Skip);
  char kind = 0;
  std::string payload;
  if (!reader.next(kind, payload) || kind != kIdentity) return state;
  Fields f(payload);
  long long total = 0;
  f.text(state.identity.listDigest);
  f.text(state.identity.settingsDigest);
  f.number(total);
  // A list of more rows than any shop has is a damaged record, not a reason to reserve
  // gigabytes for its statuses.
  if (!f.ok() || total < 0 || total > kMaxJournalRows) return state;
  state.identity.itemTotal = static_cast<int>(total);
  // The settings one by one, after the rest: older journals end here.
  long long named = 0;
  if (!f.atEnd() && (!f.number(named) || named > 64)) return state;
  for (long long i = 0; i < named; ++i)
    if (!f.text(state.identity.settings.emplace_back())) return state;
  if (!f.atEnd() && !f.number(state.identity.startedAt)) return state;
  state.found = true;
  state.status.assign(static_cast<std::size_t>(total), ItemStatus::Pending);
  state.lastEntry.assign(static_cast<std::size_t>(total), 0);
  state.validLength = reader.offset();

  JournalEntry entry;
  while (reader.next(kind, payload)) {
    if (kind == kEntry) {
      if (!parseEntry(payload, entry) || entry.outcome.row > total) break;
      const std::size_t i = static_cast<std::size_t>(entry.outcome.row) - 1;
      const auto count = [&state](ItemStatus s) -> int& {
        return s == ItemStatus::Succeeded ? state.succeeded
               : s == ItemStatus::Held    ? state.held
                                          : state.failed;
      };
      if (state.status[i] != ItemStatus::Pending) --count(state.status[i]);
      state.status[i] = entry.outcome.status;
      state.lastEntry[i] = reader.recordStart();
      ++count(entry.outcome.status);
      state.complete = false;  // a retry reopens a finished run
    } else if (kind == kComplete) {
      state.complete = true;
    } else if (kind == kRows) {
      state.afterRows = reader.offset();
    } else {
      break;
    }
    state.validLength = reader.offset();
  }
  state.damagedRows = reader.damagedRows();
  state.torn = reader.torn() || state.validLength != reader.offset();
  return state;
}

std::vector<ItemRow> journalRows(std::string_view path) {
  std::vector<ItemRow> rows;
  const File file = openForReading(path);
  if (!file) return rows;
  RecordReader reader(file.get());
  char kind = 0;
  std::string payload;
  while (reader.next(kind, payload)) {
    if (kind != kRows) continue;
    Fields f(payload);
    long long count = 0;
    f.number(count);
    for (long long i = 0; f.ok() && i < count; ++i) {
      ItemRow row;
      f.text(row.title);
      f.text(row.price);
      f.text(row.address);
      f.text(row.id);
      rows.push_back(std::move(row));
    }
    if (!f.ok()) rows.clear();
    break;
  }
  if (reader.damagedRows()) rows.clear();
  return rows;
}

bool forEachFinalEntry(std::string_view path, const JournalState& state,
                       const std::function<bool(const JournalEntry&)>& visit) {
  const File file = openForReading(path);
  if (!file) return false;
  RecordReader reader(file.get(), RecordReader::ListRows::Skip);
  char kind = 0;
  std::string payload;
  JournalEntry entry;
  while (reader.offset() < state.validLength && reader.next(kind, payload)) {
    if (kind != kEntry || !parseEntry(payload, entry)) continue;
    const std::size_t i = static_cast<std::size_t>(entry.outcome.row) - 1;
    if (i >= state.lastEntry.size() || state.lastEntry[i] != reader.recordStart()) continue;
    if (!visit(entry)) return true;
  }
  return reader.good() || reader.offset() >= state.validLength;
}

bool forEachFinalEntryByRow(std::string_view path, const JournalState& state,
                            const std::function<bool(const JournalEntry&)>& visit) {
  const File file = openForReading(path);
  if (!file) return false;
  RecordReader reader(file.get(), RecordReader::ListRows::Skip);
  char kind = 0;
  std::string payload;
  JournalEntry entry;
  for (std::size_t i = 0; i < state.status.size() && reader.good(); ++i) {
    if (state.status[i] == ItemStatus::Pending) continue;
    if (!reader.seek(state.lastEntry[i]) || !reader.next(kind, payload)) return false;
    if (kind != kEntry || !parseEntry(payload, entry) ||
        static_cast<std::size_t>(entry.outcome.row) != i + 1)
      return false;  // the file changed since it was read
    if (!visit(entry)) return true;
  }
  return reader.good();
}

WriteResult writePackageFromJournal(std::string_view journal, const JournalState& state,
                                    std::string_view header, std::string_view packagePath,
                                    std::string_view tail, RowOrigins* origins) {
  return writeFileAtomically(
      packagePath,
      [&](const FileSink& write) {
        write(header);
        const bool read = forEachFinalEntry(journal, state, [&](const JournalEntry& e) {
          if (e.outcome.status != ItemStatus::Succeeded) return true;
          if (origins) origins->push_back({e.outcome.row, e.outcome.itemId});
          return write(e.packageRow);
        });
        write(tail);
        return read ? std::string() : std::string(journal) + ": cannot be read";
      },
      AtLink::ReplaceIt);
}

RowOrigins finishedRunRowOrigins(std::string_view journal) {
  const JournalState state = readJournal(journal);
  RowOrigins origins;
  if (!state.found || !state.complete) return origins;
  const bool read = forEachFinalEntry(journal, state, [&](const JournalEntry& e) {
    if (e.outcome.status == ItemStatus::Succeeded)
      origins.push_back({e.outcome.row, e.outcome.itemId});
    return true;
  });
  if (!read) origins.clear();
  return origins;
}

JournalWriter::~JournalWriter() {
  close();
}

bool JournalWriter::create(std::string_view path, const RunIdentity& identity,
                           const std::vector<ItemRow>& rows) {
  std::string id;
  put(id, identity.listDigest);
  put(id, identity.settingsDigest);
  put(id, identity.itemTotal);
  put(id, static_cast<long long>(identity.settings.size()));
  for (const std::string& value : identity.settings) put(id, value);
  put(id, identity.startedAt);
  // The list record is as large as the list: it is made twice in pieces, for its length
  // and checksum first, then for its bytes, and never held whole.
  std::string count;
  put(count, static_cast<long long>(rows.size()));
  std::size_t length = count.size();
  uint64_t sum = checksum(count);
  std::string row;
  for (const ItemRow& r : rows) {
    row.clear();
    putRow(row, r);
    length += row.size();
    sum = checksum(row, sum);
  }
  char head[64];
  const int headLength = std::snprintf(head, sizeof head, "%c %zu %016llx\n", kRows, length,
                                       static_cast<unsigned long long>(sum));
  stopFlusher();
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  path_ = path;
  // A new file in the journal's place: whatever was there, a link too, is replaced.
  fd_ = openNewFile(path, O_APPEND);
  if (fd_ < 0) {
    error_ = systemError(path, errno);
    return false;
  }
  // No worker writes yet: the records may go out in several writes.
  std::string pending = std::string(kMagic) + frame(kIdentity, id);
  pending.append(head, static_cast<std::size_t>(headLength));
  pending += count;
  for (const ItemRow& r : rows) {
    putRow(pending, r);
    if (pending.size() >= 64 * 1024) {
      if (!writeLocked(pending)) return false;
      pending.clear();
    }
  }
  pending += '\n';
  if (!writeLocked(pending)) return false;
  if (flush_ && ::fdatasync(fd_) != 0) {
    error_ = systemError(path, errno);
    return false;
  }
  startFlusher();
  return true;
}

bool JournalWriter::reopen(std::string_view path, uint64_t validLength) {
  stopFlusher();
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  path_ = path;
  fd_ = ::open(fileSystemPath(path).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(validLength)) != 0) {
    error_ = systemError(path, errno);
    return false;
  }
  startFlusher();
  return true;
}

bool JournalWriter::rebuild(std::string_view path, const RunIdentity& identity,
                            const std::vector<ItemRow>& rows, uint64_t from, uint64_t to) {
  const std::string target(path);
  const std::string temporary = target + ".new";
  if (!create(temporary, identity, rows)) return false;
  const File old = openForReading(target);
  bool copied = old && std::fseek(old.get(), static_cast<long>(from), SEEK_SET) == 0;
  {
    std::lock_guard lock(mutex_);
    char chunk[65536];
    for (uint64_t left = to > from ? to - from : 0; copied && left > 0;) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(left, sizeof chunk));
      copied = std::fread(chunk, 1, want, old.get()) == want &&
               writeLocked(std::string_view(chunk, want));
      left -= want;
    }
    if (copied &&
        ::rename(fileSystemPath(temporary).c_str(), fileSystemPath(target).c_str()) != 0) {
      error_ = systemError(target, errno);
      copied = false;
    }
    if (copied) path_ = target;
  }
  if (!copied) {
    if (error_.empty()) error_ = target + ": " + std::generic_category().message(EIO);
    close();
    ::unlink(fileSystemPath(temporary).c_str());
  }
  return copied;
}

void JournalWriter::startFlusher() {
  if (!flush_ || flusher_.joinable()) return;
  stopping_ = false;
  unflushed_ = false;
  flusher_ = std::thread([this] { flushLoop(); });
}

void JournalWriter::stopFlusher() {
  {
    std::lock_guard lock(mutex_);
    if (!flusher_.joinable()) return;
    stopping_ = true;
  }
  flushWanted_.notify_all();
  flusher_.join();
}

// Between two flushes of the journal: what a power cut can cost at most, besides the
// flush itself.
constexpr std::chrono::milliseconds kFlushPause{200};

// One flush covers every record written before it began; records written while it runs
// wait for the next one. The file stays open until this thread has ended.
void JournalWriter::flushLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    flusherIdle_ = true;
    flushWanted_.wait(lock, [this] { return unflushed_ || stopping_; });
    flusherIdle_ = false;
    if (!unflushed_) return;  // stopping, with nothing left to flush
    unflushed_ = false;
    const int fd = fd_;
    lock.unlock();
    const int failed = fd >= 0 && ::fdatasync(fd) != 0 ? errno : 0;
    lock.lock();
    if (failed) error_ = systemError(path_, failed);
    // A flush also commits the pictures written meanwhile; flushing without a pause would
    // keep the disk busy for the workers' picture files. Stop does not wait for it.
    flushWanted_.wait_for(lock, kFlushPause, [this] { return stopping_; });
  }
}

bool JournalWriter::append(const JournalEntry& entry) {
  return writeRecord(kEntry, entryPayload(entry));
}

bool JournalWriter::markComplete() {
  return writeRecord(kComplete, {});
}

bool JournalWriter::writeRecord(char kind, const std::string& payload) {
  const std::string record = frame(kind, payload);
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (!writeLocked(record)) return false;
    unflushed_ = true;
    // A flusher in its pause takes the record with its next flush: waking it there would
    // only send it back to sleep.
    wake = flusherIdle_;
  }
  if (wake) flushWanted_.notify_one();
  return true;
}

bool JournalWriter::writeLocked(std::string_view bytes) {
  if (fd_ < 0) {
    error_ = path_ + ": not open";
    return false;
  }
  // One write per record: with O_APPEND nothing of another record lands inside it.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = systemError(path_, errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void JournalWriter::close() {
  stopFlusher();  // it flushes what was written before it ends
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string JournalWriter::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace tessaly
