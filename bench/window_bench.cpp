// The window at the sizes a whole-shop crawl reaches, under the offscreen platform, with
// the simulator in a process of its own so that the figures hold only the window's work:
//   - 删除重复宝贝 on an 80,000-row list (half of them repeats) and deleting 40,000
//     selected rows (删除选中宝贝), each timed from the menu entry to the table redrawn; goal
//     under 1 s each;
//   - a generation of 20,000 items (every item of the list's shop fetched, with its
//     pictures) with the log pane, the list's marks and the progress as a user sees them:
//     the window's resident memory, sampled every 100 ms, stays within 15 MB of what it
//     was when 开始 was pressed (the log of such a run is over 100,000 lines).
//
//   bench_window_bench [items [latency]]   the run's size (default 20000) and the
//                                          simulator's latency per answer (default 20 ms)
#include <malloc.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_goals.hpp"
#include "gui/gather_page.hpp"
#include "gui/item_list_model.hpp"
#include "gui/main_window.hpp"
#include "gui/prompts.hpp"
#include "gui/session.hpp"
#include "gui/splash_window.hpp"
#include "gui/startup.hpp"
#include "gui/summary_window.hpp"
#include "sim_process.hpp"
#include "support/gbk.hpp"
#include "support/memory_arenas.hpp"

namespace {

using namespace tessaly;
namespace fs = std::filesystem;

// Every dialog is answered as its cancel button would; messages are counted.
class QuietPrompts : public Prompts {
 public:
  int messages = 0;
  void message(QWidget*, const QString&, const QString&) override { ++messages; }
  bool question(QWidget*, const QString&, const QString&) override { return false; }
  int choose(QWidget*, const QString&, const QString&, const QStringList& buttons) override {
    return static_cast<int>(buttons.size()) - 1;
  }
  QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  QString openFileName(QWidget*, const QString&) override { return {}; }
  bool openExternally(const QUrl&) override { return true; }
};

double heapMb() {
  return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd) / 1e6;
}

double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// Handles events until `ready` holds or `seconds` pass.
template <typename Ready>
bool waitFor(Ready ready, int seconds) {
  QElapsedTimer clock;
  clock.start();
  while (!ready()) {
    if (clock.elapsed() > seconds * 1000LL) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Redraws what the user sees, so that a timing includes the table's work.
void settle(QWidget& window) {
  window.repaint();
  QCoreApplication::processEvents();
}

QAction* menuEntry(GatherPage& page, const char* caption) {
  for (QAction* a : page.listMenu()->actions())
    if (a->text() == QString::fromUtf8(caption)) return a;
  std::fprintf(stderr, "no menu entry %s\n", caption);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  const int latencyMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
  // The simulator forks before any thread starts: Qt's included.
  sim::SimOptions options;
  options.catalogue.shops = 1;
  options.catalogue.itemsPerShop = items;
  options.latencyMs = latencyMs;
  const bench::SimProcess simulator(options);
  // The run's list, made before the window starts: the catalogue goes again at once.
  std::vector<ItemRow> shop;
  {
    const sim::Catalogue catalogue(options.catalogue);
    for (const sim::Item& item : catalogue.items()) {
      if (static_cast<int>(shop.size()) == items) break;
      shop.push_back({utf8ToGbk(sim::htmlEscape(item.title)), item.price,
                      "http://" + simulator.host("item") + "/item.htm?id=" + item.id, item.id});
    }
  }

  qputenv("QT_QPA_PLATFORM", "offscreen");
  limitAllocatorArenas();  // as the window's own start does
  keepLargeBlocksApart();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  char folderTemplate[] = "/tmp/tessaly-window-bench-XXXXXX";
  if (!::mkdtemp(folderTemplate)) return 1;
  const fs::path folder = folderTemplate;

  Endpoints endpoints;
  endpoints.itemHost = simulator.host("item");
  endpoints.mallItemHost = simulator.host("mall");
  endpoints.apiGateway = "http://" + simulator.host("gw");
  endpoints.vendorService = "http://" + simulator.host("vendor");
  bench::Goals goals;
  bool ok = true;
  {
    Session session(endpoints, utf8ToGbk(folder.string()));
    QuietPrompts prompts;
    MainWindow window(session, prompts);
    SplashWindow splash;
    StartupOptions start;
    start.splashLinger = std::chrono::milliseconds(0);
    start.pinToFirstProcessor = false;
    if (startUp(session, prompts, window, splash, start) != StartupResult::Ready) {
      std::fprintf(stderr, "the window did not start\n");
      return 1;
    }
    GatherPage& page = *window.gatherPage();

    // 80,000 rows, every item twice.
    constexpr int kRows = 80000;
    std::vector<ItemRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      const std::string id = std::to_string(37000000000LL + i % (kRows / 2));
      rows.push_back({gbk("2012新款韩版修身长袖连衣裙 ") + std::to_string(i),
                      std::to_string(19 + i % 480), "http://item.taobao.com/item.htm?id=" + id,
                      id});
    }
    session.items.appendAll(rows);
    page.model()->applyPending();
    settle(window);
    QElapsedTimer clock;
    clock.start();
    menuEntry(page, "删除重复宝贝")->trigger();
    settle(window);
    const double dedupe = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const int left = page.model()->rowCount();

    // The list whole again, half of it selected as one range (a shift-click), then
    // 删除选中宝贝.
    session.items.clear();
    session.items.appendAll(rows);
    page.model()->applyPending();
    settle(window);
    QTableView* view = page.listView();
    view->selectionModel()->select(
        QItemSelection(page.model()->index(0, 0), page.model()->index(kRows / 2 - 1, 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    clock.restart();
    menuEntry(page, "删除选中宝贝")->trigger();
    settle(window);
    const double deleted = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const int remaining = page.model()->rowCount();
    ok = ok && left == kRows / 2 && remaining == kRows / 2;
    std::printf(
        "window, %d rows: 删除重复宝贝 %.3f s (goal < 1 s%s), deleting %d selected rows %.3f s "
        "(goal < 1 s%s)\n",
        kRows, dedupe, goals.mark(dedupe < 1.0), kRows / 2, deleted, goals.mark(deleted < 1.0));
    std::fflush(stdout);

    // A generation of `items` items with everything a user sees of it.
    session.items.clear();
    session.items.appendAll(std::move(shop));
    page.model()->applyPending();
    page.setSavePath(QString::fromStdString((folder / "pkg.csv").string()));
    settle(window);
    // From what the program holds, not from what the allocator kept of the list's making:
    // the window hands that back itself once a run goes.
    returnFreeMemory();
    const double startMb = residentMb();
    double peakMb = startMb;
    QTimer sampler;
    const double startHeap = heapMb();
    double peakHeap = startHeap;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      peakMb = std::max(peakMb, residentMb());
      peakHeap = std::max(peakHeap, heapMb());
      // TESSALY_BENCH_TRACE=1: the figures on standard error, every 100 ms in the first
      // seconds of the run (where its start shows), then once a second.
      static int samples = 0;
      if (std::getenv("TESSALY_BENCH_TRACE") && (++samples % 10 == 0 || samples < 25))
        std::fprintf(stderr, "%4d s: resident %.1f MB, allocator's blocks in use %.1f MB\n",
                     samples / 10, residentMb(), heapMb());
    });
    sampler.start(100);
    auto* startButton = window.findChild<QAbstractButton*>(QStringLiteral("开始"));
    if (!startButton || !startButton->isEnabled()) {
      std::fprintf(stderr, "开始 cannot be pressed\n");
      return 1;
    }
    clock.restart();
    startButton->click();
    const bool finished = waitFor([&] { return page.summaryWindow() != nullptr; }, 3600);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    waitFor([&] { return startButton->isEnabled(); }, 60);
    settle(window);
    sampler.stop();
    const double endMb = residentMb();
    const double endHeap = heapMb();
    peakMb = std::max(peakMb, endMb);
    const SummaryWindow* summary = page.summaryWindow();
    ok = ok && finished && summary;
    const auto said = [&](const char* name) {
      const auto* label = summary ? summary->findChild<QLabel*>(QString::fromUtf8(name)) : nullptr;
      return label ? label->text().toStdString() : std::string("?");
    };
    std::printf("window, %d-item run: %s, %s, %s\n", items, said("透明标签2").c_str(),
                said("透明标签3").c_str(),
                summary ? summary->windowTitle().toStdString().c_str() : "no summary");
    std::printf(
        "window, %d-item run in %.1f s%s: resident %.1f MB at 开始, peak %.1f MB, at the end "
        "%.1f MB; growth %.1f MB (goal <= 15 MB%s); the allocator's blocks in use %.1f MB, "
        "peak %.1f MB, at the end %.1f MB\n",
        items, seconds, finished ? "" : " (did not finish)", startMb, peakMb, endMb,
        peakMb - startMb, goals.mark(peakMb - startMb <= 15.0), startHeap, peakHeap, endHeap);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return goals.exitCode(ok);
}
