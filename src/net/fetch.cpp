/*
 * Gives the program three ways to reach the web. fetchUrl copies its FetchOptions into a
 * FetchRecord and runs runHttpRequest, either on the calling thread or on a worker while the
 * caller's pump runs. Body, cookies and headers are copied out only when the record reached Final.
 * fetchWithHttpObject and downloadBytes each build one easy handle, attach a Transfer, run it with
 * performTransfer and classify the end with outcomeOf; a failing CURLcode gives empty bytes.
 * requestAddress exposes wireUrl so callers can compare two addresses as they go on the wire.
 */
#include "net/fetch.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/address.hpp"
#include "net/curl_handle.hpp"
#include "net/http_engine.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

// Used by fetchUrl whenever timeoutSeconds is 0 or less.
constexpr int kDefaultFetchSeconds = 90;
// A per-phase limit for fetchWithHttpObject, not a limit on the whole exchange.
constexpr int kDefaultObjectSeconds = 15;
// How often the caller's events are let through while an exchange runs beside it.
constexpr std::chrono::milliseconds kPumpInterval(15);

// A complete header line, name included, handed to appendHeader as it stands.
constexpr const char* kObjectAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*";

// Runs the exchange beside the caller, who keeps its events flowing meanwhile.
void runWhilePumping(FetchRecord& record, std::chrono::milliseconds limit,
                     const CancelToken& cancel, const std::function<void()>& pump) {
  // The worker holds its own shared_ptr copy, so the flag, mutex and condition variable it touches
  // stay alive while it still holds them.
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker;
  try {
    worker = std::thread([&record, limit, cancel, shared] {
      runHttpRequest(record, limit, cancel);
      std::lock_guard lock(shared->mutex);
      shared->finished = true;
      shared->done.notify_all();
    });
  } catch (const std::system_error& e) {
    // No thread, no result: the record still holds the request.
    record.outcome = FetchOutcome{FetchFailure::Other, 0, e.what()};
    // Nothing ran, so there is no thread to join.
    return;
  }
  // The pump runs first on every turn, so it runs at least once even if the worker has already
  // finished. The wait then lasts at most 15 ms, and the predicate also catches a notify that came
  // before the wait began.
  for (;;) {
    pump();
    std::unique_lock lock(shared->mutex);
    if (shared->done.wait_for(lock, kPumpInterval, [&] { return shared->finished; })) break;
  }
  // The worker holds `record` by reference, so the function must not return before this join.
  worker.join();
}

}  // namespace

std::string fetchUrl(std::string_view address, const FetchOptions& options) {
  FetchRecord record;
  FetchRequest& r = record.request;
  r.active = true;
  r.address = std::string(address);
  r.method = options.method;
  r.body = options.body;
  r.cookies = options.cookies;
  // The engine collects cookies and headers only when an out-pointer will receive them.
  r.wantCookies = options.cookiesOut != nullptr;
  r.proxy = options.proxy;
  r.headers = options.headers;
  r.userName = options.userName;
  r.password = options.password;
  r.wantHeaders = options.headersOut != nullptr;
  r.keepCookies = options.keepCookies;
  r.maxBodyBytes = options.maxBodyBytes;
  // A negative limit would mean no limit at all; it counts as "not given".
  const std::chrono::seconds limit(options.timeoutSeconds > 0 ? options.timeoutSeconds
                                                              : kDefaultFetchSeconds);

  if (options.pumpMessages)
    runWhilePumping(record, limit, options.cancel, options.pumpMessages);
  else
    runHttpRequest(record, limit, options.cancel);

  // Written on every path, including when no result arrived.
  if (options.outcome) *options.outcome = record.outcome;
  // Anything short of Final leaves the body empty and the cookie and header out-variables
  // untouched.
  if (record.state != FetchRecord::State::Final) return {};
  if (options.cookiesOut) *options.cookiesOut = record.result.cookieText;
  if (options.headersOut) *options.headersOut = record.result.headerText;
  return std::move(record.result.body);
}

std::string fetchWithHttpObject(std::string_view address, const ObjectFetchOptions& options) {
  FetchOutcome ignored;
  // Later code writes the outcome unconditionally, into the caller's object or into the local one.
  FetchOutcome& outcome = options.outcome ? *options.outcome : ignored;
  net::CurlEasy easy = net::handleFor(address);
  if (!easy) {
    outcome = net::otherFailure(CURLE_UNSUPPORTED_PROTOCOL);
    return {};
  }
  CURL* h = easy.get();

  // The body goes out with whatever method is named; the method is written as given.
  const std::string method = options.method.empty() ? "GET" : options.method;
  // For example, "PUT" with body "a=1" posts the body and the request line reads PUT. "POST" with
  // an empty body sends a zero-length body. "DELETE" with no body stays a GET that only goes out
  // spelled DELETE.
  const bool withBody = method == "POST" || !options.body.empty();
  if (withBody) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, options.body.c_str());
  }
  // A custom request is set only when the spelling differs from the default libcurl already
  // picked, so "post" with a body still goes out in lower case.
  if (method != (withBody ? "POST" : "GET"))
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());

  // `options.proxy` is a host[:port] without a scheme.
  const std::string proxy = "http://" + options.proxy;
  if (!options.proxy.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    if (!options.proxyUser.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, options.proxyUser.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, options.proxyPassword.c_str());
    }
  }

  // CURLOPT_HTTPHEADER keeps the list's pointer, so `list` must outlive performTransfer below.
  net::CurlList list;
  const std::string referer = options.referer.empty() ? std::string(address) : options.referer;
  net::appendHeader(list, "Referrer: " + net::headerSafe(referer));
  net::appendHeader(list, kObjectAccept);
  net::appendHeader(list, "Accept-Language: zh-cn");
  net::appendHeader(list, "Content-Type: application/x-www-form-urlencoded");
  if (!options.cookies.empty())
    net::appendHeader(list, "Cookie: " + net::headerSafe(options.cookies));
  net::suppressHeader(list, "Expect");
  net::suppressHeader(list, "Proxy-Connection");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  // The same limit for each phase: name resolution and connection, then sending and
  // receiving, where a transfer that stalls for that long is given up.
  const long seconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : kDefaultObjectSeconds;
  // With the default of 15 seconds, connecting may take 15000 ms. A transfer is then given up once
  // it stays below 1 byte a second for 15 seconds.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, seconds * 1000);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
  if (options.totalSeconds > 0)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 1000L * options.totalSeconds);

  net::Transfer transfer;
  transfer.cancel = options.cancel;
  transfer.maxBytes = options.maxBodyBytes;
  net::attachTransfer(h, transfer);
  // A failed transfer has no response to read: no body, and no cookies appended.
  const CURLcode rc = net::performTransfer(h, transfer);
  // The outcome is written before the early return, so a caller learns why nothing came.
  outcome = net::outcomeOf(rc, h, transfer);
  if (rc != CURLE_OK) return {};
  // Appends to whatever the caller's string already holds.
  if (options.cookiesOut) appendSetCookies(transfer.headers, *options.cookiesOut);
  return std::move(transfer.body);
}

std::string requestAddress(std::string_view address) {
  return net::wireUrl(address);
}

std::string downloadBytes(std::string_view address, const CancelToken& cancel,
                          FetchOutcome* outcome) {
  FetchOutcome ignored;
  FetchOutcome& result = outcome ? *outcome : ignored;
  net::CurlEasy easy = net::downloadHandle(address);
  if (!easy) {
    result = net::otherFailure(CURLE_UNSUPPORTED_PROTOCOL);
    return {};
  }
  CURL* h = easy.get();
  net::Transfer transfer;
  transfer.cancel = cancel;
  // The picture cap replaces the page cap that the other two fetches default to.
  transfer.maxBytes = kMaxPictureBytes;
  net::attachTransfer(h, transfer);
  const CURLcode rc = net::performTransfer(h, transfer);
  result = net::outcomeOf(rc, h, transfer);
  if (rc != CURLE_OK) return {};
  // A completed transfer with an error status already has its outcome set by outcomeOf; this check
  // only keeps the error page out of the returned bytes.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return {};
  return std::move(transfer.body);
}

}  // namespace tessaly
