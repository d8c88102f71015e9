// tessaly-cli: the gathering and the package generation from a shell, over the same core
// as the desktop program. Every activity-log line goes to standard error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/exit_codes.hpp"
#include "cli/stop_signal.hpp"
#include "config/options_file.hpp"
#include "model/endpoints.hpp"
#include "rules/default_words.hpp"
#include "support/file_io.hpp"
#include "support/memory_arenas.hpp"

namespace {

using namespace tessaly::cli;

// Printed by -V/--version, which app.set_version_flag registers in runCommand.
constexpr const char* kVersion = "tessaly-cli 3.06";

// Shown under the --help text of the top-level app.
constexpr const char* kFooter = R"(
Examples (PORT: the port tessaly-sim prints):
  tessaly-cli gather shop http://shop1.localhost:PORT/ --out items.txt
  tessaly-cli gather list "http://shop2.localhost:PORT/category-2001.htm" --out items.txt --append
  tessaly-cli gather single - --out items.txt --append < addresses.txt
  tessaly-cli generate items.txt --save out/pkg.csv --layout 4 --price-percent 120 --price-decimals 2
    the same command again after Ctrl-C or a crash continues or finishes that run;
    with --retry-failed added it fetches again what failed (items and pictures):
  tessaly-cli generate items.txt --save out/pkg.csv --layout 4 --price-percent 120 --price-decimals 2 --retry-failed
  tessaly-cli check out/pkg.csv
  tessaly-cli config --options my.ini --stock 50
  tessaly-cli preview items.txt --price-bands "0-50:150%+5;50-:120%" --price-ending .9 --decoy-guard hold

Exit codes:
  0 done   1 the package or list could not be written   2 bad usage or input, unusable
  save path   3 the key list could not be loaded   4 written, but some items or
  pictures failed or its check found problems (check: problems found)   5 an address
  gave no item
  130 interrupted (Ctrl-C; what was finished is kept and the next run continues)

Item list file (GBK, CR LF): one item a line, title||id||price||address.

Options file (GBK INI, default <run directory>/options/options.ini):
  [DL_PIC]  download=真|假  taobao_only=真|假  fall=1|2|3
  [PR_INFO] p_type=真|假 (adjust prices)  price=PERCENT  price_num=DECIMALS
            n_type=真|假 (unify stock)  num=STOCK
  [REPLACE] 1= 2= 3= (search texts)  to1= to3= to2= (their replacements: to3 belongs
            to 2 and to2 to 3)
  [SAVE]    type=4|5 (package layout)
  Listing rules (each off while its key is absent or empty):
  [PRICE]   add=AMOUNT  bands=FROM-TO:PERCENT%[+ADD];...  ending=0|9|.9|.99  min=  max=
  [STOCK]   mode=keep|uniform|cap|buffer  limit=N  skip_empty=真|假
  [TITLE]   prefix=  suffix=  max_bytes=N (titles are cut only while a prefix or suffix
            is set, at 60 bytes, or when max_bytes is set; 0 never cuts)
  [WORDS]   file=PATH (default options/违禁词.txt)  mode=off|flag|replace|hold
  [DESC]    links=真|假  contacts=真|假  words=PATH
  [GUARD]   mode=off|flag|hold
The option flags override the file for one run and are never saved.

Environment: TESSALY_ITEM_HOST, TESSALY_MALL_ITEM_HOST, TESSALY_API_GATEWAY,
TESSALY_VENDOR_SERVICE (the services), TESSALY_RUN_DIR (default: the program's folder).)";

// CLI11 says "The following arguments were not expected" for a misspelt subcommand;
// say plainly what is wrong instead.
bool unknownSubcommand(int argc, char** argv, const std::vector<std::string>& known) {
  // Scans the arguments after the program name, and the first one that does not start with a dash
  // decides the result: a known name returns false, any other prints the list of known commands
  // and returns true. For example, in "tessaly-cli --log x.txt gerate", "x.txt" is skipped as the
  // value of --log and "gerate" is reported.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Without this skip, the file name after --log or the value after --progress would be taken
    // for a misspelt command.
    if (arg == "--log" || arg == "--progress") ++i;  // their value is no command
    if (arg.starts_with("-")) continue;
    // Only the first non-dash argument is checked, and every argument after a known command
    // belongs to that subcommand.
    if (std::find(known.begin(), known.end(), arg) != known.end()) return false;
    std::string list;
    // Joins the names with ", ", e.g. "gather, generate, check, config, preview".
    for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;
    std::fprintf(stderr, "tessaly-cli: 没有“%s”这个命令（可用的命令：%s；见 --help）\n",
                 arg.c_str(), list.c_str());
    return true;
  }
  return false;
}

int runCommand(int argc, char** argv) {
  tessaly::limitAllocatorArenas();
  // StopSignal is created before any thread exists, and the same object is handed to whichever
  // command runs.
  StopSignal signal;  // before any thread exists
  CLI::App app{"Tessaly: gather marketplace items and generate the seller tool's data package."};
  app.footer(kFooter);
  // Exactly one subcommand is required, so a bare "tessaly-cli" fails in parse and ends as
  // kBadInput.
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", kVersion);
  ConsoleFlags consoleFlags;
  consoleFlags.addTo(app);
  // Each add function registers its subcommand and returns a Command pairing that subcommand with
  // its run function. config alone takes no console flags.
  const Command commands[] = {addGatherCommand(app, consoleFlags),
                              addGenerateCommand(app, consoleFlags), addConfigCommand(app),
                              addCheckCommand(app, consoleFlags),
                              addPreviewCommand(app, consoleFlags)};

  // This check runs before app.parse so that a misspelt command gets its own message. The list
  // here must match the names the add functions register.
  if (unknownSubcommand(argc, argv, {"gather", "generate", "check", "config", "preview"}))
    return kBadInput;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the parse error. Help and version give 0, which is
    // passed through as success, and every other parse failure becomes kBadInput.
    const int code = app.exit(e);
    return code == 0 ? 0 : kBadInput;
  }
  // A first start puts the default word list beside the options, for the owner to edit.
  tessaly::installDefaultWordList(
      tessaly::parentFolder(tessaly::optionsFilePath(tessaly::runDirectory())));
  // The default word list is installed only after a successful parse, so --help and --version
  // never touch the run directory.
  Console console(consoleFlags.quiet, consoleFlags.style());
  // The log file is opened before the command starts, so an unwritable log path stops the run with
  // kBadInput before any work is done.
  if (!consoleFlags.logFile.empty() && !console.openLogFile(consoleFlags.logFile)) {
    console.error("tessaly-cli: 无法写入日志文件：" + consoleFlags.logFile);
    return kBadInput;
  }
  // Only the subcommand that was given converts to true, and its run function receives the console
  // and the shared stop signal.
  for (const Command& command : commands)
    if (*command.subcommand) return command.run(console, signal);
  return kBadInput;  // one subcommand is required: never reached
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing is expected to throw this far (out of memory, say); if it does, say what it was
  // instead of aborting without a word.
  try {
    return runCommand(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessaly-cli: 意外错误，命令没有完成：%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "tessaly-cli: 意外错误，命令没有完成\n");
  }
  // Any exception that escapes a command makes the exit code kNotWritten.
  return kNotWritten;
}
