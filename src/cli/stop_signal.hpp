#pragma once
// Ctrl-C (or a TERM) acts as Stop. The signals are taken by one thread that waits for
// them; every other thread has them blocked, so a signal never lands inside a worker.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly::cli {

class StopSignal {
 public:
  // Must run before any other thread exists, so that they all inherit the mask.
  StopSignal() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    watcher_ = std::thread([this] {
      int signal = 0;
      sigwait(&set_, &signal);
      if (released_) return;
      // The action runs under the lock, so onStop(nullptr) returns only once it is done
      // and the objects it reaches can then go.
      std::lock_guard lock(mutex_);
      stopped_ = true;
      if (onStop_) onStop_();
    });
  }
  ~StopSignal() {
    released_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
  }
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // What a signal does from now on (it must not call back into this object); runs at
  // once when a signal has already arrived. Pass nullptr before the action's objects go.
  void onStop(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    onStop_ = std::move(action);
    if (stopped_ && onStop_) onStop_();
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  sigset_t set_;
  std::thread watcher_;
  mutable std::mutex mutex_;
  std::function<void()> onStop_;
  bool stopped_ = false;
  std::atomic<bool> released_{false};
};

}  // namespace tessaly::cli
