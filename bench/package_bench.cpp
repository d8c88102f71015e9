// The whole generation as a user runs it — `tessaly-cli generate` on a list file of 500
// items with description pictures — against the simulator (a process of its own), at
// 100 ms and at 20 ms latency per answer with 6 picture connections per worker, and at
// 20 ms with 1 (one download after another). Each run is set beside references taken in
// the same run of the benchmark:
//   - the latency limit: the run's own requests x latency / its connections (5 workers x
//     picture connections), what no client can beat;
//   - a bare parallel client (libcurl's multi interface, the same connection budget,
//     kept-alive connections, each gateway call on a fresh connection as the program
//     makes them) replaying exactly the URLs the run requested, all of them at once;
//   - with a baseline program (--baseline-cli PATH, or TESSALY_BASELINE_CLI), an older
//     build of tessaly-cli run with the same list and flags right before the current one
//     in every setting and round, so that both meet the same machine and the same load.
//     The flags the benchmark passes (--save, --desc-pictures, --picture-connections, -q)
//     are all there in the build of 4f6c7d5, the baseline the CPU goal was set against.
// Goals with 6 connections: at most 1.15x the bare replay at 100 ms and 1.25x at 20 ms,
// client CPU per item at 20 ms at most 0.75x the baseline's (not measured without a
// baseline; the medians of three runs of each program, taken in turns), peak memory
// under 60 MB. The packages of 6 and 1 connections must be the same (rows by item id,
// pictures by content).
//
// CPU and peak memory are the program's own: a small launcher (this benchmark started
// again with --launch) starts it and reads its figures with wait4. The benchmark cannot
// start the program itself, because a program started from a process takes that
// process's peak memory as the floor of its own, and the benchmark's grows with every
// replay.
//
//   bench_package_bench [rounds] [--baseline-cli PATH]   each setting `rounds` times
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "../tests/common/csv_reader.hpp"
#include "bench_goals.hpp"
#include "model/list_file.hpp"
#include "package/package_layout.hpp"
#include "run/batch_runner.hpp"
#include "sim_process.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/md5.hpp"
#include "support/text.hpp"

extern char** environ;

namespace {

using namespace tessaly;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct RunFigures {
  double wall = 0;
  double cpu = 0;     // the child's user and system seconds
  double peakMb = 0;  // the child's peak resident memory
  int exitCode = -1;
  std::vector<std::string> requests;  // "host/target", in arrival order
  std::vector<std::string> rows;      // comparable form, sorted
};

// The rows with every picture name replaced by the MD5 of its file's bytes and the
// package's own folder taken out, sorted (workers finish items in any order).
std::vector<std::string> comparableRows(const fs::path& folder) {
  const std::string csv = readWholeFile((folder / "pkg.csv").string()).value_or("");
  const auto records = testing::readCsv(csv);
  std::vector<std::string> rows;
  const std::string pictures = (folder / "pkg").string();
  const std::size_t pictureColumn = columnIndex(5, Column::Pictures);
  for (std::size_t r = 3; r < records.size(); ++r) {
    std::string row;
    for (std::size_t f = 0; f < records[r].size(); ++f) {
      std::string field = replaceAll(records[r][f], pictures, "<pictures>");
      if (f == pictureColumn) {  // "name:kind:position:properties|;" entries
        std::string mapped;
        for (std::size_t at = 0, end; (end = field.find(';', at)) != std::string::npos;
             at = end + 1) {
          const std::string entry = field.substr(at, end - at + 1);
          const std::string name = entry.substr(0, entry.find(':'));
          const auto bytes = readWholeFile((folder / "pkg" / (name + ".tbi")).string());
          mapped += (bytes ? md5Hex(*bytes) : "<no file>") + entry.substr(name.size());
        }
        field = mapped;
      }
      row += field + '\x1F';
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// One GET of the simulator's control host, its body.
std::string control(const bench::SimProcess& simulator, const std::string& what) {
  std::string body;
  CURL* h = curl_easy_init();
  const std::string url = "http://" + simulator.host("ctl") + what;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(h);
  curl_easy_cleanup(h);
  return body;
}

// Seconds a bare libcurl multi client takes for every one of `requests`, started at once
// with `connections` connections at most; gateway calls each on a fresh connection.
double bareReplay(const std::vector<std::string>& requests, int connections, int& failed) {
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(connections));
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(connections));
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(connections));
  const auto start = Clock::now();
  for (const std::string& request : requests) {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, ("http://" + request).c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (request.starts_with("gw.")) {
      curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_multi_add_handle(multi, h);
  }
  failed = 0;
  for (int running = 1; running > 0;) {
    curl_multi_perform(multi, &running);
    for (int left = 0; CURLMsg* m = curl_multi_info_read(multi, &left);) {
      if (m->msg != CURLMSG_DONE) continue;
      if (m->data.result != CURLE_OK) ++failed;
      curl_multi_remove_handle(multi, m->easy_handle);
      curl_easy_cleanup(m->easy_handle);
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  curl_multi_cleanup(multi);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The figures the launcher hands back on descriptor 3.
struct ChildFigures {
  double wall = 0, cpu = 0, peakMb = 0;
  int exitCode = -1;
};

// The launcher: `--launch PROGRAM ARGS...` runs the program (standard descriptors as
// given, descriptor 3 closed), waits for it and writes its ChildFigures to descriptor 3.
// Its exit status is the program's.
int launch(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, 3);
  ChildFigures f;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
    std::perror(argv[0]);
    return 127;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  f.wall = std::chrono::duration<double>(Clock::now() - start).count();
  f.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  f.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (::write(3, &f, sizeof f) != static_cast<ssize_t>(sizeof f)) return 126;
  return f.exitCode;
}

// `program` generate on the list, as a user runs it, with the simulator's addresses; its
// log lines go to stderr.txt in `folder`.
RunFigures generate(const std::string& program, const bench::SimProcess& simulator,
                    const std::string& listFile, int connections, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder / "run");
  std::vector<std::string> env = {
      "TESSALY_ITEM_HOST=" + simulator.host("item"),
      "TESSALY_MALL_ITEM_HOST=" + simulator.host("mall"),
      "TESSALY_API_GATEWAY=http://" + simulator.host("gw"),
      "TESSALY_VENDOR_SERVICE=http://" + simulator.host("vendor"),
      "TESSALY_RUN_DIR=" + (folder / "run").string(),
      "PATH=/usr/bin:/bin",
  };
  std::vector<std::string> args = {"/proc/self/exe",
                                   "--launch",
                                   program,
                                   "generate",
                                   listFile,
                                   "--save",
                                   (folder / "pkg.csv").string(),
                                   "--desc-pictures",
                                   "--picture-connections",
                                   std::to_string(connections),
                                   "-q"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int figures[2];
  if (::pipe(figures) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const std::string errors = (folder / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The read end may be descriptor 3 itself: it is closed before the write end goes there.
  posix_spawn_file_actions_addclose(&actions, figures[0]);
  posix_spawn_file_actions_adddup2(&actions, figures[1], 3);

  control(simulator, "/reset-counters");
  RunFigures f;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::perror("launcher");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(figures[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildFigures child;
  if (::read(figures[0], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) {
    std::fprintf(stderr, "%s did not run\n", program.c_str());
    std::exit(1);
  }
  ::close(figures[0]);
  f.wall = child.wall;
  f.cpu = child.cpu;
  f.peakMb = child.peakMb;
  f.exitCode = child.exitCode;
  std::istringstream log(control(simulator, "/requests"));
  for (std::string line; std::getline(log, line);)
    if (!line.empty()) f.requests.push_back(line);
  f.rows = comparableRows(folder);
  return f;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--launch") return launch(argv + 2);
  int rounds = 1;
  const char* fromEnvironment = std::getenv("TESSALY_BASELINE_CLI");
  std::string baseline = fromEnvironment != nullptr ? fromEnvironment : "";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--baseline-cli" && i + 1 < argc)
      baseline = argv[++i];
    else if (arg.starts_with("--baseline-cli="))
      baseline = std::string(arg.substr(arg.find('=') + 1));
    else if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0])))
      rounds = std::max(1, std::atoi(argv[i]));
    else {
      std::fprintf(stderr, "usage: %s [rounds] [--baseline-cli PATH]\n", argv[0]);
      return 2;
    }
  }
  if (!baseline.empty() && ::access(baseline.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "baseline program %s cannot be run\n", baseline.c_str());
    return 2;
  }
  constexpr int kItems = 500;
  // tessaly-cli's exit status when the package is written and some pictures failed: the
  // catalogue has missing and empty pictures on purpose.
  constexpr int kSomeFailed = 4;
  constexpr double kCpuGoal = 0.75;  // the current CPU per item against the baseline's
  constexpr int kCpuRuns = 3;
  struct Setting {
    int latencyMs, connections;
    double goal;   // against the bare replay; 0: no goal (reported only)
    bool cpuGoal;  // the CPU goal is measured here
  };
  const Setting settings[] = {{100, 6, 1.15, false}, {20, 6, 1.25, true}, {20, 1, 0, false}};

  // Every simulator is forked before anything starts a thread.
  std::vector<std::unique_ptr<bench::SimProcess>> simulators;
  for (int latency : {100, 20}) {
    sim::SimOptions o;
    o.catalogue.shops = 1;
    o.catalogue.itemsPerShop = kItems;
    o.latencyMs = latency;
    simulators.push_back(std::make_unique<bench::SimProcess>(o));
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const fs::path root =
      fs::temp_directory_path() / ("tessaly_package_bench_" + std::to_string(::getpid()));
  fs::create_directories(root);
  sim::SimOptions catalogueOptions;
  catalogueOptions.catalogue.shops = 1;
  catalogueOptions.catalogue.itemsPerShop = kItems;
  const sim::Catalogue catalogue(catalogueOptions.catalogue);  // the goods the children serve

  bench::Goals goals;
  bool ok = true;
  std::vector<std::string> package6, package1;
  std::printf("load average at the start: %.2f\n", loadAverage());
  if (baseline.empty())
    std::printf("no baseline program (--baseline-cli PATH): the CPU goal is not measured\n");
  else
    std::printf("baseline program: %s\n", baseline.c_str());
  for (int round = 0; round < rounds; ++round) {
    for (const Setting& s : settings) {
      const bench::SimProcess& simulator = *simulators[s.latencyMs == 100 ? 0 : 1];
      // The list file as gather writes it, addressed to this simulator.
      std::vector<ItemRow> rows;
      for (const auto& item : catalogue.items())
        rows.push_back({utf8ToGbk(item.title), item.price,
                        "http://" + simulator.host("item") + "/item.htm?id=" + item.id, item.id});
      const std::string listFile =
          (root / ("items_" + std::to_string(s.latencyMs) + ".txt")).string();
      if (!exportItemListFile(listFile, rows).ok) return 1;

      const std::string name = std::to_string(s.latencyMs) + "ms_" + std::to_string(s.connections);
      RunFigures base;
      if (!baseline.empty())
        base = generate(baseline, simulator, listFile, s.connections, root / (name + "_base"));
      const RunFigures f =
          generate(TESSALY_CLI_PATH, simulator, listFile, s.connections, root / name);
      // The CPU goal's figures are the medians of kCpuRuns runs of each program, taken in
      // turns: one run's CPU moves by a tenth with the machine's state, which one pair
      // cannot tell from a change of the program.
      std::vector<double> ourCpu = {f.cpu}, baseCpu = {base.cpu};
      if (s.cpuGoal && !baseline.empty()) {
        for (int run = 1; run < kCpuRuns; ++run) {
          baseCpu.push_back(
              generate(baseline, simulator, listFile, s.connections, root / (name + "_base")).cpu);
          ourCpu.push_back(
              generate(TESSALY_CLI_PATH, simulator, listFile, s.connections, root / name).cpu);
        }
      }
      const int budget = BatchRunner::kWorkers * s.connections;
      const double limit = static_cast<double>(f.requests.size()) * s.latencyMs / 1000.0 / budget;
      int bareFailed = 0;
      const double bare = bareReplay(f.requests, budget, bareFailed);
      const double ratio = f.wall / bare;
      const double cpuMs = median(ourCpu) / kItems * 1000;
      std::printf(
          "%d items at %d ms, %d picture connections: tessaly-cli %.2f s (exit %d, %zu rows); "
          "bare replay of its %zu requests %.2f s, ratio %.2f",
          kItems, s.latencyMs, s.connections, f.wall, f.exitCode, f.rows.size(), f.requests.size(),
          bare, ratio);
      if (s.goal > 0) std::printf(" (goal <= %.2f%s)", s.goal, goals.mark(ratio <= s.goal));
      std::printf("; latency limit %.2f s, ratio %.2f; client CPU %.2f ms per item", limit,
                  f.wall / limit, cpuMs);
      if (s.cpuGoal && baseline.empty())
        std::printf(" (goal <= %.2fx the baseline's: not measured)", kCpuGoal);
      std::printf("; peak %.1f MB (goal < 60%s); load %.2f\n", f.peakMb, goals.mark(f.peakMb < 60),
                  loadAverage());
      if (!baseline.empty()) {
        const double baseCpuMs = median(baseCpu) / kItems * 1000;
        std::printf(
            "  baseline: %.2f s (exit %d, %zu rows, %zu requests), client CPU %.2f ms per item, "
            "peak %.1f MB; CPU per item %.2fx the baseline's",
            base.wall, base.exitCode, base.rows.size(), base.requests.size(), baseCpuMs,
            base.peakMb, cpuMs / baseCpuMs);
        if (s.cpuGoal) {
          std::printf(" (goal <= %.2f%s; medians of %d runs each, ms per item: ours", kCpuGoal,
                      goals.mark(cpuMs <= kCpuGoal * baseCpuMs), kCpuRuns);
          for (double cpu : ourCpu) std::printf(" %.2f", cpu / kItems * 1000);
          std::printf(", baseline's");
          for (double cpu : baseCpu) std::printf(" %.2f", cpu / kItems * 1000);
          std::printf(")");
        }
        std::printf("; package %s\n", base.rows == f.rows ? "the same" : "DIFFERENT");
        ok = ok && base.exitCode == f.exitCode;
      }
      std::fflush(stdout);
      if (bareFailed > 0) std::printf("  the bare replay saw %d failed requests\n", bareFailed);
      ok = ok && (f.exitCode == 0 || f.exitCode == kSomeFailed) &&
           static_cast<int>(f.rows.size()) == kItems;
      if (s.latencyMs == 20) (s.connections == 6 ? package6 : package1) = f.rows;
    }
  }
  const bool same = !package6.empty() && package6 == package1;
  std::printf("packages with 6 and 1 picture connections: %s\n", same ? "equal" : "DIFFERENT");
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf("the benchmark's own peak memory: %.1f MB (the programs' figures leave it out)\n",
              static_cast<double>(self.ru_maxrss) / 1024.0);
  fs::remove_all(root);
  curl_global_cleanup();
  return goals.exitCode(ok && same);
}
