// An item's pictures downloaded side by side give the package and the log of downloads
// one after another, whatever order the pictures arrive in; Stop ends them all at once;
// kept-alive connections serve many pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "common/csv_reader.hpp"
#include "common/sim_market.hpp"
#include "common/temp_folder.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "model/program_state.hpp"
#include "model/save_target.hpp"
#include "net/picture_transfers.hpp"
#include "openapi/key_list.hpp"
#include "package/package_layout.hpp"
#include "run/batch_runner.hpp"
#include "sim_server.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/md5.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::vector<std::string> log;
  std::vector<std::string> workerLog;               // as written, each line naming its worker
  std::string row;                                  // pictures named by their bytes' MD5
  std::map<std::string, std::string> descPictures;  // path below the picture folder -> MD5
  int completions = 0;
};

class PictureConcurrencyTest : public ::testing::Test {
 protected:
  PictureConcurrencyTest() : market(simOptions()) {}

  static sim::SimOptions simOptions() {
    sim::SimOptions o;
    o.catalogue.shops = 1;
    o.catalogue.itemsPerShop = 16;
    o.reversePictureStepMs = 8;  // each item's first picture arrives last
    o.slowPictureMs = 3000;      // item 7's description has a picture this slow
    return o;
  }

  void SetUp() override { ASSERT_TRUE(market.start(state)); }

  // Runs the package of the listed catalogue items into a folder of its own.
  Outcome run(const std::vector<int>& indexes, RunSettings settings, const std::string& name,
              std::atomic<BatchRunner*>* running = nullptr) {
    const fs::path folder = fs::path(temp.path()) / name;
    fs::create_directories(folder);
    const std::string savePath = (folder / "pkg.csv").string();
    state.saveTarget = SaveTarget(savePath);
    state.nextKeyIndex = 1;
    ItemList items;
    items.appendAll(market.rowsAt(indexes));
    // A fixed clock: the log lines of two runs compare byte for byte.
    ActivityLog log([] { return std::chrono::system_clock::time_point(); });
    Outcome out;
    BatchRunner::Hooks hooks;
    hooks.settings = [settings] { return settings; };
    hooks.completed = [&](const BatchSummary&) { ++out.completions; };
    hooks.busyPause = std::chrono::milliseconds(1);
    {
      BatchRunner runner(state, items, log, hooks);
      EXPECT_EQ(runner.start(), StartResult::Started);
      if (running) *running = &runner;
      runner.wait();
      if (running) *running = nullptr;
    }
    // Whichever worker takes the item names itself in its lines.
    out.log = log.lines();
    out.workerLog = out.log;
    // The run's last line names its own folder.
    for (std::string& line : out.log) {
      for (char w = '1'; w <= '5'; ++w)
        line = replaceAll(line, gbk("线程：") + w, gbk("线程：") + "w");
      line = replaceAll(line, folder.string(), "<folder>");
    }
    const fs::path pictures = folder / "pkg";
    const auto records = testing::readCsv(readWholeFile(savePath).value_or(""));
    for (std::size_t r = 3; r < records.size(); ++r) {
      for (std::size_t f = 0; f < records[r].size(); ++f) {
        std::string field = replaceAll(records[r][f], pictures.string(), "<pictures>");
        if (f == columnIndex(5, Column::Pictures)) {  // "name:kind:position:properties|;"
          std::string mapped;
          for (std::size_t at = 0, end; (end = field.find(';', at)) != std::string::npos;
               at = end + 1) {
            const std::string entry = field.substr(at, end - at + 1);
            const std::string picture = entry.substr(0, entry.find(':'));
            const auto bytes = readWholeFile((pictures / (picture + ".tbi")).string());
            mapped += (bytes ? md5Hex(*bytes) : "<no file>") + entry.substr(picture.size());
          }
          field = mapped;
        }
        out.row += field + "\x1F";
      }
    }
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(pictures, ignored))
      if (entry.is_regular_file() && entry.path().extension() != ".tbi" &&
          entry.path().filename() != ".tessaly-run")  // the run's journal
        out.descPictures[fs::relative(entry.path(), pictures).string()] =
            md5Hex(readWholeFile(entry.path().string()).value_or(""));
    return out;
  }

  testing::SimMarket market;
  sim::SimServer& server = market.server;
  const testing::TempFolder& temp = market.folder;
  ProgramState state;
};

TEST_F(PictureConcurrencyTest, SideBySideGivesTheSequentialLogAndPackageUnderReversedArrival) {
  struct Case {
    int item;  // 2: a picture twice and a missing one; 6: an empty one; 9: a missing main one
    int failureMode;
    bool hostedOnly;
  } cases[] = {
      {2, 1, false}, {2, 2, false}, {2, 3, false}, {6, 2, false},
      {6, 3, false}, {9, 1, false}, {2, 3, true},  {9, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("item " + std::to_string(c.item) + " mode " + std::to_string(c.failureMode) +
                 (c.hostedOnly ? " hosted only" : ""));
    RunSettings settings;
    settings.downloadDescPictures = true;
    settings.pictureFailureMode = c.failureMode;
    settings.hostedPicturesOnly = c.hostedOnly;
    settings.pictureConnections = 1;
    const std::string name =
        std::to_string(c.item) + "_" + std::to_string(c.failureMode) + (c.hostedOnly ? "h" : "");
    const Outcome oneByOne = run({c.item}, settings, name + "_1");
    settings.pictureConnections = 6;
    const Outcome sideBySide = run({c.item}, settings, name + "_6");
    ASSERT_EQ(oneByOne.completions, 1);
    ASSERT_FALSE(oneByOne.row.empty());
    EXPECT_EQ(sideBySide.log, oneByOne.log);
    EXPECT_EQ(sideBySide.row, oneByOne.row);
    EXPECT_EQ(sideBySide.descPictures, oneByOne.descPictures);
    EXPECT_FALSE(oneByOne.descPictures.empty());
  }
}

TEST_F(PictureConcurrencyTest, KeptConnectionsServeManyPictures) {
  RunSettings settings;
  settings.downloadDescPictures = true;
  for (int connections : {1, 3}) {
    SCOPED_TRACE(connections);
    server.resetCounters();
    settings.pictureConnections = connections;
    run({0, 1, 3, 4, 5}, settings, "reuse_" + std::to_string(connections));
    const int requests = server.requestCount("picture");
    const int used = server.pictureConnections();
    ASSERT_GT(requests, 40);
    if (connections == 1) {
      EXPECT_EQ(used, requests);  // a connection of its own for every picture
    } else {
      EXPECT_LE(used, BatchRunner::kWorkers * connections);
      EXPECT_LE(used * 2, requests);
    }
  }
}

TEST_F(PictureConcurrencyTest, AWorkerWhoseItemWaitsOnASlowPictureStartsAndEndsItsNextItems) {
  // Item 7 first, then 0 to 15 without it: the first waits three seconds on one
  // description picture. Side by side, its worker goes on with other items meanwhile; one
  // by one, it has one item at a time.
  std::vector<int> indexes = {7};
  for (int i = 0; i < 16; ++i)
    if (i != 7) indexes.push_back(i);
  for (int connections : {6, 1}) {
    SCOPED_TRACE(connections);
    RunSettings settings;
    settings.downloadDescPictures = true;
    settings.pictureConnections = connections;
    const Outcome out = run(indexes, settings, "slow_" + std::to_string(connections));
    ASSERT_EQ(out.completions, 1);
    const auto lineOf = [&](const std::string& text) {
      const auto at = std::find_if(out.workerLog.begin(), out.workerLog.end(),
                                   [&](const std::string& l) { return l.find(text) != l.npos; });
      return at - out.workerLog.begin();
    };
    const auto slowStart = lineOf(gbk("  开始下载 第：1/16 个宝贝:"));
    const auto slowDone = lineOf(gbk(" 第：1/16 个宝贝 下载完成！"));
    ASSERT_LT(slowStart, slowDone);
    const std::string& startLine = out.workerLog[static_cast<std::size_t>(slowStart)];
    const std::string worker = startLine.substr(0, startLine.find(gbk("  开始下载")));
    // The worker's other items start and end while the slow picture is on its way.
    const std::string workerNumber =
        worker.substr(worker.find(gbk("线程：")) + gbk("线程：").size());
    const std::string ended = gbk(" 线程：") + workerNumber + gbk(" 第：");
    int startedMeanwhile = 0, endedMeanwhile = 0;
    for (auto l = slowStart + 1; l < slowDone; ++l) {
      const std::string& line = out.workerLog[static_cast<std::size_t>(l)];
      startedMeanwhile += line.find(worker + gbk("  开始下载")) != 0 ? 0 : 1;
      endedMeanwhile +=
          line.find(ended) != line.npos && line.find(gbk(" 个宝贝 下载完成！")) != line.npos ? 1
                                                                                             : 0;
    }
    if (connections == 1) {
      EXPECT_EQ(startedMeanwhile, 0);
      EXPECT_EQ(endedMeanwhile, 0);
    } else {
      EXPECT_GT(startedMeanwhile, 0);
      EXPECT_GT(endedMeanwhile, 0);
    }
  }
}

TEST_F(PictureConcurrencyTest, StopEndsEveryTransferAtOnceWithNoRowAndNoFile) {
  server.setFault("img", sim::Fault::Hang);
  RunSettings settings;
  settings.downloadDescPictures = true;
  settings.pictureConnections = 6;
  std::atomic<BatchRunner*> running = nullptr;
  std::thread stopper([&] {
    ASSERT_TRUE(server.waitForRequests("picture", 8, std::chrono::seconds(30)));
    // Several workers each wait on several pictures now.
    while (running.load() == nullptr) std::this_thread::yield();
    running.load()->stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const Outcome out = run({0, 1, 3}, settings, "stop", &running);
  stopper.join();
  // Far below the 90-second limit of a picture: only a Stop that reaches every transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(out.completions, 0);
  EXPECT_TRUE(out.row.empty());
  EXPECT_TRUE(out.descPictures.empty());
  EXPECT_FALSE(fs::exists(fs::path(temp.path()) / "stop" / "pkg.csv"));
  std::error_code ignored;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(temp.path()) / "stop" / "pkg", ignored))
    EXPECT_TRUE(!entry.is_regular_file() || entry.path().filename() == ".tessaly-run")
        << entry.path() << " (only the journal, kept for continuing the run)";
}

}  // namespace
}  // namespace tessaly
