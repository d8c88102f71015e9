#pragma once
// The activity log: time-stamped lines, only ever appended. Every part of the program
// reports here; the window shows it, the command line prints it.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly {

class ActivityLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Observer = std::function<void(const std::string& line)>;

  explicit ActivityLog(Clock clock = [] { return std::chrono::system_clock::now(); });

  // Lines kept for text() and lines(). Observers (the window's pane, the terminal) see
  // every line; the log itself keeps only the latest, so that a run of many thousand
  // items does not grow the program's memory with its log.
  static constexpr std::size_t kKeptLines = 10000;

  // Appends the time stamp followed by `message` (which carries its own CR LF).
  void appendLogLine(const std::string& message);
  // The lines kept so far (all of them up to kKeptLines).
  std::string text() const;
  std::vector<std::string> lines() const;

  // Observers get each new line on the appending thread, in order; they must not append.
  int addObserver(Observer observer);
  void removeObserver(int id);

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserverId_ = 1;
};

}  // namespace tessaly
