/*
 * Tests the Gatherer, which turns the address box into list rows according to state.addressMode:
 * item pages, shop addresses or category list addresses. Each test runs against a simulated site
 * of six shops built from a fixed seed, three of them with quirks. Some tests use a raw server
 * that answers a fixed body instead. The fixture points the item and mall hosts at the simulator.
 * add() sets the mode, calls addToList and waits for every crawl, so the ItemList and ActivityLog
 * can be checked afterwards. Results are judged by log line counts, server request counts and each
 * row's id, title, price and address.
 */
#include "gather/gatherer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/raw_http_server.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "sim_server.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

using sim::SimServer;

// Seed 3 makes the catalogue the same on every run. Shops 4, 5 and 6 carry the oversized-page,
// short-price and duplicate quirks that later tests rely on.
sim::SimOptions simOptions(int itemsPerShop = 60) {
  sim::SimOptions options;
  options.catalogue.seed = 3;
  options.catalogue.shops = 6;
  options.catalogue.itemsPerShop = itemsPerShop;
  options.oversizedShop = 4;
  options.shortPriceShop = 5;
  options.duplicateShop = 6;
  return options;
}

class GathererTest : public ::testing::Test {
 protected:
  // Subclasses pass their own SimOptions here to change the catalogue or the page encoding.
  explicit GathererTest(sim::SimOptions options = simOptions()) : server(options) {}

  void SetUp() override {
    ASSERT_TRUE(server.start());
    // The gatherer builds item addresses from these hosts, so they must point at the simulator
    // before any add.
    state.endpoints.itemHost = server.hosts().item;
    state.endpoints.mallItemHost = server.hosts().mall;
  }

  std::string shop(int n, const std::string& target = "/") {
    return "http://" + server.hosts().shop(n) + target;
  }

  // Runs one click in the given mode and waits for its crawl.
  void add(AddressMode mode, const std::string& box) {
    state.addressMode = mode;
    gatherer.addToList(box);
    gatherer.waitForCrawls();
  }

  // Log lines are GBK, so the needle is converted first. Lines are counted, not matches within
  // them.
  int linesContaining(const std::string& utf8) const {
    const std::string needle = gbk(utf8);
    const auto lines = log.lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    }));
  }

  // The listing the simulator holds for a shop (or category), in order.
  std::vector<const sim::Item*> listing(int n, const sim::Category* category = nullptr) {
    return server.catalogue().listing(*server.catalogue().shop(n), category);
  }

  SimServer server;
  ProgramState state;
  ItemList items;
  ActivityLog log;
  // Declared last, since it holds references to state, items and log, which must be built first.
  Gatherer gatherer{state, items, log};
};

TEST_F(GathererTest, SingleItemPages) {
  const sim::Item& item = server.catalogue().items()[4];
  const std::string address = "http://" + server.hosts().item + "/item.htm?id=" + item.id;
  add(AddressMode::Single, address);
  ASSERT_EQ(items.count(), 1);
  // The title is the HTML-escaped item title in GBK plus the site's suffix. An item page gives no
  // price.
  EXPECT_EQ(items.row(0), (ItemRow{utf8ToGbk(sim::htmlEscape(item.title)) + gbk("-淘宝网"), "",
                                   address, item.id}));

  // Only this missing item, the placeholder and the blank title each log the wrong-address line.
  // The blank box and the unset mode log nothing, so the log ends with exactly three lines.
  add(AddressMode::Single, "http://" + server.hosts().item + "/item.htm?id=1");  // no such item
  add(AddressMode::Single, gbk("请输入宝贝地址"));                               // the placeholder
  testing::RawHttpServer blankTitle([](const std::string&) {
    return testing::RawHttpServer::response(200,
                                            "<title>   </title><script>itemId:\"77\",</script>");
  });
  add(AddressMode::Single, blankTitle.base() + "/item.htm?id=77");
  add(AddressMode::Single, "   ");  // nothing at all
  add(AddressMode::None, address);  // no mode picked
  EXPECT_EQ(items.count(), 1);
  EXPECT_EQ(linesContaining("  地址输入不正确，未识别到宝贝！\r\n"), 3);
  EXPECT_EQ(log.lines().size(), 3u);

  // A page that never answers is not called a wrong address.
  server.setFault("item", sim::Fault::Hang);
  // A one-second timeout lets the hang fault end the fetch quickly.
  FetchOptions quick;
  quick.timeoutSeconds = 1;
  state.addressMode = AddressMode::Single;
  // A null result means no crawl was started.
  EXPECT_EQ(gatherer.addToList(address, quick), nullptr);
  server.clearFaults();
  EXPECT_EQ(linesContaining("  页面没有回应（1 秒）：" + address + "\r\n"), 1);
  // The timeout logged its own line and not a fourth wrong-address line.
  EXPECT_EQ(linesContaining("地址输入不正确"), 3);
}

// Item pages served in UTF-8, as many are today.
class Utf8ItemPageTest : public GathererTest {
 protected:
  static sim::SimOptions utf8Options() {
    sim::SimOptions options = simOptions();
    options.utf8ItemPages = true;
    return options;
  }
  Utf8ItemPageTest() : GathererTest(utf8Options()) {}
};

TEST_F(Utf8ItemPageTest, TitlesArriveReadableInGbk) {
  const sim::Item& item = server.catalogue().items()[7];
  const std::string title = utf8ToGbk(sim::htmlEscape(item.title));
  // The same item is tried on the item host and the mall host, each with its own title suffix.
  for (const auto& [host, site] :
       {std::pair{server.hosts().item, "-淘宝网"}, {server.hosts().mall, "-tmall.com天猫"}}) {
    items.clear();
    const std::string address = "http://" + host + "/item.htm?id=" + item.id;
    add(AddressMode::Single, address);
    ASSERT_EQ(items.count(), 1) << host;
    EXPECT_EQ(items.row(0), (ItemRow{title + gbk(site), "", address, item.id}));
  }

  // Pages that stay bytes (a stray byte makes them no UTF-8): a title ending in an odd
  // number of Chinese characters, and a lone lead byte just before <title>, are still found.
  struct Case {
    std::string body, title;
  } cases[] = {
      {"<title>\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA</title>\xFF<script>itemId:\"5\",</script>",
       "\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA"},
      {"\x81<title>x</title><script>itemId:\"5\",</script>", "x"},
  };
  for (const auto& c : cases) {
    items.clear();
    testing::RawHttpServer page(
        [&](const std::string&) { return testing::RawHttpServer::response(200, c.body); });
    add(AddressMode::Single, page.base() + "/item.htm?id=5");
    ASSERT_EQ(items.count(), 1) << ::testing::PrintToString(c.body);
    // The title bytes come through as they were, with no conversion.
    EXPECT_EQ(items.row(0).title, c.title);
  }
  EXPECT_EQ(linesContaining("地址输入不正确"), 0);
}

TEST_F(GathererTest, ShopAddressesThatAreRejectedBeforeAnyFetch) {
  for (const std::string& box :
       {server.hosts().shop(1) + "/", std::string("http://") + server.hosts().item + "/x",
        std::string("http://") + server.hosts().mall + "/x", std::string("http:///")})
    add(AddressMode::Shop, box);
  EXPECT_EQ(linesContaining("  店铺地址输入不正确，未识别到宝贝！\r\n"), 4);
  // No search or item page was requested for any of the four.
  EXPECT_EQ(server.requestCount("search"), 0);
  EXPECT_EQ(server.requestCount("item"), 0);
  EXPECT_EQ(items.count(), 0);
}

TEST_F(GathererTest, EachPageStyleYieldsEveryItemOnceWithItsPrice) {
  for (int n : {1, 2, 3, 4}) {  // plain, showcase, street, and a plain shop with oversized pages
    SCOPED_TRACE(n);
    items.clear();
    add(AddressMode::Shop, shop(n, "/index.htm"));
    const auto expected = listing(n);
    const auto rows = items.snapshot();
    ASSERT_EQ(rows.size(), expected.size());
    std::map<std::string, ItemRow> byId;
    // Rows are keyed by id, so their order does not matter. The size check above catches extra
    // rows.
    for (const auto& row : rows) byId[row.id] = row;
    for (const sim::Item* item : expected) {
      ASSERT_TRUE(byId.count(item->id)) << item->id;
      const ItemRow& row = byId[item->id];
      EXPECT_EQ(row.title, utf8ToGbk(sim::htmlEscape(item->title)));
      // Blanks are trimmed because the price cell text may carry them.
      EXPECT_EQ(trimBlanks(row.price), item->price);
      EXPECT_EQ(row.address, "http://" + server.hosts().item + "/item.htm?id=" + item->id);
    }
  }
  // One count line per shop, and each shop holds 60 items.
  EXPECT_EQ(linesContaining("  共搜索到：60 个商品\r\n"), 4);
}

TEST_F(GathererTest, ShortPricesAndRepeatedItems) {
  add(AddressMode::Shop, shop(5));
  const auto rows = items.snapshot();
  const auto perPage = static_cast<std::size_t>(server.catalogue().shop(5)->perPage);
  // Pages are counted by rounding up, e.g. 60 items at 20 per page gives (60 + 19) / 20 = 3. Shop
  // 5 has one empty price per page.
  const auto pages = (listing(5).size() + perPage - 1) / perPage;
  EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                rows.begin(), rows.end(), [](const ItemRow& r) { return r.price.empty(); })),
            pages);

  items.clear();
  add(AddressMode::Shop, shop(6));
  const std::string first = listing(6).front()->id;
  const auto again = items.snapshot();
  EXPECT_EQ(
      std::count_if(again.begin(), again.end(), [&](const ItemRow& r) { return r.id == first; }),
      2);
}

TEST_F(GathererTest, ListAddresses) {
  const sim::Shop& s = *server.catalogue().shop(2);
  const sim::Category& scid = s.categories[0];
  const sim::Category& catId = s.categories[1];
  ASSERT_TRUE(scid.byScid);
  struct Case {
    std::string box;
    const sim::Category* category;  // null: rejected
  } cases[] = {
      {shop(2, "/search.htm?search=y&scid=" + scid.id + "&x=1"), &scid},
      {shop(2, "/search.htm?search=y&catId=" + catId.id + "&x=1"), &catId},
      {shop(2, "/category-" + catId.id + ".htm?search=y"), &catId},
      {shop(2, "/search.htm?search=y&scid=" + scid.id + "&catId=" + catId.id + "&x=1"), &catId},
      {shop(2, "/search.htm?scid=" + scid.id + "&x=1"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    items.clear();
    // Counters are reset so that each case's request counts stand alone.
    server.resetCounters();
    add(AddressMode::List, c.box);
    if (!c.category) {
      EXPECT_EQ(linesContaining("  分类地址输入不正确，未识别到宝贝！\r\n"), 1);
      EXPECT_EQ(server.requestCount("category") + server.requestCount("search"), 0);
      continue;
    }
    const auto expected = listing(2, c.category);
    std::set<std::string> want, got;
    for (const auto* item : expected) want.insert(item->id);
    for (const auto& row : items.snapshot()) got.insert(row.id);
    EXPECT_EQ(items.count(), static_cast<int>(expected.size()));
    EXPECT_EQ(got, want);
    const std::string kind = c.category->byScid ? "&scid=" : "&catId=";
    // The first result page is requested in one fixed form: the category kind and id, grid view,
    // best-seller order, page 1.
    EXPECT_EQ(server.targetCount(server.hosts().shop(2) + "/search.htm?&search=y" + kind +
                                 c.category->id + "&viewType=grid&orderType=_hotsell&pageNum=1"),
              1);
  }
}

TEST_F(GathererTest, TheCrawlKeepsItsOwnPlanWhenTheModeChanges) {
  state.addressMode = AddressMode::Shop;
  auto crawl = gatherer.addToList(shop(1));
  ASSERT_TRUE(crawl);
  // Changed straight after the first click. The running crawl must still read a whole shop.
  state.addressMode = AddressMode::Single;  // the user moves on at once
  auto second = [&] {
    state.addressMode = AddressMode::Shop;
    return gatherer.addToList(shop(3));
  }();
  gatherer.waitForCrawls();
  // Both crawls finish with every item of both shops.
  EXPECT_EQ(items.count(), static_cast<int>(listing(1).size() + listing(3).size()));
}

// Page totals of 1 and 12 on shops sized for them.
class PageTotalTest : public GathererTest {
 protected:
  // Builds a catalogue from the same options to learn shop 1's page size. It is static so that it
  // can run before the fixture's server exists.
  static int perPageOfShop1() { return sim::Catalogue(simOptions().catalogue).shop(1)->perPage; }
  // Shop 1 then holds exactly twelve full pages.
  PageTotalTest() : GathererTest(simOptions(12 * perPageOfShop1())) {}
};

TEST_F(PageTotalTest, TwelvePagesAreEachReadOnce) {
  add(AddressMode::Shop, shop(1));
  for (int p = 1; p <= 12; ++p)
    EXPECT_EQ(
        server.targetCount(server.hosts().shop(1) + "/search.htm?&pageNum=" + std::to_string(p)), 1)
        << p;
  EXPECT_EQ(linesContaining("  正在读取宝贝列表 第："), 12);
  EXPECT_EQ(linesContaining("读取成功"), 12);
  const int ends = linesContaining("  宝贝下载完成 【共提取了：  " +
                                   std::to_string(12 * perPageOfShop1()) + "  个宝贝】\r\n");
  // Only a range is checked, because the number of end lines is allowed to vary between runs.
  EXPECT_GE(ends, 1);
  EXPECT_LE(ends, 5);
  EXPECT_EQ(linesContaining("  宝贝页码从第 1 页到第  12  页下载，总页码数是 12 页！\r\n"), 1);
  // The first end line follows a page's success line.
  const auto lines = log.lines();
  // Finds the first end line, which must directly follow a success line.
  const auto end = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(gbk("宝贝下载完成")) != std::string::npos;
  });
  ASSERT_NE(end, lines.begin());
  EXPECT_NE((end - 1)->find(gbk("读取成功")), std::string::npos);
}

// The callback of a page follows that page's line before any other line of the crawl.
TEST_F(PageTotalTest, EveryPageReadCallsBackOnceRightAfterItsLine) {
  std::mutex mutex;
  std::vector<CrawlPage> pages;
  std::vector<std::string> linesBefore;
  gatherer.onPageRead([&](const CrawlPage& page) {
    // The callback runs on crawl threads. It reads the log's last line before taking the lock that
    // guards the vectors.
    const std::string last = log.lines().back();
    std::lock_guard lock(mutex);
    pages.push_back(page);
    linesBefore.push_back(last);
  });
  add(AddressMode::Shop, shop(1));
  ASSERT_EQ(pages.size(), 12u);
  std::set<int> numbers;
  int rows = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    numbers.insert(pages[i].page);
    EXPECT_EQ(pages[i].pageTotal, 12);
    // Row counts never fall from one callback to the next, and each matches the success line just
    // before it.
    EXPECT_GE(pages[i].rows, rows);
    rows = pages[i].rows;
    EXPECT_NE(linesBefore[i].find(gbk("  读取成功，成功提取了：  ") + std::to_string(rows) +
                                  gbk("  个宝贝\r\n")),
              std::string::npos)
        << gbkToUtf8(linesBefore[i]);
  }
  EXPECT_EQ(numbers.size(), 12u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 12);
  // The last callback's count equals the rows in the list.
  EXPECT_EQ(rows, items.count());
}

class OnePageTest : public GathererTest {
 protected:
  // Ten items per shop fit on a single result page.
  OnePageTest() : GathererTest(simOptions(10)) {}
};

TEST_F(OnePageTest, OnePageIsReadByOneThread) {
  add(AddressMode::Shop, shop(2));
  EXPECT_EQ(items.count(), 10);
  EXPECT_EQ(linesContaining("  正在读取宝贝列表 第：  1 /1 页\r\n"), 1);
  EXPECT_EQ(linesContaining("宝贝下载完成"), 1);
}

TEST_F(GathererTest, PagesWithoutATotal) {
  server.setFault("shop", sim::Fault::Empty);
  add(AddressMode::Shop, shop(1));
  EXPECT_EQ(linesContaining("  店铺地址输入不正确，未识别到宝贝！\r\n"), 1);
  // With the total missing, the count line prints no number.
  EXPECT_EQ(linesContaining("  共搜索到： 个商品\r\n"), 1);
  EXPECT_EQ(linesContaining("  该分类未识别到宝贝！\r\n"), 1);
  add(AddressMode::List, shop(1, "/category-1.htm"));
  // The list-mode failure line ends with "1", unlike the shop-mode one.
  EXPECT_EQ(linesContaining("  店铺地址输入不正确，未识别到宝贝！1\r\n"), 1);
  EXPECT_EQ(items.count(), 0);
}

TEST_F(GathererTest, PageTotalsThatAreNoPageCount) {
  struct Case {
    std::string total;
    bool rangeLine;  // else "该分类未识别到宝贝"
  } cases[] = {
      {"0", false},          {"abc", false}, {"", false},   {" 0.0", false},
      {"4294967297", false},  // past 32 bits: no total a shop can have
      {"1e300", false},      {"-3", true},   {"2.5", true}, {"0.5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    ActivityLog caseLog;
    // A fresh log and gatherer per case keep the count at two lines.
    Gatherer caseGatherer(state, items, caseLog);
    testing::RawHttpServer shopServer([&](const std::string&) {
      return testing::RawHttpServer::response(200,
                                              "<span class=\"page-info\">1/" + c.total + "</span>");
    });
    state.addressMode = AddressMode::Shop;
    // No crawl starts, and the shop page is the only request made.
    EXPECT_EQ(caseGatherer.addToList(shopServer.base() + "/"), nullptr);
    caseGatherer.waitForCrawls();
    const auto lines = caseLog.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(c.rangeLine ? gbk("  宝贝页码从第 1 页到第  " + c.total +
                                              "  页下载，总页码数是 " + c.total + " 页！\r\n")
                                        : gbk("  该分类未识别到宝贝！\r\n")),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(shopServer.requests().size(), 1u) << "no result page is read";
  }
}

// An address that gave nothing says why in the words of its last log line; a crawl that
// found nothing, in those of its own.
TEST_F(GathererTest, AnAttemptThatGaveNothingCarriesItsReason) {
  testing::RawHttpServer noTotal(
      [](const std::string&) { return testing::RawHttpServer::response(200, "<html></html>"); });
  const sim::Shop& shop2 = *server.catalogue().shop(2);
  struct Case {
    AddressMode mode;
    std::string box;
    const char* reason;
  } cases[] = {
      {AddressMode::Single, "http://" + server.hosts().item + "/item.htm?id=1",
       "地址输入不正确，未识别到宝贝！"},
      {AddressMode::Shop, "http://" + server.hosts().item + "/x",
       "店铺地址输入不正确，未识别到宝贝！"},
      {AddressMode::List, shop(2, "/search.htm?scid=" + shop2.categories[0].id + "&x=1"),
       "分类地址输入不正确，未识别到宝贝！"},
      {AddressMode::Shop, noTotal.base() + "/", "该分类未识别到宝贝！"},
      {AddressMode::Single, "   ", ""},
      {AddressMode::None, shop(1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    AddAttempt attempt;
    // Starts with "stale", so each case shows the reason being overwritten, even with an empty
    // one.
    attempt.reason = "stale";
    state.addressMode = c.mode;
    EXPECT_EQ(gatherer.addToList(c.box, {}, &attempt), nullptr);
    EXPECT_EQ(attempt.reason, gbk(c.reason));
  }

  // One page holding no items: a crawl starts but finds nothing.
  testing::RawHttpServer noItems([](const std::string&) {
    return testing::RawHttpServer::response(200, "<span class=\"page-info\">1/1</span>");
  });
  AddAttempt attempt;
  state.addressMode = AddressMode::Shop;
  const auto crawl = gatherer.addToList(noItems.base() + "/", {}, &attempt);
  ASSERT_NE(crawl, nullptr);
  gatherer.waitForCrawls();
  EXPECT_EQ(items.count(), 0);
  // For a started crawl, the reason is its page range line. The crawl's own last words report zero
  // rows.
  EXPECT_EQ(attempt.reason, gbk("宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"));
  EXPECT_EQ(crawl->lastWords(), gbk("宝贝下载完成 【共提取了：  0  个宝贝】"));
}

// Many clicks, each crawl left to end on its own: finished crawls give their threads
// back instead of keeping every finished thread's stack.
TEST_F(OnePageTest, FinishedCrawlsReleaseTheirThreads) {
  // Reads the VmSize line of /proc/self/status, in kB. Returns 0 if the line is not found.
  auto virtualKb = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return 0L;
  };
  auto endLines = [&] { return linesContaining("宝贝下载完成"); };
  state.addressMode = AddressMode::Shop;
  auto click = [&] {
    const int ended = endLines();
    gatherer.addToList(shop(2));
    // Waits up to 3000 × 5 ms = 15 s for the crawl's end line.
    for (int spins = 0; endLines() == ended && spins < 3000; ++spins)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(endLines(), ended + 1);
  };
  // The first crawls also set up what every later thread reuses (allocator arenas).
  for (int i = 0; i < 10; ++i) click();
  const long before = virtualKb();
  for (int i = 0; i < 40; ++i) click();
  // Each thread keeps megabytes of stack until it is joined: 40 clicks of five threads
  // would hold hundreds of them.
  EXPECT_LT(virtualKb() - before, 40L * 1024 * 5) << "kB";
}

}  // namespace
}  // namespace tessaly
