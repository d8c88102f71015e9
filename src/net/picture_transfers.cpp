#include "net/picture_transfers.hpp"

#include <algorithm>
#include <map>

#include "net/curl_handle.hpp"
#include "support/run_control.hpp"

namespace tessaly {
namespace {

// How long a wait lasts before the pause gate is looked at again: a pause has no wake-up
// of its own, and a paused worker must stop sending soon.
constexpr int kPauseCheckMs = 100;

struct Entry {
  enum class State { Queued, Running, Done };
  std::string address;
  State state = State::Queued;
  net::CurlEasy easy;
  net::Transfer transfer;
  FetchOutcome outcome;
  std::string bytes;
};

}  // namespace

struct PictureTransfers::Impl {
  int connections = 1;
  RunControl* control = nullptr;
  std::size_t maxBytes = kMaxPictureBytes;
  net::CurlMulti multi;
  // By ticket, which is the queue order.
  std::map<Ticket, std::unique_ptr<Entry>> entries;
  Ticket nextTicket = 1;
  int running = 0;
  int held = 0;  // done, not taken

  CancelToken token() const { return control ? control->cancelToken() : CancelToken(); }

  void start(Entry& e) {
    e.easy = net::downloadHandle(e.address);
    if (!e.easy) {
      finishWith(e, net::otherFailure(CURLE_UNSUPPORTED_PROTOCOL));
      return;
    }
    CURL* h = e.easy.get();
    // Unlike every other exchange, pictures keep their connection for the next one.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(h, CURLOPT_PRIVATE, &e);
    e.transfer = net::Transfer{};
    e.transfer.cancel = token();
    e.transfer.maxBytes = maxBytes;
    net::attachTransfer(h, e.transfer);
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
      e.easy.reset();
      finishWith(e, net::otherFailure(CURLE_FAILED_INIT));
      return;
    }
    e.state = Entry::State::Running;
    ++running;
  }

  void finishWith(Entry& e, FetchOutcome outcome) {
    if (e.state == Entry::State::Running) --running;
    e.state = Entry::State::Done;
    e.outcome = std::move(outcome);
    ++held;
  }

  void complete(Entry& e, CURLcode rc) {
    CURL* h = e.easy.get();
    FetchOutcome outcome = net::outcomeOf(rc, h, e.transfer);
    // The same bytes downloadBytes gives: nothing for a failed transfer or an error page.
    if (rc == CURLE_OK && outcome.failure != FetchFailure::HttpStatus)
      e.bytes = std::move(e.transfer.body);
    e.transfer.body = std::string();
    curl_multi_remove_handle(multi.get(), h);
    e.easy.reset();
    finishWith(e, std::move(outcome));
  }

  // Breaks off a running transfer; it starts again from scratch.
  void suspend(Entry& e) {
    curl_multi_remove_handle(multi.get(), e.easy.get());
    e.easy.reset();
    e.transfer = net::Transfer{};
    e.state = Entry::State::Queued;
    --running;
  }

  void suspendAll() {
    for (auto& [ticket, e] : entries)
      if (e->state == Entry::State::Running) suspend(*e);
  }

  void cancelAll() {
    for (auto& [ticket, e] : entries) {
      if (e->state == Entry::State::Done) continue;
      if (e->state == Entry::State::Running) suspend(*e);
      finishWith(*e, FetchOutcome{FetchFailure::Cancelled, 0, {}});
    }
  }

  // The awaited transfer goes first; then more in queue order, as long as no more than
  // `connections` are in flight and no more than that are held or in flight together.
  void fill(Entry& target) {
    if (target.state == Entry::State::Queued && running < connections) start(target);
    for (auto& [ticket, e] : entries) {
      if (running >= connections || running + held >= connections) break;
      if (e->state == Entry::State::Queued) start(*e);
    }
  }

  bool drain() {
    int queued = 0;
    bool any = false;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Entry* e = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &e);
      if (e != nullptr) complete(*e, msg->data.result);
      any = true;
    }
    return any;
  }

  void clear() {
    for (auto& [ticket, e] : entries)
      if (e->state == Entry::State::Running) curl_multi_remove_handle(multi.get(), e->easy.get());
    entries.clear();
    running = 0;
    held = 0;
  }
};

PictureTransfers::PictureTransfers(int connections, RunControl* control, std::size_t maxBytes)
    : impl_(std::make_unique<Impl>()) {
  impl_->connections = std::max(1, connections);
  impl_->control = control;
  impl_->maxBytes = maxBytes;
  net::newEasyHandle();  // libcurl's global set-up comes first
  impl_->multi.reset(curl_multi_init());
  if (CURLM* m = impl_->multi.get()) {
    const long total = impl_->connections;
    curl_multi_setopt(m, CURLMOPT_MAX_TOTAL_CONNECTIONS, total);
    curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, total);
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, total);
  }
}

PictureTransfers::~PictureTransfers() {
  impl_->clear();
}

int PictureTransfers::connections() const {
  return impl_->connections;
}

PictureTransfers::Ticket PictureTransfers::add(std::string_view address) {
  const Ticket ticket = impl_->nextTicket++;
  auto entry = std::make_unique<Entry>();
  entry->address = std::string(address);
  impl_->entries.emplace(ticket, std::move(entry));
  return ticket;
}

std::string PictureTransfers::take(Ticket ticket, FetchOutcome* outcome) {
  Impl& d = *impl_;
  const auto it = d.entries.find(ticket);
  if (it == d.entries.end()) {
    if (outcome) *outcome = FetchOutcome{FetchFailure::Other, 0, "No such transfer"};
    return {};
  }
  Entry& target = *it->second;
  CURLM* m = d.multi.get();
  if (m == nullptr && target.state != Entry::State::Done)
    d.finishWith(target, net::otherFailure(CURLE_OUT_OF_MEMORY));

  const CancelToken cancel = d.token();
  {
    const CancelToken::WakeGuard wake = cancel.onCancel([m] {
      if (m != nullptr) curl_multi_wakeup(m);
    });
    while (target.state != Entry::State::Done) {
      if (cancel.cancelled()) {
        d.cancelAll();
        break;
      }
      if (d.control != nullptr && d.control->paused()) {
        d.suspendAll();
        if (!d.control->checkpoint()) d.cancelAll();
        continue;
      }
      d.fill(target);
      int stillRunning = 0;
      if (curl_multi_perform(m, &stillRunning) != CURLM_OK) {
        d.cancelAll();
        target.outcome = net::otherFailure(CURLE_FAILED_INIT);
        break;
      }
      if (d.drain()) continue;  // a slot is free: start the next one before waiting
      curl_multi_poll(m, nullptr, 0, d.control != nullptr ? kPauseCheckMs : 1000, nullptr);
    }
  }
  if (outcome) *outcome = target.outcome;
  std::string bytes = std::move(target.bytes);
  --d.held;
  d.entries.erase(it);
  return bytes;
}

bool PictureTransfers::checkpoint() {
  if (impl_->control == nullptr) return true;
  if (impl_->control->paused()) impl_->suspendAll();
  if (impl_->control->checkpoint()) return true;
  impl_->cancelAll();
  return false;
}

void PictureTransfers::clear() {
  impl_->clear();
}

}  // namespace tessaly
