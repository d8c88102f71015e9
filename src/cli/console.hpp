#pragma once
// The command line's terminal output. Log lines go as UTF-8 to standard error (unless
// quiet) and to the log file (always); errors always reach standard error; progress is a
// line redrawn at the bottom of a terminal, or one plain line per item.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace CLI {
class App;
}

namespace tessaly::cli {

enum class ProgressStyle { None, Bar, Plain };

class Console {
 public:
  Console(bool quiet, ProgressStyle progress);
  ~Console();

  // Every log line also goes to this file, as UTF-8 with LF line ends. False when it
  // cannot be opened.
  bool openLogFile(const std::string& utf8Path);

  // A line of the activity log (GBK, ending in CR LF).
  void logLine(const std::string& gbkLine);
  // Text for standard error outside the log (UTF-8), shown whatever -q says.
  void error(const std::string& utf8);
  // A hint that -q does not silence (UTF-8), also written to the log file.
  void notice(const std::string& utf8);
  bool quiet() const { return quiet_; }

  void startProgress(int total);
  // One item ended; `label` names it for the plain style (UTF-8).
  enum class ItemEnd { Succeeded, Failed };
  void itemDone(ItemEnd end, const std::string& label = "");
  void finishProgress();

  // "done/total, failures, elapsed, time left" as the progress shows it.
  std::string progressText() const;

 private:
  void clearBar();
  void drawBar();
  void toLogFile(const std::string& utf8Line);

  mutable std::mutex mutex_;
  bool quiet_;
  ProgressStyle style_;
  std::FILE* logFile_ = nullptr;
  int done_ = 0;
  int failed_ = 0;
  int total_ = 0;
  bool barShown_ = false;
  std::chrono::steady_clock::time_point started_;
};

// The style when none is asked for: a bar on a terminal unless quiet, nothing otherwise.
ProgressStyle defaultProgressStyle(bool quiet);

// The flags that shape the console, taken by the program and by each command that logs.
struct ConsoleFlags {
  bool quiet = false;
  std::string progress;  // bar, plain or none; empty: the default style
  std::string logFile;   // UTF-8; empty: none

  void addTo(CLI::App& command);
  ProgressStyle style() const;
};

}  // namespace tessaly::cli
