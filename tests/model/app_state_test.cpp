/*
 * Checks the model pieces separately. The item list is tested for row edits, the change notices
 * its observers get, snapshots that outlive later edits, and appends from several threads. The
 * activity log is tested for its stamped lines and its cap on kept lines. Endpoint and run-folder
 * settings are read from the environment, the default save path is built and split, and run
 * control goes through pause, stop and reset. Each test builds its own objects, but the Endpoints
 * test sets and clears process environment variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "model/activity_log.hpp"
#include "model/endpoints.hpp"
#include "model/item_list.hpp"
#include "model/save_path.hpp"
#include "support/gbk.hpp"
#include "support/run_control.hpp"

namespace tessaly {
namespace {

TEST(ItemList, RowsInOrderWithObserversSeeingEveryChange) {
  ItemList list;
  list.append({"a", "1", "u1", "1"});
  std::vector<ItemListChange::Kind> seen;
  int replacedRows = -1;
  // Adding an observer reports the current rows at once as one Replaced change, so replacedRows is
  // already 1 before any further edit.
  const int id = list.addObserver([&](const ItemListChange& c) {
    seen.push_back(c.kind);
    if (c.kind == ItemListChange::Kind::Replaced) replacedRows = static_cast<int>(c.rows.size());
  });
  EXPECT_EQ(replacedRows, 1);
  list.append({"b", "2", "u2", "2"});
  list.append({"b", "3", "u3", "3"});
  list.append({"c", "4", "u4", "4"});
  EXPECT_TRUE(list.setCell(1, 1, "9"));
  // Row 7 is past the four rows, so setCell refuses and nothing is reported; the expected sequence
  // holds only the one CellChanged from row 1.
  EXPECT_FALSE(list.setCell(7, 1, "9"));
  list.erase({2, 0, 2});  // exactly the rows named, duplicates ignored
  ASSERT_EQ(list.count(), 2);
  // Erasing rows 0 and 2 from a, b(2), b(3), c leaves b with its price set to 9, then c. erase
  // goes by index, not by title.
  EXPECT_EQ(list.row(0), (ItemRow{"b", "9", "u2", "2"}));
  EXPECT_EQ(list.row(1).id, "4");
  // Reading past the end gives a default row instead of failing.
  EXPECT_EQ(list.row(5), ItemRow{});
  list.removeObserver(id);
  // clear runs after removeObserver, so it adds nothing to seen; the two Removed entries come from
  // the two-row erase.
  list.clear();
  using K = ItemListChange::Kind;
  EXPECT_EQ(seen, (std::vector<K>{K::Replaced, K::Appended, K::Appended, K::Appended,
                                  K::CellChanged, K::Removed, K::Removed}));
  EXPECT_EQ(list.count(), 0);
}

TEST(ItemList, RemovingDuplicatesKeepsTheFirstRowOfEachId) {
  ItemList list;
  list.appendAll({{"a", "1", "u", "7"},
                  {"b", "2", "u", "8"},
                  {"a again", "3", "u", "7"},
                  {"no id", "4", "u", ""},
                  {"no id", "4", "u", ""},
                  {"b again", "5", "u", "8"},
                  {"a thrice", "6", "u", "7"},
                  {"c", "7", "u", "9"}});
  std::vector<int> removed;
  list.addObserver([&](const ItemListChange& c) {
    if (c.kind == ItemListChange::Kind::Removed) removed.push_back(c.index);
  });
  // Ids 7 and 8 repeat, so "a again", "b again" and "a thrice" go. Both rows with an empty id
  // stay, so an empty id is never treated as a duplicate.
  EXPECT_EQ(list.removeDuplicates(), 3);
  // Removals are reported from the highest index down, so each index still names the removed row
  // in a list that has lost only later rows.
  EXPECT_EQ(removed, (std::vector<int>{6, 5, 2}));  // each index valid when reported
  std::vector<std::string> titles;
  for (const auto& row : list.snapshot()) titles.push_back(row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "no id", "no id", "c"}));
  // A second pass finds nothing to remove.
  EXPECT_EQ(list.removeDuplicates(), 0);
}

// Removing many rows is one change whose rows are the list as it now is, so that a view
// mirroring the list follows in one step; removing a few still names each row.
TEST(ItemList, ManyRemovedRowsAreOneChange) {
  const int kRows = 1000;
  std::vector<ItemRow> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back({"t", "1", "u", std::to_string(i % 500)});
  ItemList list;
  list.appendAll(rows);
  std::vector<ItemRow> mirror;
  int changes = 0;
  list.addObserver([&](const ItemListChange& c) {
    ++changes;
    if (c.kind == ItemListChange::Kind::Replaced) mirror = c.rows;
    if (c.kind == ItemListChange::Kind::Removed) mirror.erase(mirror.begin() + c.index);
  });
  changes = 0;  // adding an observer hands it the rows as they are
  // Ids 0 to 499 appear twice, so 500 rows go; with that many, one Replaced change carries the
  // remaining rows, and mirror matches the list.
  EXPECT_EQ(list.removeDuplicates(), kRows / 2);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(mirror, list.snapshot());
  ASSERT_EQ(list.count(), kRows / 2);
  // The first row of each id survives, so the last one is id 499.
  EXPECT_EQ(list.row(kRows / 2 - 1).id, std::to_string(kRows / 2 - 1));

  std::vector<int> everyOther;
  // Indices 499, 497, down to 1: 250 rows, enough to arrive as one change again.
  for (int i = kRows / 2 - 1; i >= 0; i -= 2) everyOther.push_back(i);
  list.erase(everyOther);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(mirror, list.snapshot());
  ASSERT_EQ(list.count(), kRows / 4);
  // With the odd ids gone, the rows hold the even ids, so row 1 is id 2.
  EXPECT_EQ(list.row(1).id, "2");

  changes = 0;
  list.erase({3, -1, 1, 1, 900});  // out of range ignored, the rest one by one
  // Of 3, -1, 1, 1 and 900, only 3 and 1 name rows, and the repeated 1 counts once, giving two
  // Removed changes.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(mirror, list.snapshot());
}

TEST(ItemList, ASharedSnapshotKeepsItsRowsWhateverTheListDoesNext) {
  const std::vector<ItemRow> start = {
      {"A", "1", "a", "1"}, {"B", "2", "b", "2"}, {"A", "1", "a", "1"}};
  const std::vector<std::function<void(ItemList&)>> changes = {
      [](ItemList& l) {
        l.append({"C", "3", "c", "3"});
      },
      [](ItemList& l) {
        l.appendAll({{"C", "3", "c", "3"}});
      },
      [](ItemList& l) { l.erase({0}); },
      [](ItemList& l) { l.setCell(1, 0, "x"); },
      [](ItemList& l) { l.removeDuplicates(); },
      [](ItemList& l) { l.clear(); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    ItemList list;
    list.appendAll(start);
    // The snapshot must keep the start rows through every kind of change, including
    // removeDuplicates, which drops the repeated row A.
    const auto shared = list.sharedSnapshot();
    changes[i](list);
    EXPECT_EQ(*shared, start);
    // This shows the change really reached the list, so the check above is not vacuous.
    EXPECT_NE(list.snapshot(), start);
    changes[i](list);  // and a second change goes to the list's own copy
    EXPECT_EQ(*shared, start);
  }
}

TEST(ItemList, ConcurrentAppendsKeepRowsWhole) {
  ItemList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t)
    threads.emplace_back([&list, t] {
      for (int i = 0; i < 400; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        list.append({"title" + tag, "price" + tag, "address" + tag, tag});
      }
    });
  for (auto& t : threads) t.join();
  // Five threads append 400 rows each; the count and the per-row field checks show that no append
  // was lost or mixed with another.
  ASSERT_EQ(list.count(), 2000);
  for (const auto& row : list.snapshot()) {
    EXPECT_EQ(row.title, "title" + row.id);
    EXPECT_EQ(row.address, "address" + row.id);
  }
}

TEST(ActivityLog, StampsEveryLineAndKeepsThemInOrder) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, which is how these fields match the stamp below;
  // tm_isdst -1 lets mktime decide daylight saving.
  t.tm_year = 113, t.tm_mon = 11, t.tm_mday = 9, t.tm_hour = 18, t.tm_min = 30, t.tm_sec = 0,
  t.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t));
  // The log takes its clock as a callable, so a fixed time makes the stamp predictable.
  ActivityLog log([when] { return when; });
  std::vector<std::string> observed;
  log.addObserver([&](const std::string& line) { observed.push_back(line); });
  log.appendLogLine(gbk("  一\r\n"));
  log.appendLogLine(gbk("  二\r\n"));
  // The stamp goes before each line's own text, and the line's leading spaces and CR LF are kept.
  EXPECT_EQ(log.text(), gbk("2013年12月9日18时30分  一\r\n2013年12月9日18时30分  二\r\n"));
  EXPECT_EQ(observed, log.lines());
}

TEST(ActivityLog, KeepsTheLatestLinesWhileObserversSeeEveryOne) {
  ActivityLog log;
  std::size_t observed = 0;
  log.addObserver([&](const std::string&) { ++observed; });
  const std::size_t total = ActivityLog::kKeptLines + 5;
  for (std::size_t i = 1; i <= total; ++i) log.appendLogLine(std::to_string(i) + "\r\n");
  EXPECT_EQ(observed, total);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), ActivityLog::kKeptLines);
  EXPECT_TRUE(lines.front().ends_with("6\r\n"));
  EXPECT_TRUE(lines.back().ends_with(std::to_string(total) + "\r\n"));
}

TEST(Endpoints, EnvironmentOverridesDefaults) {
  ::unsetenv("TESSALY_ITEM_HOST");
  ::setenv("TESSALY_API_GATEWAY", "http://gw.localhost:9//", 1);
  const Endpoints e = Endpoints::fromEnvironment();
  ::unsetenv("TESSALY_API_GATEWAY");
  // With the variable unset, the item host falls back to its default.
  EXPECT_EQ(e.itemHost, "item.taobao.com");
  EXPECT_EQ(e.mallItemHost, "detail.tmall.com");
  EXPECT_EQ(e.apiGateway, "http://gw.localhost:9");

  ::setenv("TESSALY_RUN_DIR", "/tmp/run dir/", 1);
  // The run folder comes from TESSALY_RUN_DIR without its trailing slash; when it is unset, a
  // non-empty fallback is used.
  EXPECT_EQ(runDirectory(), "/tmp/run dir");
  ::unsetenv("TESSALY_RUN_DIR");
  EXPECT_FALSE(runDirectory().empty());
}

TEST(SavePath, DefaultAndSplit) {
  const std::string path = defaultSavePath("/opt/my.tools");
  EXPECT_TRUE(path.starts_with("/opt/my.tools/csv"));
  EXPECT_TRUE(path.ends_with(".csv"));
  const SavePathParts parts = splitSavePath(path);
  EXPECT_EQ(parts.folder, "/opt/my.tools/");
  // "/opt/my.tools/" is 14 characters and ".csv" is 4, so the base name is what lies between them.
  EXPECT_EQ(parts.baseName, path.substr(14, path.size() - 14 - 4));
  struct Case {
    const char *path, *folder, *base;
  } cases[] = {{"/a/b.c/pkg.v2.csv", "/a/b.c/", "pkg"},
               {"/a/noext", "/a/", ""},
               {"x.csv", "", "x"},
               {"/a/.csv", "/a/", ""}};
  // A dot in a folder name starts no extension. The base ends at the first dot of the last part,
  // and a name with no dot, or nothing before the dot, gives an empty base.
  for (const auto& c : cases) {
    EXPECT_EQ(splitSavePath(c.path).folder, c.folder) << c.path;
    EXPECT_EQ(splitSavePath(c.path).baseName, c.base) << c.path;
  }
}

TEST(RunControl, PauseHoldsStopReleases) {
  RunControl control;
  // A fresh control passes checkpoints, and its sleeps run out normally and return true.
  EXPECT_TRUE(control.checkpoint());
  EXPECT_TRUE(control.sleepFor(std::chrono::milliseconds(1)));
  control.pause();
  std::atomic<bool> passed{false};
  // The worker blocks in checkpoint while paused; stop releases it with false.
  std::thread worker([&] { passed = control.checkpoint(); });
  control.stop();
  worker.join();
  EXPECT_FALSE(passed);
  EXPECT_TRUE(control.cancelToken().cancelled());
  // After stop, sleepFor returns false at once instead of waiting the hour.
  EXPECT_FALSE(control.sleepFor(std::chrono::hours(1)));
  // reset clears the stop and the cancel token, so checkpoints pass again.
  control.reset();
  EXPECT_FALSE(control.cancelToken().cancelled());
  EXPECT_TRUE(control.checkpoint());
}

}  // namespace
}  // namespace tessaly
