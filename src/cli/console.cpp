/*
 * Sends command-line output to standard error and to an optional log file, with every write
 * serialized by one mutex. A log line is converted from GBK to UTF-8, loses its trailing line ends
 * and has its control characters made visible; it then goes to the file and, unless quiet, to
 * standard error. Errors ignore quiet. Progress counts start with startProgress, advance with
 * itemDone and end with finishProgress. In bar style, each message clears the bar, prints, and
 * redraws it, so the bar stays on the last line.
 */
#include "cli/console.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly::cli {

namespace {

// Under an hour this gives m:ss, and from 3600 s it gives h:mm:ss; 125 s becomes "2:05" and 3725 s
// becomes "1:02:05".
std::string clockText(std::chrono::seconds s) {
  const long total = static_cast<long>(s.count());
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

ProgressStyle defaultProgressStyle(bool quiet) {
  // A bar is shown only when not quiet and standard error is a terminal, so piped or redirected
  // output gets no progress at all.
  return !quiet && ::isatty(STDERR_FILENO) == 1 ? ProgressStyle::Bar : ProgressStyle::None;
}

void ConsoleFlags::addTo(CLI::App& command) {
  command.add_flag("-q,--quiet", quiet,
                   "No log lines on standard error (errors and the summary stay)");
  command
      .add_option("--progress", progress, "bar (on a terminal), plain (a line per item) or none")
      ->check(CLI::IsMember({"bar", "plain", "none"}));
  command.add_option("--log", logFile, "Write the whole log to FILE as UTF-8");
}

// An empty string, or any other value, falls back to the default style; the IsMember check in
// addTo limits given values to the three names.
ProgressStyle ConsoleFlags::style() const {
  return progress == "plain"  ? ProgressStyle::Plain
         : progress == "bar"  ? ProgressStyle::Bar
         : progress == "none" ? ProgressStyle::None
                              : defaultProgressStyle(quiet);
}

Console::Console(bool quiet, ProgressStyle progress) : quiet_(quiet), style_(progress) {}

Console::~Console() {
  if (logFile_) std::fclose(logFile_);
}

// The file is opened in "w" mode, so an existing file is truncated.
bool Console::openLogFile(const std::string& utf8Path) {
  std::lock_guard lock(mutex_);
  logFile_ = std::fopen(utf8Path.c_str(), "w");
  return logFile_ != nullptr;
}

// The caller holds mutex_. Each line is flushed so the file stays current while the run goes on.
void Console::toLogFile(const std::string& utf8Line) {
  if (!logFile_) return;
  std::fprintf(logFile_, "%s\n", utf8Line.c_str());
  std::fflush(logFile_);
}

void Console::clearBar() {
  // "\r" returns to the start of the line and ESC[K erases to its end, wiping the bar before other
  // text is printed there.
  if (barShown_) std::fputs("\r\033[K", stderr);
}

void Console::logLine(const std::string& gbkLine) {
  // Quiet and without a log file nothing shows the line: it is not even converted. The
  // log file is opened before any run starts and stays until the console goes.
  if (quiet_ && !logFile_) return;
  std::string text = gbkToUtf8(gbkLine);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Log lines carry outside text (addresses, answers' messages, titles).
  const std::string line = visibleControls(text);
  // Conversion happens outside the lock; only the output is serialized.
  std::lock_guard lock(mutex_);
  toLogFile(line);
  if (quiet_) return;
  clearBar();
  std::fprintf(stderr, "%s\n", line.c_str());
  if (barShown_) drawBar();
  std::fflush(stderr);
}

// quiet_ is not checked, so errors always reach standard error as well as the log file.
void Console::error(const std::string& utf8) {
  const std::string line = visibleControls(utf8);
  std::lock_guard lock(mutex_);
  toLogFile(line);
  clearBar();
  std::fprintf(stderr, "%s\n", line.c_str());
  if (barShown_) drawBar();
  std::fflush(stderr);
}

void Console::notice(const std::string& utf8) {
  error(utf8);
}

// barShown_ is left untouched, so a new bar appears only at the first itemDone.
void Console::startProgress(int total) {
  std::lock_guard lock(mutex_);
  total_ = total;
  done_ = failed_ = 0;
  started_ = std::chrono::steady_clock::now();
}

std::string Console::progressText() const {
  using namespace std::chrono;
  const auto elapsed = duration_cast<seconds>(steady_clock::now() - started_);
  std::string text = std::to_string(done_) + "/" + std::to_string(total_) + " 失败 " +
                     std::to_string(failed_) + " 已用 " + clockText(elapsed);
  // Time left is estimated as elapsed × remaining ÷ done; for example, 40 s for 10 of 50 items
  // gives 160 s, "2:40". It is shown only between the first and the last item.
  if (done_ > 0 && done_ < total_) text += " 剩余 " + clockText(elapsed * (total_ - done_) / done_);
  return text;
}

void Console::itemDone(ItemEnd end, const std::string& label) {
  std::lock_guard lock(mutex_);
  ++done_;
  if (end == ItemEnd::Failed) ++failed_;
  // Plain style prints one line per item; None only counts.
  if (style_ == ProgressStyle::Plain) {
    std::fprintf(stderr, "[%s]%s%s\n", progressText().c_str(), label.empty() ? "" : " ",
                 visibleControls(label).c_str());
    std::fflush(stderr);
  } else if (style_ == ProgressStyle::Bar) {
    clearBar();
    drawBar();
    barShown_ = true;
    std::fflush(stderr);
  }
}

void Console::drawBar() {
  constexpr int kWidth = 30;
  // With 7 of 20 items done, 7×30/20 gives 10 '#' and 20 spaces; a total of 0 draws an empty bar
  // instead of dividing by zero.
  const int filled = total_ > 0 ? done_ * kWidth / total_ : 0;
  std::fprintf(stderr, "[%s%s] %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(),
               progressText().c_str());
}

void Console::finishProgress() {
  std::lock_guard lock(mutex_);
  // The newline moves past the bar so later output starts on a fresh line, and clearing barShown_
  // stops later messages from redrawing it.
  if (barShown_) std::fputs("\n", stderr);
  barShown_ = false;
}

}  // namespace tessaly::cli
