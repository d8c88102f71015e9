#pragma once
// Picture downloads run side by side over kept-alive connections. A pool is one libcurl
// multi handle, run by whichever of its users waits for a picture (one at a time); each
// item queues the pictures it will need in a queue of its own and takes the results one by
// one in its own order, so whatever order they arrive in, what it logs and writes keeps
// its sequence. An item that waits on one slow picture holds only its own queue: the
// pool's other connections go on with the other queues' pictures. Each download sends
// exactly the request downloadBytes sends and gives the same bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/fetch_outcome.hpp"
#include "net/limits.hpp"

namespace tessaly {

class RunControl;

class PicturePool {
 public:
  // `connections` transfers at once (at least 1), to one host or to several: pictures
  // mostly come from one host. Pause of `control` breaks off every transfer under way
  // (each runs again after the pause) and Stop ends them all at once. Connections stay
  // open for as long as the pool lives.
  explicit PicturePool(int connections, RunControl* control = nullptr,
                       std::size_t maxBytes = kMaxPictureBytes);
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  int connections() const;
  // Takes effect for the transfers that start from now on.
  void setConnections(int connections);
  // Waits until fewer downloads wait for a connection than the pool has connections (it
  // would soon run dry) and `also` holds, the run is stopped, or `most` has passed; true
  // when there is room and `also` holds. `also` is asked under the pool's lock whenever
  // the room changes (so it must not take a lock held by anyone who calls the pool); one
  // waiter at a time may pass one, and what changes its answer calls recheckRoom().
  bool waitForRoom(std::chrono::milliseconds most, std::function<bool()> also = {});
  // The condition of the waiter for room may hold now: it looks again if it does.
  void recheckRoom();

 private:
  friend class PictureTransfers;
  struct Queue;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// One queue of downloads: an item's pictures, taken in the item's own order.
class PictureTransfers {
 public:
  // A queue with a pool of its own of `connections` connections.
  explicit PictureTransfers(int connections, RunControl* control = nullptr,
                            std::size_t maxBytes = kMaxPictureBytes);
  // A queue in `pool`, with at most `connections` of its downloads started and not yet
  // taken.
  PictureTransfers(PicturePool& pool, int connections);
  ~PictureTransfers();  // what was not taken is dropped
  PictureTransfers(const PictureTransfers&) = delete;
  PictureTransfers& operator=(const PictureTransfers&) = delete;

  int connections() const;

  using Ticket = std::uint64_t;
  // Queues a plain GET of `address`. Transfers start in queue order, with no more than
  // `connections` of this queue started and not yet taken.
  Ticket add(std::string_view address);
  // Waits for the transfer of `ticket` (which starts next when it has not started) and
  // hands its bytes over: the body, or empty bytes on any failure, as downloadBytes. A
  // ticket is taken once. While the run is paused nothing is in flight: transfers under
  // way are broken off and run again after the pause. Once stopped, every transfer not
  // taken ends at once as cancelled.
  std::string take(Ticket ticket, FetchOutcome* outcome = nullptr);
  // The run's pause gate between two pictures. False once stopped.
  bool checkpoint();
  // Drops every transfer not taken yet (an item left half-way).
  void clear();

 private:
  std::unique_ptr<PicturePool> own_;
  std::shared_ptr<PicturePool::Impl> pool_;
  std::shared_ptr<PicturePool::Queue> queue_;
};

}  // namespace tessaly
