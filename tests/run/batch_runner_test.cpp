/*
 * Tests BatchRunner end to end against a simulated market. Each test fills an item list, sets
 * RunSettings that the runner reads through its hooks, starts the runner and waits. It then checks
 * the BatchSummary given to the completed hook, the CSV package, the picture files, the activity
 * log and the JSON report. start() first checks its preconditions: a non-empty list, a save path
 * and a picture folder that is not a link. pause, stop and wait steer a run that is under way.
 * Faults come from the simulator's settings or from small HTTP servers that answer fixed bytes.
 */
#include "run/batch_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "common/csv_reader.hpp"
#include "common/raw_http_server.hpp"
#include "common/sim_market.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "model/program_state.hpp"
#include "model/save_target.hpp"
#include "openapi/key_list.hpp"
#include "package/item_record.hpp"
#include "package/package_format.hpp"
#include "package/package_layout.hpp"
#include "rules/default_words.hpp"
#include "rules/description_cleanup.hpp"
#include "rules/listing_rules.hpp"
#include "rules/word_list.hpp"
#include "rules/word_scan.hpp"
#include "run/run_journal.hpp"
#include "sim_server.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::readCsv;

class BatchRunnerTest : public ::testing::Test {
 protected:
  // Starts the simulator with this state. savePath then names the package file that package()
  // reads back.
  void SetUp() override {
    ASSERT_TRUE(market.start(state));
    savePath = market.savePath();
  }

  // Sets both the fixture's copy, which package() reads, and the save target the runner writes to,
  // so the two always name the same file.
  void setSavePath(const std::string& path) {
    savePath = path;
    state.saveTarget = SaveTarget(path);
  }

  // Lists the first `count` items of shop 1 as the gatherer would.
  void listItems(int count) { items.appendAll(market.firstRows(count)); }

  // Runs once to the end and expects exactly one completion, so a test that runs again must reset
  // completions first. Returns the summary the completed hook captured.
  BatchSummary run() {
    BatchRunner runner(state, items, log, hooks());
    EXPECT_EQ(runner.start(), StartResult::Started);
    runner.wait();
    EXPECT_EQ(completions, 1);
    return last;
  }

  // settings is read through a lambda each time it is called, so changing the fixture's settings
  // between runs takes effect. The 1 ms busy pause keeps retries against a busy gateway quick.
  BatchRunner::Hooks hooks() {
    BatchRunner::Hooks h;
    h.settings = [this] { return settings; };
    h.completed = [this](const BatchSummary& s) {
      ++completions;
      last = s;
    };
    h.busyPause = std::chrono::milliseconds(1);
    // Workers report outcomes concurrently, so the vector is guarded. A test that runs twice
    // clears it before its second run.
    h.itemFinished = [this](const ItemOutcome& o) {
      std::lock_guard lock(outcomesMutex);
      outcomes.push_back(o);
    };
    return h;
  }

  // "<missing>" makes a missing file fail comparisons visibly instead of matching an empty
  // package.
  std::string package() const { return readWholeFile(savePath).value_or("<missing>"); }
  // Log lines are GBK, so the UTF-8 needle is converted first. The count is of lines, not of
  // occurrences.
  int linesContaining(const std::string& utf8) const {
    const auto lines = log.lines();
    const std::string needle = gbk(utf8);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    }));
  }
  fs::path pictures() const { return folder / "pkg"; }

  testing::SimMarket market;
  sim::SimServer& server = market.server;
  const fs::path folder = market.folder.path();
  ProgramState state;
  ItemList items;
  ActivityLog log;
  RunSettings settings;
  std::string savePath;
  int completions = 0;
  BatchSummary last;
  std::mutex outcomesMutex;
  std::vector<ItemOutcome> outcomes;  // as the workers reported them
  // Rows are 1-based positions in the item list, and nullptr means no outcome for that row. It is
  // called only after a run has ended, so it reads without the lock.
  const ItemOutcome* outcomeOfRow(int row) const {
    for (const auto& o : outcomes)
      if (o.row == row) return &o;
    return nullptr;
  }
};

TEST_F(BatchRunnerTest, FullPackageInTheNewLayout) {
  listItems(3);
  settings.downloadDescPictures = true;
  const BatchSummary s = run();
  EXPECT_EQ(s.itemTotal, 3);
  EXPECT_EQ(s.successCount, 3);
  EXPECT_EQ(s.failureCount, 0);
  EXPECT_TRUE(s.written);

  const std::string csv = package();
  ASSERT_TRUE(csv.starts_with(packageHeader(5)));
  const auto records = readCsv(csv);
  // A version 5 header takes three CSV records, so three items make six records and item rows
  // start at index 3. Rows are found by item id rather than by position.
  ASSERT_EQ(records.size(), 3u + 3u);
  for (std::size_t r = 3; r < records.size(); ++r)
    EXPECT_EQ(records[r].size(), columnCount(5)) << r;

  // The row of the first item, field by field from the catalogue's values.
  const sim::Item& item = server.catalogue().items()[0];
  const auto row = std::find_if(records.begin() + 3, records.end(), [&](const auto& f) {
    return f[columnIndex(5, Column::ItemId)] == item.id;
  });
  ASSERT_NE(row, records.end());
  auto field = [&](Column c) -> const std::string& { return (*row)[columnIndex(5, c)]; };
  // The expected title goes through the same steps as the item's title: escaped by the simulator
  // as XML, converted to GBK, then cleaned.
  EXPECT_EQ(field(Column::Title), cleanTitle(utf8ToGbk(sim::xmlEscape(item.title))));
  EXPECT_EQ(field(Column::Category), item.cid);
  EXPECT_EQ(field(Column::ShopCategories), item.sellerCids);
  EXPECT_EQ(field(Column::Province), utf8ToGbk(item.state));
  EXPECT_EQ(field(Column::City), utf8ToGbk(item.city));
  EXPECT_EQ(field(Column::Price), item.price);
  EXPECT_EQ(field(Column::Quantity), item.num);
  EXPECT_EQ(field(Column::FreightPayer), mapFreightPayer(item.freightPayer, 5));
  EXPECT_EQ(field(Column::Warranty), mapWarranty(item.hasWarranty));
  EXPECT_EQ(field(Column::Properties), terminateProps(item.props));
  EXPECT_EQ(field(Column::UploadStatus), mapApproveStatus(item.approveStatus));
  std::string skus;
  for (const auto& sku : item.skus)
    skus += sku.price + ":" + sku.quantity + ":" + sku.outerId + ":" + sku.properties + ";";
  // Each SKU is written as price:quantity:outerId:properties followed by ';', and the field gets
  // one more ';'. For example, two SKUs give "10:5:A:p1;12:3:B:p2;;".
  EXPECT_EQ(field(Column::SkuProperties), utf8ToGbk(skus) + ";");
  EXPECT_EQ(field(Column::PropertyAlias), utf8ToGbk(item.propertyAlias) + ";");

  // Pictures: main ones first at positions 0..3, then the property ones, each a .tbi file.
  std::vector<std::string> entries;
  const std::string& list = field(Column::Pictures);
  // Splits the list at each ';' and keeps the ';' in each entry (next - at + 1), since the entry
  // formatters' output is compared whole. The first 32 characters are the picture's name.
  for (std::size_t at = 0, next; (next = list.find(';', at)) != std::string::npos; at = next + 1)
    entries.push_back(list.substr(at, next - at + 1));
  // The test expects four main-picture entries at positions 0 to 3, followed by one entry for each
  // property picture. Each entry needs a .tbi file in the picture folder.
  ASSERT_EQ(entries.size(), 4 + item.propertyPictures.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string name = entries[i].substr(0, 32);
    const std::string expected =
        i < 4 ? mainPictureEntry(name, static_cast<int>(i), 5)
              : propertyPictureEntry(name, item.propertyPictures[i - 4].properties, 5);
    EXPECT_EQ(entries[i], expected);
    EXPECT_TRUE(fs::exists(pictures() / (name + ".tbi"))) << name;
  }

  // The description points at local copies, the Chinese address included.
  const std::string& desc = field(Column::Description);
  EXPECT_EQ(desc.find("http://" + server.hosts().picture), std::string::npos) << desc;
  EXPECT_NE(desc.find("file://" + pictures().string() + "/"), std::string::npos);
  EXPECT_EQ(desc.find(','), std::string::npos);
  // The completion line and the write line each appear exactly once in the log for the whole run.
  EXPECT_EQ(linesContaining("个宝贝 下载完成！成功： 3 失败：0 正在写文件...\r\n"), 1);
  EXPECT_EQ(linesContaining(" 文件写成功！\r\n"), 1);
}

TEST_F(BatchRunnerTest, OldLayoutAndEmptyAnswers) {
  listItems(2);
  settings.record.packageVersion = 4;
  const BatchSummary s = run();
  EXPECT_EQ(s.successCount, 2);
  const auto records = readCsv(package());
  // A version 4 header is a single record, so two items make three records. The item link is the
  // mall address with the id and a trailing '&'.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].size(), columnCount(4));
  EXPECT_EQ(records[1].size(), columnCount(4));
  EXPECT_EQ(records[1][columnIndex(4, Column::ItemLink)],
            "http://" + server.hosts().mall +
                "/item.htm?id=" + records[1][columnIndex(4, Column::ItemId)] + "&");

  // Answers that carry no item count as failures and add no row.
  server.setFault("gw", sim::Fault::Empty);
  completions = 0;
  const BatchSummary empty = run();
  EXPECT_EQ(empty.successCount, 0);
  EXPECT_EQ(empty.failureCount, 2);
  EXPECT_EQ(package(), packageHeader(4));
}

TEST_F(BatchRunnerTest, DescriptionPictureFailureModes) {
  // Item 2 of the catalogue describes a picture that is gone.
  const sim::Item& item = server.catalogue().items()[2];
  ASSERT_NE(item.descHtml.find("/missing/"), std::string::npos);
  const std::string missing = server.hosts().picture + "/taobao/missing/" + item.id + "_m.jpg";
  items.append({"t", "1", "u", item.id});
  settings.downloadDescPictures = true;
  struct Case {
    int mode;
    bool keepsAddress;
    const char* line;
  } cases[] = {{1, true, nullptr},
               {2, false, "个宝贝 描述图片 字节集为0 已经删除 "},
               {3, false, "个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    settings.pictureFailureMode = c.mode;
    completions = 0;
    // Outcomes and completions are cleared so that each mode sees only its own run.
    outcomes.clear();
    run();
    const auto records = readCsv(package());
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3][columnIndex(5, Column::Description)].find(missing) != std::string::npos,
              c.keepsAddress);
    if (c.line) {
      EXPECT_EQ(linesContaining(c.line), 1);
    }
    // Whatever the mode does with the address, the item names the picture and why.
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_EQ(outcomes[0].pictureFailures.size(), 1u);
    EXPECT_EQ(outcomes[0].pictureFailures[0].address, "http://" + missing);
    EXPECT_EQ(outcomes[0].pictureFailures[0].code, "http-404");
  }
  // Only mode 3 tries again, so its retry line appears once across all three runs.
  EXPECT_EQ(linesContaining("个宝贝 描述图片 字节集为0 正在重新下载 "), 1);

  // Only hosted pictures: the one on another host is skipped and stays remote.
  settings.hostedPicturesOnly = true;
  completions = 0;
  run();
  EXPECT_EQ(linesContaining("  非淘宝空间图片 已跳过\r\n"), 1);
  EXPECT_NE(readCsv(package())[3][columnIndex(5, Column::Description)].find(server.hosts().picture +
                                                                            "/ext/"),
            std::string::npos);
}

TEST_F(BatchRunnerTest, SmallListsAndTheCompletionLine) {
  BatchRunner runner(state, items, log, hooks());
  // start() refuses an empty list first and then an empty save path. Neither refusal starts a run,
  // so the same runner can start once both are set.
  EXPECT_EQ(runner.start(), StartResult::EmptyList);
  listItems(1);
  setSavePath("");
  EXPECT_EQ(runner.start(), StartResult::EmptySavePath);
  setSavePath((folder / "one.csv").string());
  const BatchSummary s = run();
  EXPECT_EQ(s.itemTotal, 1);
  // Whichever worker completes, the line names the last item it claimed (0 for none).
  const std::regex line(
      gbk(" 线程：[1-5] 第：[01]/1 个宝贝 下载完成！成功： 1 失败：0 正在写文件...\r\n"));
  const auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return std::regex_search(l, line); }),
            1);
}

TEST_F(BatchRunnerTest, PauseThenStopWritesNothingAndTheNextStartBeginsAfresh) {
  listItems(6);
  // 50 ms of latency keeps requests in flight, so pause and stop arrive mid-run.
  server.setLatency(50);
  BatchRunner runner(state, items, log, hooks());
  ASSERT_EQ(runner.start(), StartResult::Started);
  runner.pause();
  EXPECT_EQ(runner.state(), BatchState::Paused);
  // stop takes a paused run back to Idle. No completion fires and no package file is created.
  runner.stop();
  EXPECT_EQ(runner.state(), BatchState::Idle);
  runner.wait();
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(fileExists(savePath));

  server.setLatency(0);
  // Starting again processes all six items, and the package holds a row for each.
  ASSERT_EQ(runner.start(), StartResult::Started);
  runner.wait();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(last.itemTotal, 6);
  EXPECT_EQ(last.successCount, 6);
  EXPECT_EQ(readCsv(package()).size(), 3u + 6u);
}

TEST_F(BatchRunnerTest, AGoneItemFailsWithItsReasonAndTheRunCompletes) {
  listItems(1);
  // Row 2 names an id the catalogue lacks, so the gateway answers ITEM_NOT_FOUND.
  items.append({gbk("下架的宝贝"), "1", "u", "999000999"});
  listItems(1);
  const BatchSummary s = run();
  EXPECT_EQ(s.successCount, 2);
  EXPECT_EQ(s.failureCount, 1);
  ASSERT_EQ(s.failures.size(), 1u);
  const ItemOutcome& gone = s.failures[0];
  EXPECT_EQ(gone.row, 2);
  EXPECT_EQ(gone.itemId, "999000999");
  EXPECT_EQ(gone.title, gbk("下架的宝贝"));
  EXPECT_EQ(gone.status, ItemStatus::Failed);
  EXPECT_EQ(gone.code, "api-error");
  EXPECT_NE(gone.reason.find("isv.item-get-service-error:ITEM_NOT_FOUND"), std::string::npos);
  // Three gateway requests for three items: the failed item gets no second call.
  EXPECT_EQ(server.requestCount("gateway"), 3) << "one call for each item";
  EXPECT_EQ(linesContaining("  获取失败 第：2/3 个宝贝   基本信息！"), 1);
  EXPECT_EQ(linesContaining("  获取成功 第：2/3 个宝贝   基本信息！"), 0);
  // The failed row logs a fetch-failure line and a download-failure line and none of the success
  // lines. The general done line appears only for the two good items.
  EXPECT_EQ(linesContaining(" 第：2/3 个宝贝 下载失败！"), 1);
  EXPECT_EQ(linesContaining(" 第：2/3 个宝贝 下载完成！"), 0);
  EXPECT_EQ(linesContaining(" 个宝贝 下载完成！\r\n"), 2);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomeOfRow(1)->status, ItemStatus::Succeeded);
  EXPECT_TRUE(outcomeOfRow(1)->reason.empty());
  EXPECT_EQ(outcomeOfRow(2)->status, ItemStatus::Failed);
}

TEST_F(BatchRunnerTest, AnswersThatNeverCameAreFailuresNotSuccesses) {
  listItems(2);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* code;
    std::string address;
  } cases[] = {
      {"empty body", [&] { server.setFault("gw", sim::Fault::Empty); }, "no-answer",
       state.endpoints.apiGateway},
      {"dropped", [&] { server.setFault("gw", sim::Fault::Drop); }, "no-answer",
       state.endpoints.apiGateway},
      {"refused", [&] { state.endpoints.apiGateway = "http://127.0.0.1:1"; }, "no-answer",
       "http://127.0.0.1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    completions = 0;
    // The log keeps growing across cases, so each case counts lines before its run and compares
    // the increase. Two fetch failures, no successes and no description fetches must be added.
    const int succeededBefore = linesContaining("  获取成功 第：");
    const int failedBefore = linesContaining("  获取失败 第：");
    const int descriptionBefore = linesContaining("个宝贝   描述信息！");
    const BatchSummary s = run();
    EXPECT_EQ(s.successCount, 0);
    ASSERT_EQ(s.failures.size(), 2u);
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(s.failures[static_cast<std::size_t>(r)].row, r + 1);
      EXPECT_EQ(s.failures[static_cast<std::size_t>(r)].code, c.code);
      EXPECT_NE(s.failures[static_cast<std::size_t>(r)].reason.find(c.address + "/router/rest"),
                std::string::npos)
          << s.failures[static_cast<std::size_t>(r)].reason;
    }
    EXPECT_EQ(linesContaining("  获取成功 第："), succeededBefore);
    EXPECT_EQ(linesContaining("  获取失败 第："), failedBefore + 2);
    EXPECT_EQ(linesContaining("个宝贝   描述信息！"), descriptionBefore);
  }
}

TEST_F(BatchRunnerTest, AnswersWithoutAUsableItemNameTheirFault) {
  // A gateway of our own, answering each case's bytes.
  struct Case {
    const char* name;
    std::string body;
    const char* code;
    std::string reasonPart;
  } cases[] = {
      {"no item", "<item_get_response><item><num>1</num></item></item_get_response>", "no-title",
       gbk("标题")},
      {"another document", "<html><body>maintenance</body></html>", "no-title", gbk("标题")},
      {"an error status", "", "no-answer", gbk("HTTP 状态 503")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case answers every request with the case's bytes. An empty body is
    // sent as status 503.
    testing::RawHttpServer gateway([&](const std::string&) {
      return testing::RawHttpServer::response(c.body.empty() ? 503 : 200, c.body);
    });
    state.endpoints.apiGateway = gateway.base();
    // The list is refilled with one item, so each failure is on row 1 of 1.
    items.clear();
    listItems(1);
    completions = 0;
    const BatchSummary s = run();
    EXPECT_EQ(s.successCount, 0);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].code, c.code) << s.failures[0].reason;
    EXPECT_NE(s.failures[0].reason.find(c.reasonPart), std::string::npos) << s.failures[0].reason;
  }
  // Each of the three cases adds one failure line for item 1/1.
  EXPECT_EQ(linesContaining(" 第：1/1 个宝贝 下载失败！"), 3);
}

// A listing whose description names local files: the row keeps only the run's own copy,
// and the report names what was taken out of that row.
TEST_F(BatchRunnerTest, LocalFilesADescriptionNamesAreTakenOutAndNamedInTheReport) {
  const std::string picture =
      "http://" + server.hosts().picture + server.catalogue().items()[0].mainPictures[0];
  // The description arrives HTML-escaped inside the XML. The first IMG points at a real picture on
  // the simulator, and the other two name local files.
  const std::string desc = "&lt;IMG src=&quot;" + picture +
                           "&quot;&gt;&lt;IMG src=&quot;file:///etc/passwd&quot;&gt;"
                           "&lt;td background=&quot;C:\\x.jpg&quot;&gt;";
  testing::RawHttpServer gateway([&](const std::string&) {
    return testing::RawHttpServer::response(200, "<item_get_response><item><title>t</title><desc>" +
                                                     desc + "</desc></item></item_get_response>");
  });
  state.endpoints.apiGateway = gateway.base();
  listItems(1);
  settings.downloadDescPictures = true;
  const BatchSummary s = run();
  ASSERT_EQ(s.successCount, 1);
  const auto records = readCsv(package());
  ASSERT_EQ(records.size(), 4u);
  const std::string row = records[3][columnIndex(5, Column::Description)];
  const std::string copy = "file://" + pictures().string() + "/t/";
  // The row begins with the run's own copy under the picture folder. Both local references are
  // emptied to "".
  EXPECT_EQ(row.find("<IMG src=\"" + copy), 0u) << row;
  EXPECT_NE(row.find("\"><IMG src=\"\"><td background=\"\">"), std::string::npos) << row;

  ASSERT_EQ(outcomes.size(), 1u);
  // removedReferences lists the local references in the order they stand in the description. The
  // report has one entry per reference, each with the row and the item id.
  EXPECT_EQ(outcomes[0].removedReferences,
            (std::vector<std::string>{"file:///etc/passwd", "C:\\x.jpg"}));
  const auto report =
      nlohmann::json::parse(readWholeFile((folder / "pkg.report.json").string()).value_or(""));
  const std::string id = server.catalogue().items()[0].id;
  EXPECT_EQ(report.at("removedReferences"),
            nlohmann::json::array({{{"row", 1}, {"id", id}, {"reference", "file:///etc/passwd"}},
                                   {{"row", 1}, {"id", id}, {"reference", "C:\\x.jpg"}}}));
}

TEST_F(BatchRunnerTest, AFailedPictureIsTriedOnceMoreThenNamed) {
  // The tenth item of the catalogue has a main picture that is gone.
  listItems(10);
  const sim::Item& item = server.catalogue().items()[9];
  // The last main picture of the tenth item cannot be fetched.
  ASSERT_NE(item.mainPictures.back().find("/missing/"), std::string::npos);
  const BatchSummary s = run();
  // A picture that cannot be fetched never fails its item. It is recorded in that item's
  // pictureFailures, and the nine other items have none.
  EXPECT_EQ(s.successCount, 10) << "a picture never fails its item";
  EXPECT_TRUE(s.failures.empty());
  const ItemOutcome* tenth = outcomeOfRow(10);
  ASSERT_NE(tenth, nullptr);
  ASSERT_EQ(tenth->pictureFailures.size(), 1u);
  const PictureFailure& f = tenth->pictureFailures[0];
  EXPECT_NE(f.address.find(item.mainPictures.back()), std::string::npos) << f.address;
  EXPECT_EQ(f.code, "http-404");
  EXPECT_EQ(f.reason, gbk("HTTP 状态 404"));
  // Two requests reach the picture: the first and one retry. The log names it as picture 4 of 4.
  EXPECT_EQ(server.targetCount(server.hosts().picture + item.mainPictures.back()), 2);
  EXPECT_EQ(linesContaining("  下载失败 第：4/4  张 宝贝主图数据！"), 1);
  for (int row = 1; row <= 9; ++row) EXPECT_TRUE(outcomeOfRow(row)->pictureFailures.empty()) << row;

  // A picture that fails once and then arrives counts as downloaded.
  server.resetCounters();
  outcomes.clear();
  items.clear();
  listItems(1);
  // Only the first picture request is dropped, so its retry succeeds. The picture folder is
  // removed first, so every picture is fetched afresh and each .tbi file must hold bytes.
  server.setFault("img", sim::Fault::Drop, 1);
  fs::remove_all(pictures());
  completions = 0;
  run();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].pictureFailures.empty());
  for (const auto& entry : fs::directory_iterator(pictures())) {
    if (entry.path().extension() == ".tbi") {
      EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
    }
  }
}

TEST_F(BatchRunnerTest, BusyRoundsFailTheItemsWithTheCallersAdvice) {
  std::set<std::string> all;
  for (const auto& pair : state.appKeys) all.insert(pair.appkey);
  // Every app key is refused as over its call limit, so each gateway call comes back busy.
  server.setFailingKeys(all);
  listItems(2);
  BatchRunner::Hooks h = hooks();
  // After one busy round the items fail with "api-busy". gatewayBusy is called once for the run,
  // while the advice line is logged once for each of the two items. The line about changing IP is
  // not logged.
  h.maxBusyRounds = 1;
  h.busyAdvice = gbk("接口忙，按 Ctrl-C 结束");
  std::atomic<int> busyCalls{0};
  h.gatewayBusy = [&](const std::string& reason) {
    ++busyCalls;
    EXPECT_NE(reason.find("App Call Limited"), std::string::npos);
  };
  BatchRunner runner(state, items, log, h);
  ASSERT_EQ(runner.start(), StartResult::Started);
  runner.wait();
  ASSERT_EQ(completions, 1);
  EXPECT_EQ(last.successCount, 0);
  ASSERT_EQ(last.failures.size(), 2u);
  EXPECT_EQ(last.failures[0].code, "api-busy");
  EXPECT_EQ(busyCalls.load(), 1);
  EXPECT_EQ(linesContaining(" ####################接口忙，按 Ctrl-C 结束\r\n"), 2);
  EXPECT_EQ(linesContaining("更换IP"), 0);
}

TEST_F(BatchRunnerTest, ClearingTheListMidRunDoesNotReachTheRun) {
  listItems(6);
  BatchRunner::Hooks h = hooks();
  // Clearing the shared list from a worker does not shorten the run: all six items are still
  // processed and written.
  h.itemFinished = [this](const ItemOutcome&) { items.clear(); };
  BatchRunner runner(state, items, log, h);
  ASSERT_EQ(runner.start(), StartResult::Started);
  runner.wait();
  ASSERT_EQ(completions, 1);
  EXPECT_EQ(last.itemTotal, 6);
  EXPECT_EQ(last.successCount, 6);
  EXPECT_EQ(readCsv(package()).size(), 3u + 6u);
}

TEST_F(BatchRunnerTest, AQuoteInTheSaveFolderKeepsTheRowWhole) {
  // The description points at its local copies through the save folder's path.
  fs::create_directories(folder / "a\"b");
  setSavePath((folder / "a\"b" / "pkg.csv").string());
  listItems(2);
  settings.downloadDescPictures = true;
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    settings.record.packageVersion = version;
    completions = 0;
    const BatchSummary s = run();
    EXPECT_EQ(s.successCount, 2);
    const auto records = readCsv(package());
    const std::size_t header = version == 4 ? 1 : 3;
    ASSERT_EQ(records.size(), header + 2);
    for (std::size_t r = header; r < records.size(); ++r) {
      ASSERT_EQ(records[r].size(), columnCount(version));
      EXPECT_NE(records[r][columnIndex(version, Column::Description)].find(
                    "file://" + (folder / "a\"b" / "pkg").string() + "/"),
                std::string::npos);
    }
  }
}

// The package, the report and the journal are the run's own files: a link someone put in
// the place of one is replaced by the file, and what it pointed at stays as it was.
TEST_F(BatchRunnerTest, LinksInThePlaceOfTheRunsFilesAreReplacedNotWrittenThrough) {
  listItems(2);
  fs::create_directories(pictures());
  const fs::path victim = folder / "victim.txt";
  ASSERT_TRUE(writeWholeFile(victim.string(), "victim").ok);
  // The package, the report and the journal are each made a link to victim.txt before the run.
  const std::string files[] = {savePath, state.saveTarget.reportPath(),
                               journalPath(pictures().string())};
  for (const std::string& file : files) fs::create_symlink(victim, file);
  // A failed item keeps the journal.
  items.append({"gone", "1", "u", "999000999"});
  const BatchSummary s = run();
  EXPECT_EQ(s.successCount, 2);
  EXPECT_TRUE(s.written);
  EXPECT_TRUE(s.reportWritten);
  // victim.txt is unchanged. Each of the three paths is now a regular file holding the run's own
  // output.
  EXPECT_EQ(readWholeFile(victim.string()), "victim");
  for (const std::string& file : files) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
    EXPECT_NE(readWholeFile(file).value_or("victim"), "victim") << file;
  }
}

// A picture folder that is a link would take the pictures and the journal wherever it
// points: the run does not start, and says why.
TEST_F(BatchRunnerTest, APictureFolderThatIsALinkIsRefused) {
  listItems(1);
  fs::create_directories(folder / "elsewhere");
  // The picture folder is a link to another folder.
  fs::create_directory_symlink(folder / "elsewhere", pictures());
  BatchRunner runner(state, items, log, hooks());
  // start() refuses with PictureFolderIsLink and logs the path. No completion fires and nothing is
  // written where the link points.
  EXPECT_EQ(runner.start(), StartResult::PictureFolderIsLink);
  runner.wait();
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
  EXPECT_EQ(linesContaining(" 图片文件夹是链接，不写入：" + pictures().string()), 1);
}

TEST_F(BatchRunnerTest, AFailedWriteIsReported) {
  listItems(1);
  // A folder where the file should go: the package cannot replace it.
  fs::create_directories(folder / "pkg.csv");
  const BatchSummary s = run();
  EXPECT_FALSE(s.written);
  EXPECT_FALSE(s.writeError.empty());
  EXPECT_EQ(linesContaining(" 文件写入失败！"), 1);
  EXPECT_EQ(linesContaining(" 文件写成功！"), 0);
}

// The layout and every option that shapes a row are those of Start, whatever the options
// say by the time each item is made: no package mixes two layouts.
TEST_F(BatchRunnerTest, TheOptionsAtStartShapeEveryRow) {
  listItems(6);
  BatchRunner::Hooks h = hooks();
  std::atomic<int> reads{0};
  // The first read of the settings gives version 5 without description pictures. Every later read
  // switches to version 4 with description pictures.
  h.settings = [&] {
    RunSettings s = settings;
    if (reads++ > 0) {
      s.record.packageVersion = 4;
      s.downloadDescPictures = true;
    }
    return s;
  };
  BatchRunner runner(state, items, log, h);
  ASSERT_EQ(runner.start(), StartResult::Started);
  runner.wait();
  // More than one read shows the settings were read again during the run. Even so, every row has
  // the version 5 layout, and the picture folder has no subfolder for description pictures.
  ASSERT_GT(reads, 1);
  EXPECT_TRUE(package().starts_with(packageHeader(5)));
  const auto records = testing::readCsv(package());
  ASSERT_EQ(records.size(), 3u + 6u);
  for (std::size_t r = 3; r < records.size(); ++r) EXPECT_EQ(records[r].size(), columnCount(5));
  for (const auto& entry : fs::directory_iterator(pictures()))
    EXPECT_FALSE(entry.is_directory()) << "no description picture was fetched";
}

// Every listing rule on at once against the simulator: each written row carries the rules'
// prices, SKUs, stock and title; the item whose price is far from its list price is held
// back and named; the package passes its check.
TEST_F(BatchRunnerTest, EveryListingRuleShapesTheRowsItWrites) {
  std::vector<ItemRow> rows = market.firstRows(8);
  const auto& catalogue = server.catalogue().items();
  // The list recorded a tenth of the second item's price when it was gathered.
  rows[1].price = formatDecimal(readDecimal(rows[1].price) / 10);
  items.appendAll(rows);
  // A word of the first title, replaced wherever it stands.
  const std::string firstTitle = cleanTitle(utf8ToGbk(sim::xmlEscape(catalogue[0].title)));
  // The word is the title's first four bytes when it starts with a two-byte character, and
  // otherwise its first byte.
  const std::string word = firstTitle.substr(0, gbkCharLength(firstTitle, 0) == 2 ? 4 : 1);
  RecordSettings& r = settings.record;
  // Prices under 100 go to 150% plus 5 and prices from 100 go to 120%. Then 1 is subtracted, the
  // price ends in .9, and it stays between 10 and 5000.
  r.rules.price.bands = parsePriceBands("0-100:150%+5;100-:120%").value();
  r.rules.price.add = -1;
  r.rules.price.ending = PriceEnding::PointNine;
  r.rules.price.min = 10;
  r.rules.price.max = 5000;
  // Stock is capped at 3 for each SKU. The item quantity is the sum of the capped SKU quantities,
  // or its own capped number when it has no SKUs.
  r.rules.stock = {StockMode::Cap, "", 3, true};
  r.rules.title = {gbk("【包邮】"), "", kSellerTitleBytes};
  r.rules.guard = GuardMode::Hold;
  r.wordsMode = WordsMode::Replace;
  r.words = std::make_shared<const WordList>(readWordList(word + "=" + gbk("好")));
  r.cleanup.links = r.cleanup.contacts = true;

  const BatchSummary s = run();
  EXPECT_EQ(s.successCount, 7);
  // Of eight items, seven succeed and one is held. A held item counts neither as a success nor as
  // a failure, and the package still passes its check.
  EXPECT_EQ(s.failureCount, 0) << "a held item is no failure";
  EXPECT_EQ(s.heldCount, 1);
  ASSERT_EQ(s.held.size(), 1u);
  EXPECT_EQ(s.held[0].row, 2);
  EXPECT_EQ(s.held[0].code, "decoy-price");
  EXPECT_TRUE(s.checkClean) << gbkToUtf8(s.checkVerdict);
  EXPECT_EQ(linesContaining("个宝贝 暂不写入："), 1);

  const auto records = readCsv(package());
  ASSERT_EQ(records.size(), 3u + 7u);
  for (std::size_t i = 0; i < 8; ++i) {
    const sim::Item& item = catalogue[i];
    SCOPED_TRACE(item.id);
    const auto row = std::find_if(records.begin() + 3, records.end(), [&](const auto& f) {
      return f[columnIndex(5, Column::ItemId)] == item.id;
    });
    if (i == 1) {
      EXPECT_EQ(row, records.end()) << "the held item is not written";
      continue;
    }
    ASSERT_NE(row, records.end());
    auto field = [&](Column c) -> const std::string& { return (*row)[columnIndex(5, c)]; };
    const std::string title = cleanTitle(utf8ToGbk(sim::xmlEscape(item.title)));
    EXPECT_EQ(field(Column::Title),
              applyTitleRules(replaceAll(title, word, gbk("好")), r.rules.title).text);
    EXPECT_LE(field(Column::Title).size(), 60u);
    std::string skus;
    std::vector<std::string> skuPrices;
    double quantities = 0;
    for (const auto& sku : item.skus) {
      skuPrices.push_back(applyPriceRules(sku.price, r.rules.price));
      const double quantity = std::min(readDecimal(sku.quantity), 3.0);
      quantities += quantity;
      skus += skuPrices.back() + ":" + formatDecimal(quantity) + ":" + sku.outerId + ":" +
              sku.properties + ";";
    }
    EXPECT_EQ(field(Column::SkuProperties), utf8ToGbk(skus) + ";");
    // The item price is the rule price fitted to the SKU prices after the rules, and it ends in
    // .9.
    EXPECT_EQ(field(Column::Price),
              fitPriceToSkus(applyPriceRules(item.price, r.rules.price), skuPrices));
    EXPECT_TRUE(field(Column::Price).ends_with(".9")) << field(Column::Price);
    EXPECT_EQ(field(Column::Quantity), item.skus.empty()
                                           ? formatDecimal(std::min(readDecimal(item.num), 3.0))
                                           : formatDecimal(quantities));
  }

  // The report names the held item and what the rules changed, item by item.
  const auto report = nlohmann::json::parse(readWholeFile(s.reportPath).value_or("{}"));
  // The report counts the held item and names it by id. Its ruleChanges include price, title and
  // title-words changes.
  EXPECT_EQ(report["held"], 1);
  EXPECT_EQ(report["heldItems"][0]["id"], catalogue[1].id);
  std::set<std::string> rules;
  for (const auto& change : report["ruleChanges"]) rules.insert(change["rule"]);
  for (const char* rule : {"price", "title", "title-words"}) EXPECT_TRUE(rules.count(rule)) << rule;
}

// The simulator's shop for trying the rules, each item with something for a rule to do:
// every item ends as its rule says, and the written rows carry the rules' work.
TEST(ListingRulesRun, TheRuleTrialShopEndsEachItemAsItsRuleSays) {
  sim::SimOptions options;
  options.catalogue.ruleTrialShop = true;
  testing::SimMarket market(options);
  ProgramState state;
  ASSERT_TRUE(market.start(state));
  const sim::Catalogue& catalogue = market.server.catalogue();
  // Shop 4 of the rule trial catalogue lists seven items, each set up for one rule to act on.
  const std::vector<const sim::Item*> trial = catalogue.listing(*catalogue.shop(4));
  ASSERT_EQ(trial.size(), 7u);
  ItemList items;
  for (const sim::Item* item : trial) {
    ItemRow row = market.row(*item);
    // The row's price is what the shop's page showed, which is the gathered price the decoy guard
    // compares against.
    row.price = sim::pagePrice(*item);  // what the shop's page showed when it was gathered
    items.appendAll({row});
  }
  RunSettings settings;
  RecordSettings& r = settings.record;
  r.rules.price.add = 10;
  r.rules.price.ending = PriceEnding::PointNine;
  // skipEmpty holds items without stock as "out-of-stock". No stock cap is set, so SKU quantities
  // pass through unchanged.
  r.rules.stock.skipEmpty = true;
  r.rules.guard = GuardMode::Hold;
  r.wordsMode = WordsMode::Replace;
  // The default word list is kept here, because the written titles are scanned with it again
  // below.
  const WordList words = readWordList(defaultWordListText());
  r.words = std::make_shared<const WordList>(words);
  r.cleanup.links = r.cleanup.contacts = true;

  ActivityLog log;
  BatchSummary summary;
  BatchRunner::Hooks hooks;
  hooks.settings = [&] { return settings; };
  hooks.completed = [&](const BatchSummary& s) { summary = s; };
  BatchRunner runner(state, items, log, hooks);
  ASSERT_EQ(runner.start(), StartResult::Started);
  runner.wait();

  // Row by row: how each item ended (empty: written).
  const std::vector<std::string> held = {"out-of-stock", "", "", "decoy-price", "decoy-price",
                                         "out-of-stock", ""};
  std::map<int, std::string> heldCodes;
  for (const ItemOutcome& h : summary.held) heldCodes[h.row] = h.code;
  EXPECT_EQ(summary.heldCount, 4);
  EXPECT_EQ(summary.failureCount, 0);
  EXPECT_EQ(summary.successCount, 3);
  EXPECT_TRUE(summary.checkClean) << gbkToUtf8(summary.checkVerdict);
  const auto records = readCsv(readWholeFile(market.savePath()).value_or(""));
  const auto report = nlohmann::json::parse(readWholeFile(summary.reportPath).value_or("{}"));
  for (std::size_t i = 0; i < trial.size(); ++i) {
    const sim::Item& item = *trial[i];
    SCOPED_TRACE(item.id);
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(heldCodes.count(row) ? heldCodes[row] : "", held[i]);
    const auto written = std::find_if(records.begin() + 3, records.end(), [&](const auto& f) {
      return f[columnIndex(5, Column::ItemId)] == item.id;
    });
    ASSERT_EQ(written != records.end(), held[i].empty());
    if (!held[i].empty()) continue;
    auto field = [&](Column c) -> const std::string& { return (*written)[columnIndex(5, c)]; };
    // A written title scanned again in Flag mode finds no word. Cleaning the written description
    // again counts no link or contact left.
    EXPECT_TRUE(scanTitle(field(Column::Title), words, WordsMode::Flag).hits.empty())
        << gbkToUtf8(field(Column::Title));
    CleanupCounts left;
    cleanDescription(field(Column::Description), {true, true, {}}, left);
    EXPECT_EQ(left.total(), 0) << "no link or contact is left";
    // Each SKU is written with its rule price and its original quantity.
    for (const auto& sku : item.skus)
      EXPECT_NE(field(Column::SkuProperties)
                    .find(applyPriceRules(sku.price, r.rules.price) + ":" + sku.quantity),
                std::string::npos);
    EXPECT_TRUE(field(Column::Price).ends_with(".9")) << field(Column::Price);
    std::set<std::string> rules;
    for (const auto& change : report["ruleChanges"])
      if (change["id"] == item.id) rules.insert(change["rule"]);
    EXPECT_TRUE(rules.count("price"));
    // Rows 2 and 3 carry listed words and links or contacts, so the report names title-words and
    // cleanup changes for them.
    if (i == 1 || i == 2) {
      EXPECT_TRUE(rules.count("title-words"));
      EXPECT_TRUE(rules.count("cleanup"));
    }
  }
}

}  // namespace
}  // namespace tessaly
