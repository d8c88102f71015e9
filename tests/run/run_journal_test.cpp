/*
 * Tests the run journal kept as .tessaly-run in the pkg folder. JournalWriter creates it with the
 * run's identity and rows, then appends one entry per finished item from any thread. readJournal
 * rebuilds each row's status and the counts, flags a torn tail and gives the valid length that
 * reopen continues from. forEachFinalEntry and writePackageFromJournal replay only the last entry
 * of each row, in finishing order. identifyRun must change whenever anything that shapes a row
 * changes.
 */
#include "run/run_journal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "common/temp_folder.hpp"
#include "run/batch_runner.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileBytes;

// Builds an entry for a 1-based row; the item id 5000+row matches the ids SetUp gives its rows, so
// row 2 gets 5002.
JournalEntry entry(int row, ItemStatus status, std::string packageRow = {}) {
  JournalEntry e;
  e.outcome.row = row;
  e.outcome.itemId = std::to_string(5000 + row);
  e.outcome.title = gbk("连衣裙 ") + std::to_string(row);
  e.outcome.status = status;
  // Only failed entries get a reason and code, which the first test reads back for row 2.
  if (status == ItemStatus::Failed) {
    e.outcome.reason = gbk("连接被拒绝");
    e.outcome.code = "refused";
  }
  e.packageRow = std::move(packageRow);
  return e;
}

class RunJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four rows numbered 1 to 4 to match entry(); the identity computed below is the baseline each
    // identity case must first reproduce.
    for (int i = 1; i <= 4; ++i)
      rows.push_back({gbk("连衣裙 ") + std::to_string(i), "9.9", "http://i/" + std::to_string(i),
                      std::to_string(5000 + i)});
    identity = identifyRun(rows, settings, "/x/pkg.csv", "mall");
  }
  std::string path() const { return journalPath(folder.path() + "/pkg"); }

  // Rows 1-3 written, row 2 failing, with a picture failure and a line break in its reason.
  void writeThree(JournalWriter& w) {
    // The pkg folder is made first so create has a place for the journal file.
    std::filesystem::create_directories(folder.path() + "/pkg");
    ASSERT_TRUE(w.create(path(), identity, rows)) << w.error();
    // The package row holds a quoted CR LF inside a field, so reading it back whole shows line
    // breaks inside a payload survive.
    JournalEntry third = entry(3, ItemStatus::Succeeded, "row3,\"a\r\nb\"\r\n");
    // Values with colons, a backslash and a file URL check that list items come back unchanged.
    third.outcome.removedReferences = {"file:///etc/passwd", "C:\\x:1:"};
    // Entries go in as rows 3, 2, 1; the package later follows this finishing order, not row
    // order.
    ASSERT_TRUE(w.append(third));
    JournalEntry failed = entry(2, ItemStatus::Failed);
    failed.outcome.reason += "\r\n:12:";
    failed.outcome.pictureFailures = {
        {"http://img/a.jpg", gbk("超时"), "timeout", ""},
        {"http://img/b.jpg", gbk("返回内容为空"), "empty", folder.path() + "/pkg/b.tbi"}};
    ASSERT_TRUE(w.append(failed));
    ASSERT_TRUE(w.append(entry(1, ItemStatus::Succeeded, "row1\r\n")));
  }

  TempFolder folder;
  std::vector<ItemRow> rows;
  RunSettings settings;
  RunIdentity identity;
};

TEST_F(RunJournalTest, ReadsBackWhatWasWrittenAndAssemblesThePackageInFinishingOrder) {
  JournalWriter w;
  writeThree(w);
  EXPECT_EQ(path(), folder.path() + "/pkg/.tessaly-run");

  JournalState s = readJournal(path());
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.identity, identity);
  EXPECT_FALSE(s.complete);
  EXPECT_FALSE(s.torn);
  // Rows 1 and 3 succeeded and row 2 failed; row 4 has no entry and stays Pending.
  EXPECT_EQ(s.succeeded, 2);
  EXPECT_EQ(s.failed, 1);
  EXPECT_EQ(s.status, (std::vector<ItemStatus>{ItemStatus::Succeeded, ItemStatus::Failed,
                                               ItemStatus::Succeeded, ItemStatus::Pending}));
  // journalRows gives back exactly the rows passed to create.
  EXPECT_EQ(journalRows(path()), rows);

  std::vector<JournalEntry> seen;
  // Returning true goes on to the next entry; entries arrive in finishing order, so seen[0] is row
  // 3 and seen[1] is row 2.
  ASSERT_TRUE(forEachFinalEntry(path(), s, [&](const JournalEntry& e) {
    seen.push_back(e);
    return true;
  }));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].packageRow, "row3,\"a\r\nb\"\r\n");
  EXPECT_EQ(seen[0].outcome.removedReferences,
            (std::vector<std::string>{"file:///etc/passwd", "C:\\x:1:"}));
  EXPECT_TRUE(seen[1].outcome.removedReferences.empty());
  EXPECT_EQ(seen[1].outcome.reason, gbk("连接被拒绝") + "\r\n:12:");
  EXPECT_EQ(seen[1].outcome.code, "refused");
  ASSERT_EQ(seen[1].outcome.pictureFailures.size(), 2u);
  EXPECT_EQ(seen[1].outcome.pictureFailures[1].address, "http://img/b.jpg");
  EXPECT_EQ(seen[1].outcome.pictureFailures[1].reason, gbk("返回内容为空"));
  EXPECT_EQ(seen[1].outcome.pictureFailures[0].file, "");
  EXPECT_EQ(seen[1].outcome.pictureFailures[1].file, folder.path() + "/pkg/b.tbi");
  EXPECT_EQ(seen[1].outcome.title, gbk("连衣裙 2"));

  // A retried row: its later entry counts, and its row takes its new place.
  ASSERT_TRUE(w.markComplete());
  // The complete flag is dropped again by any later append, as the check after the next two
  // appends shows.
  EXPECT_TRUE(readJournal(path()).complete);
  // Row 2's new Succeeded entry replaces its Failed one: succeeded becomes 4, failed 0, and row 2
  // moves after row 1 in the package.
  ASSERT_TRUE(w.append(entry(2, ItemStatus::Succeeded, "row2\r\n")));
  ASSERT_TRUE(w.append(entry(4, ItemStatus::Succeeded, "row4\r\n")));
  s = readJournal(path());
  EXPECT_FALSE(s.complete);
  EXPECT_EQ(s.succeeded, 4);
  EXPECT_EQ(s.failed, 0);
  const std::string package = folder.path() + "/pkg.csv";
  // The header comes first, then each final entry's package row in finishing order: 3, 1, 2, 4.
  ASSERT_TRUE(writePackageFromJournal(path(), s, "H\r\n", package).ok);
  EXPECT_EQ(readFileBytes(package), "H\r\nrow3,\"a\r\nb\"\r\nrow1\r\nrow2\r\nrow4\r\n");

  // A row the listing rules held back: counted apart, no row, its changes kept.
  JournalEntry held = entry(4, ItemStatus::Held);
  held.outcome.reason = gbk("价格是占位价：9999");
  held.outcome.code = "decoy-price";
  held.outcome.ruleChanges = {{"price", "9999 -> 12000"}, {"title-cut", gbk("截到 60 字节")}};
  // This Held entry replaces row 4's Succeeded one: succeeded drops from 4 to 3, held becomes 1,
  // and finished() still gives 4.
  ASSERT_TRUE(w.append(held));
  s = readJournal(path());
  EXPECT_EQ(s.succeeded, 3);
  EXPECT_EQ(s.held, 1);
  EXPECT_EQ(s.finished(), 4);
  EXPECT_EQ(s.status[3], ItemStatus::Held);
  ASSERT_TRUE(forEachFinalEntryByRow(path(), s, [&](const JournalEntry& e) {
    // Row 4's final entry carries the held entry's code and rule changes just as written.
    if (e.outcome.row == 4) {
      EXPECT_EQ(e.outcome.code, "decoy-price");
      EXPECT_EQ(e.outcome.ruleChanges, held.outcome.ruleChanges);
    }
    return true;
  }));
  // A held row adds no package line, so row4 drops out of the rebuilt package.
  ASSERT_TRUE(writePackageFromJournal(path(), s, "H\r\n", package).ok);
  EXPECT_EQ(readFileBytes(package), "H\r\nrow3,\"a\r\nb\"\r\nrow1\r\nrow2\r\n");
}

TEST_F(RunJournalTest, ATornOrDamagedTailIsCutOffAndTheRunContinuesAfterIt) {
  JournalWriter w;
  writeThree(w);
  w.close();
  const std::string whole = readFileBytes(path());
  // The last "E " marks the head of the final entry, row 1's, which every cut below damages.
  const std::size_t lastStart = whole.rfind("E ");
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
  } cases[] = {
      {"cut in the payload", [&](std::string b) { return b.substr(0, b.size() - 4); }},
      {"cut in the head line", [&](std::string b) { return b.substr(0, lastStart + 3); }},
      {"no final line break", [&](std::string b) { return b.substr(0, b.size() - 1); }},
      {"a byte changed",
       [&](std::string b) {
         // Flipping one bit near the end keeps the length the same, so only the bytes themselves
         // show the damage.
         b[b.size() - 3] ^= 0x20;
         return b;
       }},
      {"zeros after it", [&](std::string b) { return b + std::string(512, '\0'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = c.damage(whole);
    writeFileBytes(path(), damaged);
    // Only the zero padding makes the file longer; then all three entries stay valid and the tail
    // is cut at the old length, otherwise the last entry is dropped and validLength is its start.
    const bool lastKept = damaged.size() > whole.size();
    JournalState s = readJournal(path());
    ASSERT_TRUE(s.found);
    EXPECT_TRUE(s.torn);
    EXPECT_EQ(s.finished(), lastKept ? 3 : 2);
    EXPECT_EQ(s.validLength, lastKept ? whole.size() : lastStart);

    JournalWriter more;
    // Reopening at validLength puts the new row 4 after the last good entry, after which nothing
    // reads as torn and one more row is finished.
    ASSERT_TRUE(more.reopen(path(), s.validLength)) << more.error();
    ASSERT_TRUE(more.append(entry(4, ItemStatus::Succeeded, "row4\r\n")));
    more.close();
    s = readJournal(path());
    EXPECT_FALSE(s.torn);
    EXPECT_EQ(s.finished(), lastKept ? 4 : 3);
    EXPECT_EQ(s.status[3], ItemStatus::Succeeded);
  }

  // Not a journal at all, or only part of its identity: nothing is found.
  for (const std::string& bytes : {std::string("garbage\n"), whole.substr(0, 30), std::string()}) {
    writeFileBytes(path(), bytes);
    EXPECT_FALSE(readJournal(path()).found);
  }
  // A path with no file at all also reads as not found.
  EXPECT_FALSE(readJournal(folder.path() + "/none").found);
}

TEST_F(RunJournalTest, TheIdentityFollowsTheRowsAndEverythingThatShapesARow) {
  struct Case {
    const char* what;
    std::function<void(std::vector<ItemRow>&, RunSettings&, std::string&, std::string&)> change;
  } cases[] = {
      {"a title", [](auto& r, auto&, auto&, auto&) { r[1].title += "x"; }},
      {"a price", [](auto& r, auto&, auto&, auto&) { r[1].price = "1"; }},
      {"an id", [](auto& r, auto&, auto&, auto&) { r[3].id = "1"; }},
      {"the order", [](auto& r, auto&, auto&, auto&) { std::swap(r[0], r[1]); }},
      {"a row less", [](auto& r, auto&, auto&, auto&) { r.pop_back(); }},
      {"the layout", [](auto&, auto& s, auto&, auto&) { s.record.packageVersion = 4; }},
      {"the price percent", [](auto&, auto& s, auto&, auto&) { s.record.pricePercent = "90"; }},
      {"price adjustment", [](auto&, auto& s, auto&, auto&) { s.record.adjustPrice = true; }},
      {"stock", [](auto&, auto& s, auto&, auto&) { s.record.unifyStock = true; }},
      {"a replacement", [](auto&, auto& s, auto&, auto&) { s.record.replacements[2].first = "a"; }},
      {"description pictures", [](auto&, auto& s, auto&, auto&) { s.downloadDescPictures = true; }},
      {"failure mode", [](auto&, auto& s, auto&, auto&) { s.pictureFailureMode = 2; }},
      {"the save path", [](auto&, auto&, auto& p, auto&) { p = "/x/pkg.txt"; }},
      {"the mall host", [](auto&, auto&, auto&, auto& h) { h = "other"; }},
      {"a price band",
       [](auto&, auto& s, auto&, auto&) {
         s.record.rules.price.bands = {{0, 50, 150, 5}};
       }},
      {"a price ending",
       [](auto&, auto& s, auto&, auto&) { s.record.rules.price.ending = PriceEnding::Nine; }},
      {"a stock cap",
       [](auto&, auto& s, auto&, auto&) {
         s.record.rules.stock = {StockMode::Cap, "", 5, false};
       }},
      {"a title prefix", [](auto&, auto& s, auto&, auto&) { s.record.rules.title.prefix = "x"; }},
      {"the word mode",
       [](auto&, auto& s, auto&, auto&) {
         s.record.wordsMode = WordsMode::Flag;
         s.record.words = std::make_shared<const WordList>(readWordList("a\n"));
       }},
      {"the description clean-up",
       [](auto&, auto& s, auto&, auto&) { s.record.cleanup.contacts = true; }},
      {"the decoy guard",
       [](auto&, auto& s, auto&, auto&) { s.record.rules.guard = GuardMode::Flag; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ItemRow> r = rows;
    RunSettings s = settings;
    std::string savePath = "/x/pkg.csv", host = "mall";
    // Each case first checks that the unchanged inputs give the same identity, then that its
    // single change alters it.
    EXPECT_EQ(identifyRun(r, s, savePath, host), identity);
    c.change(r, s, savePath, host);
    EXPECT_NE(identifyRun(r, s, savePath, host), identity);
  }
}

TEST_F(RunJournalTest, WorkersAppendAtTheSameTime) {
  // Two hundred copies of the first row; the identity is recomputed because it follows the rows.
  rows.resize(200, rows[0]);
  identity = identifyRun(rows, settings, "/x/pkg.csv", "mall");
  std::filesystem::create_directories(folder.path() + "/pkg");
  // With the flusher putting records on the disk behind the workers, and without it.
  for (const bool flush : {true, false}) {
    SCOPED_TRACE(flush);
    JournalWriter w;
    // Both settings must give the same result, since the flusher only changes when records reach
    // the disk.
    w.setFlushToDisk(flush);
    ASSERT_TRUE(w.create(path(), identity, rows));
    std::vector<std::thread> workers;
    for (int t = 0; t < 5; ++t)
      workers.emplace_back([&, t] {
        // Thread t takes rows t+1, t+6 and so on, so the five threads cover rows 1 to 200 once
        // each, with payloads of 1001 to 1200 bytes plus CR LF.
        for (int row = t + 1; row <= 200; row += 5)
          EXPECT_TRUE(
              w.append(entry(row, ItemStatus::Succeeded,
                             std::string(static_cast<std::size_t>(1000 + row), 'x') + "\r\n")));
      });
    for (auto& t : workers) t.join();
    // Read while still open (what a crash leaves), then after close.
    EXPECT_EQ(readJournal(path()).succeeded, 200);
    w.close();
    const JournalState s = readJournal(path());
    EXPECT_FALSE(s.torn);
    EXPECT_EQ(s.succeeded, 200);
    // error() stays empty because no append or close failed.
    EXPECT_EQ(w.error(), "");
  }
}

}  // namespace
}  // namespace tessaly
