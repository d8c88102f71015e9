#include "net/picture_transfers.hpp"

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "net/curl_handle.hpp"
#include "support/run_control.hpp"

namespace tessaly {
namespace {

// How long the driving thread waits before it looks at the pause gate again: a pause has
// no wake-up of its own, and a paused run must stop sending soon.
constexpr int kPauseCheckMs = 100;
constexpr int kIdleMs = 1000;

}  // namespace

// One queue's share of the pool; guarded by the pool's mutex.
struct PicturePool::Queue {
  int limit = 1;
  int running = 0;
  int held = 0;     // done, not taken
  int waiting = 0;  // not started
  int dropped = 0;  // running, left by a clear while another thread drove
  // The ticket its taker waits for (0: nobody waits): only that transfer's end, or the
  // pool needing a new driver, wakes it.
  PictureTransfers::Ticket awaited = 0;
  // Counted up at every wake-up. The taker sleeps on it without the pool's lock: so the
  // woken thread never blocks at once on a lock its waker still holds, and a wake-up that
  // comes between its last look and its sleep changes the count and is not lost.
  std::atomic<std::uint32_t> signal{0};

  void wake() {
    signal.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&signal), FUTEX_WAKE_PRIVATE, INT_MAX,
              nullptr, nullptr, 0);
  }
  void sleep(std::uint32_t seen) {
    while (signal.load(std::memory_order_acquire) == seen)
      ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&signal), FUTEX_WAIT_PRIVATE, seen,
                nullptr, nullptr, 0);
  }
};

struct PicturePool::Impl {
  using Ticket = PictureTransfers::Ticket;
  struct Entry {
    enum class State { Queued, Running, Done };
    Ticket ticket = 0;
    std::string address;
    std::string url;  // the address as it goes on the wire; empty when it cannot
    std::shared_ptr<Queue> queue;
    State state = State::Queued;
    bool awaited = false;  // its queue waits for it: it starts before any other
    bool dropped = false;  // nobody takes it: it goes once it has ended
    net::CurlEasy easy;
    net::Transfer transfer;
    FetchOutcome outcome;
    std::string bytes;
  };

  std::mutex mutex;
  std::condition_variable room;  // a transfer started or ended, or the run stopped
  int roomWaiters = 0;
  std::function<bool()> roomAlso;  // what the waiter for room waits for besides room
  int connections = 1;
  RunControl* control = nullptr;
  CancelToken cancel;
  std::size_t maxBytes = kMaxPictureBytes;
  // What libcurl wants to hear of: each of its connections with the events it waits for,
  // and when it wants to be called back for its own timeouts. The driving thread waits
  // on these itself and tells libcurl only which connection is ready, so each event
  // costs libcurl one transfer's work and not a look at every transfer. Declared before
  // the multi handle, which tells them of its connections until it is gone.
  std::vector<std::pair<curl_socket_t, int>> sockets;
  std::vector<pollfd> ready;  // found ready by the last wait, not yet handed to libcurl
  bool timerSet = false;
  std::chrono::steady_clock::time_point timerAt;
  int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // wakes the wait from other threads
  net::CurlMulti multi;
  std::vector<net::CurlEasy> spare;  // handles of finished transfers, for the next ones
  // By ticket, which is the queue order.
  std::map<Ticket, std::unique_ptr<Entry>> entries;
  std::set<Queue*> queues;  // the open ones
  Ticket nextTicket = 1;
  int running = 0;
  int droppedRunning = 0;
  bool dirty = true;  // something may start
  bool quit = false;
  // A thread runs the transfers; only it touches the multi handle and the easy handles in
  // it, and without one the mutex's holder may.
  bool driving = false;
  bool wakeSent = false;
  int appliedConnections = 0;
  // Queues whose awaited transfer ended under the lock; they are woken once it is let go,
  // so that the woken taker does not block at once on the mutex.
  std::vector<std::shared_ptr<Queue>> toWake;
  bool roomChanged = false;  // the same for the waiters for room

  // A Stop wakes whoever drives, from the pool's start to its end (one registration, not
  // one per turn at driving: the run's token is shared by every thread).
  CancelToken::WakeGuard stopWakes;

  ~Impl() {
    stopWakes = {};  // before the descriptor it writes to goes
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void wake() {
    const std::uint64_t one = 1;
    if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0) {
      // Already signalled to the full: the waiter wakes all the same.
    }
  }

  static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& list = static_cast<Impl*>(self)->sockets;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [socket](const auto& entry) { return entry.first == socket; });
    if (what == CURL_POLL_REMOVE) {
      if (it != list.end()) list.erase(it);
    } else if (it != list.end()) {
      it->second = what;
    } else {
      list.emplace_back(socket, what);
    }
    return 0;
  }

  static int onTimer(CURLM*, long ms, void* self) {
    Impl& d = *static_cast<Impl*>(self);
    d.timerSet = ms >= 0;
    if (ms >= 0) d.timerAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return 0;
  }

  // Hands libcurl what the last wait found: the ready connections, then its timeout when
  // it is due. Only the thread that may touch the multi handle calls it.
  void act(CURLM* m) {
    int handles = 0;
    for (const pollfd& p : ready) {
      int events = 0;
      if (p.revents & (POLLIN | POLLHUP)) events |= CURL_CSELECT_IN;
      if (p.revents & POLLOUT) events |= CURL_CSELECT_OUT;
      if (p.revents & (POLLERR | POLLNVAL)) events |= CURL_CSELECT_ERR;
      curl_multi_socket_action(m, p.fd, events, &handles);
    }
    ready.clear();
    if (timerSet && std::chrono::steady_clock::now() >= timerAt) {
      timerSet = false;
      curl_multi_socket_action(m, CURL_SOCKET_TIMEOUT, 0, &handles);
    }
  }

  // Waits until a connection is ready, libcurl's timeout is due, another thread wakes the
  // pool, or `mostMs` has passed.
  void await(int mostMs) {
    int timeout = mostMs;
    if (timerSet) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(timerAt - std::chrono::steady_clock::now())
              .count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, mostMs));
    }
    std::vector<pollfd>& fds = ready;
    fds.clear();
    for (const auto& [socket, what] : sockets) {
      short events = 0;
      if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
      if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
      fds.push_back({socket, events, 0});
    }
    fds.push_back({wakeFd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) <= 0) {
      fds.clear();
      return;
    }
    if (fds.back().revents != 0) {
      std::uint64_t count = 0;
      while (::read(wakeFd, &count, sizeof count) > 0) {
      }
    }
    fds.pop_back();
    std::erase_if(fds, [](const pollfd& p) { return p.revents == 0; });
  }

  // Downloads that would start if a connection were free.
  int backlog() const {
    int waiting = 0;
    for (const Queue* q : queues)
      waiting += std::min(q->waiting, std::max(0, q->limit - q->running - q->held));
    return waiting;
  }

  void ended(Entry& e) {
    Queue& q = *e.queue;
    e.state = Entry::State::Done;
    if (e.dropped) {
      entries.erase(e.ticket);
      return;
    }
    ++q.held;
    if (q.awaited == e.ticket) toWake.push_back(e.queue);
  }

  // Wakes whom the last changes concern; mostly called without the lock, so that the
  // woken do not block on it at once.
  void wakeWaiters(std::vector<std::shared_ptr<Queue>>& queuesToWake, bool roomToo) {
    for (const auto& q : queuesToWake) q->wake();
    queuesToWake.clear();
    if (roomToo) room.notify_all();
  }

  // Whether the waiters for room have a reason to look again: there is room now, and
  // what else they wait for has come.
  bool roomWanted() const {
    return roomWaiters > 0 && backlog() < connections && (!roomAlso || roomAlso());
  }
  void noteRoom() {
    if (roomWanted()) roomChanged = true;
  }

  void finishWith(Entry& e, FetchOutcome outcome) {
    if (e.state == Entry::State::Queued) --e.queue->waiting;
    e.outcome = std::move(outcome);
    ended(e);
  }

  void start(Entry& e) {
    e.easy = handleFor(e);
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
    e.transfer.cancel = cancel;
    e.transfer.maxBytes = maxBytes;
    // The pool breaks transfers off itself (Stop, Pause, a dropped queue), and a picture's
    // headers are not read: libcurl calls back only with the body.
    net::attachBody(h, e.transfer);
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
      e.easy.reset();
      finishWith(e, net::otherFailure(CURLE_FAILED_INIT));
      return;
    }
    e.state = Entry::State::Running;
    --e.queue->waiting;
    ++e.queue->running;
    ++running;
  }

  // Takes a running transfer out of the multi handle; it is queued again.
  void unplug(Entry& e) {
    if (e.easy) curl_multi_remove_handle(multi.get(), e.easy.get());
    e.easy.reset();
    e.transfer = net::Transfer{};
    e.state = Entry::State::Queued;
    --e.queue->running;
    ++e.queue->waiting;
    --running;
    if (e.dropped) {
      --droppedRunning;
      --e.queue->dropped;
    }
  }

  void complete(Entry& e, CURLcode rc) {
    CURL* h = e.easy.get();
    FetchOutcome outcome = net::outcomeOf(rc, h, e.transfer);
    // The same bytes downloadBytes gives: nothing for a failed transfer or an error page.
    if (rc == CURLE_OK && outcome.failure != FetchFailure::HttpStatus)
      e.bytes = std::move(e.transfer.body);
    e.transfer.body = std::string();
    // The handle of a transfer that went through serves the next picture: making and
    // freeing one per picture is a good part of a picture's cost.
    curl_multi_remove_handle(multi.get(), h);
    if (rc == CURLE_OK && static_cast<int>(spare.size()) < connections)
      spare.push_back(std::move(e.easy));
    else
      e.easy.reset();
    unplug(e);
    finishWith(e, std::move(outcome));
  }

  // A download handle for the entry: a spare one with its address set, or a new one.
  net::CurlEasy handleFor(const Entry& e) {
    if (e.url.empty()) return {};
    if (spare.empty()) return net::downloadHandle(e.address);
    net::CurlEasy easy = std::move(spare.back());
    spare.pop_back();
    if (curl_easy_setopt(easy.get(), CURLOPT_URL, e.url.c_str()) != CURLE_OK) return {};
    return easy;
  }

  // The awaited transfers first; then more in queue order, while the pool has a free
  // connection and the queue has fewer than its limit started and not taken.
  void startWaiting() {
    if (!multi) {
      for (auto it = entries.begin(); it != entries.end();) {
        Entry& e = *(it++)->second;
        if (e.state == Entry::State::Queued) finishWith(e, net::otherFailure(CURLE_OUT_OF_MEMORY));
      }
      return;
    }
    for (const bool awaitedOnly : {true, false}) {
      for (auto it = entries.begin(); it != entries.end() && running < connections;) {
        Entry& e = *(it++)->second;  // a failed start may erase it
        if (e.state != Entry::State::Queued || e.dropped) continue;
        const Queue& q = *e.queue;
        if (awaitedOnly ? !e.awaited : !e.awaited && q.running + q.held >= q.limit) continue;
        start(e);
      }
    }
  }

  void suspendAll() {
    for (auto it = entries.begin(); it != entries.end();) {
      Entry& e = *(it++)->second;
      if (e.state != Entry::State::Running) continue;
      unplug(e);
      if (e.dropped) discard(e);
    }
  }

  // A dropped transfer that is not running any more.
  void discard(Entry& e) {
    --e.queue->waiting;
    entries.erase(e.ticket);
  }

  void cancelAll() {
    for (auto it = entries.begin(); it != entries.end();) {
      Entry& e = *(it++)->second;
      if (e.state == Entry::State::Done) continue;
      if (e.state == Entry::State::Running) unplug(e);
      finishWith(e, FetchOutcome{FetchFailure::Cancelled, 0, {}});
    }
  }

  void removeDropped() {
    for (auto it = entries.begin(); droppedRunning > 0 && it != entries.end();) {
      Entry& e = *(it++)->second;
      if (!e.dropped || e.state != Entry::State::Running) continue;
      unplug(e);
      discard(e);
    }
  }

  void applyConnections() {
    if (appliedConnections == connections || !multi) return;
    appliedConnections = connections;
    const long total = connections;
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, total);
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, total);
    curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, total);
  }

  // Whether the thread of `q` comes back for more of its pictures: some are under way
  // or still to start.
  static bool comesBack(const Queue& q) { return q.running - q.dropped + q.waiting > 0; }

  // Has one taker woken that waits for a picture still to come, to drive the transfers
  // in place of the thread that stopped (with those in toWake, once the lock is let go).
  // A taker whose picture is in is woken by its end.
  void wakeSuccessor() {
    for (Queue* q : queues) {
      if (q->awaited == 0) continue;
      const auto it = entries.find(q->awaited);
      if (it == entries.end() || it->second->state == Entry::State::Done) continue;
      toWake.push_back(it->second->queue);
      return;
    }
  }

  // Lets the lock go and wakes the takers in toWake.
  void wakeUnlocked(std::unique_lock<std::mutex>& lock) {
    std::vector<std::shared_ptr<Queue>> woken;
    woken.swap(toWake);
    lock.unlock();
    wakeWaiters(woken, false);
  }

  // Runs the transfers on the calling thread until `target` has ended; whoever waits for
  // a picture does this, one thread at a time, so that a lone waiter needs no hand-over
  // to another thread. The others wait for their pictures or for their turn. When a
  // picture of another queue comes in whose thread comes back for more, the driving goes
  // over to that thread, which runs the transfers once it waits again: the pictures of
  // one item mostly come in together, and so each is taken by the thread that ran its
  // transfer instead of costing a wake-up of one thread by another. True when handed over
  // (the caller waits for its picture without driving until woken). The takers to wake
  // are left in toWake: they are woken once the lock is let go, so that they do not
  // block on it at once.
  bool drive(std::unique_lock<std::mutex>& lock, const Entry& target) {
    driving = true;
    bool handedOver = false;
    std::vector<std::pair<Entry*, CURLcode>> finished;
    std::vector<std::shared_ptr<Queue>> woken;
    while (target.state != Entry::State::Done && !quit) {
      wakeSent = false;
      applyConnections();
      removeDropped();
      if (cancel.cancelled()) {
        cancelAll();
        break;
      }
      if (control != nullptr && control->paused()) {
        // Nothing is in flight while paused; what was under way runs again after it.
        suspendAll();
        lock.unlock();
        const bool goOn = control->checkpoint();
        lock.lock();
        if (!goOn) cancelAll();
        dirty = true;
        continue;
      }
      if (dirty) {
        dirty = false;
        startWaiting();
        noteRoom();
      }
      CURLM* m = multi.get();
      if (m == nullptr) continue;  // startWaiting has failed every transfer
      woken.swap(toWake);
      const bool roomToo = std::exchange(roomChanged, false);
      lock.unlock();
      wakeWaiters(woken, roomToo);
      act(m);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Entry* e = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &e);
        if (e != nullptr) finished.emplace_back(e, msg->data.result);
      }
      if (finished.empty()) await(control != nullptr ? kPauseCheckMs : kIdleMs);
      lock.lock();
      if (finished.empty()) continue;
      for (auto& [e, rc] : finished) complete(*e, rc);
      finished.clear();
      dirty = true;  // a connection is free: the next one starts before any wait
      noteRoom();
      if (target.state != Entry::State::Done &&
          std::any_of(toWake.begin(), toWake.end(), [](const auto& q) { return comesBack(*q); })) {
        handedOver = true;
        break;
      }
    }
    driving = false;
    // Someone drives again: a thread this one woke, or this one, that comes back for more;
    // else one of the takers still waiting.
    const bool heir =
        handedOver || (target.state == Entry::State::Done && comesBack(*target.queue));
    if (!heir) wakeSuccessor();
    if (std::exchange(roomChanged, false)) room.notify_all();
    return handedOver;
  }

  // Wakes the driving thread from its wait on the connections, once per round.
  void wakeDriver() {
    if (!driving || wakeSent) return;
    wakeSent = true;
    wake();
  }
};

PicturePool::PicturePool(int connections, RunControl* control, std::size_t maxBytes)
    : impl_(std::make_shared<Impl>()) {
  Impl& d = *impl_;
  d.connections = std::max(1, connections);
  d.control = control;
  if (control) d.cancel = control->cancelToken();
  d.stopWakes = d.cancel.onCancel([&d] { d.wake(); });
  d.maxBytes = maxBytes;
  net::newEasyHandle();  // libcurl's global set-up comes first
  d.multi.reset(curl_multi_init());
  if (d.multi) {
    curl_multi_setopt(d.multi.get(), CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl_multi_setopt(d.multi.get(), CURLMOPT_SOCKETDATA, &d);
    curl_multi_setopt(d.multi.get(), CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
    curl_multi_setopt(d.multi.get(), CURLMOPT_TIMERDATA, &d);
  }
}

PicturePool::~PicturePool() {
  // Nobody waits for a picture any more.
  std::lock_guard lock(impl_->mutex);
  impl_->quit = true;
  for (auto& [ticket, e] : impl_->entries)
    if (e->state == Impl::Entry::State::Running) impl_->unplug(*e);
  for (Queue* q : impl_->queues) q->wake();
  impl_->room.notify_all();
}

int PicturePool::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

void PicturePool::setConnections(int connections) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->connections == std::max(1, connections)) return;
    impl_->connections = std::max(1, connections);
    impl_->dirty = true;
    impl_->wakeDriver();
  }
}

bool PicturePool::waitForRoom(std::chrono::milliseconds most, std::function<bool()> also) {
  Impl& d = *impl_;
  std::unique_lock lock(d.mutex);
  ++d.roomWaiters;
  const bool asks = static_cast<bool>(also);
  if (asks) d.roomAlso = std::move(also);
  const bool room = d.room.wait_for(
      lock, most, [&d] { return d.quit || d.cancel.cancelled() || d.roomWanted(); });
  --d.roomWaiters;
  if (asks) d.roomAlso = nullptr;
  return room && !d.quit && !d.cancel.cancelled();
}

void PicturePool::recheckRoom() {
  Impl& d = *impl_;
  std::unique_lock lock(d.mutex);
  const bool room = d.roomWanted();
  lock.unlock();
  if (room) d.room.notify_all();
}

PictureTransfers::PictureTransfers(int connections, RunControl* control, std::size_t maxBytes)
    : own_(std::make_unique<PicturePool>(connections, control, maxBytes)),
      pool_(own_->impl_),
      queue_(std::make_shared<PicturePool::Queue>()) {
  queue_->limit = std::max(1, connections);
  std::lock_guard lock(pool_->mutex);
  pool_->queues.insert(queue_.get());
}

PictureTransfers::PictureTransfers(PicturePool& pool, int connections)
    : pool_(pool.impl_), queue_(std::make_shared<PicturePool::Queue>()) {
  queue_->limit = std::max(1, connections);
  std::lock_guard lock(pool_->mutex);
  pool_->queues.insert(queue_.get());
}

PictureTransfers::~PictureTransfers() {
  clear();
  PicturePool::Impl& d = *pool_;
  std::unique_lock lock(d.mutex);
  d.queues.erase(queue_.get());
  // Its place in the pool is free for the next item's pictures.
  const bool room = d.roomWanted();
  lock.unlock();
  if (room) d.room.notify_all();
}

int PictureTransfers::connections() const {
  return queue_->limit;
}

PictureTransfers::Ticket PictureTransfers::add(std::string_view address) {
  PicturePool::Impl& d = *pool_;
  // Made before the pool's lock is taken: the driving thread waits for it meanwhile.
  auto entry = std::make_unique<PicturePool::Impl::Entry>();
  entry->address = std::string(address);
  entry->url = net::wireUrl(address);
  Ticket ticket = 0;
  {
    std::lock_guard lock(d.mutex);
    ticket = d.nextTicket++;
    entry->ticket = ticket;
    entry->queue = queue_;
    ++queue_->waiting;
    d.entries.emplace(ticket, std::move(entry));
    d.dirty = true;
    // The driving thread is woken only when the transfer can start now.
    if (d.running < d.connections && queue_->running + queue_->held < queue_->limit) d.wakeDriver();
  }
  return ticket;
}

std::string PictureTransfers::take(Ticket ticket, FetchOutcome* outcome) {
  PicturePool::Impl& d = *pool_;
  std::unique_lock lock(d.mutex);
  const auto it = d.entries.find(ticket);
  if (it == d.entries.end() || it->second->queue != queue_ || it->second->dropped) {
    if (outcome) *outcome = FetchOutcome{FetchFailure::Other, 0, "No such transfer"};
    return {};
  }
  PicturePool::Impl::Entry& e = *it->second;
  if (e.state == PicturePool::Impl::Entry::State::Queued && !e.awaited) {
    e.awaited = true;
    d.dirty = true;
    d.wakeDriver();
  }
  // After handing the driving over this thread waits until woken: for its picture, or to
  // drive again.
  bool handedOver = false;
  while (e.state != PicturePool::Impl::Entry::State::Done && !d.quit) {
    if (!d.driving && !handedOver) {
      handedOver = d.drive(lock, e);
    } else {
      // Known as a waiter before the lock is let go: were it not, the thread the driving
      // was handed to could leave for good unaware of it. Those to wake (after a hand-over)
      // are woken only then.
      queue_->awaited = ticket;
      const std::uint32_t seen = queue_->signal.load(std::memory_order_acquire);
      std::vector<std::shared_ptr<PicturePool::Queue>> woken;
      if (handedOver) woken.swap(d.toWake);
      lock.unlock();
      d.wakeWaiters(woken, false);
      queue_->sleep(seen);
      lock.lock();
      queue_->awaited = 0;
      handedOver = false;
    }
  }
  if (e.state != PicturePool::Impl::Entry::State::Done) {
    if (outcome) *outcome = FetchOutcome{FetchFailure::Cancelled, 0, {}};
    d.wakeUnlocked(lock);
    return {};
  }
  if (outcome) *outcome = e.outcome;
  std::string bytes = std::move(e.bytes);
  --queue_->held;
  d.entries.erase(it);
  // A place in this queue is free: one of its waiting transfers may start now, when the
  // pool has a free connection (else the next transfer to end starts it).
  if (queue_->waiting > 0 && d.running < d.connections) {
    d.dirty = true;
    d.wakeDriver();
  }
  // Nobody drives, and this thread will not come back to: a waiting taker takes over.
  if (!d.driving && !PicturePool::Impl::comesBack(*queue_)) d.wakeSuccessor();
  d.wakeUnlocked(lock);
  return bytes;
}

bool PictureTransfers::checkpoint() {
  RunControl* control = pool_->control;
  return control == nullptr || control->checkpoint();
}

void PictureTransfers::clear() {
  PicturePool::Impl& d = *pool_;
  std::unique_lock lock(d.mutex);
  for (auto it = d.entries.begin(); it != d.entries.end();) {
    PicturePool::Impl::Entry& e = *it->second;
    if (e.queue != queue_ || e.dropped) {
      ++it;
      continue;
    }
    if (e.state == PicturePool::Impl::Entry::State::Running && d.driving) {
      e.dropped = true;  // the driving thread takes it out of the multi handle
      ++d.droppedRunning;
      ++queue_->dropped;
      ++it;
      continue;
    }
    if (e.state == PicturePool::Impl::Entry::State::Running) d.unplug(e);
    if (e.state == PicturePool::Impl::Entry::State::Queued)
      --queue_->waiting;
    else
      --queue_->held;
    it = d.entries.erase(it);
  }
  if (d.droppedRunning > 0) d.wakeDriver();
  if (!d.driving) d.wakeSuccessor();  // this queue's thread may have been the one to drive
  if (d.roomWanted()) d.room.notify_all();
  d.wakeUnlocked(lock);
}

}  // namespace tessaly
