// generate: checks every input before any work, loads the key list, runs the five
// workers over the list and writes the package.
#include <atomic>
#include <filesystem>
#include <memory>

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/exit_codes.hpp"
#include "cli/option_flags.hpp"
#include "cli/stop_signal.hpp"
#include "cli/summary_json.hpp"
#include "config/options_file.hpp"
#include "model/activity_log.hpp"
#include "model/item_list.hpp"
#include "model/list_file.hpp"
#include "model/program_state.hpp"
#include "model/save_check.hpp"
#include "openapi/key_list.hpp"
#include "run/batch_runner.hpp"
#include "run/package_lock.hpp"
#include "run/run_journal.hpp"
#include "run/run_outcome.hpp"
#include "run/run_recorder.hpp"
#include "run/run_settings.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly::cli {

namespace fs = std::filesystem;

namespace {

struct GenerateRequest {
  std::string list;  // UTF-8
  std::string save;  // UTF-8, as typed
  bool force = false;
  bool fresh = false;        // start over even when an interrupted run could continue
  bool retryFailed = false;  // fetch only the items that failed last time
  bool dedupe = false;
  bool json = false;   // the summary as JSON on standard output
  std::string report;  // UTF-8; a copy of the run report goes here
  int maxBusyRounds = 12;
  OptionFlags options;
};

// The list file's rows, or the one line that says why there are none.
std::optional<std::vector<ItemRow>> readList(const std::string& utf8Path, Console& console) {
  std::error_code ec;
  const fs::file_status status = fs::status(utf8Path, ec);
  if (!fs::exists(status)) {
    console.error("tessaly-cli: 列表文件不存在：" + utf8Path);
    return std::nullopt;
  }
  if (fs::is_directory(status)) {
    console.error("tessaly-cli: 列表文件是一个文件夹：" + utf8Path);
    return std::nullopt;
  }
  auto file = loadItemListFile(gbkPath(utf8Path));
  if (!file) {
    console.error("tessaly-cli: 无法读取列表文件：" + utf8Path);
    return std::nullopt;
  }
  // Lines that gave no row are named, never dropped unseen.
  if (file->skippedLines > 0)
    console.error("tessaly-cli: " + utf8Path + ": " +
                  gbkToUtf8(skippedLinesNote(file->skippedLines, file->skippedLineNumbers)));
  if (file->rows.empty()) {
    console.error("tessaly-cli: 列表文件中没有宝贝（每行应为 标题||ID||价格||地址）：" + utf8Path);
    return std::nullopt;
  }
  return std::move(file->rows);
}

bool readOptions(const OptionFlags& flags, OptionsStore& options, Console& console) {
  const std::string path = optionsPathFor(flags);
  if (!flags.optionsFile.empty()) {
    std::error_code ec;
    const fs::file_status status = fs::status(flags.optionsFile, ec);
    if (!fs::exists(status)) {
      console.error("tessaly-cli: 找不到配置文件：" + flags.optionsFile);
      return false;
    }
    if (!fs::is_regular_file(status) || !readWholeFile(path)) {
      console.error("tessaly-cli: 无法读取配置文件：" + flags.optionsFile);
      return false;
    }
  }
  // A missing default options file is no error: every value falls back.
  loadOptions(path, options);
  flags.applyTo(options);
  if (const std::string problem = optionValueProblem(options.snapshot()); !problem.empty()) {
    console.error("tessaly-cli: " + gbkToUtf8(problem));
    return false;
  }
  if (const std::string problem = runSettingsFrom(options).wordsProblem; !problem.empty()) {
    console.error("tessaly-cli: " + gbkToUtf8(problem));
    return false;
  }
  return true;
}

// The summary window's counts. A package that was not written is not summarised as done,
// and problems the closing check found are counted with where the report names them.
std::string summaryLine(const BatchSummary& s) {
  const std::string total = std::to_string(s.itemTotal);
  const std::string succeeded = std::to_string(s.successCount);
  const std::string failed = std::to_string(s.failureCount);
  if (!s.written)
    return "数据包没有写入：下载总数： " + total + "，取得 " + succeeded + " 个宝贝，失败 " +
           failed + " 个";
  std::string line = gbkToUtf8(gbk("下载总数： ") + total + gbk(" 成功下载： ") + succeeded +
                               gbk(" 下载失败： ") + failed);
  // Held items are the user's own rules at work: counted apart, never as failures.
  if (s.heldCount > 0) line += " 暂不写入： " + std::to_string(s.heldCount);
  if (s.checkProblems > 0)
    line += "  检查发现 " + std::to_string(s.checkProblems) + " 处问题" +
            (s.reportWritten ? "，见报告 " + gbkToUtf8(s.reportPath) : std::string());
  return line;
}

// Another run is writing the package: nothing of it may be read or touched meanwhile.
void sayHeld(const std::string& csvPath, long holder, Console& console) {
  console.error("tessaly-cli: 另一个生成" +
                (holder > 0 ? "（进程 " + std::to_string(holder) + "）" : std::string()) +
                "正在写入 " + csvPath + "，请等它结束后再运行");
}

// Every input, checked before the key list is loaded and before the first download: the
// list, the options, then the save path, then the flags that cannot go together. False,
// after saying why, when one cannot be used.
bool checkInputs(const GenerateRequest& request, Console& console, std::vector<ItemRow>& rows,
                 OptionsStore& options, SaveCheck& save) {
  auto list = readList(request.list, console);
  if (!list) return false;
  rows = std::move(*list);
  if (!readOptions(request.options, options, console)) return false;
  save = checkSaveTarget(request.save);
  if (!save.ok()) {
    console.error(gbkToUtf8(gbk("请检查保存的文件名是否正确！")) +
                  (request.save.empty() ? "" : "（" + save.problem + "）"));
    return false;
  }
  if (request.fresh && request.retryFailed) {
    console.error("tessaly-cli: --fresh 和 --retry-failed 不能同时使用");
    return false;
  }
  if (const std::optional<long> holder = packageHolder(save.target.pictureFolder())) {
    sayHeld(save.csvPath, *holder, console);
    return false;
  }
  return true;
}

// The flag (or setting) that sets each part of a run's identity.
std::string settingName(RunSetting setting) {
  switch (setting) {
    case RunSetting::Layout:
      return "--layout";
    case RunSetting::PricePercent:
      return "--price-percent";
    case RunSetting::PriceDecimals:
      return "--price-decimals";
    case RunSetting::Stock:
      return "--stock";
    case RunSetting::TextReplacements:
      return "--replace";
    case RunSetting::DescPictures:
      return "--desc-pictures";
    case RunSetting::HostedOnly:
      return "--hosted-only";
    case RunSetting::PictureFailure:
      return "--picture-failure";
    case RunSetting::SavePath:
      return "--save";
    case RunSetting::MallHost:
      return "TESSALY_MALL_ITEM_HOST";
    case RunSetting::PriceRules:
      return "--price-add/--price-bands/--price-ending/--price-min/--price-max";
    case RunSetting::StockRules:
      return "--stock-mode/--skip-out-of-stock";
    case RunSetting::TitleRules:
      return "--title-prefix/--title-suffix/--title-max-bytes";
    case RunSetting::WordRules:
      return "--words/--words-mode";
    case RunSetting::DescCleanup:
      return "--strip-links/--strip-contacts/--strip-words";
    case RunSetting::DecoyGuard:
      return "--decoy-guard";
  }
  return "?";
}

// "--layout（上次 5，这次 4）、--stock（上次 无，这次 50）", or what is known without names.
std::string describeChanges(const PreviousRun& previous) {
  if (previous.sameOptions) return "列表不同";
  if (previous.changes.empty()) return "选项不同";
  const auto value = [](const std::string& v) { return v.empty() ? "无" : gbkToUtf8(v); };
  std::string text = "不同的选项：";
  for (std::size_t i = 0; i < previous.changes.size(); ++i) {
    const SettingChange& c = previous.changes[i];
    text += (i ? "、" : "") + settingName(c.setting) + "（上次 " + value(c.before) + "，这次 " +
            value(c.now) + "）";
  }
  return text;
}

// A package already at the save path is replaced only with --force, unless it is this
// run's own: its journal (of this list, these options and this save path) lies beside
// it, and the run finishes it from there. Retrying merges into the package that is
// there. False, after saying so, when the package is someone else's.
bool mayWritePackage(const GenerateRequest& request, const SaveCheck& save,
                     const std::optional<PreviousRun>& previous, Console& console) {
  // A retry takes the failed run's options or none: with others its rows would not match.
  if (request.retryFailed && previous && !previous->sameOptions) {
    console.error("tessaly-cli: --retry-failed 要用上次生成的选项，" + describeChanges(*previous) +
                  "；什么也没有改动");
    return false;
  }
  if (!save.packageExists || request.force || request.retryFailed) return true;
  if (previous && previous->sameRun && !request.fresh) return true;
  console.error("tessaly-cli: " + save.csvPath + " 已有数据包；要覆盖它请加 --force");
  return false;
}

// The key list from the vendor service. False, after saying where and why, without one.
bool loadKeys(ProgramState& state, Console& console) {
  state.vendorBase = state.endpoints.vendorService + "/kvrt_api/";
  const KeyListLoad keyList = loadKeyListExplained(state.vendorBase);
  state.appKeys = keyList.keys;
  if (state.appKeys.empty()) {
    // The window's words first, then what the window never said: where and why.
    console.error(gbkToUtf8(gbk("预定信息 加载失败，请重新启动--")));
    console.error("tessaly-cli: 密钥列表 " + gbkToUtf8(keyList.address) + "：" +
                  gbkToUtf8(keyList.reason()));
    return false;
  }
  state.nextKeyIndex = 1;
  return true;
}

// What the runner's hooks learn about the run.
struct RunWatch {
  BatchSummary summary;
  bool completed = false;
  std::atomic<bool> warnedBusy{false};
};

// The runner's hooks: settings from the options (and the failure mode flag), every
// finished item on the console, the summary into `watch`.
BatchRunner::Hooks runnerHooks(const GenerateRequest& request, const OptionsStore& options,
                               Console& console, RunWatch& watch) {
  BatchRunner::Hooks hooks;
  hooks.settings = [&options, &request] {
    RunSettings s = runSettingsFrom(options);
    if (request.options.pictureFailure) s.pictureFailureMode = *request.options.pictureFailure;
    return s;
  };
  hooks.completed = [&watch](const BatchSummary& s) {
    watch.summary = s;
    watch.completed = true;
  };
  hooks.itemFinished = [&console](const ItemOutcome& item) {
    if (item.status == ItemStatus::Stopped) return;
    const bool failed = item.status == ItemStatus::Failed;
    const std::string label =
        "第 " + std::to_string(item.row) + " 个宝贝 " + gbkToUtf8(item.itemId);
    // Failures reach standard error whatever -q says, each with its reason.
    if (failed) console.error("tessaly-cli: " + label + " 失败：" + gbkToUtf8(item.reason));
    for (const PictureFailure& picture : item.pictureFailures)
      console.error("tessaly-cli: " + label + " 的图片 " + gbkToUtf8(picture.address) +
                    " 下载失败：" + gbkToUtf8(picture.reason));
    console.itemDone(failed ? Console::ItemEnd::Failed : Console::ItemEnd::Succeeded,
                     label + (failed ? " 失败" : ""));
  };
  // The window's busy line tells the user to press its buttons; here there are none.
  hooks.busyAdvice = gbk("淘宝接口忙,请按 Ctrl-C 停止，更换IP后再运行同一命令接着处理");
  hooks.maxBusyRounds = request.maxBusyRounds;
  // The log line reaches standard error unless -q; then it is said here, once.
  hooks.journalTrouble = [&console](const std::string& line) {
    if (console.quiet()) console.error("tessaly-cli:" + gbkToUtf8(line.substr(0, line.size() - 2)));
  };
  hooks.gatewayBusy = [&console, &watch,
                       rounds = request.maxBusyRounds](const std::string& reason) {
    if (watch.warnedBusy.exchange(true)) return;
    console.notice("tessaly-cli: 淘宝接口忙，所有 App 参数都被拒绝（" + gbkToUtf8(reason) +
                   "）；按 Ctrl-C 停止，否则 " + std::to_string(rounds) + " 轮后这些宝贝记为失败");
  };
  return hooks;
}

// A run of this list, these options and this save path that was interrupted continues
// where it stopped, unless asked to start over; one whose package is in place is
// finished from its journal, whatever point it was cut off at.
StartMode chooseStartMode(const GenerateRequest& request, const SaveCheck& save,
                          const std::optional<PreviousRun>& previous, Console& console) {
  if (request.retryFailed) return StartMode::RetryFailed;
  if (request.fresh || !previous) return StartMode::Fresh;
  const std::string done =
      std::to_string(previous->finished) + "/" + std::to_string(previous->total);
  if (previous->sameRun && !previous->complete) {
    console.notice("tessaly-cli: 继续上次未完成的生成（已完成 " + done +
                   " 个宝贝）；要重新开始请加 --fresh");
    return StartMode::Resume;
  }
  if (previous->sameRun && save.packageExists && !request.force) {
    console.notice("tessaly-cli: " + save.csvPath + " 是同一命令上次生成的（已完成 " + done +
                   " 个宝贝），按记录写完，不再下载；要重新下载请加 --fresh --force");
    return StartMode::Resume;
  }
  if (!previous->complete) {
    console.notice("tessaly-cli: 上次未完成的生成（已完成 " + done + " 个宝贝）" +
                   describeChanges(*previous) + "，这次重新开始");
  }
  return StartMode::Fresh;
}

// Waits for the started run with its progress; Ctrl-C stops it.
void waitForRun(BatchRunner& runner, Console& console, StopSignal& signal) {
  console.startProgress(runner.summary().itemTotal);
  signal.onStop([&runner] { runner.stop(); });
  runner.wait();
  signal.onStop(nullptr);
  console.finishProgress();
}

// Says how the finished run went and copies its report where asked; the exit status.
int reportRun(const GenerateRequest& request, const std::string& csvPath,
              const BatchSummary& summary, Console& console) {
  int exitCode = kDone;
  if (!summary.written) {
    console.error("tessaly-cli: 数据包没有写入 " + csvPath + "：" + gbkToUtf8(summary.writeError));
    exitCode = kNotWritten;
  } else if (summary.failureCount > 0 || summary.pictureFailureCount > 0 ||
             summary.checkProblems > 0) {
    exitCode = kSomeFailed;
  }
  if (!request.report.empty() && summary.reportWritten) {
    const auto report = readWholeFile(summary.reportPath);
    const WriteResult copied =
        report ? writeWholeFileAtomically(gbkPath(request.report), *report) : WriteResult{};
    if (!copied.ok) {
      console.error("tessaly-cli: 报告没有写入 " + request.report + "：" + gbkToUtf8(copied.error));
      if (exitCode == kDone) exitCode = kNotWritten;
    }
  }

  if (request.json) {
    std::fputs(summaryJson(summary, exitCode).c_str(), stdout);
  } else {
    std::printf("%s\n", summaryLine(summary).c_str());
  }
  if (summary.duplicateIds > 0)
    console.notice("tessaly-cli: 列表中有 " + std::to_string(summary.duplicateIds) +
                   " 行的宝贝 ID 与前面的行相同；加 --dedupe 只保留每个宝贝的第一行");
  if (!summary.journalTrouble.empty())
    console.error("tessaly-cli: 这次生成的续传记录写入失败：" + gbkToUtf8(summary.journalTrouble));
  if (summary.written)
    console.notice("tessaly-cli: 数据包 " + csvPath + "，图片文件夹 " +
                   gbkToUtf8(summary.pictureFolder) + "，" + std::to_string(summary.failureCount) +
                   " 个宝贝、" + std::to_string(summary.pictureFailureCount) +
                   " 张图片失败，检查：" + gbkToUtf8(summary.checkVerdict) +
                   (summary.reportWritten ? "，报告 " + gbkToUtf8(summary.reportPath) : ""));
  return exitCode;
}

int runGenerate(const GenerateRequest& request, Console& console, StopSignal& signal) {
  std::vector<ItemRow> rows;
  OptionsStore options;
  SaveCheck save;
  if (!checkInputs(request, console, rows, options, save)) return kBadInput;
  ProgramState state;
  state.saveTarget = save.target;
  ItemList items;
  items.appendAll(std::move(rows));
  const int duplicates = request.dedupe ? items.removeDuplicates() : 0;
  ActivityLog log;
  RunWatch watch;
  BatchRunner runner(state, items, log, runnerHooks(request, options, console, watch));
  const std::optional<PreviousRun> previous = runner.previousRun();
  if (!mayWritePackage(request, save, previous, console)) return kBadInput;

  if (!loadKeys(state, console)) return kNoKeys;
  if (!makeDirectories(state.saveTarget.folder())) {
    console.error("tessaly-cli: 无法创建文件夹：" + gbkToUtf8(state.saveTarget.folder()));
    return kNotWritten;
  }
  if (request.dedupe)
    console.notice("tessaly-cli: 删除了 " + std::to_string(duplicates) + " 个重复的宝贝");
  log.addObserver([&](const std::string& line) { console.logLine(line); });

  const StartResult started = runner.start(chooseStartMode(request, save, previous, console));
  if (started == StartResult::NothingToRetry) {
    console.notice("tessaly-cli: " + save.csvPath + " 没有可以重试的失败宝贝");
    return kDone;
  }
  if (started == StartResult::Held) sayHeld(save.csvPath, runner.holder(), console);
  if (started != StartResult::Started) return kBadInput;
  waitForRun(runner, console, signal);
  if (!watch.completed && runner.stoppedForSpace()) {
    console.error("tessaly-cli: 磁盘剩余空间不足，已停止，数据包没有写入；完成的宝贝记在 " +
                  gbkToUtf8(journalPath(state.saveTarget.pictureFolder())) +
                  "，腾出空间后再运行同一命令接着处理");
    return kNotWritten;
  }
  // A stop that came once the package was being written let the write finish: the run
  // completed, and says so.
  if (!watch.completed) {
    console.error("tessaly-cli: 已中断，数据包没有写入；完成的宝贝记在 " +
                  gbkToUtf8(journalPath(state.saveTarget.pictureFolder())) +
                  "，再运行同一命令接着处理");
    return kInterrupted;
  }
  return reportRun(request, save.csvPath, watch.summary, console);
}

}  // namespace

Command addGenerateCommand(CLI::App& app, ConsoleFlags& consoleFlags) {
  auto request = std::make_shared<GenerateRequest>();
  CLI::App* command =
      app.add_subcommand("generate", "Generate the data package for the items of a list file");
  command->add_option("list", request->list, "Item list file")->required();
  command
      ->add_option("--save", request->save,
                   "Path of the CSV file (\".csv\" is added to a name without one); the pictures "
                   "go beside it")
      ->required();
  command->add_flag("--force", request->force, "Replace a package that already exists");
  command->add_flag("--fresh", request->fresh,
                    "Start over even when an interrupted run of this list could continue");
  command->add_flag("--retry-failed", request->retryFailed,
                    "Fetch only the items that failed last time and merge them into the package");
  command->add_flag("--dedupe", request->dedupe, "Keep only the first row of each item id");
  command->add_option(
      "--report", request->report,
      "Also write the run report (JSON) to FILE (it is always written beside the package)");
  command->add_flag("--json", request->json, "Print the summary as JSON on standard output");
  command
      ->add_option("--max-busy-rounds", request->maxBusyRounds,
                   "Fail an item after N passes through the key list all refused (about 5 s each)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  request->options.addTo(*command);
  consoleFlags.addTo(*command);
  return {command, [request](Console& console, StopSignal& signal) {
            return runGenerate(*request, console, signal);
          }};
}

}  // namespace tessaly::cli
