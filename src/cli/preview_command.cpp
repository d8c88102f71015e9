// preview: what the listing rules will make of a list file's rows, before any download.
#include <cstdio>
#include <memory>

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/exit_codes.hpp"
#include "cli/option_flags.hpp"
#include "config/options_file.hpp"
#include "model/list_file.hpp"
#include "rules/row_preview.hpp"
#include "run/run_report.hpp"
#include "run/run_settings.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly::cli {

namespace {

// CLI11 writes the parsed values into these fields; the shared_ptr in addPreviewCommand keeps the
// request alive after registration returns.
struct PreviewRequest {
  std::string list;  // UTF-8
  OptionFlags options;
  bool json = false;
};

std::string utf8(const std::string& gbkText) {
  return gbkToUtf8(gbkText);
}

// Joins the hits with "、" and adds a count only when a word appears more than once: A once and B
// three times gives "A、Bx3".
std::string wordsText(const std::vector<WordHit>& hits) {
  std::string out;
  for (const WordHit& hit : hits)
    out += (out.empty() ? "" : "、") + utf8(hit.word) +
           (hit.count > 1 ? "x" + std::to_string(hit.count) : std::string());
  return out;
}

// Builds the JSON object by hand. GBK text is converted to UTF-8 before jsonString quotes it,
// while verdict and code are written without that conversion.
std::string rowJson(const PreviewRow& p) {
  std::string words;
  for (const WordHit& hit : p.words)
    words += std::string(words.empty() ? "" : ",") + "{\"word\":" + jsonString(utf8(hit.word)) +
             ",\"count\":" + std::to_string(hit.count) + "}";
  return "{\"row\":" + std::to_string(p.row) + ",\"id\":" + jsonString(utf8(p.id)) +
         ",\"titleBefore\":" + jsonString(utf8(p.titleBefore)) +
         ",\"titleAfter\":" + jsonString(utf8(p.titleAfter)) +
         ",\"titleCut\":" + (p.titleCut ? "true" : "false") +
         ",\"priceBefore\":" + jsonString(utf8(p.priceBefore)) +
         ",\"priceAfter\":" + jsonString(utf8(p.priceAfter)) + ",\"words\":[" + words +
         "],\"verdict\":\"" + previewVerdictText(p.verdict) + "\",\"code\":" + jsonString(p.code) +
         ",\"reason\":" + jsonString(utf8(p.reason)) + "}";
}

// Titles and prices show "before -> after" only when the rules changed them. visibleControls is
// applied to the finished line, so every field passes through it.
std::string rowLine(const PreviewRow& p) {
  std::string line = std::to_string(p.row) + "  " + utf8(p.id) + "  " + utf8(p.titleBefore);
  if (p.titleAfter != p.titleBefore) line += " -> " + utf8(p.titleAfter);
  if (p.titleCut) line += "（已截断）";
  line += "  " + utf8(p.priceBefore);
  if (p.priceAfter != p.priceBefore) line += " -> " + utf8(p.priceAfter);
  if (!p.words.empty()) line += "  违禁词：" + wordsText(p.words);
  if (p.verdict == PreviewVerdict::Held) line += "  暂不写入：" + utf8(p.reason);
  if (p.verdict == PreviewVerdict::Flagged) line += "  提醒：" + utf8(p.reason);
  return visibleControls(line);
}

// Each step must succeed in order: read the list, resolve and load the options, apply the flags,
// then check the values and the word list. Every failure returns kBadInput before any row is
// printed.
int runPreview(const PreviewRequest& request, Console& console) {
  const std::optional<ItemListFileContents> list = loadItemListFile(gbkPath(request.list));
  if (!list) {
    console.error("tessaly-cli: 无法读取列表文件：" + request.list);
    return kBadInput;
  }
  const std::string path = optionsPathFor(request.options);
  // Only an options file named with --options has to exist; without the flag, the default path is
  // handed to loadOptions even when no file is there.
  if (!request.options.optionsFile.empty() && !fileExists(path)) {
    console.error("tessaly-cli: 找不到配置文件：" + request.options.optionsFile);
    return kBadInput;
  }
  OptionsStore store;
  loadOptions(path, store);
  // The flags are applied after loading so that they override the file, just as a real run does.
  request.options.applyTo(store);
  const Options o = store.snapshot();
  if (const std::string problem = optionValueProblem(o); !problem.empty()) {
    console.error("tessaly-cli: " + utf8(problem));
    return kBadInput;
  }
  // The same settings a run would take at Start, word list included.
  const RunSettings run = runSettingsFrom(store);
  if (!run.wordsProblem.empty()) {
    console.error("tessaly-cli: " + utf8(run.wordsProblem));
    return kBadInput;
  }
  const PreviewSettings settings = previewSettingsOf(run);

  // The summary reads counts[0] as written, counts[1] as flagged and counts[2] as held, indexed by
  // the integer value of the verdict.
  int counts[3] = {0, 0, 0};
  std::string json;
  // Row numbers given to previewRow start at 1, following the file's order.
  for (std::size_t i = 0; i < list->rows.size(); ++i) {
    const ItemRow& row = list->rows[i];
    const PreviewRow p =
        previewRow(static_cast<int>(i) + 1, row.id, row.title, row.price, settings);
    ++counts[static_cast<int>(p.verdict)];
    // JSON rows are collected into one array printed at the end, while text rows are printed as
    // they are made.
    if (request.json)
      json += (json.empty() ? "" : ",") + rowJson(p);
    else
      std::printf("%s\n", rowLine(p).c_str());
  }
  if (request.json) {
    std::printf("{\"rows\":[%s],\"written\":%d,\"flagged\":%d,\"held\":%d}\n", json.c_str(),
                counts[0], counts[1], counts[2]);
  } else {
    // Flagged rows are still written, so they count in both figures: 7 written, 2 flagged and 1
    // held prints 写入 9，提醒 2，暂不写入 1.
    std::printf("预览 %zu 行：写入 %d，提醒 %d，暂不写入 %d\n", list->rows.size(),
                counts[0] + counts[1], counts[1], counts[2]);
  }
  return kDone;
}

}  // namespace

// Registers "preview" with the shared option flags, --json and the console flags, so those can
// also be given after the subcommand name.
Command addPreviewCommand(CLI::App& app, ConsoleFlags& consoleFlags) {
  auto request = std::make_shared<PreviewRequest>();
  CLI::App* command = app.add_subcommand(
      "preview",
      "Show what the listing rules make of each row of a list file (title, price, forbidden "
      "words, decoy prices), without any download");
  command->add_option("list", request->list, "The item list file")->required();
  request->options.addTo(*command);
  command->add_flag("--json", request->json, "The rows as JSON (UTF-8) on standard output");
  consoleFlags.addTo(*command);
  // The lambda holds its own copy of the shared_ptr, so the request outlives this function;
  // preview never uses the stop signal.
  return {command,
          [request](Console& console, StopSignal&) { return runPreview(*request, console); }};
}

}  // namespace tessaly::cli
