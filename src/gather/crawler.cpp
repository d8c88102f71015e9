#include "gather/crawler.hpp"

#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "net/fetch.hpp"
#include "support/claim.hpp"
#include "support/gbk.hpp"
#include "support/regex_matcher.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

struct StylePatterns {
  std::string name;
  std::string item;
  std::string price;
};

// The three page styles in the order they are tried.
const std::vector<StylePatterns>& styles() {
  static const std::vector<StylePatterns> all = {
      {gbk("普通"),
       "<a target=\"_blank\" href=\"(.*?)\" class=\"permalink\" style=\"\">\n(.*?)\n\\s*</a>",
       "&yen;</s><strong>(.*?)</strong>\n"},
      {gbk("旺铺"), "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
       "<span class=\"c-price\">(.*?)</span>"},
      {gbk("店铺街"), "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">",
       gbk("<strong>(.*?) 元</strong>")},
  };
  return all;
}

// The cut works on bytes, as it always has: after dropping the first byte of "下一页" the
// rest starts inside a character, so a character-wise search there could step over a
// "到第" that follows at once.
std::string_view cutLongPage(std::string_view page, std::size_t cutSize) {
  if (page.size() <= cutSize) return page;
  static const std::string kNext = gbk("下一页");
  static const std::string kJump = gbk("到第");
  const std::size_t next = page.find(kNext);
  if (next != std::string_view::npos) page.remove_prefix(next + 1);
  const std::size_t jump = page.find(kJump);
  if (jump == std::string_view::npos) return {};
  return page.substr(0, jump + 1);
}

}  // namespace

std::vector<ItemRow> ShopPageReader::read(std::string_view page) {
  const std::string_view text = cutLongPage(page, cutSize_);
  std::size_t style = 0;
  for (; style < styles().size(); ++style) {
    items_.create(styles()[style].item);
    prices_.create(styles()[style].price);
    items_.execute(text);
    prices_.execute(text);
    if (items_.matchCount() > 0) break;
  }
  std::vector<ItemRow> rows;
  for (int i = 1; style < styles().size() && i <= items_.matchCount(); ++i) {
    std::string id, title;
    switch (style) {
      case 0:
        id = textBetween(items_.subMatch(i, 1), "id=", "&");
        title = items_.subMatch(i, 2);
        break;
      case 1:
        id = items_.subMatch(i, 1);
        title = items_.subMatch(i, 2);
        break;
      default:
        title = items_.subMatch(i, 1);
        id = items_.subMatch(i, 2);
    }
    // An id that is no number is a page's own text, never a request parameter or a path.
    if (!isItemId(id)) continue;
    rows.push_back(
        {title, prices_.subMatch(i, 1), "http://" + itemHost_ + "/item.htm?id=" + id, id});
  }
  return rows;
}

std::vector<ItemRow> readShopPage(std::string_view page, std::string itemHost,
                                  std::size_t cutSize) {
  return ShopPageReader(std::move(itemHost), cutSize).read(page);
}

std::string resultPageAddress(const CrawlPlan& plan, int page) {
  const std::string p = std::to_string(page);
  if (plan.mode == AddressMode::Shop)
    return "http://" + plan.shopHost + "/search.htm?&pageNum=" + p;
  if (plan.mode == AddressMode::List && (plan.categoryKind == 1 || plan.categoryKind == 2))
    return "http://" + plan.shopHost + "/search.htm?&search=y&" +
           (plan.categoryKind == 1 ? "scid=" : "catId=") + plan.categoryId +
           "&viewType=grid&orderType=_hotsell&pageNum=" + p;
  return {};
}

std::string logWords(std::string_view message) {
  if (const std::size_t at = message.find("  "); at != std::string_view::npos)
    message.remove_prefix(at + 2);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.remove_suffix(1);
  return std::string(message);
}

Crawl::Crawl(CrawlPlan plan, ItemList& items, ActivityLog& log, PageRead pageRead)
    : plan_(std::move(plan)), items_(items), log_(log), pageRead_(std::move(pageRead)) {
  for (int n = 1; n <= kThreads; ++n) threads_.emplace_back([this, n] { run(n); });
}

Crawl::~Crawl() {
  cancel();
  wait();
}

void Crawl::wait() {
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void Crawl::cancel() {
  cancel_.cancel();
}

void Crawl::run(int n) {
  static const std::string kThread = gbk("  线程：");
  static const std::string kReading = gbk("  正在读取宝贝列表 第：  ");
  static const std::string kPage = gbk(" 页\r\n");
  static const std::string kRead = gbk("  读取成功，成功提取了：  ");
  static const std::string kItems = gbk("  个宝贝\r\n");
  static const std::string kDone = gbk("  宝贝下载完成 【共提取了：  ");
  static const std::string kDoneTail = gbk("  个宝贝】\r\n");

  struct Leaving {
    std::atomic<int>& running;
    ~Leaving() { running.fetch_sub(1); }
  } leaving{running_};
  ShopPageReader reader(plan_.itemHost);
  std::string page;
  FetchOptions fetch;
  fetch.cancel = cancel_;
  for (;;) {
    if (cancel_.cancelled()) return;
    const int32_t p = claimNext(pagesClaimed_, plan_.pageTotal);
    if (p == 0) return;

    // Without a result address for the mode, the previous page is examined again.
    if (const std::string address = resultPageAddress(plan_, p); !address.empty()) {
      FetchOutcome outcome;
      fetch.outcome = &outcome;
      page = bytesToPageText(fetchUrl(address, fetch));
      if (!outcome.ok() && !cancel_.cancelled()) {
        std::lock_guard lock(failuresMutex_);
        failures_.push_back({p, address, outcome});
      }
    }
    if (cancel_.cancelled()) return;
    {
      std::lock_guard lock(lines_);
      say(kThread + std::to_string(n) + kReading + std::to_string(p) + " /" +
          std::to_string(plan_.pageTotal) + kPage);
    }

    for (ItemRow& row : reader.read(page)) items_.append(std::move(row));

    // A count is taken as its line is written, under the lock of the crawl's lines, so
    // that a later line (another thread's) never shows fewer rows than an earlier one.
    // A page's callback follows its line before any other line of the crawl.
    {
      std::lock_guard lock(lines_);
      const int rows = items_.count();
      say(kThread + std::to_string(n) + kRead + std::to_string(rows) + kItems);
      if (pageRead_) pageRead_({p, plan_.pageTotal, rows});
    }
    if (pagesClaimed_.load() == plan_.pageTotal) {
      std::lock_guard lock(lines_);
      say(kDone + std::to_string(items_.count()) + kDoneTail);
    }
  }
}

void Crawl::say(const std::string& message) {
  log_.appendLogLine(message);
  lastWords_ = logWords(message);
}

std::vector<CrawlPageFailure> Crawl::failedPages() const {
  std::lock_guard lock(failuresMutex_);
  return failures_;
}

std::string Crawl::lastWords() const {
  std::lock_guard lock(lines_);
  return lastWords_;
}

}  // namespace tessaly
