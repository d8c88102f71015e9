// The hand-over from the core's threads to the UI thread, when the window that owns it
// goes away while a worker still reports: a completing run may post its summary after the
// gathering page has closed its channel.
#include "gui/ui_channel.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

namespace tessaly {
namespace {

TEST(UiChannel, AClosedChannelRefusesWorkFromEveryThread) {
  struct Case {
    const char* name;
    bool waits;       // postAndWait, else post
    bool fromWorker;  // from a thread of its own, else from the UI thread
  };
  const Case cases[] = {
      {"post on the UI thread", false, false},
      {"post from a worker", false, true},
      {"postAndWait on the UI thread", true, false},
      {"postAndWait from a worker", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiChannel channel;
    channel.close();
    bool ran = false;
    bool accepted = true;
    auto hand = [&] {
      auto work = [&ran] { ran = true; };
      accepted = c.waits ? channel.postAndWait(work) : channel.post(work);
    };
    if (c.fromWorker)
      std::thread(hand).join();
    else
      hand();
    QCoreApplication::processEvents();
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(ran);
  }
}

// Whether the close comes before the worker's post or while it waits, the worker is let go
// and its work never runs: nothing is left for a page that is gone.
TEST(UiChannel, ClosingLetsAWaitingWorkerGo) {
  for (int round = 0; round < 50; ++round) {
    UiChannel channel;
    std::atomic<bool> ran = false;
    std::atomic<bool> accepted = true;
    std::thread worker([&] { accepted = channel.postAndWait([&ran] { ran = true; }); });
    if (round % 2) std::this_thread::yield();
    channel.close();
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(accepted) << "round " << round;
    EXPECT_FALSE(ran) << "round " << round;
  }
}

}  // namespace
}  // namespace tessaly
