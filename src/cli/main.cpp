// tessaly-cli: the gathering and the package generation from a shell, over the same core
// as the desktop program. Every activity-log line goes to standard error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/exit_codes.hpp"
#include "cli/stop_signal.hpp"
#include "support/memory_arenas.hpp"

namespace {

using namespace tessaly::cli;

constexpr const char* kVersion = "tessaly-cli 3.06";

constexpr const char* kFooter = R"(
Examples (PORT: the port tessaly-sim prints):
  tessaly-cli gather shop http://shop1.localhost:PORT/ --out items.txt
  tessaly-cli gather list "http://shop2.localhost:PORT/category-2001.htm" --out items.txt --append
  tessaly-cli gather single - --out items.txt --append < addresses.txt
  tessaly-cli generate items.txt --save out/pkg.csv --layout 4 --price-percent 120 --price-decimals 2
  tessaly-cli generate items.txt --save out/pkg.csv      # again after Ctrl-C: continues
  tessaly-cli generate items.txt --save out/pkg.csv --retry-failed
  tessaly-cli check out/pkg.csv
  tessaly-cli config --options my.ini --stock 50

Exit codes:
  0 done   1 the package or list could not be written   2 bad usage or input, unusable
  save path   3 the key list could not be loaded   4 written, but some items or
  pictures failed (check: problems found)   5 an address gave no item
  130 interrupted (Ctrl-C; what was finished is kept and the next run continues)

Item list file (GBK, CR LF): one item a line, title||id||price||address.

Options file (GBK INI, default <run directory>/options/options.ini):
  [DL_PIC]  download=真|假  taobao_only=真|假  fall=1|2|3
  [PR_INFO] p_type=真|假 (adjust prices)  price=PERCENT  price_num=DECIMALS
            n_type=真|假 (unify stock)  num=STOCK
  [REPLACE] 1= 2= 3= (search texts)  to1= to3= to2= (their replacements: to3 belongs
            to 2 and to2 to 3)
  [SAVE]    type=4|5 (package layout)
The option flags override the file for one run and are never saved.

Environment: TESSALY_ITEM_HOST, TESSALY_MALL_ITEM_HOST, TESSALY_API_GATEWAY,
TESSALY_VENDOR_SERVICE (the services), TESSALY_RUN_DIR (default: the program's folder).)";

constexpr const char* kCheckFooter = R"(
Every finding names its row and item id ("第 38 行（宝贝 100100000954）：..."). Findings are
errors, and make check exit 4, except these warnings ("提醒", severity "warning" in --json),
which leave the exit code at 0:
  duplicate-row, duplicate-id  an item id a second time (the row repeated, or another row)
  no-rows                      a package with its header and no item
  formula                      a title or description starting with = + - or @, which a
                               spreadsheet opening the file takes as a formula
Local files are looked at only inside the picture folder: a picture or a description
reference (file: addresses, C:\... and \\host\share paths) naming any other local file,
directly or through a link, is an error, and that file is never opened.)";

// CLI11 says "The following arguments were not expected" for a misspelt subcommand;
// say plainly what is wrong instead.
bool unknownSubcommand(int argc, char** argv, const std::vector<std::string>& known) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--log" || arg == "--progress") ++i;  // their value is no command
    if (arg.starts_with("-")) continue;
    if (std::find(known.begin(), known.end(), arg) != known.end()) return false;
    std::string list;
    for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;
    std::fprintf(stderr, "tessaly-cli: 没有“%s”这个命令（可用的命令：%s；见 --help）\n",
                 arg.c_str(), list.c_str());
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  tessaly::limitAllocatorArenas();
  StopSignal signal;  // before any thread exists
  CLI::App app{"Tessaly: gather marketplace items and generate the seller tool's data package."};
  app.footer(kFooter);
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", kVersion);
  bool quiet = false;
  std::string progress;
  std::string logFile;
  auto addCommon = [&](CLI::App& command) {
    command.add_flag("-q,--quiet", quiet,
                     "No log lines on standard error (errors and the summary stay)");
    command
        .add_option("--progress", progress, "bar (on a terminal), plain (a line per item) or none")
        ->check(CLI::IsMember({"bar", "plain", "none"}));
    command.add_option("--log", logFile, "Write the whole log to FILE as UTF-8");
  };
  addCommon(app);

  GatherRequest gatherRequest;
  auto* gatherCommand = app.add_subcommand(
      "gather", "Add items (an item page, a shop category or a whole shop) to a list file");
  gatherCommand->add_option("mode", gatherRequest.mode, "single, list or shop")
      ->required()
      ->check(CLI::IsMember({"single", "list", "shop"}));
  gatherCommand->add_option("addresses", gatherRequest.addresses,
                            "Addresses to gather in turn; - reads them from standard input");
  gatherCommand->add_option("--from", gatherRequest.fromFile,
                            "Read addresses from FILE, one a line");
  gatherCommand->add_option("--out", gatherRequest.out, "Item list file to write")->required();
  gatherCommand->add_flag("--append", gatherRequest.append,
                          "Keep the items already in the list file");
  gatherCommand->add_flag("--dedupe", gatherRequest.dedupe,
                          "Keep only the first row of each item id");
  addCommon(*gatherCommand);

  GenerateRequest generateRequest;
  auto* generateCommand =
      app.add_subcommand("generate", "Generate the data package for the items of a list file");
  generateCommand->add_option("list", generateRequest.list, "Item list file")->required();
  generateCommand
      ->add_option("--save", generateRequest.save,
                   "Path of the CSV file (\".csv\" is added to a name without one); the pictures "
                   "go beside it")
      ->required();
  generateCommand->add_flag("--force", generateRequest.force,
                            "Replace a package that already exists");
  generateCommand->add_flag("--fresh", generateRequest.fresh,
                            "Start over even when an interrupted run of this list could continue");
  generateCommand->add_flag(
      "--retry-failed", generateRequest.retryFailed,
      "Fetch only the items that failed last time and merge them into the package");
  generateCommand->add_flag("--dedupe", generateRequest.dedupe,
                            "Keep only the first row of each item id");
  generateCommand->add_option(
      "--report", generateRequest.report,
      "Also write the run report (JSON) to FILE (it is always written beside the package)");
  generateCommand->add_flag("--json", generateRequest.json,
                            "Print the summary as JSON on standard output");
  generateCommand
      ->add_option("--max-busy-rounds", generateRequest.maxBusyRounds,
                   "Fail an item after N passes through the key list all refused (about 5 s each)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  generateRequest.options.addTo(*generateCommand);
  addCommon(*generateCommand);

  OptionFlags configFlags;
  auto* configCommand = app.add_subcommand(
      "config", "Print the effective options, the endpoints and the run directory");
  configFlags.addTo(*configCommand);

  CheckRequest checkRequest;
  auto* checkCommand = app.add_subcommand(
      "check", "Read a package back and name, row by row, what the seller tool would refuse");
  checkCommand->add_option("package", checkRequest.package, "The package's CSV file")->required();
  checkCommand->add_option("--pictures", checkRequest.pictureFolder,
                           "Its picture folder (default: beside it)");
  checkCommand->add_flag("--json", checkRequest.json, "The findings as JSON on standard output");
  checkCommand->footer(kCheckFooter);
  addCommon(*checkCommand);

  if (unknownSubcommand(argc, argv, {"gather", "generate", "check", "config"})) return kBadInput;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kBadInput;
  }
  const ProgressStyle style = progress == "plain"  ? ProgressStyle::Plain
                              : progress == "bar"  ? ProgressStyle::Bar
                              : progress == "none" ? ProgressStyle::None
                                                   : defaultProgressStyle(quiet);
  Console console(quiet, style);
  if (!logFile.empty() && !console.openLogFile(logFile)) {
    console.error("tessaly-cli: 无法写入日志文件：" + logFile);
    return kBadInput;
  }
  if (*gatherCommand) return runGather(gatherRequest, console, signal);
  if (*configCommand) return runConfig(configFlags, console);
  if (*checkCommand) return runCheck(checkRequest, console);
  return runGenerate(generateRequest, console, signal);
}
