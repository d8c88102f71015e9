// generate: checks every input before any work, loads the key list, runs the five
// workers over the list and writes the package.
#include <filesystem>

#include "app/activity_log.hpp"
#include "app/item_list.hpp"
#include "app/list_file.hpp"
#include "app/program_state.hpp"
#include "app/save_path.hpp"
#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/exit_codes.hpp"
#include "cli/save_target.hpp"
#include "cli/stop_signal.hpp"
#include "config/options_file.hpp"
#include "openapi/key_list.hpp"
#include "package/batch_runner.hpp"
#include "package/run_settings.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly::cli {

namespace fs = std::filesystem;

namespace {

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
  auto rows = importItemListFile(utf8ToGbk(utf8Path));
  if (!rows) {
    console.error("tessaly-cli: 无法读取列表文件：" + utf8Path);
    return std::nullopt;
  }
  if (rows->empty()) {
    console.error("tessaly-cli: 列表文件中没有宝贝（每行应为 标题||ID||价格||地址）：" + utf8Path);
    return std::nullopt;
  }
  return rows;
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
  return true;
}

std::string summaryLine(const BatchSummary& s) {
  return gbkToUtf8(gbk("下载总数： ") + std::to_string(s.itemTotal) + gbk(" 成功下载： ") +
                   std::to_string(s.successCount) + gbk(" 下载失败： ") +
                   std::to_string(s.failureCount));
}

}  // namespace

int runGenerate(const GenerateRequest& request, Console& console, StopSignal& signal) {
  // Every input is checked before the key list is loaded and before the first download:
  // the list, the options, then the save path.
  auto rows = readList(request.list, console);
  if (!rows) return kBadInput;
  OptionsStore options;
  if (!readOptions(request.options, options, console)) return kBadInput;
  const SaveTarget target = checkSaveTarget(request.save);
  if (!target.ok()) {
    console.error(gbkToUtf8(gbk("请检查保存的文件名是否正确！")) +
                  (request.save.empty() ? "" : "（" + target.problem + "）"));
    return kBadInput;
  }
  if (target.packageExists && !request.force) {
    console.error("tessaly-cli: " + target.csvPath + " 已有数据包；要覆盖它请加 --force");
    return kBadInput;
  }

  ProgramState state;
  state.vendorBase = state.endpoints.vendorService + "/kvrt_api/";
  const KeyListLoad keyList = loadKeyListExplained(state.vendorBase);
  state.appKeys = keyList.keys;
  if (state.appKeys.empty()) {
    // The window's words first, then what the window never said: where and why.
    console.error(gbkToUtf8(gbk("预定信息 加载失败，请重新启动--")));
    console.error("tessaly-cli: 密钥列表 " + gbkToUtf8(keyList.address) + "：" +
                  gbkToUtf8(keyList.reason()));
    return kNoKeys;
  }
  state.nextKeyIndex = 1;

  const std::string savePath = utf8ToGbk(target.csvPath);
  const SavePathParts parts = splitSavePath(savePath);
  state.saveFolder = parts.folder;
  state.saveBaseName = parts.baseName;
  if (!makeDirectories(parts.folder)) {
    console.error("tessaly-cli: 无法创建文件夹：" + gbkToUtf8(parts.folder));
    return kNotWritten;
  }

  ItemList items;
  items.appendAll(std::move(*rows));
  ActivityLog log;
  const int total = items.count();
  console.startProgress(total);
  static const std::string kItemDone = gbk(" 个宝贝 下载完成！\r\n");
  log.addObserver([&](const std::string& line) {
    console.logLine(line);
    if (line.ends_with(kItemDone)) console.itemDone(false);
  });

  BatchSummary summary;
  bool completed = false;
  BatchRunner::Hooks hooks;
  hooks.settings = [&options, &request] {
    RunSettings s = runSettingsFrom(options);
    if (request.options.pictureFailure) s.pictureFailureMode = *request.options.pictureFailure;
    return s;
  };
  hooks.savePath = [&savePath] { return savePath; };
  hooks.completed = [&](const BatchSummary& s) {
    summary = s;
    completed = true;
  };
  BatchRunner runner(state, items, log, hooks);
  if (runner.start() != StartResult::Started) return kBadInput;
  signal.onStop([&runner] { runner.stop(); });
  runner.wait();
  signal.onStop(nullptr);
  console.finishProgress();
  if (signal.stopped() || !completed) {
    console.error("tessaly-cli: 已中断，数据包没有写入");
    return kInterrupted;
  }

  if (!summary.written) {
    console.error("tessaly-cli: 数据包没有写入 " + target.csvPath + "：" +
                  gbkToUtf8(summary.writeError));
    std::printf("%s（数据包没有写入）\n", summaryLine(summary).c_str());
    return kNotWritten;
  }
  std::printf("%s\n", summaryLine(summary).c_str());
  return kDone;
}

}  // namespace tessaly::cli
