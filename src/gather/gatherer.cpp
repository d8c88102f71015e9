/*
 * Handles one click on the add button by reading the box text according to the address mode at
 * that moment. An item address is fetched once and appended as a single row. A shop or category
 * address has its first page fetched, its item count and page total read from that page, and a
 * Crawl started that reads every result page on its own threads. While addToList runs, attempt_
 * points at the caller's AddAttempt, so that say and fetchPage record into it. Started crawls are
 * kept in crawls_ under mutex_, and finished ones are joined before each new crawl is added.
 */
#include "gather/gatherer.hpp"

#include <cmath>
#include <limits>

#include "gather/page_notice.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {

Gatherer::Gatherer(ProgramState& state, ItemList& items, ActivityLog& log)
    : state_(state), items_(items), log_(log) {}

Gatherer::~Gatherer() {
  cancelCrawls();
  waitForCrawls();
}

std::shared_ptr<Crawl> Gatherer::addToList(const std::string& boxText, const FetchOptions& fetch,
                                           AddAttempt* attempt) {
  // Cleared first so that no field from an earlier click survives when this click fetches nothing.
  if (attempt) *attempt = {};
  attempt_ = attempt;
  // Forget clears attempt_ on every return path, so that say and fetchPage never write into a
  // caller's AddAttempt once the click is over.
  struct Forget {
    AddAttempt*& attempt;
    ~Forget() { attempt = nullptr; }
  } forget{attempt_};
  if (trimBlanks(boxText).empty()) return nullptr;
  const AddressMode mode = state_.addressMode.load();
  const Endpoints& endpoints = state_.endpoints;
  CrawlPlan plan;
  plan.mode = mode;
  plan.itemHost = endpoints.itemHost;
  std::string page;

  switch (mode) {
    case AddressMode::None:
      return nullptr;
    case AddressMode::Single:
      addSingle(boxText, fetch);
      return nullptr;
    case AddressMode::Shop: {
      plan.shopHost = trimBlanks(textBetween(boxText, "http://", "/"));
      if (plan.shopHost.empty() || plan.shopHost == endpoints.itemHost ||
          plan.shopHost == endpoints.mallItemHost) {
        say(gbk("  店铺地址输入不正确，未识别到宝贝！\r\n"));
        return nullptr;
      }
      // This page is the one startCrawl reads the item count and page total from.
      page = bytesToPageText(fetchPage("http://" + plan.shopHost + "/search.htm?search=y", fetch));
      if (page.empty()) say(gbk("  店铺地址输入不正确，未识别到宝贝！\r\n"));
      break;
    }
    case AddressMode::List: {
      // Each test that matches overwrites what an earlier one set, also with empty text.
      if (containsText(boxText, "scid=")) {
        plan.categoryKind = 1;
        plan.categoryId = trimBlanks(textBetween(boxText, "&scid=", "&"));
      }
      // When an address holds both "scid=" and "catId=", it ends up with kind 2 and the catId
      // value.
      if (containsText(boxText, "catId=")) {
        plan.categoryKind = 2;
        plan.categoryId = trimBlanks(textBetween(boxText, "&catId=", "&"));
      }
      if (containsText(boxText, "category-")) {
        plan.categoryKind = 2;
        plan.categoryId = trimBlanks(textBetween(boxText, "category-", "."));
      }
      if (plan.categoryId.empty()) {
        say(gbk("  分类地址输入不正确，未识别到宝贝！\r\n"));
        return nullptr;
      }
      page = bytesToPageText(fetchPage(boxText, fetch));
      if (page.empty()) say(gbk("  店铺地址输入不正确，未识别到宝贝！1\r\n"));
      // Every result page address is built on this host (see resultPageAddress).
      plan.shopHost = trimBlanks(textBetween(boxText, "http://", "/"));
      break;
    }
  }
  // Only Shop and List reach this point; None and Single have already returned.
  return startCrawl(std::move(plan), page);
}

void Gatherer::addSingle(const std::string& boxText, const FetchOptions& fetch) {
  FetchOutcome outcome;
  // The outcome is kept so that a timeout can be told apart from a page that simply holds no item.
  const std::string page = bytesToPageText(fetchPage(boxText, fetch, &outcome));
  const std::string id = textBetween(page, "itemId:\"", "\",");
  const std::string title = textBetween(page, "<title>", "</title>");
  if (!isItemId(id) || trimBlanks(title).empty()) {
    // A page that never answered says nothing about the address: say what happened.
    if (outcome.failure == FetchFailure::TimedOut)
      say(gbk("  页面没有回应（") +
          std::to_string(fetch.timeoutSeconds > 0 ? fetch.timeoutSeconds : 90) + gbk(" 秒）：") +
          boxText + "\r\n");
    else
      say(gbk("  地址输入不正确，未识别到宝贝！\r\n"));
    return;
  }
  // An item page gives no price here, so the row's price is left empty.
  items_.append({title, "", boxText, id});
}

void Gatherer::say(const std::string& message) {
  log_.appendLogLine(message);
  // Each line overwrites reason, so reason holds the words of the click's last line.
  if (attempt_) attempt_->reason = logWords(message);
}

std::string Gatherer::fetchPage(const std::string& address, const FetchOptions& fetch,
                                FetchOutcome* outcome) {
  // The fetch goes into a local outcome; both the caller's fetch.outcome and the outcome parameter
  // then receive a copy. The options are copied so that the caller's fetch is left unchanged.
  FetchOutcome got;
  FetchOptions options = fetch;
  options.outcome = &got;
  std::string body = fetchUrl(address, options);
  if (fetch.outcome) *fetch.outcome = got;
  if (outcome) *outcome = got;
  if (attempt_) {
    attempt_->fetch = got;
    attempt_->address = address;
    attempt_->notice = pageNotice(bytesToPageText(body));
  }
  return body;
}

std::shared_ptr<Crawl> Gatherer::startCrawl(CrawlPlan plan, const std::string& page) {
  const std::string count =
      trimBlanks(textBetween(page, gbk("共搜索到<span>"), gbk("</span>个符合条件的商品。")));
  say(gbk("  共搜索到：") + count + gbk(" 个商品\r\n"));
  // The total is the text after the last "/" of the page-info span: "1/12" gives "12".
  const std::string pages =
      textAfterLast(textBetween(page, "<span class=\"page-info\">", "</span>"), "/");
  // Only a total that reads as 0, or no number at all, means an empty shop. A total that
  // is no page count (negative, fractional) is logged as found and no page is read; one
  // past 32 bits is no total a shop can have and reads as none.
  const double total = readDecimal(pages);
  if (total == 0 || total > std::numeric_limits<int32_t>::max()) {
    say(gbk("  该分类未识别到宝贝！\r\n"));
    return nullptr;
  }
  say(gbk("  宝贝页码从第 1 页到第  ") + pages + gbk("  页下载，总页码数是 ") + pages +
      gbk(" 页！\r\n"));
  // A total of "2.5" or "-3" has just been logged as found, but no crawl starts.
  if (total < 0 || total != std::floor(total)) return nullptr;
  // The check at 518 keeps this total within the int32_t range.
  plan.pageTotal = static_cast<int32_t>(total);
  // Finished crawls are dropped first, so crawls_ grows only by crawls that may still be running.
  reapFinishedCrawls();
  auto crawl = std::make_shared<Crawl>(std::move(plan), items_, log_, pageRead_);
  // The lock covers only the push: the new crawl's threads are already running.
  std::lock_guard lock(mutex_);
  crawls_.push_back(crawl);
  return crawl;
}

void Gatherer::reapFinishedCrawls() {
  std::vector<std::shared_ptr<Crawl>> finished;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(crawls_, [&](const std::shared_ptr<Crawl>& crawl) {
      if (!crawl->finished()) return false;
      finished.push_back(crawl);
      return true;
    });
  }
  // Their threads have ended: joining them returns at once and releases their stacks.
  for (const auto& crawl : finished) crawl->wait();
}

void Gatherer::waitForCrawls() {
  std::vector<std::shared_ptr<Crawl>> crawls;
  {
    std::lock_guard lock(mutex_);
    // The crawls are taken out so that the joins happen without holding mutex_. A crawl started
    // during the wait is not waited for.
    crawls.swap(crawls_);
  }
  for (const auto& crawl : crawls) crawl->wait();
}

void Gatherer::cancelCrawls() {
  // Only crawls still in crawls_ are cancelled; those already taken by waitForCrawls are not.
  std::lock_guard lock(mutex_);
  for (const auto& crawl : crawls_) crawl->cancel();
}

}  // namespace tessaly
