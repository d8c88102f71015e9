#pragma once
// One worker's picture downloads, run side by side over kept-alive connections. The
// worker queues the pictures it will need and takes the results one by one in its own
// order, so whatever order they arrive in, what it logs and writes keeps its sequence.
// Each download sends exactly the request downloadBytes sends and gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/fetch_outcome.hpp"
#include "net/limits.hpp"

namespace tessaly {

class RunControl;

class PictureTransfers {
 public:
  // `connections` transfers at once (at least 1), to one host or to several: pictures
  // mostly come from one host, and a browser opens six connections to a host; Stop and Pause of
  // `control` reach every transfer at once. Connections stay open between items for as long as this
  // lives.
  explicit PictureTransfers(int connections, RunControl* control = nullptr,
                            std::size_t maxBytes = kMaxPictureBytes);
  ~PictureTransfers();
  PictureTransfers(const PictureTransfers&) = delete;
  PictureTransfers& operator=(const PictureTransfers&) = delete;

  int connections() const;

  using Ticket = std::uint64_t;
  // Queues a plain GET of `address`. Transfers start while results are being waited for,
  // in queue order, with no more than `connections` started and not yet taken.
  Ticket add(std::string_view address);
  // Waits for the transfer of `ticket` (starting it first when it has not started) and
  // hands its bytes over: the body, or empty bytes on any failure, as downloadBytes. A
  // ticket is taken once. While the run is paused nothing is in flight: transfers under
  // way are broken off and run again after the pause. Once stopped, every transfer not
  // taken ends at once as cancelled.
  std::string take(Ticket ticket, FetchOutcome* outcome = nullptr);
  // The run's pause gate for the worker between two pictures: while paused, transfers
  // under way are broken off (to run again later). False once stopped.
  bool checkpoint();
  // Drops every transfer not taken yet (an item left half-way).
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
