// A run's journal at work in the batch runner: stopping and continuing, a torn journal,
// changed lists and options, retrying the failed items, and what the report says.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "common/csv_reader.hpp"
#include "common/sim_market.hpp"
#include "common/temp_folder.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "model/program_state.hpp"
#include "model/save_target.hpp"
#include "openapi/key_list.hpp"
#include "package/package_format.hpp"
#include "package/package_layout.hpp"
#include "run/batch_runner.hpp"
#include "run/run_journal.hpp"
#include "sim_server.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::readCsv;

const std::size_t kIdColumn = columnIndex(5, Column::ItemId);
const std::size_t kPictureColumn = columnIndex(5, Column::Pictures);

class RunResumeTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(market.start(state));
    savePath = market.savePath();
    items.appendAll(market.firstRows(kItems));
    runner = std::make_unique<BatchRunner>(state, items, log, hooks());
  }

  BatchRunner::Hooks hooks() {
    BatchRunner::Hooks h;
    h.settings = [this] { return settings; };
    h.completed = [this](const BatchSummary& s) {
      ++completions;
      last = s;
    };
    h.busyPause = std::chrono::milliseconds(1);
    h.maxBusyRounds = 1;
    h.journal = journaling;
    h.freeSpace = freeSpace;
    h.itemFinished = [this](const ItemOutcome& o) {
      std::lock_guard lock(mutex);
      if (o.status == ItemStatus::Stopped) return;
      ++finishedRows[o.row];
      if (++finishedInSession == stopAfter) runner->stop();
    };
    return h;
  }

  // Runs to the end (or until stopAfter items finished); the rows finished meanwhile.
  std::set<int> session(StartMode mode, int stopAt = 0) {
    {
      std::lock_guard lock(mutex);
      finishedRows.clear();
      finishedInSession = 0;
      stopAfter = stopAt;
    }
    // A stopped session's last requests may still be arriving: count only this one's.
    EXPECT_TRUE(server.waitUntilQuiet(std::chrono::milliseconds(300), std::chrono::seconds(10)));
    server.resetCounters();
    EXPECT_EQ(runner->start(mode), StartResult::Started);
    runner->wait();
    std::lock_guard lock(mutex);
    std::set<int> rows;
    for (const auto& [row, times] : finishedRows) {
      EXPECT_EQ(times, 1) << "row " << row << " finished twice";
      rows.insert(row);
    }
    return rows;
  }

  // The package's rows by item id, with picture names (which carry the moment they were
  // named) reduced to their count.
  std::map<std::string, std::string> packageRows() const {
    std::map<std::string, std::string> rows;
    const auto records = readCsv(readWholeFile(savePath).value_or(""));
    for (std::size_t r = 3; r < records.size(); ++r) {
      auto fields = records[r];
      EXPECT_EQ(fields.size(), columnCount(5));
      if (fields.size() != columnCount(5)) continue;
      const auto pictures = static_cast<std::size_t>(
          std::count(fields[kPictureColumn].begin(), fields[kPictureColumn].end(), ';'));
      fields[kPictureColumn] = std::to_string(pictures);
      std::string joined;
      for (const auto& f : fields) joined += f + "|";
      EXPECT_TRUE(rows.emplace(fields[kIdColumn], joined).second)
          << "item " << fields[kIdColumn] << " twice";
    }
    return rows;
  }

  std::string journal() const { return journalPath(folder.path() + "/pkg"); }

  // The item ids this session asked the gateway for, with how often.
  std::map<std::string, int> gatewayRequestsById() const {
    std::map<std::string, int> byId;
    for (const std::string& request : server.requestLog()) {
      const std::size_t at = request.find("num_iid=");
      if (!request.starts_with(server.hosts().host("gw")) || at == std::string::npos) continue;
      const std::size_t from = at + 8;
      ++byId[request.substr(from, request.find_first_not_of("0123456789", from) - from)];
    }
    return byId;
  }

  static constexpr int kItems = 12;
  testing::SimMarket market;
  sim::SimServer& server = market.server;
  const testing::TempFolder& folder = market.folder;
  ProgramState state;
  ItemList items;
  ActivityLog log;
  RunSettings settings;
  std::string savePath;
  std::unique_ptr<BatchRunner> runner;
  std::mutex mutex;
  std::map<int, int> finishedRows;
  bool journaling = true;
  std::function<std::optional<std::uint64_t>(const std::string&)> freeSpace;
  int finishedInSession = 0;
  int stopAfter = 0;
  int completions = 0;
  BatchSummary last;
};

TEST_F(RunResumeTest, AStoppedRunContinuesWhereItStoppedAndEndsAsAnUninterruptedOne) {
  settings.downloadDescPictures = true;
  session(StartMode::Fresh);
  ASSERT_EQ(completions, 1);
  const std::map<std::string, std::string> uninterrupted = packageRows();
  ASSERT_EQ(uninterrupted.size(), static_cast<std::size_t>(kItems));
  const BatchSummary whole = last;
  EXPECT_FALSE(runner->unfinishedRun());
  EXPECT_TRUE(readJournal(journal()).complete) << "kept, marked finished";

  fs::remove(savePath);
  // A picture of the user's (or of an earlier run) with a name like the run's own.
  const fs::path theirs = fs::path(folder.path()) / "pkg" / (std::string(32, 'a') + ".tbi");
  ASSERT_TRUE(writeWholeFile(theirs.string(), "GIF89a").ok);
  fs::last_write_time(theirs, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto cut = fs::file_time_type::clock::now();
  server.setLatency(20);
  const std::set<int> before = session(StartMode::Fresh, 5);
  EXPECT_EQ(completions, 1) << "a stopped run reports no summary";
  EXPECT_FALSE(fileExists(savePath));
  ASSERT_GE(before.size(), 5u);
  ASSERT_LT(before.size(), static_cast<std::size_t>(kItems));
  const auto pending = runner->unfinishedRun();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->finished, static_cast<int>(before.size()));
  EXPECT_EQ(pending->total, kItems);

  // As an item cut off by the stop leaves it: a picture of the run that no row will name.
  const fs::path cutOff = fs::path(folder.path()) / "pkg" / (std::string(32, 'b') + ".tbi");
  ASSERT_TRUE(writeWholeFile(cutOff.string(), "GIF89a").ok);

  server.setLatency(0);
  const std::set<int> after = session(StartMode::Resume);
  ASSERT_EQ(completions, 2);
  for (int row : after) EXPECT_FALSE(before.count(row)) << "row " << row << " fetched again";
  EXPECT_EQ(before.size() + after.size(), static_cast<std::size_t>(kItems));
  // Only the items left are asked for. A request the stop cut off may still reach a busy
  // server after the stopped session ended; it is for an item left, never a finished one.
  const std::map<std::string, int> asked = gatewayRequestsById();
  for (int row : before) EXPECT_FALSE(asked.count(items.row(row - 1).id)) << "row " << row;
  for (int row : after) EXPECT_TRUE(asked.count(items.row(row - 1).id)) << "row " << row;
  EXPECT_LE(server.requestCount("gateway"), kItems - static_cast<int>(before.size()) +
                                                BatchRunner::kWorkers * BatchRunner::kItemsInHand);
  EXPECT_EQ(last.itemTotal, kItems);
  EXPECT_EQ(last.successCount, kItems);
  EXPECT_EQ(last.resumed, static_cast<int>(before.size()));
  EXPECT_EQ(last.pictureFailureCount, whole.pictureFailureCount);
  EXPECT_EQ(last.checkFindings, whole.checkFindings);
  EXPECT_EQ(packageRows(), uninterrupted);
  EXPECT_FALSE(runner->unfinishedRun());
  // The pictures of the items the stop cut off were fetched again under new names: the
  // run's pictures that no row names are gone, the older one is left alone.
  const std::string package = readWholeFile(savePath).value_or("");
  for (const auto& entry : fs::directory_iterator(fs::path(folder.path()) / "pkg")) {
    if (entry.path().extension() == ".tbi" && entry.last_write_time() >= cut) {
      EXPECT_NE(package.find(entry.path().stem().string()), std::string::npos)
          << entry.path().filename();
    }
  }
  EXPECT_FALSE(fs::exists(cutOff));
  EXPECT_TRUE(fs::exists(theirs));
}

// A disk that fills up during a run stops it as Stop would, with a line that says why:
// the finished items are kept and the next Start continues with the rest.
TEST_F(RunResumeTest, ADiskRunningFullStopsTheRunSoThatItCanContinue) {
  freeSpace = [this](const std::string& at) -> std::optional<std::uint64_t> {
    EXPECT_EQ(at, folder.path() + "/pkg");
    std::lock_guard lock(mutex);
    return finishedInSession >= 3 ? BatchRunner::kMinFreeBytes - 1 : BatchRunner::kMinFreeBytes;
  };
  runner = std::make_unique<BatchRunner>(state, items, log, hooks());
  std::vector<std::string> lines;
  std::mutex linesMutex;
  log.addObserver([&](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  });
  settings.downloadDescPictures = true;
  const std::set<int> before = session(StartMode::Fresh);
  EXPECT_TRUE(runner->stoppedForSpace());
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(fileExists(savePath));
  ASSERT_GE(before.size(), 3u);
  ASSERT_LT(before.size(), static_cast<std::size_t>(kItems));
  const auto pending = runner->unfinishedRun();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->finished, static_cast<int>(before.size()));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find(gbk("磁盘剩余空间不足 200 MB")) != std::string::npos;
                          }),
            1);

  freeSpace = nullptr;
  runner = std::make_unique<BatchRunner>(state, items, log, hooks());
  const std::set<int> after = session(StartMode::Resume);
  EXPECT_FALSE(runner->stoppedForSpace());
  ASSERT_EQ(completions, 1);
  for (int row : after) EXPECT_FALSE(before.count(row)) << "row " << row << " fetched again";
  EXPECT_EQ(last.successCount, kItems);
  EXPECT_EQ(packageRows().size(), static_cast<std::size_t>(kItems));
}

TEST_F(RunResumeTest, ATornJournalCostsOnlyItsLastItem) {
  server.setLatency(20);
  const std::set<int> before = session(StartMode::Fresh, 4);
  // A power cut in the middle of writing the last record.
  const std::string bytes = readWholeFile(journal()).value_or("");
  ASSERT_TRUE(writeWholeFile(journal(), bytes.substr(0, bytes.size() - 7)).ok);
  const auto pending = runner->unfinishedRun();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->finished, static_cast<int>(before.size()) - 1);

  server.setLatency(0);
  const std::set<int> after = session(StartMode::Resume);
  EXPECT_EQ(before.size() + after.size(), static_cast<std::size_t>(kItems) + 1);
  EXPECT_EQ(last.successCount, kItems);
  EXPECT_EQ(packageRows().size(), static_cast<std::size_t>(kItems));
}

// A flipped byte in the journal's list record costs no finished item: the run says the
// journal was damaged and how many finished items it kept, fetches only the rest, and
// rewrites the list record, so that a retry still finds the rows.
TEST_F(RunResumeTest, ADamagedListRecordIsSaidAndRewritten) {
  server.setLatency(20);
  const std::set<int> before = session(StartMode::Fresh, 5);
  ASSERT_GE(before.size(), 5u);
  std::string bytes = readWholeFile(journal()).value_or("");
  const std::size_t list = bytes.find("\nL ");
  ASSERT_NE(list, std::string::npos);
  bytes[bytes.find('\n', list + 1) + 10] ^= 0x20;
  ASSERT_TRUE(writeWholeFile(journal(), bytes).ok);
  const auto pending = runner->unfinishedRun();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->finished, static_cast<int>(before.size()));

  server.setLatency(0);
  session(StartMode::Resume);
  EXPECT_EQ(server.requestCount("gateway"), kItems - static_cast<int>(before.size()));
  const std::string said =
      gbk("续传记录损坏，已重写：保留了 " + std::to_string(before.size()) + " 个已完成的宝贝");
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(said) != std::string::npos; }),
            1);
  EXPECT_EQ(journalRows(journal()).size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(packageRows().size(), static_cast<std::size_t>(kItems));
}

// A journal the disk has no room for is said once, in the log and to the front-end, and
// the summary says it again. Here the disk has room again by the end (the user freed some
// while the run went on): the package is written, and the journal that broke off is not
// marked finished behind its torn record (a reader stops there, so the finished run would
// read as one to continue and fetch its items again) but removed.
TEST_F(RunResumeTest, AJournalThatCannotBeWrittenIsSaidOnce) {
  const std::string full = folder.path() + "/full";
  fs::create_directories(full);
  if (::mount("tessaly", full.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "no small file system to fill here (mounting one needs root)";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{full};
  // Room for the journal's start and a little more.
  const std::string filler = full + "/filler";
  ASSERT_TRUE(writeWholeFile(filler, std::string(2 * 1024 * 1024 - 12 * 1024, 'x')).ok);
  state.saveTarget = SaveTarget(full + "/pkg.csv");
  std::vector<std::string> said;
  BatchRunner::Hooks h = hooks();
  h.journalTrouble = [&](const std::string& line) {
    said.push_back(line);
    fs::remove(filler);
  };
  // The run would stop at once on so small a disk; here the journal is to meet it full.
  h.freeSpace = [](const std::string&) { return std::optional(BatchRunner::kMinFreeBytes); };
  BatchRunner filling(state, items, log, h);
  ASSERT_EQ(filling.start(), StartResult::Started);
  filling.wait();
  ASSERT_EQ(completions, 1);
  ASSERT_EQ(said.size(), 1u);
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [&](const std::string& l) { return l.find(said.front()) != std::string::npos; }),
            1);
  EXPECT_FALSE(last.journalTrouble.empty());
  ASSERT_TRUE(last.written) << last.writeError;
  EXPECT_EQ(last.successCount, kItems);
  EXPECT_FALSE(filling.unfinishedRun());
  EXPECT_FALSE(fs::exists(journalPath(full + "/pkg")));
}

TEST_F(RunResumeTest, AChangedListOrOptionStartsAfresh) {
  struct Case {
    const char* what;
    std::function<void(RunResumeTest&)> change;
  } cases[] = {
      {"a row removed", [](auto& t) { t.items.erase({3}); }},
      {"a title edited", [](auto& t) { t.items.setCell(0, 0, "x"); }},
      {"the layout", [](auto& t) { t.settings.record.packageVersion = 4; }},
      {"the price", [](auto& t) { t.settings.record.adjustPrice = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.setLatency(20);
    session(StartMode::Fresh, 3);
    ASSERT_TRUE(runner->unfinishedRun());
    const std::vector<ItemRow> rows = items.snapshot();
    const RunSettings kept = settings;
    const int finished = runner->unfinishedRun()->finished;
    EXPECT_FALSE(runner->supersededRun());
    c.change(*this);
    EXPECT_FALSE(runner->unfinishedRun());
    const auto superseded = runner->supersededRun();
    ASSERT_TRUE(superseded) << "starting gives up the interrupted run";
    EXPECT_EQ(superseded->finished, finished);
    server.setLatency(0);
    const std::set<int> all = session(StartMode::Resume);
    EXPECT_EQ(all.size(), items.snapshot().size()) << "every row fetched";
    EXPECT_EQ(last.resumed, 0);
    items.clear();
    items.appendAll(rows);
    settings = kept;
  }
}

TEST_F(RunResumeTest, RetryFetchesOnlyTheFailedItemsAndMergesThemIntoThePackage) {
  server.setFault("gw", sim::Fault::Empty, 3);
  session(StartMode::Fresh);
  ASSERT_EQ(last.successCount, kItems - 3);
  ASSERT_EQ(last.failures.size(), 3u);
  const std::vector<ItemOutcome> failed = runner->retryableFailures();
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0].row, last.failures[0].row);
  EXPECT_EQ(packageRows().size(), static_cast<std::size_t>(kItems - 3));

  // The window keeps only the failed rows in the list; the retry does not depend on it.
  std::vector<int> others;
  for (int i = 0; i < kItems; ++i)
    if (std::none_of(failed.begin(), failed.end(), [&](const auto& f) { return f.row == i + 1; }))
      others.push_back(i);
  items.erase(others);
  // Items that came but whose pictures did not (the simulator's missing ones) are
  // retried too, for those pictures alone.
  std::set<int> pictureRows;
  forEachFinalEntry(journal(), readJournal(journal()), [&](const JournalEntry& e) {
    if (e.outcome.status == ItemStatus::Succeeded && !e.outcome.pictureFailures.empty())
      pictureRows.insert(e.outcome.row);
    return true;
  });
  const std::set<int> retried = session(StartMode::RetryFailed);
  std::set<int> expected = pictureRows;
  for (const auto& f : failed) expected.insert(f.row);
  EXPECT_EQ(retried, expected);
  EXPECT_EQ(server.requestCount("gateway"), 3);
  EXPECT_EQ(last.itemTotal, kItems);
  EXPECT_EQ(last.successCount, kItems);
  EXPECT_TRUE(last.failures.empty());
  EXPECT_EQ(packageRows().size(), static_cast<std::size_t>(kItems));
  EXPECT_TRUE(runner->retryableFailures().empty());
  // What still fails is pictures the simulator never serves: a retry asks for those alone.
  if (pictureRows.empty()) {
    EXPECT_EQ(runner->start(StartMode::RetryFailed), StartResult::NothingToRetry);
  } else {
    EXPECT_EQ(session(StartMode::RetryFailed), pictureRows);
    EXPECT_EQ(server.requestCount("gateway"), 0);
    EXPECT_EQ(packageRows().size(), static_cast<std::size_t>(kItems));
  }
}

TEST_F(RunResumeTest, ASecondRunOnThePackageIsRefusedAndTheFirstEndsWhole) {
  struct Case {
    const char* what;
    StartMode mode;
    int packageVersion;
  } cases[] = {
      {"the same run", StartMode::Fresh, 5},
      {"continuing it", StartMode::Resume, 5},
      {"other options", StartMode::Fresh, 4},
      {"retrying its failures", StartMode::RetryFailed, 5},
  };
  server.setFault("gw", sim::Fault::Hang);  // until the faults change
  EXPECT_EQ(runner->start(StartMode::Fresh), StartResult::Started);
  ASSERT_TRUE(server.waitForRequests("gateway", 1, std::chrono::seconds(30)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings other = settings;
    other.record.packageVersion = c.packageVersion;
    std::atomic<int> touched{0};
    BatchRunner::Hooks h;
    h.settings = [&] { return other; };
    h.itemFinished = [&](const ItemOutcome&) { ++touched; };
    h.completed = [&](const BatchSummary&) { ++touched; };
    ItemList sameItems;
    sameItems.appendAll(items.snapshot());
    BatchRunner second(state, sameItems, log, h);
    EXPECT_EQ(second.start(c.mode), StartResult::Held);
    EXPECT_EQ(second.holder(), ::getpid());
    EXPECT_EQ(second.state(), BatchState::Idle);
    second.wait();
    EXPECT_EQ(touched, 0);
  }
  server.clearFaults();
  runner->wait();
  ASSERT_EQ(completions, 1);
  EXPECT_EQ(last.successCount, kItems);
  EXPECT_EQ(packageRows().size(), static_cast<std::size_t>(kItems));
  EXPECT_TRUE(readJournal(journal()).complete);
  EXPECT_FALSE(fileExists(folder.path() + "/pkg/.tessaly-lock"));
  // Let go with the run: the next one starts.
  fs::remove(savePath);
  session(StartMode::Fresh);
  EXPECT_EQ(completions, 2);
}

TEST_F(RunResumeTest, TheReportNamesExactlyTheAffectedItemsAndPictures) {
  struct Case {
    const char* what;
    std::function<void(RunResumeTest&)> spoil;
    int failedItems;
    const char* itemCode;
    bool picturesFail;
  } cases[] = {
      {"gateway refusing", [](auto& t) { t.state.endpoints.apiGateway = "http://127.0.0.1:1"; },
       kItems, "no-answer", false},
      {"empty answers", [](auto& t) { t.server.setFault("gw", sim::Fault::Empty, 2); }, 2,
       "no-answer", false},
      {"dropped pictures", [](auto& t) { t.server.setFault("img", sim::Fault::Drop); }, 0, "",
       true},
      {"dropped pictures, rows kept in memory",
       [](auto& t) {
         t.server.setFault("img", sim::Fault::Drop);
         t.journaling = false;
         t.runner = std::make_unique<BatchRunner>(t.state, t.items, t.log, t.hooks());
       },
       0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearFaults();
    state.endpoints.apiGateway = "http://gw.localhost:" + std::to_string(server.port());
    c.spoil(*this);
    session(StartMode::Fresh);
    const std::string text = readWholeFile(folder.path() + "/pkg.report.json").value_or("");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(last.reportPath, folder.path() + "/pkg.report.json");
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.at("failed"), c.failedItems);

    const auto& itemEntries = json.at("failedItems");
    ASSERT_EQ(itemEntries.size(), static_cast<std::size_t>(c.failedItems));
    ASSERT_EQ(last.failures.size(), itemEntries.size());
    for (std::size_t i = 0; i < itemEntries.size(); ++i) {
      const ItemOutcome& o = last.failures[i];
      EXPECT_EQ(itemEntries[i].at("id"), o.itemId);
      EXPECT_EQ(itemEntries[i].at("row"), o.row);
      EXPECT_EQ(itemEntries[i].at("code"), c.itemCode);
      EXPECT_EQ(itemEntries[i].at("reason"), gbkToUtf8(o.reason));
    }
    // Every picture of every item that got as far as its pictures failed, and each is
    // named with its address; nothing else is.
    const auto& pictureEntries = json.at("failedPictures");
    EXPECT_EQ(pictureEntries.size(), static_cast<std::size_t>(last.pictureFailureCount));
    if (c.picturesFail) {
      std::size_t expected = 0;
      for (int i = 0; i < kItems; ++i) {
        const sim::Item& item = server.catalogue().items()[static_cast<std::size_t>(i)];
        expected += item.mainPictures.size() + item.propertyPictures.size();
      }
      EXPECT_EQ(pictureEntries.size(), expected);
      int previousRow = 0;
      for (const auto& e : pictureEntries) {
        const int row = e.at("row");
        EXPECT_GE(row, previousRow) << "in row order";
        previousRow = row;
      }
      for (const auto& e : pictureEntries)
        EXPECT_TRUE(
            e.at("address").get<std::string>().starts_with("http://" + server.hosts().picture))
            << e;
      EXPECT_FALSE(last.checkClean) << "empty pictures do not import";
    } else {
      // The pictures were served, but for the ones the catalogue leaves missing: exactly
      // those of the items that got as far as their pictures fail, and nothing else.
      std::set<int> failedRows;
      for (const ItemOutcome& o : last.failures) failedRows.insert(o.row);
      std::multiset<std::string> expected, named;
      for (int i = 0; i < kItems; ++i) {
        if (failedRows.count(i + 1)) continue;
        for (const std::string& p :
             server.catalogue().items()[static_cast<std::size_t>(i)].mainPictures)
          if (p.starts_with("/missing/")) expected.insert(p);
      }
      for (const auto& e : pictureEntries) {
        const std::string address = e.at("address");
        const std::size_t at = address.find("/missing/");
        named.insert(at == std::string::npos ? address : address.substr(at));
      }
      EXPECT_EQ(named, expected);
      EXPECT_EQ(last.pictureFailureCount, static_cast<int>(expected.size()));
    }

    // The log ends with one line naming the package, the folder, the failures and the verdict.
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    const std::string end = gbkToUtf8(lines.back());
    EXPECT_NE(end.find("数据包：" + savePath), std::string::npos) << end;
    EXPECT_NE(end.find("图片文件夹：" + folder.path() + "/pkg"), std::string::npos) << end;
    EXPECT_NE(end.find("失败：" + std::to_string(c.failedItems) + " 个宝贝，" +
                       std::to_string(last.pictureFailureCount) + " 张图片"),
              std::string::npos)
        << end;
    EXPECT_NE(end.find(gbkToUtf8(last.checkVerdict)), std::string::npos) << end;
  }
}

}  // namespace
}  // namespace tessaly
