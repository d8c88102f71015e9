#pragma once
// Reads the result pages of a shop, or of one of its categories, with five threads and
// appends a list row for every item the page patterns recognise.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/item_list.hpp"
#include "model/program_state.hpp"
#include "net/fetch_outcome.hpp"
#include "support/cancel_token.hpp"
#include "support/regex_matcher.hpp"

namespace tessaly {

class ActivityLog;

// Result pages longer than this many bytes are searched only between the first "下一页"
// and the "到第" after it, where the item listing stands.
inline constexpr std::size_t kPageCutSize = 512000;

// Reads one result page (page text, GBK): cuts a long page (see kPageCutSize; the cut is
// byte-wise: from the second byte of the first "下一页" up to and including the first byte
// of the first "到第" in those bytes), then tries the three page styles in turn and
// returns a row for every item match of the first style whose item pattern matches,
// paired with the price match of the same ordinal. Matches without an id give no row.
// The rows' item addresses are built on `itemHost`.
class ShopPageReader {
 public:
  explicit ShopPageReader(std::string itemHost, std::size_t cutSize = kPageCutSize)
      : itemHost_(std::move(itemHost)), cutSize_(cutSize) {}
  std::vector<ItemRow> read(std::string_view page);

 private:
  std::string itemHost_;
  std::size_t cutSize_;
  // Kept from page to page: the matchers reuse their buffers.
  RegexMatcher items_, prices_;
};

// The same as one ShopPageReader::read, for a single page.
std::vector<ItemRow> readShopPage(std::string_view page, std::string itemHost,
                                  std::size_t cutSize = kPageCutSize);

// Everything a crawl reads, fixed when it starts: a later click or a change of the
// address mode never changes the pages a running crawl reads.
struct CrawlPlan {
  AddressMode mode = AddressMode::Shop;
  std::string shopHost;
  int categoryKind = 0;  // 1: "scid=", 2: "catId=" or "category-"
  std::string categoryId;
  int pageTotal = 0;
  std::string itemHost;  // for the rows' item addresses
};

// The address of result page p.
std::string resultPageAddress(const CrawlPlan& plan, int page);

// A result page that could not be fetched: it yields no rows, which the log's lines do
// not show, so the crawl keeps it for front-ends to name.
struct CrawlPageFailure {
  int page = 0;
  std::string address;  // GBK
  FetchOutcome outcome;
};

// A result page read, as a progress display counts it.
struct CrawlPage {
  int page = 0;
  int pageTotal = 0;
  int rows = 0;  // the list's rows once the page's are in
};

// The words of a log message: what follows its leading blanks, without the line end.
std::string logWords(std::string_view message);

class Crawl {
 public:
  static constexpr int kThreads = 5;
  // Called on a crawl thread once for every result page read, right after the page's
  // line and before any other line of the crawl; it must not wait for the crawl.
  using PageRead = std::function<void(const CrawlPage&)>;

  // Starts the threads at once.
  Crawl(CrawlPlan plan, ItemList& items, ActivityLog& log, PageRead pageRead = {});
  // Cancels and waits.
  ~Crawl();
  Crawl(const Crawl&) = delete;
  Crawl& operator=(const Crawl&) = delete;

  // Blocks until every thread has found no page left.
  void wait();
  // Breaks off the fetches under way; threads end after their current page.
  void cancel();
  const CrawlPlan& plan() const { return plan_; }
  // True once every thread has left its loop (wait() then returns at once).
  bool finished() const { return running_.load() == 0; }
  // The pages whose fetch failed so far, in the order they failed (not cancelled ones).
  std::vector<CrawlPageFailure> failedPages() const;
  // The words of the crawl's last log line (GBK, see logWords): once every page is read,
  // those of its end line.
  std::string lastWords() const;

 private:
  void run(int crawler);
  // Logs a line of the crawl; lines_ is held.
  void say(const std::string& message);

  const CrawlPlan plan_;
  ItemList& items_;
  ActivityLog& log_;
  const PageRead pageRead_;
  std::atomic<int32_t> pagesClaimed_{0};
  std::atomic<int> running_{kThreads};
  // Held from reading the row count to writing the line that shows it, so the lines of
  // the threads carry counts that never go down, and from a page's line to its callback.
  mutable std::mutex lines_;
  std::string lastWords_;
  mutable std::mutex failuresMutex_;
  std::vector<CrawlPageFailure> failures_;
  CancelToken cancel_;
  std::vector<std::thread> threads_;
};

}  // namespace tessaly
