// check: reads a written package back and says whether the seller tool will take it.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/exit_codes.hpp"
#include "model/save_target.hpp"
#include "package/package_check.hpp"
#include "run/package_lock.hpp"
#include "run/run_journal.hpp"
#include "run/run_report.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly::cli {

namespace {

// Filled by CLI11 while the command line is parsed, then read by runCheck.
struct CheckRequest {
  std::string package;        // UTF-8
  std::string pictureFolder;  // UTF-8; empty: the one beside the package
  bool json = false;
};

constexpr const char* kCheckFooter = R"(
Every finding names its row and item id ("第 38 行（宝贝 100100000954）：..."); when the
journal of the run that wrote the package lies in its picture folder, by the row in the
run's list as the run's report names it ("第 39 个宝贝 100100000954（数据包第 38 行）：...",
"listRow" in --json). Findings are errors, and make check exit 4, except these warnings
("提醒", severity "warning" in --json), which leave the exit code at 0:
  duplicate-row, duplicate-id  an item id a second time (the row repeated, or another row)
  no-rows                      a package with its header and no item
  formula                      a title or description starting with = + - or @, which a
                               spreadsheet opening the file takes as a formula
Local files are looked at only inside the picture folder: a picture or a description
reference (file: addresses, C:\... and \\host\share paths) naming any other local file,
directly or through a link, is an error, and that file is never opened.)";

// The check's own line already names the row and what is concerned.
std::string findingLine(const PackageFinding& f) {
  // The finding's text is held in GBK, so it is converted for the UTF-8 console. Row and item id
  // are not added because the text already carries them.
  return gbkToUtf8(f.text);
}

// Builds the JSON by hand. Every GBK field goes through gbkToUtf8 before jsonString escapes it,
// while the path and code are passed as they are. "layout" carries packageVersion.
std::string checkJson(const std::string& path, const PackageCheck& check) {
  std::string out = "{\"package\":" + jsonString(path) +
                    ",\"readable\":" + (check.readable ? "true" : "false") +
                    ",\"layout\":" + std::to_string(check.packageVersion) +
                    ",\"rows\":" + std::to_string(check.rows) +
                    ",\"clean\":" + (check.clean() ? "true" : "false") +
                    ",\"verdict\":" + jsonString(gbkToUtf8(check.verdict())) + ",\"findings\":[";
  for (std::size_t i = 0; i < check.findings.size(); ++i) {
    const PackageFinding& f = check.findings[i];
    // A comma is written before every finding but the first.
    out += std::string(i ? "," : "") + "{\"row\":" + std::to_string(f.row) +
           ",\"listRow\":" + std::to_string(f.listRow) +
           ",\"id\":" + jsonString(gbkToUtf8(f.itemId)) + ",\"code\":" + jsonString(f.code) +
           ",\"text\":" + jsonString(gbkToUtf8(f.text)) +
           ",\"subject\":" + jsonString(gbkToUtf8(f.subject)) +
           ",\"severity\":" + (f.warning ? "\"warning\"" : "\"error\"") + "}";
  }
  return out + "]}\n";
}

// Exit 0 when the package is clean, 4 when problems were found.
int runCheck(const CheckRequest& request, Console& console) {
  // A package a run is writing is half of what it will be, or not there yet.
  const std::string runFolder = SaveTarget(gbkPath(request.package)).pictureFolder();
  // This check runs before the file is even looked at, because a package still being written would
  // give findings about a partial file. A holder value above 0 is shown as a process number;
  // otherwise the message leaves it out.
  if (const std::optional<long> holder = packageHolder(runFolder)) {
    console.error("tessaly-cli: 另一个生成" +
                  (*holder > 0 ? "（进程 " + std::to_string(*holder) + "）" : std::string()) +
                  "正在写入 " + request.package + "，请等它结束后再检查");
    return kBadInput;
  }
  // This overload takes an error_code, so a missing or unreadable path gives false here instead of
  // throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(request.package, ec)) {
    console.error("tessaly-cli: 找不到数据包文件：" + request.package);
    return kBadInput;
  }
  // The finished run's journal tells each row's place in its list.
  const RowOrigins origins = finishedRunRowOrigins(
      journalPath(request.pictureFolder.empty() ? runFolder : gbkPath(request.pictureFolder)));
  const PackageCheck check =
      checkPackage(gbkPath(request.package), gbkPath(request.pictureFolder), &origins);
  // A package that cannot be read is reported as bad input, not as a package with problems.
  if (!check.readable) {
    console.error("tessaly-cli: 无法读取数据包：" + request.package);
    return kBadInput;
  }
  if (request.json) {
    std::fputs(checkJson(request.package, check).c_str(), stdout);
  } else {
    // Each finding line is passed through visibleControls before printing. The summary line
    // follows the findings; for example, 12 rows in layout 5 print "（12 行，5.x 格式）".
    for (const PackageFinding& f : check.findings)
      std::printf("%s\n", visibleControls(findingLine(f)).c_str());
    std::printf("%s：%s（%d 行，%d.x 格式）\n", request.package.c_str(),
                gbkToUtf8(check.verdict()).c_str(), check.rows, check.packageVersion);
  }
  return check.clean() ? kDone : kSomeFailed;
}

}  // namespace

// The request sits in a shared_ptr: CLI11 writes parsed values through references into it, and the
// returned callback keeps it alive after this function returns.
Command addCheckCommand(CLI::App& app, ConsoleFlags& consoleFlags) {
  auto request = std::make_shared<CheckRequest>();
  CLI::App* command = app.add_subcommand(
      "check", "Read a package back and name, row by row, what the seller tool would refuse");
  command->add_option("package", request->package, "The package's CSV file")->required();
  command->add_option("--pictures", request->pictureFolder,
                      "Its picture folder (default: beside it)");
  command->add_flag("--json", request->json, "The findings as JSON on standard output");
  command->footer(kCheckFooter);
  // Adds the shared console options to this subcommand as well.
  consoleFlags.addTo(*command);
  return {command,
          [request](Console& console, StopSignal&) { return runCheck(*request, console); }};
}

}  // namespace tessaly::cli
