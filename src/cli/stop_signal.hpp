#pragma once
// Ctrl-C (or a TERM) acts as Stop. The signals are taken by one thread that waits for
// them; every other thread has them blocked, so a signal never lands inside a worker.
//
// Until a command says what a signal does (onStop, even with nullptr), there is nothing
// of the user's to finish or keep - loading the key list, checking a package, reading
// inputs - so the first signal ends the process at once. After that it stops the work
// and the command ends it in its own time; a second signal ends the process at once
// whatever it is doing.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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
      {
        // The action runs under the lock, so onStop(nullptr) returns only once it is done
        // and the objects it reaches can then go.
        std::lock_guard lock(mutex_);
        if (!armed_) endNow();
        stopped_ = true;
        if (onStop_) onStop_();
      }
      sigwait(&set_, &signal);
      if (!released_) endNow();
    });
  }
  ~StopSignal() {
    released_ = true;
    // The watcher waits in sigwait for SIGTERM, which every other thread blocks: this wakes
    // it (released_ tells it to end quietly) rather than terminating anything.
    pthread_kill(watcher_.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    watcher_.join();
  }
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // What a signal does from now on (it must not call back into this object); runs at
  // once when a signal has already arrived. Pass nullptr before the action's objects go.
  void onStop(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    armed_ = true;
    onStop_ = std::move(action);
    if (stopped_ && onStop_) onStop_();
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  [[noreturn]] static void endNow() {
    static constexpr char kLine[] = "tessaly-cli: 已中断\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    ::_exit(130);
  }

  sigset_t set_;
  std::thread watcher_;
  mutable std::mutex mutex_;
  std::function<void()> onStop_;
  bool stopped_ = false;
  bool armed_ = false;  // a command has said what a signal does
  std::atomic<bool> released_{false};
};

}  // namespace tessaly::cli
