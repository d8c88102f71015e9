#include "gather/crawler.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

std::string plainCell(const std::string& id) {
  return "<a target=\"_blank\" href=\"http://i/item.htm?id=" + id +
         "&x=1\" class=\"permalink\" style=\"\">\nT" + id +
         "\n  </a><s>&yen;</s><strong>1</strong>\n";
}

// The end line of a thread that read its row count and was then held up must not come
// after a line with a larger count: page 1 ends at once, page 2 is answered only while the
// first end line is being written, and its thread writes its own end line meanwhile.
TEST(Crawl, EndLinesNeverShowFewerRowsThanAnEarlierOne) {
  std::promise<void> releasePage2;
  std::shared_future<void> page2Released = releasePage2.get_future().share();
  httplib::Server server;
  server.Get("/search.htm", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string page = req.get_param_value("pageNum");
    if (page == "2") page2Released.wait_for(10s);
    res.set_content(plainCell(page), "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  ItemList items;
  ActivityLog* logged = nullptr;
  std::atomic<bool> armed{true};
  auto holdUpFirstEndLine = [&] {
    if (!armed || !logged) return;
    bool read = false, ended = false;
    for (const auto& line : logged->lines()) {
      read = read || line.find(gbk("读取成功")) != std::string::npos;
      ended = ended || line.find(gbk("宝贝下载完成")) != std::string::npos;
    }
    if (!read || ended || !armed.exchange(false)) return;
    // Only the thread of page 1 writes lines now: this is its end line, count already read.
    releasePage2.set_value();
    for (int i = 0; i < 1000 && items.count() < 2; ++i) std::this_thread::sleep_for(5ms);
    // Give the other thread the chance to write its end line first.
    std::this_thread::sleep_for(300ms);
  };
  ActivityLog log([&] {
    holdUpFirstEndLine();
    return std::chrono::system_clock::now();
  });
  logged = &log;

  CrawlPlan plan;
  plan.shopHost = "127.0.0.1:" + std::to_string(port);
  plan.pageTotal = 2;
  plan.itemHost = "h";
  {
    Crawl crawl(plan, items, log);
    crawl.wait();
  }
  server.stop();
  serving.join();

  EXPECT_EQ(items.count(), 2);
  std::vector<int> counts;
  const std::regex count(gbk("宝贝下载完成 【共提取了：  ") + "([0-9]+)");
  for (const auto& line : log.lines())
    if (std::smatch m; std::regex_search(line, m, count)) counts.push_back(std::stoi(m[1]));
  ASSERT_FALSE(counts.empty());
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << ::testing::PrintToString(counts);
  EXPECT_EQ(counts.back(), 2);
}

}  // namespace
}  // namespace tessaly
