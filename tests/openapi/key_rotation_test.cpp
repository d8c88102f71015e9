/*
 * Tests fetching an item's answer through a rotating list of app key pairs against a simulated
 * vendor and gateway, plus key list parsing and the split between item errors and key errors. The
 * fixture loads three pairs from the simulated vendor address, aims every rotation at the
 * simulated gateway, and gathers log lines under a mutex because helper threads count them while
 * the fetching thread writes them. Tests mark pairs as failing on the server. They then check the
 * order of pairs the gateway saw, the log lines, the answer's status, code and reason, and the
 * shared next-key index. Stop and pause come from helper threads that watch the gateway's request
 * count or the line count.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "openapi/key_list.hpp"
#include "sim_server.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/run_control.hpp"
#include "support/xml_document.hpp"

namespace tessaly {
namespace {

using sim::SimServer;

// A fresh simulated server and key list for each test, so failing keys, faults and counters never
// carry over between tests.
class KeyRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    const std::string base =
        "http://vendor.localhost:" + std::to_string(server.port()) + "/kvrt_api/";
    // Every test relies on exactly three pairs, whose 1-based positions are the numbers that
    // fail() takes and pairsUsed() returns.
    keys = loadKeyList(base);
    ASSERT_EQ(keys.size(), 3u);
    gateway = "http://gw.localhost:" + std::to_string(server.port());
  }

  // Which pairs (1-based) the gateway saw, in order.
  std::vector<int> pairsUsed() const {
    // A key seen by the gateway that matches no pair adds nothing, and a key listed twice adds
    // both positions, so results are only meaningful while the appkeys differ.
    std::vector<int> used;
    for (const auto& key : server.gatewayKeys())
      for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].appkey == key) used.push_back(static_cast<int>(i) + 1);
    return used;
  }

  // Takes 1-based positions: fail({1}) makes the server reject the first pair's appkey, and each
  // call replaces the whole failing set.
  void fail(std::initializer_list<int> pairs) {
    std::set<std::string> failing;
    for (int p : pairs) failing.insert(keys[static_cast<std::size_t>(p) - 1].appkey);
    server.setFailingKeys(failing);
  }

  SimServer server;
  std::vector<AppKeyPair> keys;
  std::string gateway;
  // Shared with every rotation built in the test and read back after it; it starts at 1, and a
  // successful switch to pair 2 leaves 2.
  std::atomic<int32_t> nextKeyIndex{1};
  // The rotation logs from the fetching thread while a test's stopper thread watches.
  std::mutex linesMutex;
  std::vector<std::string> lines;
  // Each line is stored as given, so tests compare the exact bytes, line endings included.
  std::function<void(const std::string&)> log = [this](const std::string& l) {
    std::lock_guard lock(linesMutex);
    lines.push_back(l);
  };
  std::size_t lineCount() {
    std::lock_guard lock(linesMutex);
    return lines.size();
  }
};

// Expected log lines in the bytes gbk() gives; the 2 in them matches the 2 that every
// fetchItemAnswer call here passes.
const std::string kFailed =
    gbk("线程：2  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App\r\n");
const std::string kBusy = gbk(
    "线程：2 ####################淘宝接口忙,请点'暂停'按钮，更换IP后再点'继续'按钮接着处理\r\n");

TEST_F(KeyRotationTest, MovesOnFromAFailingPairAndRemembersTheGoodOne) {
  fail({1});
  const KeyRotation rotation{keys, nextKeyIndex, gateway, std::chrono::milliseconds(1)};
  const std::string& item = server.catalogue().items().front().id;
  XmlDocument answer;
  RunControl control;
  // Pair 1 fails and pair 2 answers, so the fetch succeeds after exactly one failure line.
  ASSERT_TRUE(fetchItemAnswer(rotation, item, 2, answer, control, log).ok());
  EXPECT_EQ(answer.textAt("item_get_response/item/num_iid"), "");
  EXPECT_FALSE(answer.textAt("item_get_response/item/title").empty());
  EXPECT_EQ(lines, std::vector<std::string>{kFailed});
  EXPECT_EQ(nextKeyIndex.load(), 2);
  // A second fetch starts from the remembered pair 2, so the gateway sees 1, 2, 2 rather than
  // trying pair 1 again.
  ASSERT_TRUE(fetchItemAnswer(rotation, item, 2, answer, control, log).ok());
  EXPECT_EQ(pairsUsed(), (std::vector<int>{1, 2, 2}));
}

TEST_F(KeyRotationTest, EveryPairFailingKeepsTryingUntilStopped) {
  fail({1, 2, 3});
  const KeyRotation rotation{keys, nextKeyIndex, gateway, std::chrono::milliseconds(1)};
  XmlDocument answer;
  RunControl control;
  // Spins until seven gateway requests are seen, enough for the cycle checked below, then stops
  // the endless rotation.
  std::thread stopper([&] {
    while (server.gatewayKeys().size() < 7) std::this_thread::yield();
    control.stop();
  });
  EXPECT_EQ(
      fetchItemAnswer(rotation, server.catalogue().items().front().id, 2, answer, control, log)
          .status,
      AnswerStatus::Stopped);
  stopper.join();
  const auto used = pairsUsed();
  // The first round tries 1, 2, 3; the later rounds seen here use only 2 and 3.
  const std::vector<int> expected = {1, 2, 3, 2, 3, 2, 3};
  ASSERT_GE(used.size(), expected.size());
  EXPECT_EQ(std::vector<int>(used.begin(), used.begin() + 7), expected);
  // The busy line follows the request made with the last pair.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{kFailed, kFailed, kBusy, kFailed, kFailed}));
  // Only a success moves the index; stopping never does.
  EXPECT_EQ(nextKeyIndex.load(), 1) << "a stopped item leaves the index alone";
  // No log line may carry any pair's secret.
  for (const auto& line : lines)
    for (const auto& pair : keys) EXPECT_EQ(line.find(pair.appsecret), std::string::npos);
}

// With a single pair, each try is followed by both the failure line and the busy line.
TEST_F(KeyRotationTest, OneFailingPairSleepsAfterEveryTry) {
  keys.resize(1);
  fail({1});
  const KeyRotation rotation{keys, nextKeyIndex, gateway, std::chrono::milliseconds(1)};
  XmlDocument answer;
  RunControl control;
  std::thread stopper([&] {
    while (server.gatewayKeys().size() < 4) std::this_thread::yield();
    control.stop();
  });
  EXPECT_EQ(
      fetchItemAnswer(rotation, server.catalogue().items().front().id, 2, answer, control, log)
          .status,
      AnswerStatus::Stopped);
  stopper.join();
  for (int p : pairsUsed()) EXPECT_EQ(p, 1);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{kFailed, kBusy, kFailed, kBusy}));
}

// The wait of ten minutes would make the test hang if a stop had to sit it out; a stop during a
// pause must end it at once.
TEST_F(KeyRotationTest, PauseHoldsTheLoopAndStopEndsItsSleep) {
  fail({1, 2, 3});
  // A pause as long as the product's: stop must not wait for it.
  const KeyRotation rotation{keys, nextKeyIndex, gateway, std::chrono::milliseconds(600000)};
  XmlDocument answer;
  RunControl control;
  std::thread stopper([&] {
    while (lineCount() < 3) std::this_thread::yield();  // the busy line: now asleep
    // Pausing first checks that a paused sleep still gives way to stop.
    control.pause();
    control.stop();
  });
  EXPECT_EQ(
      fetchItemAnswer(rotation, server.catalogue().items().front().id, 2, answer, control, log)
          .status,
      AnswerStatus::Stopped);
  stopper.join();
  // Only the first round's three requests went out before the sleep that the stop ended.
  EXPECT_EQ(pairsUsed().size(), 3u);
}

// errorConcernsItem takes an error answer's msg and sub_code; true means the item itself is at
// fault, so rotating keys cannot help.
TEST(KeyList, ErrorsAboutTheItemEndItWhileOthersRotate) {
  struct Case {
    std::string answer;
    bool concernsItem;
  } cases[] = {
      {"<error_response><code>15</code><msg>Remote service error</msg>"
       "<sub_code>isv.item-get-service-error:ITEM_NOT_FOUND</sub_code></error_response>",
       true},
      {"<error_response><code>15</code><msg>Remote service error</msg>"
       "<sub_code>isv.item-is-delete:invalid-numIid</sub_code></error_response>",
       true},
      {"<error_response><code>41</code><msg>Invalid arguments:num_iid</msg></error_response>",
       true},
      {"<error_response><code>40</code><msg>Missing required "
       "arguments:num_iid</msg></error_response>",
       true},
      {"<error_response><code>15</code><msg>Remote service error</msg>"
       "<sub_code>isp.item-get-service-error</sub_code></error_response>",
       false},
  };
  // An isv sub_code naming the item, or a msg about num_iid, concerns the item; the isp sub_code
  // does not.
  for (const auto& c : cases) {
    XmlDocument answer;
    ASSERT_TRUE(answer.loadBytes(c.answer));
    EXPECT_EQ(errorConcernsItem(answer.textAt("@1/msg"), answer.textAt("@1/sub_code")),
              c.concernsItem)
        << c.answer;
  }
  // Real key and platform errors: signature, app key, method, remote service, call limit.
  for (int i = 1; i <= 5; ++i) {
    const std::string path =
        std::string(TESSALY_REALWORLD_DIR) + "/error_response_" + std::to_string(i) + ".xml";
    const auto bytes = readWholeFile(path);
    ASSERT_TRUE(bytes) << path;
    XmlDocument answer;
    answer.loadBytes(*bytes);
    // A non-empty msg proves each stored file loaded and parsed before its verdict is checked.
    ASSERT_FALSE(answer.textAt("@1/msg").empty()) << path;
    EXPECT_FALSE(errorConcernsItem(answer.textAt("@1/msg"), answer.textAt("@1/sub_code"))) << path;
  }
}

TEST_F(KeyRotationTest, AGoneItemFailsAtOnceWithTheReason) {
  const KeyRotation rotation{keys, nextKeyIndex, gateway, std::chrono::milliseconds(1)};
  XmlDocument answer;
  RunControl control;
  // Were the item error treated like a key error, the loop would never end.
  std::atomic<bool> returned{false};
  // The flag lets this thread finish once the fetch returns; if item errors rotated like key
  // errors, the stop after ten requests ends the loop instead.
  std::thread stopper([&] {
    while (!returned && server.gatewayKeys().size() < 10) std::this_thread::yield();
    control.stop();
  });
  // This id matches nothing in the simulated catalogue, so the gateway answers with an item error.
  const ItemAnswer result = fetchItemAnswer(rotation, "999000999", 2, answer, control, log);
  returned = true;
  stopper.join();
  EXPECT_EQ(result.status, AnswerStatus::ItemError);
  EXPECT_EQ(result.code, "api-error");
  EXPECT_NE(result.reason.find("15"), std::string::npos) << result.reason;
  EXPECT_NE(result.reason.find("isv.item-get-service-error:ITEM_NOT_FOUND"), std::string::npos);
  // One request with the first pair and no log line: an item error neither rotates nor reports a
  // failing pair.
  EXPECT_EQ(pairsUsed(), std::vector<int>{1});
  EXPECT_TRUE(lines.empty());
}

TEST_F(KeyRotationTest, NoAnswerNamesTheCauseAndTheGateway) {
  XmlDocument answer;
  RunControl control;
  // The gateway answers with nothing, which counts as no answer rather than a key failure.
  server.setFault("gw", sim::Fault::Empty);
  const KeyRotation empty{keys, nextKeyIndex, gateway, std::chrono::milliseconds(1)};
  ItemAnswer result =
      fetchItemAnswer(empty, server.catalogue().items().front().id, 2, answer, control, log);
  EXPECT_EQ(result.status, AnswerStatus::NoAnswer);
  EXPECT_EQ(result.code, "no-answer");
  EXPECT_NE(result.reason.find(gateway + "/router/rest"), std::string::npos) << result.reason;

  // Nothing listens on port 1 of the loopback, so the connection is refused; the reason still
  // names the full address that was tried.
  const KeyRotation refused{keys, nextKeyIndex, "http://127.0.0.1:1", std::chrono::milliseconds(1)};
  result = fetchItemAnswer(refused, server.catalogue().items().front().id, 2, answer, control, log);
  EXPECT_EQ(result.status, AnswerStatus::NoAnswer);
  EXPECT_NE(result.reason.find("http://127.0.0.1:1/router/rest"), std::string::npos)
      << result.reason;
  EXPECT_TRUE(lines.empty());
}

// A connection that gives no answer at all gets one more try on the same pair; an answer,
// an empty one too, gets none.
TEST_F(KeyRotationTest, ADroppedConnectionIsTriedOnceMore) {
  // A single dropped connection is retried and then succeeds (two requests); two drops give up
  // after that one retry; an empty reply is never retried.
  struct Case {
    sim::Fault fault;
    int times;
    bool ok;
    int requests;
  } cases[] = {
      {sim::Fault::Drop, 1, true, 2},
      {sim::Fault::Drop, 2, false, 2},
      {sim::Fault::Empty, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::faultName(c.fault)) + " x" + std::to_string(c.times));
    // Faults and counters are reset for each case, so the request count belongs to that case
    // alone.
    server.clearFaults();
    server.resetCounters();
    server.setFault("gw", c.fault, c.times);
    XmlDocument answer;
    RunControl control;
    const KeyRotation rotation{keys, nextKeyIndex, gateway, std::chrono::milliseconds(1)};
    const ItemAnswer result =
        fetchItemAnswer(rotation, server.catalogue().items().front().id, 2, answer, control, log);
    EXPECT_EQ(result.ok(), c.ok) << result.reason;
    EXPECT_EQ(server.requestCount("gateway"), c.requests);
  }
}

TEST_F(KeyRotationTest, BusyRoundsEndTheItemWithItsOwnAdvice) {
  fail({1, 2, 3});
  KeyRotation rotation{keys, nextKeyIndex, gateway, std::chrono::milliseconds(1)};
  // After two busy rounds the item ends as KeysBusy instead of sleeping again.
  rotation.maxBusyRounds = 2;
  rotation.busyAdvice = gbk("接口忙，按 Ctrl-C 结束");
  std::vector<std::pair<int, std::string>> busy;
  // Records each busy round's number and the reason the gateway gave for it.
  rotation.onBusy = [&](int round, const std::string& reason) { busy.emplace_back(round, reason); };
  XmlDocument answer;
  RunControl control;
  const ItemAnswer result =
      fetchItemAnswer(rotation, server.catalogue().items().front().id, 2, answer, control, log);
  EXPECT_EQ(result.status, AnswerStatus::KeysBusy);
  EXPECT_EQ(result.code, "api-busy");
  EXPECT_NE(result.reason.find("App Call Limited"), std::string::npos);
  // Round 1 uses 1, 2, 3 and round 2 uses 2, 3; no third round starts.
  EXPECT_EQ(pairsUsed(), (std::vector<int>{1, 2, 3, 2, 3}));
  const std::string ownBusy = gbk("线程：2 ####################接口忙，按 Ctrl-C 结束\r\n");
  // busyAdvice replaces the built-in text in the busy line while the prefix and line ending stay.
  EXPECT_EQ(lines,
            (std::vector<std::string>{kFailed, kFailed, ownBusy, kFailed, kFailed, ownBusy}));
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_EQ(busy[0].first, 1);
  EXPECT_EQ(busy[1].first, 2);
  EXPECT_NE(busy[1].second.find("accesscontrol.limited-by-app-api-access-count"),
            std::string::npos);
  // Ending on busy keys is not a success, so the index stays at 1.
  EXPECT_EQ(nextKeyIndex.load(), 1);
}

TEST_F(KeyRotationTest, APausedRotationWritesNoLineUntilResumed) {
  fail({1});
  server.setLatency(100);
  const KeyRotation rotation{keys, nextKeyIndex, gateway, std::chrono::milliseconds(1)};
  XmlDocument answer;
  RunControl control;
  std::vector<std::size_t> whilePaused;
  // With 100 ms of latency, pair 1's failed request has returned and pair 2's is still out when
  // the pause begins.
  std::thread pauser([&] {
    // The second request is under way: its "失败" line is due once it returns.
    server.waitForRequests("gateway", 2, std::chrono::seconds(30));
    control.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    whilePaused.push_back(lineCount());
    control.unpause();
  });
  EXPECT_TRUE(
      fetchItemAnswer(rotation, server.catalogue().items().front().id, 2, answer, control, log)
          .ok());
  pauser.join();
  // No line is written during the 400 ms pause, even though the failure it reports has already
  // happened.
  EXPECT_EQ(whilePaused, std::vector<std::size_t>{0});
  EXPECT_EQ(lines, std::vector<std::string>{kFailed});
}

TEST(KeyList, DocumentShapes) {
  EXPECT_EQ(parseKeyList("<apps></apps>").size(), 0u);
  EXPECT_EQ(parseKeyList("not xml").size(), 0u);
  EXPECT_EQ(parseKeyList("").size(), 0u);
  // Any child of the root with an appsecret attribute counts as a pair, whatever its tag; a
  // missing appkey reads as empty.
  const auto keys =
      parseKeyList("<r><a appkey=\"1\" appsecret=\"s1\"/><b appsecret=\"s2\">x</b></r>");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].appkey, "1");
  EXPECT_EQ(keys[1].appkey, "");
  EXPECT_EQ(keys[1].appsecret, "s2");
  // A key list that cannot be downloaded yields no pairs.
  EXPECT_TRUE(loadKeyList("http://127.0.0.1:1/kvrt_api/").empty());
}

TEST(KeyList, DeclaredEncodingIsHonoured) {
  const std::string body = "<apps><app appkey=\"k1\" appsecret=\"中文密钥\"/></apps>";
  struct Case {
    const char* what;
    std::string document;
  } cases[] = {
      {"GBK", gbk("<?xml version=\"1.0\" encoding=\"GBK\"?>" + body)},
      {"gb2312", gbk("<?xml version='1.0' encoding='gb2312'?>\n" + body)},
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body},
      {"undeclared", body},
      {"UTF-8 with BOM", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body},
  };
  // Whatever the declared or undeclared encoding, with or without a UTF-8 byte order mark, the
  // secret comes back as the bytes gbk() gives for it.
  for (const auto& c : cases) {
    const auto keys = parseKeyList(c.document);
    ASSERT_EQ(keys.size(), 1u) << c.what;
    EXPECT_EQ(keys[0].appkey, "k1") << c.what;
    EXPECT_EQ(keys[0].appsecret, gbk("中文密钥")) << c.what;
  }
}

}  // namespace
}  // namespace tessaly
