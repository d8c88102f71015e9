// The command line end to end: a real tessaly-cli process against the in-process
// simulator, as a user or a script would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "common/csv_reader.hpp"
#include "model/list_file.hpp"
#include "package/package_layout.hpp"
#include "rules/default_words.hpp"
#include "run/batch_runner.hpp"
#include "run/run_journal.hpp"
#include "sim_server.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

extern char** environ;

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// One finished run of the program. `exitCode` stays -1 only until `run` fills it in. A normal exit
// gives its status, and a death by signal gives 128 plus the signal number.
struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Each test gets its own started simulator and its own scratch folder, and every child process is
// spawned against both. Tests steer the simulator (faults, latency, failing keys) and read its
// request counters to see what a run asked for.
class CliTest : public ::testing::Test {
 protected:
  // If the simulator fails to start, ASSERT_TRUE ends the test here before any folder is made.
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // The folder name joins the process id and the test name, so two tests never share a folder
    // and neither do two test processes running at once.
    dir = fs::temp_directory_path() /
          ("tessaly_cli_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Whatever an earlier process with the same id left under this name is removed first, so every
    // test starts from an empty folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Removes the whole scratch folder, including lists, packages, reports and the per-run output
  // files.
  void TearDown() override { fs::remove_all(dir); }

  // Builds the child's entire environment, because posix_spawn receives only this list and nothing
  // from the test's own environment. An empty `vendor` keeps the simulator's own vendor address.
  // Any other value replaces it.
  std::vector<std::string> environment(const std::string& vendor = "") const {
    std::vector<std::string> env;
    std::istringstream exports(server.environmentExports());
    for (std::string line; std::getline(exports, line);) {
      const std::string setting = line.substr(7);  // after "export "
      // When an override is given, the simulator's own vendor line is dropped, so the child sees
      // exactly one TESSALY_VENDOR_SERVICE.
      if (vendor.empty() || !setting.starts_with("TESSALY_VENDOR_SERVICE=")) env.push_back(setting);
    }
    if (!vendor.empty()) env.push_back("TESSALY_VENDOR_SERVICE=" + vendor);
    // The per-test folder becomes the program's run folder. Later tests expect its `options`
    // subfolder (options.ini, the word list) to live here.
    env.push_back("TESSALY_RUN_DIR=" + dir.string());
    // A fixed PATH, so the child does not depend on the test machine's search path.
    env.push_back("PATH=/usr/bin:/bin");
    return env;
  }

  // Runs the program; `whileRunning` gets its pid.
  Result run(std::vector<std::string> args, const std::vector<std::string>& env,
             const std::function<void(pid_t)>& whileRunning = nullptr,
             const std::string& stdinFile = "") const {
    // argv[0] is the program's full path. posix_spawn (unlike posix_spawnp) does no PATH search,
    // so the path must be complete.
    args.insert(args.begin(), TESSALY_CLI_PATH);
    // A run started while another is under way writes files of its own.
    const std::string n = std::to_string(runs_++);
    // Output goes to numbered files rather than pipes. A run started from inside another run's
    // `whileRunning` therefore gets its own pair, and no pipe can fill and block the child.
    const fs::path out = dir / ("stdout" + n + ".txt"), err = dir / ("stderr" + n + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened with O_TRUNC, so a reused file name never shows an earlier
    // run's text.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard input is /dev/null unless a file is given. A command that reads "-" then sees end
    // of input at once instead of waiting on the test's terminal.
    posix_spawn_file_actions_addopen(
        &actions, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY, 0);
    // `args` is taken by value so that data() yields the mutable char* that posix_spawn's argv
    // requires. These vectors and the strings they point into must outlive the posix_spawn call.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // `env` arrives as a const reference, and data() on a const string gives const char*. Copying
    // it first gives envp pointers of the right type.
    std::vector<std::string> envCopy = env;
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // EXPECT rather than ASSERT: a failed spawn is recorded but does not return early from `run`.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The hook runs on the test thread while the child is alive. This is where tests wait for
    // simulator requests, change faults, or send signals. waitpid below is reached only after the
    // hook returns.
    if (whileRunning) whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    // This mirrors the shell's convention: a SIGKILLed child gives 128 + 9 = 137, which is what
    // the killed-run tests compare. The 130 seen after SIGINT or SIGTERM is the program's own exit
    // status. A process killed by TERM would otherwise give 143.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A missing output file reads as empty text, so a crashed spawn does not throw here.
    r.out = readWholeFile(out.string()).value_or("");
    r.err = readWholeFile(err.string()).value_or("");
    return r;
  }

  // Address of simulated shop `n`, ending with a slash. Category and search paths are appended to
  // it directly.
  std::string shop(int n) const { return "http://" + server.hosts().shop(n) + "/"; }
  // Address of one item page on the simulator's item host, the form the list rows and `gather
  // single` use.
  std::string itemAddress(const std::string& id) const {
    return "http://" + server.hosts().item + "/item.htm?id=" + id;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // "<missing>" marks an absent file, so an empty file and no file compare differently. The
  // write-cut test relies on this when it decides whether a first run left a package.
  static std::string bytes(const fs::path& file) {
    return readWholeFile(file.string()).value_or("<missing>");
  }

  // A list file with the first `count` items of shop 1, written directly.
  std::string smallList(int count) {
    std::vector<ItemRow> rows;
    for (const sim::Item* item : server.catalogue().listing(*server.catalogue().shop(1), nullptr)) {
      // The size check comes before the push, so exactly `count` rows are kept. If the shop has
      // fewer items, the list is shorter.
      if (static_cast<int>(rows.size()) == count) break;
      // List rows hold titles in GBK, so each catalogue title is converted from UTF-8 before it is
      // stored.
      rows.push_back({utf8ToGbk(item->title), item->price, itemAddress(item->id), item->id});
    }
    const std::string list = path("small.txt");
    EXPECT_TRUE(exportItemListFile(list, rows).ok);
    return list;
  }

  sim::SimServer server;
  fs::path dir;
  // `mutable` lets the const `run` number its output files. A run started inside another run's
  // hook sees the counter already advanced, so its files never collide.
  mutable std::atomic<int> runs_{0};
};

TEST_F(CliTest, GatherThenGenerateMakesAPackage) {
  const std::string list = (dir / "items.txt").string();
  // Gathering shop 1 must succeed. The log check below also shows that the log goes to standard
  // error, not standard output.
  Result gathered = run({"gather", "shop", shop(1), "--out", list}, environment());
  ASSERT_EQ(gathered.exitCode, 0) << gathered.err;
  EXPECT_NE(gathered.err.find("宝贝下载完成"), std::string::npos)
      << "log lines go to standard error as UTF-8";
  const auto rows = importItemListFile(list);
  ASSERT_TRUE(rows);
  // The gathered list holds one row per item in shop 1's unfiltered listing.
  EXPECT_EQ(rows->size(), server.catalogue().listing(*server.catalogue().shop(1), nullptr).size());

  // --append keeps what the file held.
  const sim::Item& single = server.catalogue().items().back();
  ASSERT_EQ(run({"gather", "single", "http://" + server.hosts().item + "/item.htm?id=" + single.id,
                 "--out", list, "--append", "--quiet"},
                environment())
                .exitCode,
            0);
  // --append kept every earlier row and added the single item, giving one more row.
  EXPECT_EQ(importItemListFile(list)->size(), rows->size() + 1);

  const std::string csv = (dir / "out" / "pkg.csv").string();
  // The save path's folder `out` does not exist yet, and the run creates it along with the picture
  // folder beside the CSV.
  const Result generated = run({"generate", list, "--save", csv}, environment());
  // The simulator drops a picture now and then: written, with those pictures named.
  ASSERT_EQ(generated.exitCode, 4) << generated.err;
  EXPECT_NE(generated.err.find("/missing/"), std::string::npos) << generated.err;
  // The check finds those pictures too, and the summary says where they are named.
  EXPECT_TRUE(generated.out.starts_with("下载总数： " + std::to_string(rows->size() + 1) +
                                        " 成功下载： " + std::to_string(rows->size() + 1) +
                                        " 下载失败： 0  检查发现 "))
      << generated.out;
  EXPECT_TRUE(generated.out.ends_with(" 处问题，见报告 " +
                                      (dir / "out" / "pkg.report.json").string() + "\n"))
      << generated.out;
  const auto records = testing::readCsv(readWholeFile(csv).value_or(""));
  // A layout-5 package has three header records and then one record per item. Every record, header
  // or row, has columnCount(5) fields.
  ASSERT_EQ(records.size(), 3 + rows->size() + 1);
  for (const auto& r : records) EXPECT_EQ(r.size(), columnCount(5));
  // Each item is expected to give four .tbi files plus one per property picture. An item with 3
  // property pictures accounts for 7 files, and the extra single item adds its own 4 plus its
  // pictures.
  std::size_t tbi = 0;
  for (const auto& entry : fs::directory_iterator(dir / "out" / "pkg"))
    tbi += entry.path().extension() == ".tbi";
  std::size_t expected = 0;
  for (const auto& row : *rows)
    expected += 4 + server.catalogue().item(row.id)->propertyPictures.size();
  EXPECT_EQ(tbi, expected + 4 + single.propertyPictures.size());
}

TEST_F(CliTest, AUtfEightListIsReadWholeAndSkippedLinesAreNamed) {
  const std::string list = (dir / "items.txt").string();
  std::ofstream(list, std::ios::binary) << "\xEF\xBB\xBF"
                                           "连衣裙 中||101||59.00||http://i/item.htm?id=101\r\n"
                                           "not a row\r\n";
  const sim::Item& single = server.catalogue().items().back();
  const Result appended =
      run({"gather", "single", "http://" + server.hosts().item + "/item.htm?id=" + single.id,
           "--out", list, "--append", "-q"},
          environment());
  ASSERT_EQ(appended.exitCode, 0) << appended.err;
  // The skipped line is named on standard error even under -q.
  EXPECT_NE(appended.err.find(list + ": 有 1 行无法识别，已跳过：第 2 行"), std::string::npos)
      << appended.err;
  // Rewritten in GBK with the UTF-8 row readable, not garbled.
  const auto rows = importItemListFile(list);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // After the append, the whole file is rewritten in GBK, so the first title now reads back as the
  // GBK form of the UTF-8 text.
  EXPECT_EQ(rows->front().title, gbk("连衣裙 中"));
  EXPECT_EQ(rows->back().id, single.id);
}

TEST_F(CliTest, ExitCodes) {
  const std::string list = (dir / "items.txt").string();
  // A real list from shop 2, used by the generate cases below.
  ASSERT_EQ(run({"gather", "shop", shop(2), "--out", list, "-q"}, environment()).exitCode, 0);

  // An unknown gather mode is a usage error: exit 2.
  EXPECT_EQ(run({"gather", "everything", shop(2), "--out", list}, environment()).exitCode, 2);
  EXPECT_EQ(
      run({"generate", (dir / "missing.txt").string(), "--save", "x.csv"}, environment()).exitCode,
      2);
  // generate with no list is also exit 2.
  EXPECT_EQ(run({"generate"}, environment()).exitCode, 2);

  // Port 1 on the loopback address has no listener, so the key list cannot load. That failure is
  // exit 3 with the key-list message.
  const Result noKeys = run({"generate", list, "--save", (dir / "a.csv").string()},
                            environment("http://127.0.0.1:1"));
  EXPECT_EQ(noKeys.exitCode, 3);
  EXPECT_NE(noKeys.err.find("预定信息 加载失败，请重新启动--"), std::string::npos);

  // A save path whose folder is a file: found before any work.
  std::ofstream(dir / "blocker") << "x";
  // `blocker` is a file standing where the save folder should be, so the save path is refused
  // before any download.
  const Result unwritable = run(
      {"generate", list, "--save", (dir / "blocker" / "pkg.csv").string(), "-q"}, environment());
  EXPECT_EQ(unwritable.exitCode, 2) << unwritable.err;

  // Ctrl-C stops the run: nothing is written.
  server.setLatency(100);
  const std::string csv = (dir / "stopped.csv").string();
  // The hook spins until the first gateway request, so SIGINT lands during item fetching and not
  // during start-up checks.
  const Result interrupted = run({"generate", list, "--save", csv}, environment(), [&](pid_t pid) {
    while (server.requestCount("gateway") == 0) std::this_thread::yield();
    ::kill(pid, SIGINT);
  });
  // The program exits 130 itself, and no package appears at the save path.
  EXPECT_EQ(interrupted.exitCode, 130);
  EXPECT_FALSE(fs::exists(csv));
}

// Every way a gather can come back empty-handed: exit 5, the address named on standard
// error with the cause, and the list file exactly as it was, with or without --append.
TEST_F(CliTest, GatherThatFindsNothingLeavesTheListFileAlone) {
  const std::string list = path("items.txt");
  // A real list is gathered first, so that every failing gather below has an existing file it must
  // leave untouched.
  ASSERT_EQ(run({"gather", "shop", shop(1), "--out", list, "-q"}, environment()).exitCode, 0);
  const std::string before = bytes(list);
  // More than 100 bytes shows the list really holds rows, so comparing bytes later means
  // something.
  ASSERT_GT(before.size(), 100u);

  struct Case {
    const char* name;
    std::string mode, address;
    std::string cause;  // on standard error
  };
  // Each case fails a different way: port 1 refuses connections, shop 99 does not exist, item 1 is
  // gone, category 5 is empty, and a search address carries no category id.
  const std::vector<Case> cases = {
      {"refused", "shop", "http://shop1.localhost:1/", "连接被拒绝"},
      {"unknown shop", "shop", shop(99), "HTTP 状态 404"},
      {"item gone", "single", itemAddress("1"), "很抱歉，您查看的宝贝不存在"},
      {"empty category", "list", shop(1) + "category-5.htm", "没有找到相应的宝贝"},
      {"no category id", "list", shop(1) + "search.htm?scid=5", "分类地址输入不正确"},
  };
  for (const Case& c : cases) {
    // Each case runs twice, overwriting and appending. Both must leave the bytes exactly as they
    // were.
    for (const bool append : {false, true}) {
      std::vector<std::string> args = {"gather", c.mode, c.address, "--out", list};
      if (append) args.push_back("--append");
      args.push_back("-q");
      const Result r = run(args, environment());
      EXPECT_EQ(r.exitCode, 5) << c.name << "\n" << r.err;
      EXPECT_NE(r.err.find(c.address), std::string::npos) << c.name << ": names the address\n"
                                                          << r.err;
      EXPECT_NE(r.err.find(c.cause), std::string::npos) << c.name << "\n" << r.err;
      EXPECT_EQ(bytes(list), before) << c.name << (append ? " --append" : "");
    }
  }
  // A new file is not created empty either.
  EXPECT_EQ(
      run({"gather", "shop", shop(99), "--out", path("new.txt"), "-q"}, environment()).exitCode, 5);
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
}

// A result page that fails costs its rows: the list is written with the rest, the page is
// named with its cause, and the exit code says not everything came.
TEST_F(CliTest, AFailedResultPageIsNamed) {
  // With shop 1 slowed to 300 ms per request, the hook has time to set the fault after the first
  // search request and before later result pages are asked for.
  server.setLatency("shop1", 300);
  const std::string list = path("items.txt");
  const Result r = run({"gather", "shop", shop(1), "--out", list, "-q"}, environment(), [&](pid_t) {
    ASSERT_TRUE(server.waitForRequests("search", 1, std::chrono::seconds(30)));
    // A count of 1 makes only the next shop-1 request fail.
    server.setFault("shop1", sim::Fault::Drop, 1);  // the first result page asked for
  });
  // Exit 4: the list is written, but it is incomplete.
  EXPECT_EQ(r.exitCode, 4) << r.err;
  // The failed page is named by its search address with a page number, followed by the read
  // failure.
  EXPECT_NE(r.err.find("页 http://" + server.hosts().shop(1) + "/search.htm?&pageNum="),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("读取失败："), std::string::npos) << r.err;
  const auto rows = importItemListFile(list);
  ASSERT_TRUE(rows);
  EXPECT_GT(rows->size(), 0u);
  // Some rows came and some did not: more than zero, fewer than the full listing.
  EXPECT_LT(rows->size(), server.catalogue().listing(*server.catalogue().shop(1)).size());
}

// generate checks its inputs in order - list, options, save path - before the key list
// is loaded; each failure is exit 2 with one line naming what and where, and nothing at
// the save path changes.
TEST_F(CliTest, GenerateChecksEveryInputBeforeAnyWork) {
  // Fixtures for the refusals: a two-row list, a list whose only line is not a row, a file
  // standing where a folder is needed, a folder named like a CSV, a file where a picture folder
  // goes, and an existing package.
  const std::string list = smallList(2);
  std::ofstream(dir / "empty.txt") << "not a list line\r\n";
  std::ofstream(dir / "blocker") << "x";
  fs::create_directories(dir / "folder.csv");
  fs::create_directories(dir / "taken");
  std::ofstream(dir / "taken" / "pkg") << "a file where the picture folder goes";
  fs::create_directories(dir / "done");
  std::ofstream(dir / "done" / "pkg.csv") << "an earlier package";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // Cases run in input order: list, options, save path, then each rule flag or options-file value.
  // All "n/pkg.csv" cases fail before the folder `n` could be made, which is checked at the end.
  const std::vector<Case> cases = {
      {"missing list", {"generate", path("missing.txt"), "--save", ""}, "missing.txt"},
      {"list without rows",
       {"generate", path("empty.txt"), "--save", path("a.csv")},
       "列表文件中没有宝贝"},
      {"missing options",
       {"generate", list, "--options", path("none.ini"), "--save", ""},
       "none.ini"},
      {"empty save path", {"generate", list, "--save", ""}, "请检查保存的文件名是否正确！"},
      {"no file name", {"generate", list, "--save", path("out") + "/"}, "没有文件名"},
      {"folder is a file",
       {"generate", list, "--save", path("blocker") + "/pkg.csv"},
       "blocker 不是文件夹"},
      {"path is a folder", {"generate", list, "--save", path("folder.csv")}, "是一个文件夹"},
      {"nothing before the dot",
       {"generate", list, "--save", path(".csv")},
       "请检查保存的文件名是否正确！"},
      {"picture folder is a file",
       {"generate", list, "--save", path("taken/pkg.csv")},
       "图片文件夹"},
      {"package exists", {"generate", list, "--save", path("done/pkg.csv")}, "--force"},
      {"a percent that is no number",
       {"generate", list, "--save", path("n/pkg.csv"), "--price-percent", "inf"},
       "PR_INFO.price "},
      {"an empty percent in the options file",
       {"generate", list, "--options", path("bad.ini"), "--save", path("n/pkg.csv")},
       "PR_INFO.price "},
      {"a stock past its range",
       {"generate", list, "--save", path("n/pkg.csv"), "--stock", "1e12"},
       "PR_INFO.num "},
      {"price bands that overlap",
       {"generate", list, "--save", path("n/pkg.csv"), "--price-bands", "0-50:150%;40-:120%"},
       "--price-bands"},
      {"an amount that is no number",
       {"generate", list, "--save", path("n/pkg.csv"), "--price-add", "5元"},
       "--price-add"},
      {"an ending the rules do not know",
       {"generate", list, "--save", path("n/pkg.csv"), "--price-ending", "8"},
       "--price-ending"},
      {"a title limit past its range",
       {"generate", list, "--save", path("n/pkg.csv"), "--title-max-bytes", "-1"},
       "--title-max-bytes"},
      {"a guard mode the rules do not know",
       {"generate", list, "--save", path("n/pkg.csv"), "--decoy-guard", "on"},
       "--decoy-guard"},
      {"a cap without its figure",
       {"generate", list, "--save", path("n/pkg.csv"), "--stock-mode", "cap"},
       "STOCK.limit "},
      {"a band table in the options file that overlaps",
       {"generate", list, "--options", path("badrules.ini"), "--save", path("n/pkg.csv")},
       "PRICE.bands "},
  };
  // Two GBK options files: one whose price value is empty, one whose price bands overlap (0-50 and
  // 40- share 40 to 50).
  writeWholeFile(utf8ToGbk(path("bad.ini")), gbk("[PR_INFO]\r\np_type=真\r\nprice=\r\n"));
  writeWholeFile(utf8ToGbk(path("badrules.ini")), gbk("[PRICE]\r\nbands=0-50:150%;40-:120%\r\n"));
  for (const Case& c : cases) {
    // Each refusal runs with and without -q, and the message must appear both times.
    for (const bool quiet : {false, true}) {
      std::vector<std::string> args = c.args;
      if (quiet) args.push_back("-q");
      const Result r = run(args, environment());
      EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << (quiet ? " -q" : "") << "\n"
                                                          << r.err;
    }
  }
  // The server counters cover every refused run above. Zero key and gateway requests show that
  // each refusal came before any network work.
  EXPECT_EQ(server.requestCount("keys"), 0)
      << "the key list is loaded only once every input is good";
  EXPECT_EQ(server.requestCount("gateway"), 0);
  // The existing package is byte-for-byte unchanged and no picture folder was made beside it.
  EXPECT_EQ(bytes(dir / "done" / "pkg.csv"), "an earlier package");
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(fs::exists(dir / "n"));
  EXPECT_FALSE(fs::exists(dir / "done" / "pkg"));

  // --force replaces it; a name without an extension gets ".csv" and its picture folder.
  ASSERT_EQ(run({"generate", list, "--save", path("done/pkg.csv"), "--force", "-q"}, environment())
                .exitCode,
            0);
  EXPECT_NE(bytes(dir / "done" / "pkg.csv"), "an earlier package");
  // "plain/pkg" has no extension, so the run writes plain/pkg.csv with the picture folder
  // plain/pkg beside it.
  ASSERT_EQ(run({"generate", list, "--save", path("plain/pkg"), "-q"}, environment()).exitCode, 0);
  EXPECT_TRUE(fs::is_regular_file(dir / "plain" / "pkg.csv"));
  EXPECT_TRUE(fs::is_directory(dir / "plain" / "pkg"));
  std::set<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir / "plain"))
    beside.insert(entry.path().filename().string());
  // The save folder holds exactly the CSV, its picture folder and its report: three entries,
  // nothing else.
  EXPECT_EQ(beside, (std::set<std::string>{"pkg.csv", "pkg", "pkg.report.json"}))
      << "no picture lies loose beside the package";
}

// The key list's failure says, after the window's words, which address was tried and why.
TEST_F(CliTest, KeyListFailureNamesTheAddressAndTheReason) {
  const std::string list = smallList(1);
  struct Case {
    const char* name;
    std::string vendor;
    sim::Fault fault;
    std::string reason;
  };
  // The simulator's port, used to point the vendor address at the shop host, which answers 404 for
  // the key list path.
  const std::string port = std::to_string(server.port());
  // An empty vendor keeps the simulator's own vendor service and lets a fault shape its answer: an
  // empty body, or text that is not a key list.
  const std::vector<Case> cases = {
      {"refused", "http://127.0.0.1:1", sim::Fault::None, "连接被拒绝"},
      {"not found", "http://shop1.localhost:" + port, sim::Fault::None, "HTTP 状态 404"},
      {"empty", "", sim::Fault::Empty, "返回内容为空"},
      {"not a key list", "", sim::Fault::MalformedXml, "不是密钥列表"},
  };
  for (const Case& c : cases) {
    // Faults are cleared every round, so one case's fault never reaches the next.
    server.clearFaults();
    if (c.fault != sim::Fault::None) server.setFault("vendor", c.fault);
    const Result r =
        run({"generate", list, "--save", path("k/pkg.csv"), "-q"}, environment(c.vendor));
    EXPECT_EQ(r.exitCode, 3) << c.name;
    // The address the message should name: the override when given, else the simulator's vendor
    // host.
    const std::string vendor = c.vendor.empty() ? "http://" + server.host("vendor") : c.vendor;
    // The fixed first line of the message is followed on a later line by the tried address and the
    // reason.
    EXPECT_NE(r.err.find("预定信息 加载失败，请重新启动--\n"), std::string::npos) << c.name << "\n"
                                                                                  << r.err;
    EXPECT_NE(r.err.find(vendor + "/kvrt_api//app2.xml：" + c.reason), std::string::npos)
        << c.name << "\n"
        << r.err;
  }
  // Key loading comes before any folder is made, so the save folder `k` never appears.
  EXPECT_FALSE(fs::exists(dir / "k")) << "nothing is created before the keys are there";
}

// A vendor service that never answers cannot hold the command line: Ctrl-C or TERM ends
// it at once while the key list loads (there is nothing to keep yet), as it does a check.
TEST_F(CliTest, ASignalEndsTheKeyListLoadAtOnce) {
  const std::string list = smallList(1);
  // Both signals are tried. Each round sets the hang again because the previous round cleared it.
  for (const int signal : {SIGINT, SIGTERM}) {
    server.setFault("vendor", sim::Fault::Hang);
    std::chrono::steady_clock::time_point sent;
    // The request count before this run, so the wait below is for this run's own key request and
    // not an earlier one.
    const int before = server.requestCount("keys");
    const Result r =
        run({"generate", list, "--save", path("k/pkg.csv")}, environment(), [&](pid_t pid) {
          while (server.requestCount("keys") == before) std::this_thread::yield();
          sent = std::chrono::steady_clock::now();
          ::kill(pid, signal);
        });
    // The per-phase limit of the load is 15 s; the signal must not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << signal;
    // SIGTERM also yields 130, so the program handles TERM itself rather than dying by it (which
    // would be 143).
    EXPECT_EQ(r.exitCode, 130) << signal;
    EXPECT_NE(r.err.find("tessaly-cli: 已中断"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "k"));
    server.clearFaults();
  }
}

// A service that never answers holds no phase of the command line: a signal ends gather
// and generate at once (exit 130), keeping what was finished (here, the list as it was).
TEST_F(CliTest, ASignalEndsEveryWaitAtOnce) {
  const std::string list = smallList(2);
  const std::string before = bytes(list);
  struct Case {
    const char* name;
    const char* service;  // that hangs
    const char* route;    // whose first request is waited for
    std::vector<std::string> args;
  };
  // The hanging service and the watched route have different names: the shop service answers
  // search requests, and gw answers gateway requests.
  const std::vector<Case> cases = {
      {"gather", "shop", "search", {"gather", "shop", shop(1), "--out", list, "--append"}},
      {"generate", "gw", "gateway", {"generate", list, "--save", path("g/pkg.csv")}},
  };
  for (const Case& c : cases) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(signal));
      server.clearFaults();
      server.setFault(c.service, sim::Fault::Hang);
      // Baseline count: the hook waits for one request beyond it, the first request of this run.
      const int requests = server.requestCount(c.route);
      std::chrono::steady_clock::time_point sent;
      const Result r = run(c.args, environment(), [&](pid_t pid) {
        EXPECT_TRUE(server.waitForRequests(c.route, requests + 1, std::chrono::seconds(30)));
        sent = std::chrono::steady_clock::now();
        ::kill(pid, signal);
      });
      // Under 5 seconds from signal to exit, so no hang-limited wait runs out first.
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
      EXPECT_EQ(r.exitCode, 130) << r.err;
      // The gather case uses --append, yet the list stays byte-identical because nothing was
      // finished when it stopped.
      EXPECT_EQ(bytes(list), before);
      EXPECT_FALSE(fs::exists(dir / "g" / "pkg.csv"));
    }
  }
  server.clearFaults();
}

// Outside text reaches standard error and the log with its control bytes made visible:
// no escape sequence reaches the terminal and no CR LF starts a forged line.
TEST_F(CliTest, OutsideTextCannotDriveTheTerminalOrForgeALine) {
  const std::string list = smallList(1);
  // The vendor address carries an escape sequence, a bell, CR LF and a fake program prefix. Port 1
  // makes the key load fail, so the address is echoed in the error.
  const std::string vendor = "http://127.0.0.1:1/\x1b]0;pwned\x07\r\ntessaly-cli: forged";
  const Result r = run({"generate", list, "--save", path("k/pkg.csv"), "--log", path("log.txt")},
                       environment(vendor));
  EXPECT_EQ(r.exitCode, 3) << r.err;
  // Both standard error and the --log file must show the same treatment.
  for (const std::string& text : {r.err, bytes(dir / "log.txt")}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_EQ(text.find("\ntessaly-cli: forged"), std::string::npos) << text;
    // Each control byte appears as a backslash-x hex escape: ESC as \x1b, BEL as \x07, CR as \x0d,
    // LF as \x0a. The fake prefix therefore stays on the same line.
    EXPECT_NE(text.find("\\x1b]0;pwned\\x07\\x0d\\x0atessaly-cli: forged"), std::string::npos)
        << text;
  }
}

// File names are the file system's: a list named with an emoji is read, and a save path
// whose picture folder GBK cannot name (the description would point at nothing) is
// refused before anything is written anywhere.
TEST_F(CliTest, PathsBeyondGbkAreReadOrRefusedUpFront) {
  const std::string emojiList = path("列表🛍.txt");
  // A list whose file name holds a character outside GBK is still read, since file names are
  // passed to the file system as they are.
  fs::copy_file(smallList(2), emojiList);
  // The save folder holds characters GBK cannot encode. The refusal names them, creates nothing,
  // and makes no key request.
  const Result refused =
      run({"generate", emojiList, "--save", path("out/店铺🛍한국/pkg.csv")}, environment());
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_NE(refused.err.find("🛍한국"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_EQ(server.requestCount("keys"), 0);

  // Chinese characters GBK can encode are accepted in the save folder.
  const Result made =
      run({"generate", emojiList, "--save", path("店铺/pkg.csv"), "-q"}, environment());
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "店铺" / "pkg.csv"));
  EXPECT_TRUE(fs::is_directory(dir / "店铺" / "pkg"));
}

// With every key pair refused, the run ends after --max-busy-rounds passes: each item
// failed and named with the platform's error, exit 4; the busy line speaks of Ctrl-C, and
// -q still gives one warning.
TEST_F(CliTest, MaxBusyRoundsEndsARunWhoseKeysAreAllRefused) {
  const std::string list = smallList(3);
  // Every key the catalogue offers is made to fail, so no gateway call can succeed.
  std::set<std::string> keys;
  for (const auto& key : server.catalogue().keys()) keys.insert(key.appKey);
  server.setFailingKeys(keys);

  const Result loud =
      run({"generate", list, "--save", path("loud.csv"), "--max-busy-rounds", "1"}, environment());
  EXPECT_EQ(loud.exitCode, 4) << loud.err;
  EXPECT_NE(loud.err.find("####################淘宝接口忙,请按 Ctrl-C"), std::string::npos)
      << loud.err;
  // The window's pause-button wording must not appear on the command line.
  EXPECT_EQ(loud.err.find("请点'暂停'按钮"), std::string::npos) << "no buttons on a command line";

  const Result quiet =
      run({"generate", list, "--save", path("quiet.csv"), "--max-busy-rounds", "1", "-q"},
          environment());
  EXPECT_EQ(quiet.exitCode, 4) << quiet.err;
  // All three items fail and the quiet summary has no "check found" tail.
  EXPECT_EQ(quiet.out, "下载总数： 3 成功下载： 0 下载失败： 3\n");
  std::size_t warnings = 0;
  // Counts occurrences of the busy text, searching from one byte past each hit so the same hit is
  // not found again. Under -q exactly one must remain.
  for (std::size_t at = quiet.err.find("淘宝接口忙"); at != std::string::npos;
       at = quiet.err.find("淘宝接口忙", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << quiet.err;
  // Each item is named by its 1-based position in the list.
  for (int row = 1; row <= 3; ++row)
    EXPECT_NE(quiet.err.find("第 " + std::to_string(row) + " 个宝贝"), std::string::npos)
        << quiet.err;
  EXPECT_NE(quiet.err.find("失败："), std::string::npos) << quiet.err;
  // Even with every item failed, the package file is written with its header.
  EXPECT_TRUE(fs::exists(dir / "quiet.csv")) << "the package is written, with its header";
}

// A package that cannot be written at the end is an error whatever -q says, and the
// summary says so.
TEST_F(CliTest, AFailedWriteIsReportedEvenWhenQuiet) {
  const std::string list = smallList(3);
  const std::string csv = path("late/pkg.csv");
  // A 200 ms gateway latency keeps the run fetching while the hook puts a folder at the CSV's
  // path.
  server.setLatency("gw", 200);
  const Result r = run({"generate", list, "--save", csv, "-q"}, environment(), [&](pid_t) {
    ASSERT_TRUE(server.waitForRequests("gateway", 1, std::chrono::seconds(30)));
    // A directory now stands at the exact path where the package must be written, so the final
    // write cannot succeed.
    fs::create_directories(csv);  // the file's place is taken while the run goes
  });
  // Exit 1, the code for a failed write. The not-written message appears on both streams, even
  // with -q.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("数据包没有写入"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("数据包没有写入"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("成功下载"), std::string::npos) << "not summarised as done: " << r.out;
}

// A package its own closing check flags is no success: exit 4, and the summary says how
// many problems the check found and where the report names them.
TEST_F(CliTest, ProblemsTheClosingCheckFindsMakeTheExitCodeFour) {
  const std::string list = smallList(2);
  // Every title's first character becomes 70 letters: past the 60 bytes a title may hold.
  const std::string title = gbkToUtf8(importItemListFile(list)->front().title);
  // A lead byte with its top three bits set is taken as a three-byte character. For example 0xE7 &
  // 0xE0 is 0xE0, so 3 is used. An ASCII letter such as 'A' (0x41) gives 1.
  const std::size_t first = (static_cast<unsigned char>(title[0]) & 0xE0) == 0xE0 ? 3 : 1;
  const std::string csv = path("pkg.csv");
  // --replace turns that character into 70 'x'. Any title containing it then exceeds the 60-byte
  // limit, and the closing check reports long-title.
  const Result r = run({"generate", list, "--save", csv, "-q", "--replace",
                        title.substr(0, first) + "=" + std::string(70, 'x')},
                       environment());
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.out.find(" 下载失败： 0  检查发现 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 处问题，见报告 " + path("pkg.report.json")), std::string::npos) << r.out;
  EXPECT_NE(bytes(dir / "pkg.report.json").find("long-title"), std::string::npos);
}

// A finding names the item as the report, the summary and the window name a failed one:
// by its row in the list (and its id), with the package row, whose order follows
// completion, beside it; the same in the report, in check's text and in check --json.
TEST_F(CliTest, TheCheckNamesAnItemByItsListRowEverywhere) {
  const std::string list = smallList(4);
  const std::vector<ItemRow> rows = *importItemListFile(list);
  const ItemRow& fourth = rows.at(3);
  // Two characters of the fourth title that no other title has become 70 letters: past
  // the 60 bytes a title may hold, in that item alone.
  std::string mark;
  const std::string title = gbkToUtf8(fourth.title);
  // A byte of 0xE0 or above is taken as the start of a three-byte character.
  const auto wide = [&](std::size_t at) { return static_cast<unsigned char>(title[at]) >= 0xE0; };
  // Steps through the title one character at a time. For "A连衣裙", offset 0 is narrow and is
  // skipped, then offsets 1 and 4 are both wide, giving the 6-byte pair "连衣". The loop stops once
  // a pair is found.
  for (std::size_t at = 0; at + 6 <= title.size() && mark.empty(); at += wide(at) ? 3 : 1) {
    if (!wide(at) || !wide(at + 3)) continue;
    const std::string pair = title.substr(at, 6);
    // Only rows 0 to 2 are searched. The pair must be missing from all of them.
    if (std::none_of(rows.begin(), rows.begin() + 3, [&](const ItemRow& other) {
          return gbkToUtf8(other.title).find(pair) != std::string::npos;
        }))
      mark = pair;
  }
  // Fails plainly if the fourth title has no such pair, instead of testing nothing.
  ASSERT_FALSE(mark.empty()) << title;
  const std::string csv = path("pkg.csv");
  const Result r =
      run({"generate", list, "--save", csv, "-q", "--replace", mark + "=" + std::string(70, 'x')},
          environment());
  ASSERT_EQ(r.exitCode, 4) << r.err;
  int packageRow = 0;
  const auto records = testing::readCsv(bytes(csv));
  // Data records start at index 3, after three header records, so index i is package row i - 2.
  // For example record 3 is package row 1. Completion order decides where the fourth item lands.
  for (std::size_t i = 3; i < records.size(); ++i)
    if (records[i][columnIndex(5, Column::ItemId)] == fourth.id)
      packageRow = static_cast<int>(i) - 2;
  ASSERT_GT(packageRow, 0);
  // The expected naming: list position 4, the id, and the package row in brackets.
  const std::string named =
      "第 4 个宝贝 " + fourth.id + "（数据包第 " + std::to_string(packageRow) + " 行）：";

  const auto reported = nlohmann::json::parse(bytes(dir / "pkg.report.json")).at("check");
  // The report written by generate holds exactly one finding, showing only the fourth item was
  // affected.
  ASSERT_EQ(reported.at("findings").size(), 1u) << reported;
  const Result checked = run({"check", csv, "--json"}, environment());
  EXPECT_EQ(checked.exitCode, 4) << checked.err;
  const auto json = nlohmann::json::parse(checked.out);
  ASSERT_EQ(json.at("findings").size(), 1u) << json;
  // The report written by generate and a separate check --json must give the same list row,
  // package row, id and text.
  for (const auto& finding : {reported.at("findings")[0], json.at("findings")[0]}) {
    EXPECT_EQ(finding.at("listRow"), 4) << finding;
    EXPECT_EQ(finding.at("row"), packageRow) << finding;
    EXPECT_EQ(finding.at("id"), fourth.id) << finding;
    EXPECT_TRUE(finding.at("text").get<std::string>().starts_with(named)) << finding;
  }
  const Result text = run({"check", csv}, environment());
  EXPECT_TRUE(text.out.starts_with(named)) << text.out;
}

// Flags override the options file for one run: the layout, the price rule.
TEST_F(CliTest, OptionFlagsOverrideTheOptionsFile) {
  const std::string list = smallList(3);
  fs::create_directories(dir / "options");
  // The options file sets a 50 percent price and layout 5. The flags below must win for this run
  // only.
  std::ofstream(dir / "options" / "options.ini")
      << "[PR_INFO]\r\np_type=" << utf8ToGbk("假") << "\r\nprice=50\r\n[SAVE]\r\ntype=5\r\n";
  const std::string csv = path("flags.csv");
  const Result r =
      run({"generate", list, "--save", csv, "--layout", "4", "--price-percent", "200", "-q"},
          environment());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto records = testing::readCsv(bytes(csv));
  // The 4.x layout has one header record, so three items give four records, each with
  // columnCount(4) fields.
  ASSERT_EQ(records.size(), 1u + 3u) << "the 4.x layout has one header line";
  for (const auto& record : records) EXPECT_EQ(record.size(), columnCount(4)) << "4.x rows";
  // Doubled prices, whichever order the workers finished in.
  std::multiset<double> expected, got;
  for (const sim::Item* item : server.catalogue().listing(*server.catalogue().shop(1), nullptr)) {
    if (expected.size() == 3) break;
    expected.insert(std::round(200 * std::stod(item->price)));
  }
  for (std::size_t i = 1; i < records.size(); ++i)
    got.insert(std::round(100 * std::stod(records[i][columnIndex(4, Column::Price)])));
  EXPECT_EQ(got, expected);
  // The file was not changed by the flags.
  const Result config = run({"config"}, environment());
  EXPECT_NE(config.out.find("PR_INFO.price = 50"), std::string::npos) << config.out;
  EXPECT_NE(config.out.find("SAVE.type = 5"), std::string::npos) << config.out;
  const Result flagged = run(
      {"config", "--layout", "4", "--replace", "A=B", "--stock", "7", "--picture-connections", "2"},
      environment());
  EXPECT_NE(flagged.out.find("SAVE.type = 4"), std::string::npos) << flagged.out;
  EXPECT_NE(flagged.out.find("REPLACE.1 = A -> B"), std::string::npos) << flagged.out;
  EXPECT_NE(flagged.out.find("PR_INFO.num = 7"), std::string::npos) << flagged.out;
  EXPECT_NE(flagged.out.find("DL_PIC.connections = 2"), std::string::npos) << flagged.out;
  // `config` here is the flag-free run, whose default connection count is 6.
  EXPECT_NE(config.out.find("DL_PIC.connections = 6"), std::string::npos) << config.out;
  const Result oneByOne = run({"config", "--picture-connections", "1"}, environment());
  EXPECT_NE(oneByOne.out.find("DL_PIC.connections = 1"), std::string::npos) << oneByOne.out;
  // 1 is accepted above, and 0, 7 and a non-number are rejected, so the accepted range runs from 1
  // to 6.
  for (const char* outside : {"0", "7", "x"})
    EXPECT_NE(run({"config", "--picture-connections", outside}, environment()).exitCode, 0)
        << outside;

  // The listing rules: all off without options, and as the flags set them.
  for (const char* off :
       {"rule price: as listed\n", "rule stock: keep\n", "rule title: not cut\n",
        "rule words: off\n", "rule description: as listed\n", "rule decoy guard: off\n"})
    EXPECT_NE(config.out.find(off), std::string::npos) << off << config.out;
  const Result rules = run({"config",
                            "--price-percent",
                            "110",
                            "--price-bands",
                            "0-50:150%+5",
                            "--price-add",
                            "-2",
                            "--price-ending",
                            ".9",
                            "--price-min",
                            "3",
                            "--stock-mode",
                            "cap",
                            "--stock",
                            "5",
                            "--skip-out-of-stock",
                            "--title-prefix",
                            "【新】",
                            "--words-mode",
                            "flag",
                            "--strip-links",
                            "--decoy-guard",
                            "hold"},
                           environment());
  ASSERT_EQ(rules.exitCode, 0) << rules.err;
  // Each flag shows up both as its stored setting and in the one-line summary of its rule.
  for (const char* on :
       {"PRICE.add = -2\n", "STOCK.limit = 5\n", "TITLE.prefix = 【新】\n", "GUARD.mode = hold\n",
        "rule price: 110%, bands 0-50:150%+5, add -2, ending .9, min 3\n",
        "rule stock: cap 5, items at 0 left out\n",
        "rule title: prefix \"【新】\", cut at 60 bytes\n",
        "rule words: flag with options/违禁词.txt\n", "rule description: strip links\n",
        "rule decoy guard: hold\n"})
    EXPECT_NE(rules.out.find(on), std::string::npos) << on << rules.out;
}

TEST_F(CliTest, AFirstStartLeavesTheDefaultWordListAndNeverOverwritesIt) {
  const fs::path words = dir / "options" / "违禁词.txt";
  // A local `bytes` that hides the fixture's helper. It reads the word list raw and gives an empty
  // string when the file is absent.
  const auto bytes = [&] {
    std::ifstream in(words, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The first config run creates the default word list in the run folder's options.
  ASSERT_EQ(run({"config"}, environment()).exitCode, 0);
  EXPECT_EQ(bytes(), defaultWordListText());
  // The user's own list replaces it, and a later start must leave those bytes alone.
  std::ofstream(words, std::ios::binary | std::ios::trunc) << "我的词\r\n";
  ASSERT_EQ(run({"config"}, environment()).exitCode, 0);
  EXPECT_EQ(bytes(), "我的词\r\n");
}

// Items whose pictures all arrive, in both layouts and with their description pictures
// copied into the picture folder: the check finds nothing in either package.
TEST_F(CliTest, CleanPackagesOfBothLayoutsHaveNoFinding) {
  // Up to six items per shop whose main pictures and description contain none of the /missing/,
  // /empty/ or /slow/ paths. The 12 expected rows assume each of shops 1 and 2 has six such items.
  std::vector<ItemRow> rows;
  for (int shop = 1; shop <= 2; ++shop) {
    std::size_t taken = 0;
    for (const sim::Item* item :
         server.catalogue().listing(*server.catalogue().shop(shop), nullptr)) {
      const bool whole =
          std::none_of(item->mainPictures.begin(), item->mainPictures.end(),
                       [](const std::string& p) { return p.starts_with("/missing/"); }) &&
          item->descHtml.find("/missing/") == std::string::npos &&
          item->descHtml.find("/empty/") == std::string::npos &&
          item->descHtml.find("/slow/") == std::string::npos;
      if (!whole) continue;
      rows.push_back({utf8ToGbk(item->title), item->price, itemAddress(item->id), item->id});
      if (++taken == 6) break;
    }
  }
  const std::string list = path("clean.txt");
  ASSERT_TRUE(exportItemListFile(list, rows).ok);
  // Both layouts are built with --desc-pictures, and a check of each must be clean with no
  // findings.
  for (const char* layout : {"4", "5"}) {
    SCOPED_TRACE(layout);
    const std::string csv = path(std::string("layout") + layout + "/pkg.csv");
    const Result made =
        run({"generate", list, "--save", csv, "--layout", layout, "--desc-pictures", "-q"},
            environment());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const Result checked = run({"check", csv, "--json"}, environment());
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    const auto json = nlohmann::json::parse(checked.out);
    EXPECT_EQ(json.at("rows"), 12) << json;
    EXPECT_EQ(json.at("clean"), true) << json;
    EXPECT_EQ(json.at("findings"), nlohmann::json::array()) << json;
  }
}

TEST_F(CliTest, CheckSaysWhetherThePackageWillImport) {
  const std::string csv = path("pkg.csv");
  ASSERT_EQ(run({"generate", smallList(2), "--save", csv, "-q"}, environment()).exitCode, 0);
  const Result clean = run({"check", csv}, environment());
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("检查通过"), std::string::npos) << clean.out;

  // The last row written twice is a warning: the check still passes.
  const std::string written = bytes(csv);
  // The file ends with CR LF. Searching backwards from size - 3 skips that final pair and finds
  // the break before the last row. Adding 2 gives the last row's first byte. For "...A\r\nB\r\n"
  // this picks "B\r\n".
  const std::size_t lastRow = written.rfind("\r\n", written.size() - 3) + 2;
  // Appending the last row again makes package row 3 identical to row 2.
  ASSERT_TRUE(writeWholeFile(csv, written + written.substr(lastRow)).ok);
  const Result repeated = run({"check", csv}, environment());
  // A repeated row is only a warning: exit 0, and the pass line counts one warning.
  EXPECT_EQ(repeated.exitCode, 0) << repeated.out << repeated.err;
  EXPECT_NE(repeated.out.find("提醒：与第 2 行完全相同"), std::string::npos) << repeated.out;
  EXPECT_NE(repeated.out.find("检查通过（1 处提醒）"), std::string::npos) << repeated.out;
  // The help for check must name each warning code a user may meet.
  const Result help = run({"check", "--help"}, environment());
  for (const char* warning : {"duplicate-row", "duplicate-id", "no-rows", "formula"})
    EXPECT_NE(help.out.find(warning), std::string::npos) << warning << "\n" << help.out;

  // One .tbi picture is deleted, so the package now points at a file that is not there.
  fs::path removed;
  for (const auto& entry : fs::directory_iterator(dir / "pkg"))
    if (entry.path().extension() == ".tbi") removed = entry.path();
  ASSERT_FALSE(removed.empty());
  fs::remove(removed);
  const Result damaged = run({"check", csv}, environment());
  // A missing picture is an error: exit 4, with the picture's file stem named.
  EXPECT_EQ(damaged.exitCode, 4);
  EXPECT_NE(damaged.out.find(removed.stem().string()), std::string::npos) << "names the picture\n"
                                                                          << damaged.out;
  const Result json = run({"check", csv, "--json"}, environment());
  EXPECT_EQ(json.exitCode, 4);
  const auto findings = nlohmann::json::parse(json.out);
  EXPECT_EQ(findings.at("package"), csv);
  EXPECT_EQ(findings.at("clean"), false);
  std::set<std::string> seen;
  for (const auto& f : findings.at("findings"))
    seen.insert(f.at("code").get<std::string>() + " " + f.at("severity").get<std::string>());
  // The JSON lists both the missing picture as an error and the earlier repeated row as a warning.
  EXPECT_EQ(seen, (std::set<std::string>{"picture-missing error", "duplicate-row warning"}))
      << findings;

  // A package that does not exist is exit 2.
  EXPECT_EQ(run({"check", path("none.csv")}, environment()).exitCode, 2);
}

// Killed in the middle of a run, the same command continues it: finished items are not
// fetched again and the package equals that of an uninterrupted run.
TEST_F(CliTest, AKilledRunContinuesWhereItStopped) {
  const std::string list = path("items.txt");
  ASSERT_EQ(run({"gather", "shop", shop(2), "--out", list, "-q"}, environment()).exitCode, 0);
  const int items = static_cast<int>(importItemListFile(list)->size());
  // A reference run of the same list. Exit 4 is allowed because the simulator may drop pictures.
  const Result whole =
      run({"generate", list, "--save", path("whole/pkg.csv"), "-q"}, environment());
  ASSERT_TRUE(whole.exitCode == 0 || whole.exitCode == 4) << whole.err;
  // Counters are reset once here and not after the kill, so the count checked after resuming
  // covers both sessions.
  server.resetCounters();

  // 50 ms per gateway request, so the kill lands with about half the items fetched.
  server.setLatency("gw", 50);
  const std::string csv = path("cut/pkg.csv");
  const Result killed = run({"generate", list, "--save", csv, "-q"}, environment(), [&](pid_t pid) {
    // Waits for half as many gateway requests as there are items, then kills. SIGKILL cannot be
    // caught, so the run leaves whatever it had on disk.
    ASSERT_TRUE(server.waitForRequests("gateway", items / 2, std::chrono::seconds(60)));
    ::kill(pid, SIGKILL);
  });
  // Killed by signal 9, so `run` reports 128 + 9.
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
  EXPECT_FALSE(fs::exists(csv));
  server.clearFaults();
  const int firstSession = server.requestCount("gateway");

  // The same command again picks the run up, says so on standard error, and totals every item.
  const Result resumed = run({"generate", list, "--save", csv, "-q", "--json"}, environment());
  ASSERT_TRUE(resumed.exitCode == 0 || resumed.exitCode == 4) << resumed.err;
  EXPECT_NE(resumed.err.find("继续上次未完成的生成"), std::string::npos) << resumed.err;
  EXPECT_EQ(nlohmann::json::parse(resumed.out).at("total"), items) << resumed.out;
  // Each worker may have had several items in hand (the next one's answer is fetched
  // while the last one's pictures come).
  EXPECT_LE(server.requestCount("gateway"),
            items + BatchRunner::kWorkers * BatchRunner::kItemsInHand)
      << "only the items in flight when it was killed are fetched again (first session: "
      << firstSession << ")";
  // Package titles as a multiset, taken from record 3 onwards, so row order does not matter.
  auto rowsOf = [](const std::string& file) {
    auto records = testing::readCsv(readWholeFile(file).value_or(""));
    std::multiset<std::string> titles;
    for (std::size_t i = 3; i < records.size(); ++i)
      titles.insert(records[i][columnIndex(5, Column::Title)]);
    return titles;
  };
  EXPECT_EQ(rowsOf(csv), rowsOf(path("whole/pkg.csv")));
  EXPECT_EQ(rowsOf(csv).size(), static_cast<std::size_t>(items));

  // --fresh starts over.
  server.resetCounters();
  const Result fresh =
      run({"generate", list, "--save", csv, "--force", "--fresh", "-q"}, environment());
  ASSERT_TRUE(fresh.exitCode == 0 || fresh.exitCode == 4) << fresh.err;
  EXPECT_EQ(server.requestCount("gateway"), items);

  // Other options cannot continue a killed run: the run says that it starts over.
  server.resetCounters();
  server.setLatency("gw", 50);
  // A fresh run is killed halfway again. Its own result is not needed, only what it leaves behind.
  run({"generate", list, "--save", csv, "--force", "--fresh", "-q"}, environment(), [&](pid_t pid) {
    ASSERT_TRUE(server.waitForRequests("gateway", items / 2, std::chrono::seconds(60)));
    ::kill(pid, SIGKILL);
  });
  server.clearFaults();
  // Resuming with a different layout is not allowed: the run names the changed option with both
  // values and starts over.
  const Result other =
      run({"generate", list, "--save", csv, "--force", "--layout", "4", "-q"}, environment());
  ASSERT_TRUE(other.exitCode == 0 || other.exitCode == 4) << other.err;
  EXPECT_NE(other.err.find("不同的选项：--layout（上次 5，这次 4），这次重新开始"),
            std::string::npos)
      << other.err;
}

// A run cut off around its write - stopped once the write has begun, or killed just after
// the package is in place - is finished by the same command: exit 0 or 4, nothing fetched,
// the same package, the journal closed, and a temporary file a killed write left is gone.
TEST_F(CliTest, ARunCutOffAtItsWriteIsFinishedByTheSameCommand) {
  const std::string list = smallList(6);
  struct Case {
    const char* name;
    int signal;
    const char* line;  // sent when standard error shows it; else once the package exists
  };
  // The two catchable signals are sent once the write line shows on standard error. SIGKILL is
  // sent once the package file exists, that is after it was moved into place.
  const Case cases[] = {
      {"ctrl-c at the write", SIGINT, "正在写文件"},
      {"term at the write", SIGTERM, "正在写文件"},
      {"kill after the rename", SIGKILL, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so packages, journals and reports never mix.
    const std::string csv = path("cut" + std::to_string(++n) + "/pkg.csv");
    const std::vector<std::string> command = {"generate", list, "--save", csv};
    const Result first = run(command, environment(), [&](pid_t pid) {
      // The current run's number is runs_ - 1 because no other run has started since this one.
      const fs::path err = dir / ("stderr" + std::to_string(runs_ - 1) + ".txt");
      const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Polls every 200 microseconds for up to 60 seconds. If time runs out, the signal is sent
      // anyway.
      while (std::chrono::steady_clock::now() < due &&
             (c.line ? bytes(err).find(c.line) == std::string::npos : !fs::exists(csv)))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      ::kill(pid, c.signal);
    });
    // What the cut-off run said is true.
    if (first.exitCode == 130) {
      EXPECT_NE(first.err.find("数据包没有写入"), std::string::npos) << first.err;
      EXPECT_FALSE(fs::exists(csv));
    } else if (c.signal != SIGKILL) {
      ASSERT_TRUE(first.exitCode == 0 || first.exitCode == 4) << first.exitCode << first.err;
      EXPECT_TRUE(first.out.starts_with("下载总数： 6 ")) << first.out;
      EXPECT_EQ(first.err.find("没有写入"), std::string::npos) << first.err;
    }
    // The package as the cut-off run left it, or "<missing>" when it wrote none.
    const std::string package = bytes(csv);
    // A stray temporary file beside the package, which the rerun is expected to remove.
    const fs::path left = fs::path(csv).parent_path() / ".pkg.csv.4194305-0.tmp";
    std::ofstream(left) << "half";

    // Counters are reset so the zero counts below cover only the rerun: it fetches nothing.
    server.resetCounters();
    const Result again = run(command, environment());
    EXPECT_TRUE(again.exitCode == 0 || again.exitCode == 4) << again.exitCode << again.err;
    EXPECT_TRUE(again.out.starts_with("下载总数： 6 ")) << again.out;
    EXPECT_EQ(server.requestCount("gateway"), 0);
    EXPECT_EQ(server.requestCount("picture"), 0);
    // When a package was already in place, the rerun must not change a byte of it.
    if (package != "<missing>") {
      EXPECT_EQ(bytes(csv), package);
    }
    // Three header records plus six items, whichever way the first run ended.
    EXPECT_EQ(testing::readCsv(bytes(csv)).size(), 3u + 6u);
    // The journal next to the picture folder is marked complete once the rerun finishes.
    EXPECT_TRUE(readJournal(journalPath(path("cut" + std::to_string(n) + "/pkg"))).complete);
    EXPECT_TRUE(fs::exists(path("cut" + std::to_string(n) + "/pkg.report.json")));
    EXPECT_FALSE(fs::exists(left));
  }
}

// Failed items are named with their reason (exit 4), and --retry-failed fetches only those,
// merging them into the same package.
TEST_F(CliTest, RetryFailedFetchesOnlyTheFailedItems) {
  const std::string list = smallList(4);
  const std::string csv = path("pkg.csv");
  // A count of 2 makes the next two gateway answers empty, so exactly two of the four items fail.
  server.setFault("gw", sim::Fault::Empty, 2);
  const Result first =
      run({"generate", list, "--save", csv, "-q", "--report", path("copy.json")}, environment());
  EXPECT_EQ(first.exitCode, 4) << first.err;
  EXPECT_EQ(first.out, "下载总数： 4 成功下载： 2 下载失败： 2\n");
  std::size_t named = 0;
  // Counts failure lines by the failed-marker text, stepping one byte past each hit. Exactly two
  // items are named.
  for (std::size_t at = first.err.find(" 失败："); at != std::string::npos;
       at = first.err.find(" 失败：", at + 1))
    ++named;
  EXPECT_EQ(named, 2u) << first.err;
  const std::string report = bytes(dir / "pkg.report.json");
  EXPECT_EQ(bytes(dir / "copy.json"), report);
  const auto failed = nlohmann::json::parse(report).at("failedItems");
  ASSERT_EQ(failed.size(), 2u) << report;
  // Each failed item carries the no-answer code.
  for (const auto& item : failed) EXPECT_EQ(item.at("code"), "no-answer") << report;

  // With other options the retry names them and changes nothing.
  server.resetCounters();
  const std::string package = bytes(csv);
  // A retry with a different layout is refused with exit 2. It names the option with both values,
  // asks nothing, and leaves the package as it was.
  const Result other = run(
      {"generate", list, "--save", csv, "-q", "--retry-failed", "--layout", "4"}, environment());
  EXPECT_EQ(other.exitCode, 2) << other.err;
  EXPECT_NE(other.err.find("--layout（上次 5，这次 4）"), std::string::npos) << other.err;
  EXPECT_EQ(server.requestCount("gateway"), 0);
  EXPECT_EQ(bytes(csv), package);

  const Result retried =
      run({"generate", list, "--save", csv, "-q", "--retry-failed"}, environment());
  EXPECT_EQ(retried.exitCode, 0) << retried.err;
  // The retry asks the gateway only for the two failed items, and the package then holds all four
  // rows.
  EXPECT_EQ(server.requestCount("gateway"), 2);
  EXPECT_EQ(testing::readCsv(bytes(csv)).size(), 3u + 4u);
  // A second retry finds nothing left and still exits 0.
  EXPECT_EQ(run({"generate", list, "--save", csv, "-q", "--retry-failed"}, environment()).exitCode,
            0)
      << "nothing left to retry";
}

// Pictures that failed are all --retry-failed fetches when every item succeeded: no
// gateway call, each picture once into the file the package names, and check then passes.
TEST_F(CliTest, RetryFailedFetchesOnlyTheFailedPictures) {
  const std::string list = smallList(3);
  const std::string csv = path("pkg.csv");
  // With no count, every picture answer is empty until clearFaults.
  server.setFault("img", sim::Fault::Empty);  // until the faults change
  const Result first = run({"generate", list, "--save", csv, "-q"}, environment());
  ASSERT_EQ(first.exitCode, 4) << first.err;
  EXPECT_TRUE(first.out.starts_with("下载总数： 3 成功下载： 3 下载失败： 0  检查发现 "))
      << first.out;
  EXPECT_EQ(run({"check", csv}, environment()).exitCode, 4);
  // The number of picture files the package names. Every picture failed, so the retry must fetch
  // each one exactly once.
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(dir / "pkg"))
    pictures += entry.path().extension() == ".tbi";
  ASSERT_GT(pictures, 0);
  const std::string package = bytes(csv);

  server.clearFaults();
  server.resetCounters();
  const Result retried =
      run({"generate", list, "--save", csv, "-q", "--retry-failed"}, environment());
  EXPECT_EQ(retried.exitCode, 0) << retried.err;
  EXPECT_EQ(retried.out, "下载总数： 3 成功下载： 3 下载失败： 0\n");
  // No item needed fetching again, so the gateway is not asked at all.
  EXPECT_EQ(server.requestCount("gateway"), 0);
  EXPECT_EQ(server.requestCount("picture"), pictures);
  EXPECT_EQ(run({"check", csv}, environment()).exitCode, 0);
  // Records are sorted before comparing, so the check is that the same rows naming the same files
  // are present, not their order.
  auto rows = [](const std::string& text) {
    auto records = testing::readCsv(text);
    std::sort(records.begin(), records.end());
    return records;
  };
  EXPECT_EQ(rows(bytes(csv)), rows(package)) << "the rows name the same files";
}

// While a run writes a package, a second run on it (with any options) and check are
// refused at once, naming the path and the process; the first run ends whole.
TEST_F(CliTest, ASecondRunOnAPackageIsRefusedWhileTheFirstWrites) {
  const std::string list = smallList(6);
  const std::string csv = path("pkg.csv");
  const std::vector<std::vector<std::string>> others = {
      {"generate", list, "--save", csv, "-q"},
      {"generate", list, "--save", csv, "-q", "--layout", "4", "--force"},
      {"generate", list, "--save", csv, "-q", "--fresh", "--force"},
      {"generate", list, "--save", csv, "-q", "--retry-failed"},
      {"check", csv},
  };
  // With the gateway hanging, the first run stays mid-download until the hook clears the fault.
  server.setFault("gw", sim::Fault::Hang);  // until the faults change
  const Result first = run({"generate", list, "--save", csv, "-q"}, environment(), [&](pid_t pid) {
    // Five gateway requests show the first run is under way, and only then are the second runs
    // started.
    ASSERT_TRUE(server.waitForRequests("gateway", 5, std::chrono::seconds(30)));
    for (const auto& args : others) {
      SCOPED_TRACE(args.back());
      const Result second = run(args, environment());
      EXPECT_EQ(second.exitCode, 2) << second.err;
      // Each refusal names the holding process by the first run's pid, together with the package
      // path.
      EXPECT_NE(second.err.find("（进程 " + std::to_string(pid) + "）正在写入 " + csv),
                std::string::npos)
          << second.err;
    }
    // Still exactly five requests: the refused runs asked nothing.
    EXPECT_EQ(server.requestCount("gateway"), 5) << "the refused runs asked nothing";
    // Clearing the fault lets the first run finish once the hook returns and `run` moves on to
    // waitpid.
    server.clearFaults();
  });
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "下载总数： 6 成功下载： 6 下载失败： 0\n");
  EXPECT_EQ(testing::readCsv(bytes(csv)).size(), 3u + 6u);
  EXPECT_EQ(run({"check", csv}, environment()).exitCode, 0);
  // The lock file inside the picture folder is gone once the first run has ended.
  EXPECT_FALSE(fs::exists(dir / "pkg" / ".tessaly-lock"));
}

TEST_F(CliTest, DedupeKeepsTheFirstRowOfEachItem) {
  const std::string list = smallList(3);
  // Three rows written twice: six rows, three of them repeats of an earlier id.
  std::string doubled = bytes(list) + bytes(list);
  ASSERT_TRUE(writeWholeFile(path("doubled.txt"), doubled).ok);
  const Result generated =
      run({"generate", path("doubled.txt"), "--save", path("pkg.csv"), "--dedupe", "-q"},
          environment());
  EXPECT_EQ(generated.exitCode, 0) << generated.err;
  EXPECT_NE(generated.err.find("删除了 3 个重复的宝贝"), std::string::npos) << generated.err;
  // After --dedupe, three items are fetched, none failing.
  EXPECT_EQ(generated.out, "下载总数： 3 成功下载： 3 下载失败： 0\n");

  // Without --dedupe the duplicates are fetched, and counted once in the summary.
  const Result kept = run(
      {"generate", path("doubled.txt"), "--save", path("kept.csv"), "-q", "--json"}, environment());
  // Without --dedupe, the JSON summary counts three duplicate ids.
  EXPECT_NE(kept.out.find("\"duplicateIds\":3,"), std::string::npos) << kept.out;
  const std::string said = "列表中有 3 行的宝贝 ID 与前面的行相同";
  EXPECT_NE(kept.err.find(said), std::string::npos) << kept.err;
  // find and rfind agree, so the duplicate-id warning is printed only once.
  EXPECT_EQ(kept.err.find(said), kept.err.rfind(said)) << kept.err;

  // Shop 1's first item is already in the six-row file. Appending it gives seven rows, of which
  // four repeat an earlier id, leaving three.
  const Result gathered =
      run({"gather", "single",
           itemAddress(server.catalogue().listing(*server.catalogue().shop(1))[0]->id), "--out",
           path("doubled.txt"), "--append", "--dedupe", "-q"},
          environment());
  EXPECT_EQ(gathered.exitCode, 0) << gathered.err;
  EXPECT_NE(gathered.err.find("删除了 4 个重复的宝贝"), std::string::npos) << gathered.err;
  EXPECT_EQ(importItemListFile(path("doubled.txt"))->size(), 3u);

  // Gaining nothing but a duplicate leaves the file as it was, not even rewritten.
  const auto written = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(path("doubled.txt"), written);
  const Result again =
      run({"gather", "single",
           itemAddress(server.catalogue().listing(*server.catalogue().shop(1))[0]->id), "--out",
           path("doubled.txt"), "--append", "--dedupe", "-q"},
          environment());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // The gathered item only duplicates a row, so the gather reports no change and exits 0.
  EXPECT_NE(again.out.find("没有改动"), std::string::npos) << again.out;
  EXPECT_EQ(fs::last_write_time(path("doubled.txt")), written);
}

// For pipes and logs: one line per item with done/total and failures, even under -q.
TEST_F(CliTest, PlainProgressPrintsALinePerItem) {
  const Result r =
      run({"generate", smallList(3), "--save", path("pkg.csv"), "-q", "--progress", "plain"},
          environment());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One progress line per item with done/total and the failure count, printed even under -q.
  for (const char* done : {"[1/3 失败 0 已用 ", "[2/3 失败 0 已用 ", "[3/3 失败 0 已用 "})
    EXPECT_NE(r.err.find(done), std::string::npos) << done << "\n" << r.err;
  // Three item lines plus a closing line make exactly four newlines on standard error.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3 + 1)
      << "three items and the closing line\n"
      << r.err;
}

TEST_F(CliTest, ConventionsOfACommandLine) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  };
  // An empty expected text always matches, since find("") returns 0. Only the non-empty parts test
  // anything, such as the misspelled command being named on standard error.
  const std::vector<Case> cases = {
      {{"--version"}, 0, "tessaly-cli 3.06", ""},         {{"-V"}, 0, "tessaly-cli 3.06", ""},
      {{"gahter", "shop", "x"}, 2, "", "gahter"},         {{"--help"}, 0, "Exit codes", ""},
      {{"generate", "--help"}, 0, "--price-percent", ""},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args, environment());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args[0] << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << "\n" << r.err;
  }
}

TEST_F(CliTest, GatherReadsAddressesFromStandardInputOrAFile) {
  const auto& items = server.catalogue().items();
  // A comment line, a blank line and a CR LF ending surround the two addresses. Only the two
  // addresses may become rows.
  const std::string addresses =
      "# two items\n" + itemAddress(items[0].id) + "\n\n" + itemAddress(items[1].id) + "\r\n";
  std::ofstream(dir / "addresses.txt") << addresses;
  const std::string list = path("items.txt");
  // "-" reads addresses from standard input, which `run` connects to the addresses file.
  const Result fromStdin = run({"gather", "single", "-", "--out", list, "-q"}, environment(),
                               nullptr, (dir / "addresses.txt").string());
  ASSERT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
  auto rows = importItemListFile(list);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, items[0].id);
  EXPECT_EQ((*rows)[1].id, items[1].id);

  // --from reads the same file, and --append adds two more rows, making four.
  ASSERT_EQ(
      run({"gather", "single", "--from", path("addresses.txt"), "--out", list, "--append", "-q"},
          environment())
          .exitCode,
      0);
  EXPECT_EQ(importItemListFile(list)->size(), 4u);

  // -q keeps standard error clear; --log still gets the whole log, as UTF-8.
  const Result logged =
      run({"gather", "shop", shop(3), "--out", path("shop3.txt"), "-q", "--log", path("log.txt")},
          environment());
  ASSERT_EQ(logged.exitCode, 0) << logged.err;
  EXPECT_EQ(logged.err, "");
  EXPECT_NE(bytes(dir / "log.txt").find("宝贝下载完成"), std::string::npos)
      << bytes(dir / "log.txt");
}

// preview shows what the rules make of each list row, row by row, without a request.
TEST_F(CliTest, PreviewShowsTheRulesOnEveryRowWithoutADownload) {
  // Forty characters of one Chinese character, 80 GBK bytes. With the 4-byte prefix, the cut at 60
  // bytes keeps the prefix plus 28 of them.
  const std::string longTitle = [] {
    std::string t;
    for (int i = 0; i < 40; ++i) t += "长";
    return t;
  }();
  struct Case {
    std::string title, price;
    const char* titleAfter;  // empty: the title with the prefix
    const char* priceAfter;
    const char* verdict;
    const char* code;
    bool cut;
  };
  // Bands give 150% + 5 below 50 and 120% from 50, then the ending .9 replaces the fraction. For
  // example 59 becomes 70.8 then 70.9, 9999 becomes 11998.9, 0 becomes 5.9, and 100 becomes 120.9.
  const std::vector<Case> cases = {
      {"纯棉T恤", "19.9", "", "34.9", "written", "", false},  // 150% + 5, then .9
      {"极品连衣裙", "59", "", "70.9", "held", "forbidden-words", false},
      {"占位商品", "9999", "", "11998.9", "held", "decoy-price", false},
      {"赠品", "0", "", "5.9", "held", "decoy-price", false},
      {longTitle, "100", "", "120.9", "written", "", true},
  };
  std::vector<ItemRow> rows;
  // Ids run 1000 to 1004, and the preview numbers rows from 1.
  for (std::size_t i = 0; i < cases.size(); ++i)
    rows.push_back({utf8ToGbk(cases[i].title), cases[i].price,
                    itemAddress(std::to_string(1000 + i)), std::to_string(1000 + i)});
  ASSERT_TRUE(exportItemListFile(path("list.txt"), rows).ok);
  // The word list holds one word, which appears in the second title. With --words-mode hold, that
  // item is held.
  std::ofstream(dir / "words.txt") << "极品\n";
  const std::vector<std::string> args = {"preview",        path("list.txt"),
                                         "--price-bands",  "0-50:150%+5;50-:120%",
                                         "--price-ending", ".9",
                                         "--title-prefix", "【新】",
                                         "--words",        path("words.txt"),
                                         "--words-mode",   "hold",
                                         "--decoy-guard",  "hold"};

  std::vector<std::string> json = args;
  json.push_back("--json");
  const Result r = run(json, environment());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto preview = nlohmann::json::parse(r.out);
  ASSERT_EQ(preview["rows"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto& row = preview["rows"][i];
    SCOPED_TRACE(c.title);
    EXPECT_EQ(row["row"], i + 1);
    EXPECT_EQ(row["id"], std::to_string(1000 + i));
    EXPECT_EQ(row["titleBefore"], c.title);
    EXPECT_EQ(row["priceBefore"], c.price);
    EXPECT_EQ(row["priceAfter"], c.priceAfter);
    EXPECT_EQ(row["verdict"], c.verdict);
    EXPECT_EQ(row["code"], c.code);
    EXPECT_EQ(row["titleCut"], c.cut);
    const std::string after = row["titleAfter"];
    if (c.cut) {
      // The cut title is exactly 60 GBK bytes: prefix plus characters, all two bytes each.
      EXPECT_EQ(utf8ToGbk(after).size(), 60u) << "30 two-byte characters";
      EXPECT_TRUE(after.starts_with("【新】长")) << after;
    } else {
      EXPECT_EQ(after, "【新】" + c.title);
    }
  }
  // Three held items: one for the word, two for decoy prices (9999 and 0).
  EXPECT_EQ(preview["held"], 3);
  EXPECT_EQ(preview["rows"][1]["words"][0]["word"], "极品");

  const Result text = run(args, environment());
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The text summary: five rows, two written, no warnings, three held.
  EXPECT_NE(text.out.find("预览 5 行：写入 2，提醒 0，暂不写入 3\n"), std::string::npos)
      << text.out;
  // A text row gives the list row, the id, title before and after, price before and after, and the
  // verdict.
  EXPECT_NE(text.out.find("3  1002  占位商品 -> 【新】占位商品  9999 -> 11998.9  暂不写入："),
            std::string::npos)
      << text.out;
  // Preview makes no request of the gateway, the key service or the item pages.
  EXPECT_EQ(server.requestCount("gateway"), 0);
  EXPECT_EQ(server.requestCount("keys"), 0);
  EXPECT_EQ(server.requestCount("item"), 0);

  std::vector<std::string> bad = args;
  // A negative minimum price is refused with exit 2 and names the flag.
  bad.insert(bad.end(), {"--price-min", "-1"});
  const Result refused = run(bad, environment());
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--price-min"), std::string::npos) << refused.err;
}

// Items the rules hold back are the user's choice: named, counted apart, exit 0.
TEST_F(CliTest, HeldItemsAreNamedAndLeaveTheExitCodeAtZero) {
  std::vector<ItemRow> rows = parseItemListFile(bytes(smallList(3)));
  ASSERT_EQ(rows.size(), 3u);
  // The second row's list price is set to 0.5, far below the item's own price, which the decoy
  // guard holds.
  rows[1].price = "0.5";  // the list saw a price far below the item's own
  ASSERT_TRUE(exportItemListFile(path("held.txt"), rows).ok);
  for (const bool json : {true, false}) {
    std::vector<std::string> args = {
        "generate",      path("held.txt"), "--save", path(json ? "j/pkg.csv" : "t/pkg.csv"),
        "--decoy-guard", "hold",           "-q"};
    if (json) args.push_back("--json");
    const Result r = run(args, environment());
    // A held item is not a failure: exit 0, with the held item counted apart and named with its
    // code.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (json) {
      const auto summary = nlohmann::json::parse(r.out);
      EXPECT_EQ(summary["succeeded"], 2);
      EXPECT_EQ(summary["failed"], 0);
      EXPECT_EQ(summary["held"], 1);
      EXPECT_EQ(summary["heldItems"][0]["id"], rows[1].id);
      EXPECT_EQ(summary["heldItems"][0]["code"], "decoy-price");
    } else {
      // The text summary adds the held count after a failure count of zero.
      EXPECT_NE(r.out.find("下载失败： 0 暂不写入： 1"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace tessaly
