// The whole generation end to end against the simulator (in a child process): 500 items
// at 20 ms latency per response with 6 picture downloads at once per worker and with 1
// (one by one), then 50 items at 100 ms. Prints each run's wall time against the
// sequential ideal (the one-by-one requests x latency / 5 workers), the client's CPU time
// per item and the peak memory, and checks that the packages of 6 and 1 are the same:
// the same rows, the same picture bytes in the same pictureList positions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "../tests/common/csv_reader.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "model/program_state.hpp"
#include "model/save_target.hpp"
#include "openapi/key_list.hpp"
#include "package/package_layout.hpp"
#include "run/batch_runner.hpp"
#include "sim_process.hpp"
#include "support/file_io.hpp"
#include "support/md5.hpp"
#include "support/memory_arenas.hpp"
#include "support/text.hpp"

namespace {

using namespace tessaly;
namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct RunFigures {
  double wall = 0;
  double cpu = 0;
  int written = 0;
  std::vector<std::string> rows;  // comparable form, sorted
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

RunFigures generate(const sim::Catalogue& catalogue, const bench::SimProcess& simulator,
                    int connections, const fs::path& folder) {
  ProgramState state;
  state.endpoints.itemHost = simulator.host("item");
  state.endpoints.mallItemHost = simulator.host("mall");
  state.endpoints.apiGateway = "http://" + simulator.host("gw");
  state.appKeys = loadKeyList("http://" + simulator.host("vendor") + "/kvrt_api/");
  state.nextKeyIndex = 1;
  fs::create_directories(folder);
  const std::string savePath = (folder / "pkg.csv").string();
  state.saveTarget = SaveTarget(savePath);

  ItemList items;
  for (const auto& item : catalogue.items())
    items.append({item.title, item.price,
                  "http://" + state.endpoints.itemHost + "/item.htm?id=" + item.id, item.id});
  ActivityLog log;
  RunSettings settings;
  settings.downloadDescPictures = true;
  settings.pictureConnections = connections;
  BatchSummary summary;
  BatchRunner::Hooks hooks;
  hooks.settings = [&] { return settings; };
  hooks.completed = [&](const BatchSummary& s) { summary = s; };

  RunFigures figures;
  const double cpuBefore = bench::cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  {
    BatchRunner runner(state, items, log, hooks);
    runner.start();
    runner.wait();
  }
  figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.cpu = bench::cpuSeconds() - cpuBefore;
  figures.written = summary.successCount;
  figures.rows = comparableRows(folder);
  return figures;
}

double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main() {
  tessaly::limitAllocatorArenas();  // as the programs start
  struct Setting {
    int items, latencyMs;
    std::vector<std::pair<int, double>> runs;  // connections, goal for the ratio
  };
  const Setting settings[] = {{500, 20, {{6, 0.35}, {1, 1.20}}}, {50, 100, {{6, 0.30}, {1, 1.20}}}};

  // Every simulator is forked before the first run starts a thread.
  std::vector<std::unique_ptr<bench::SimProcess>> simulators;
  std::vector<sim::SimOptions> options;
  for (const Setting& s : settings) {
    sim::SimOptions o;
    o.catalogue.shops = 1;
    o.catalogue.itemsPerShop = s.items;
    o.latencyMs = s.latencyMs;
    options.push_back(o);
    simulators.push_back(std::make_unique<bench::SimProcess>(o));
  }

  const fs::path root =
      fs::temp_directory_path() / ("tessaly_package_bench_" + std::to_string(::getpid()));
  bool ok = true;
  std::printf("load average at the start: %.2f\n", loadAverage());
  for (std::size_t k = 0; k < std::size(settings); ++k) {
    const Setting& s = settings[k];
    const sim::Catalogue catalogue(options[k].catalogue);  // the same goods the child serves
    // Requests of the one-by-one run: the answer, every main and property picture, and
    // each description picture twice (once to tell its type, once for its content).
    std::size_t requests = 0;
    for (const auto& item : catalogue.items())
      requests += 1 + item.mainPictures.size() + item.propertyPictures.size() +
                  2 * (occurrences(item.descHtml, "src=\"http://") +
                       occurrences(item.descHtml, "background=\"http://"));
    const double ideal =
        static_cast<double>(requests) * s.latencyMs / 1000.0 / BatchRunner::kWorkers;

    std::vector<std::vector<std::string>> packages;
    for (const auto& [connections, goal] : s.runs) {
      const fs::path folder =
          root / (std::to_string(s.latencyMs) + "ms_" + std::to_string(connections));
      const RunFigures f = generate(catalogue, *simulators[k], connections, folder);
      const double ratio = f.wall / ideal;
      std::printf(
          "%d items at %d ms, %d picture connections: %.2f s against the sequential ideal %.2f s "
          "(%zu requests): ratio %.2f (goal <= %.2f%s); client CPU %.2f ms per item; %d rows; "
          "load average %.2f\n",
          s.items, s.latencyMs, connections, f.wall, ideal, requests, ratio, goal,
          ratio <= goal ? "" : ", MISSED", f.cpu / s.items * 1000, f.written, loadAverage());
      ok = ok && f.written == static_cast<int>(f.rows.size());
      packages.push_back(f.rows);
    }
    const bool same = packages.size() == 2 && packages[0] == packages[1] && !packages[0].empty();
    std::printf("packages with 6 and 1 picture connections: %s\n", same ? "equal" : "DIFFERENT");
    ok = ok && same;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf("peak memory %.1f MB (goal < 60)\n", peak);
  fs::remove_all(root);
  return ok ? 0 : 1;
}
