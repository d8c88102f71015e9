// gather: the "添加到列表" step for each address in turn, then the list file. The file
// is written only when it gains rows, in one step, so an address that yields nothing
// never costs the user the list they had.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/exit_codes.hpp"
#include "cli/stop_signal.hpp"
#include "gather/gatherer.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "model/list_file.hpp"
#include "model/program_state.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly::cli {

namespace fs = std::filesystem;

namespace {

struct GatherRequest {
  std::string mode;                    // single, list or shop
  std::vector<std::string> addresses;  // UTF-8; "-" reads more from standard input
  std::string fromFile;                // UTF-8; addresses one a line
  std::string out;                     // UTF-8
  bool append = false;
  bool dedupe = false;  // keep the first row of each item id
};

// Addresses one a line; blank lines and lines starting with "#" are skipped.
void readAddresses(std::istream& in, std::vector<std::string>& out) {
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    out.push_back(line.substr(start));
  }
}

// Why an address gave nothing: the network's failure and the page's own message when a
// page was fetched, else the last words logged about it (the address itself was not
// understood, or its crawl found nothing).
std::string emptyCause(const AddAttempt& attempt, const std::string& lastWords) {
  std::string cause;
  if (!attempt.fetch.ok()) cause = gbkToUtf8(attempt.fetch.text());
  if (!attempt.notice.empty())
    cause +=
        (cause.empty() ? "" : "，") + std::string("页面显示“") + gbkToUtf8(attempt.notice) + "”";
  if (!cause.empty()) return cause + "（" + gbkToUtf8(attempt.address) + "）";
  return lastWords.empty() ? "没有识别到宝贝" : gbkToUtf8(lastWords);
}

// The addresses to gather, in order: those given (with "-" read from standard input),
// then those of --from. Nothing, after saying why, when there are none.
std::optional<std::vector<std::string>> collectAddresses(const GatherRequest& request,
                                                         Console& console) {
  std::vector<std::string> addresses;
  for (const std::string& a : request.addresses) {
    if (a == "-")
      readAddresses(std::cin, addresses);
    else
      addresses.push_back(a);
  }
  if (!request.fromFile.empty()) {
    std::ifstream in(request.fromFile);
    if (!in) {
      console.error("tessaly-cli: 无法读取地址文件：" + request.fromFile);
      return std::nullopt;
    }
    readAddresses(in, addresses);
  }
  if (addresses.empty()) {
    console.error(
        "tessaly-cli: 没有要采集的地址（在命令行上给出，或用 - 从标准输入、用 --from 从文件读取）");
    return std::nullopt;
  }
  return addresses;
}

// The list the gathered items join: with --append, the rows the file holds. Returns how
// many those are; nothing, after saying why, when the file cannot be used.
std::optional<std::size_t> startList(const GatherRequest& request, ItemList& items,
                                     Console& console) {
  std::error_code ec;
  if (fs::is_directory(request.out, ec)) {
    console.error("tessaly-cli: --out 是一个文件夹：" + request.out);
    return std::nullopt;
  }
  const std::string out = utf8ToGbk(request.out);
  if (!request.append || !fileExists(out)) return 0;
  auto file = loadItemListFile(out);
  if (!file) {
    console.error("tessaly-cli: 无法读取列表文件：" + request.out);
    return std::nullopt;
  }
  // Lines that gave no row are named, never dropped unseen.
  if (file->skippedLines > 0)
    console.error("tessaly-cli: " + request.out + ": " +
                  gbkToUtf8(skippedLinesNote(file->skippedLines, file->skippedLineNumbers)));
  const std::size_t loaded = file->rows.size();
  items.appendAll(std::move(file->rows));
  return loaded;
}

// What gathering the addresses came to.
struct GatherTally {
  int emptyAddresses = 0;  // addresses that gave no item
  int failedPages = 0;
};

// One address: its crawl waited for with its progress, then what it failed to give named.
// False when Ctrl-C came meanwhile.
bool gatherAddress(const std::string& address, Gatherer& gatherer, const FetchOptions& fetch,
                   const ItemList& items, Console& console, const StopSignal& signal,
                   GatherTally& tally) {
  const int before = items.count();
  AddAttempt attempt;
  const auto crawl = gatherer.addToList(utf8ToGbk(address), fetch, &attempt);
  if (crawl) console.startProgress(crawl->plan().pageTotal);
  gatherer.waitForCrawls();
  console.finishProgress();
  if (signal.stopped()) return false;
  // A page that failed yields no rows and the log does not say so: name it here.
  if (crawl) {
    for (const CrawlPageFailure& failed : crawl->failedPages()) {
      console.error("tessaly-cli: " + address + " 的第 " + std::to_string(failed.page) + " 页 " +
                    gbkToUtf8(failed.address) + " 读取失败：" + gbkToUtf8(failed.outcome.text()));
      ++tally.failedPages;
    }
  }
  if (items.count() == before) {
    console.error("tessaly-cli: 没有从 " + address + " 采集到宝贝：" +
                  emptyCause(attempt, crawl ? crawl->lastWords() : attempt.reason));
    ++tally.emptyAddresses;
  }
  return true;
}

// The "添加到列表" step for each address in turn, until Ctrl-C.
GatherTally gatherAll(const std::vector<std::string>& addresses, const std::string& mode,
                      ItemList& items, Console& console, StopSignal& signal) {
  ProgramState state;
  ActivityLog log;
  log.addObserver([&](const std::string& line) { console.logLine(line); });
  state.addressMode = mode == "single" ? AddressMode::Single
                      : mode == "list" ? AddressMode::List
                                       : AddressMode::Shop;
  Gatherer gatherer(state, items, log);
  gatherer.onPageRead([&](const CrawlPage&) { console.itemDone(Console::ItemEnd::Succeeded); });
  FetchOptions fetch;
  signal.onStop([&] {
    fetch.cancel.cancel();
    gatherer.cancelCrawls();
  });
  GatherTally tally;
  for (const std::string& address : addresses)
    if (signal.stopped() || !gatherAddress(address, gatherer, fetch, items, console, signal, tally))
      break;
  signal.onStop(nullptr);
  return tally;
}

// Writes the list file when it gained rows and says how it went; the exit status.
int saveList(const GatherRequest& request, ItemList& items, const std::vector<ItemRow>& before,
             const GatherTally& tally, Console& console, const StopSignal& signal) {
  const std::string out = utf8ToGbk(request.out);
  // Whatever happened, the file is replaced only by a list that holds at least what it
  // held, and never by an empty one.
  int removed = 0;
  if (request.dedupe) {
    removed = items.removeDuplicates();
    console.notice("tessaly-cli: 删除了 " + std::to_string(removed) + " 个重复的宝贝");
  }
  const std::vector<ItemRow> rows = items.snapshot();
  // Removing duplicates was asked for, so a list that shrank by them is still written; one
  // that came back as it was (only duplicates were gathered) is left alone.
  bool gained = !rows.empty() && rows != before;
  // An interrupted gather does not replace a list it was not asked to add to.
  if (signal.stopped() && !request.append && fileExists(out)) gained = false;
  if (gained) {
    const WriteResult written = exportItemListFile(out, rows);
    if (!written.ok) {
      console.error("tessaly-cli: 列表文件写入失败：" + gbkToUtf8(written.error));
      return kNotWritten;
    }
  }
  if (signal.stopped()) {
    console.error(gained ? "tessaly-cli: 已中断；已采集的宝贝写入了 " + request.out
                         : "tessaly-cli: 已中断；列表文件没有改动");
    return kInterrupted;
  }
  if (gained)
    std::printf("共 %zu 个宝贝，已写入 %s\n", rows.size(), request.out.c_str());
  else
    std::printf("没有采集到新的宝贝，%s 没有改动\n", request.out.c_str());
  if (tally.emptyAddresses > 0) return kNothingGathered;
  return tally.failedPages > 0 ? kSomeFailed : kDone;
}

int runGather(const GatherRequest& request, Console& console, StopSignal& signal) {
  const auto addresses = collectAddresses(request, console);
  if (!addresses) return kBadInput;
  ItemList items;
  if (!startList(request, items, console)) return kBadInput;
  const std::vector<ItemRow> before = items.snapshot();
  const GatherTally tally = gatherAll(*addresses, request.mode, items, console, signal);
  return saveList(request, items, before, tally, console, signal);
}

}  // namespace

Command addGatherCommand(CLI::App& app, ConsoleFlags& consoleFlags) {
  auto request = std::make_shared<GatherRequest>();
  CLI::App* command = app.add_subcommand(
      "gather", "Add items (an item page, a shop category or a whole shop) to a list file");
  command->add_option("mode", request->mode, "single, list or shop")
      ->required()
      ->check(CLI::IsMember({"single", "list", "shop"}));
  command->add_option("addresses", request->addresses,
                      "Addresses to gather in turn; - reads them from standard input");
  command->add_option("--from", request->fromFile, "Read addresses from FILE, one a line");
  command->add_option("--out", request->out, "Item list file to write")->required();
  command->add_flag("--append", request->append, "Keep the items already in the list file");
  command->add_flag("--dedupe", request->dedupe, "Keep only the first row of each item id");
  consoleFlags.addTo(*command);
  return {command, [request](Console& console, StopSignal& signal) {
            return runGather(*request, console, signal);
          }};
}

}  // namespace tessaly::cli
