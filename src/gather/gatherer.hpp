#pragma once
// The "添加到列表" operation: turns the address the user typed, read according to the
// address mode, into list rows — one row for an item page, or a crawl of every result
// page of a shop or shop category.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gather/crawler.hpp"
#include "model/program_state.hpp"
#include "net/fetch.hpp"

namespace tessaly {

class ItemList;
class ActivityLog;

// What one click fetched, so that a front-end can say why it gave nothing.
struct AddAttempt {
  std::string address;  // the last page fetched (GBK); empty when nothing was fetched
  FetchOutcome fetch;   // how that fetch went
  std::string notice;   // that page's own message (pageNotice), GBK
  // The words of the click's last log line (GBK, see logWords): why it gave nothing when
  // no crawl was started (a started crawl's are its lastWords).
  std::string reason;
};

class Gatherer {
 public:
  Gatherer(ProgramState& state, ItemList& items, ActivityLog& log);
  // Cancels and waits for every crawl still running.
  ~Gatherer();

  // Handles one click with the box text and the current address mode. Returns the crawl
  // it started (which runs on its own threads), or null. The page fetch blocks the
  // caller; `fetch` carries its options (cancellation, message pumping).
  // `attempt`, when given, receives what was fetched and how it went.
  std::shared_ptr<Crawl> addToList(const std::string& boxText, const FetchOptions& fetch = {},
                                   AddAttempt* attempt = nullptr);

  // Every crawl started from now on calls `pageRead` for each result page it reads.
  void onPageRead(Crawl::PageRead pageRead) { pageRead_ = std::move(pageRead); }

  // Waits for every crawl started so far.
  void waitForCrawls();
  void cancelCrawls();

 private:
  void addSingle(const std::string& boxText, const FetchOptions& fetch);
  // Logs a line about the click being handled.
  void say(const std::string& message);
  // The page's bytes; `outcome`, when given, receives how the fetch went.
  std::string fetchPage(const std::string& address, const FetchOptions& fetch,
                        FetchOutcome* outcome = nullptr);
  std::shared_ptr<Crawl> startCrawl(CrawlPlan plan, const std::string& page);
  // Joins and forgets the crawls whose threads have all ended, so that click after click
  // does not keep finished threads (and their stacks) around.
  void reapFinishedCrawls();

  ProgramState& state_;
  ItemList& items_;
  ActivityLog& log_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Crawl>> crawls_;
  AddAttempt* attempt_ = nullptr;  // of the click being handled
  Crawl::PageRead pageRead_;
};

}  // namespace tessaly
