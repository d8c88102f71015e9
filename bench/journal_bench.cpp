// What the run's journal costs, end to end against the simulator (in a child process)
// at 5 ms latency: peak memory of a 500-item and a 5,000-item run, and the wall time of
// 5,000 items with the journal against the same run with rows kept in memory instead.
// Each run is a process of its own, so that every peak is its run's alone; on and off
// runs alternate and the best of each counts, so that a busy moment of the machine does
// not land on one side only; each peak is the highest of its runs.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench_clock.hpp"
#include "bench_goals.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "model/program_state.hpp"
#include "model/save_target.hpp"
#include "openapi/key_list.hpp"
#include "run/batch_runner.hpp"
#include "sim_process.hpp"
#include "support/memory_arenas.hpp"

namespace {

using namespace tessaly;
namespace fs = std::filesystem;

constexpr int kLatencyMs = 5;

struct Figures {
  double wall = 0;
  double cpu = 0;  // the run's user and system CPU seconds
  double peakMb = 0;
  double listMb = 0;  // the peak once the list is made, before the run starts
  int written = 0;
};

double peakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One run in a child process of its own.
Figures runOnce(const std::vector<ItemRow>& rows, const bench::SimProcess& simulator, int count,
                bool journal) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    limitAllocatorArenas();  // as the programs start
    ProgramState state;
    state.endpoints.itemHost = simulator.host("item");
    state.endpoints.mallItemHost = simulator.host("mall");
    state.endpoints.apiGateway = "http://" + simulator.host("gw");
    state.appKeys = loadKeyList("http://" + simulator.host("vendor") + "/kvrt_api/");
    state.nextKeyIndex = 1;
    const fs::path folder =
        fs::temp_directory_path() / ("tessaly_journal_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string savePath = (folder / "pkg.csv").string();
    state.saveTarget = SaveTarget(savePath);

    // The list as the command line has it from a list file: read whole, then added.
    std::vector<ItemRow> list(rows.begin(), rows.begin() + count);
    for (ItemRow& row : list)
      row.address = "http://" + state.endpoints.itemHost + "/item.htm?id=" + row.id;
    ItemList items;
    items.appendAll(std::move(list));
    Figures figures;
    figures.listMb = peakMb();
    ActivityLog log;
    RunSettings settings;
    settings.downloadDescPictures = true;
    BatchRunner::Hooks hooks;
    hooks.settings = [&] { return settings; };
    hooks.completed = [&](const BatchSummary& s) { figures.written = s.successCount; };
    hooks.journal = journal;
    const double cpuBefore = bench::cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
      BatchRunner runner(state, items, log, hooks);
      runner.start();
      runner.wait();
    }
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpu = bench::cpuSeconds() - cpuBefore;
    figures.peakMb = peakMb();
    fs::remove_all(folder);
    if (::write(fds[1], &figures, sizeof figures) != sizeof figures) std::_Exit(1);
    std::_Exit(0);
  }
  ::close(fds[1]);
  Figures figures;
  if (::read(fds[0], &figures, sizeof figures) != sizeof figures) figures.written = -1;
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  constexpr int kSmall = 500;
  constexpr int kLarge = 5000;
  sim::SimOptions options;
  options.catalogue.shops = 1;
  options.catalogue.itemsPerShop = kLarge;
  options.latencyMs = kLatencyMs;
  bench::SimProcess simulator(options);
  // The list rows of the goods the simulator serves. The catalogue itself is dropped (and
  // its memory handed back) before the runs are forked, so that their peaks are theirs.
  std::vector<ItemRow> rows;
  {
    const sim::Catalogue catalogue(options.catalogue);
    for (const auto& item : catalogue.items())
      rows.push_back({item.title, item.price, "", item.id});
  }
  ::malloc_trim(0);

  Figures small{1e9, 1e9, 0, 0, 0}, on{1e9, 1e9, 0, 0, 0}, off{1e9, 1e9, 0, 0, 0};
  bool allWritten = true;
  for (int r = 0; r < rounds; ++r) {
    // The small run is repeated like the large ones, so that both peaks are the highest
    // of the same number of runs.
    const Figures s = runOnce(rows, simulator, kSmall, true);
    std::printf("  %d items, journal on : %.2f s, peak %.1f MB, %d rows\n", kSmall, s.wall,
                s.peakMb, s.written);
    std::fflush(stdout);
    allWritten = allWritten && s.written == kSmall;
    small.peakMb = std::max(small.peakMb, s.peakMb);
    small.listMb = std::max(small.listMb, s.listMb);
    for (bool journal : {true, false}) {
      const Figures f = runOnce(rows, simulator, kLarge, journal);
      std::printf("  %d items, journal %s: %.2f s, CPU %.2f s, peak %.1f MB, %d rows\n", kLarge,
                  journal ? "on " : "off", f.wall, f.cpu, f.peakMb, f.written);
      std::fflush(stdout);
      allWritten = allWritten && f.written == kLarge;
      Figures& best = journal ? on : off;
      best.wall = std::min(best.wall, f.wall);
      best.cpu = std::min(best.cpu, f.cpu);
      best.peakMb = std::max(best.peakMb, f.peakMb);
      best.listMb = std::max(best.listMb, f.listMb);
    }
  }
  const double growth = (on.peakMb - small.peakMb) / small.peakMb * 100;
  // The cost is told in CPU time: at 5 ms latency the wall time is mostly waiting, and
  // its noise on a shared machine is larger than the 3 % to be resolved.
  const double cost = (on.cpu - off.cpu) / off.cpu * 100;
  bench::Goals goals;
  std::printf(
      "peak memory: %d items %.1f MB, %d items %.1f MB (goal < 60%s), growth %.1f %% "
      "(goal < 10%s)\n",
      kSmall, small.peakMb, kLarge, on.peakMb, goals.mark(on.peakMb < 60), growth,
      goals.mark(growth < 10));
  // The list is the user's input, held before any run starts; what the run adds on top
  // shows whether anything of the run grows with the number of items.
  std::printf(
      "  of which the list alone (before the run starts): %.1f MB and %.1f MB; the run adds "
      "%.1f MB and %.1f MB, growth %.1f %%\n",
      small.listMb, on.listMb, small.peakMb - small.listMb, on.peakMb - on.listMb,
      ((on.peakMb - on.listMb) - (small.peakMb - small.listMb)) / (small.peakMb - small.listMb) *
          100);
  std::printf(
      "at %d items, %d ms latency, best of %d: wall journal on %.2f s, off %.2f s; CPU journal "
      "on %.2f s, off %.2f s, cost %.1f %% (goal < 3%s); rows kept in memory instead peak at "
      "%.1f MB\n",
      kLarge, kLatencyMs, rounds, on.wall, off.wall, on.cpu, off.cpu, cost, goals.mark(cost < 3),
      off.peakMb);
  return goals.exitCode(allWritten);
}
