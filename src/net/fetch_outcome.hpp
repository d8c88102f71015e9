#pragma once
// Why an exchange gave no usable answer, in words for the log and in a code for reports.
#include <string>

namespace tessaly {

enum class FetchFailure { None, Refused, TimedOut, HttpStatus, Empty, TooLarge, Cancelled, Other };

struct FetchOutcome {
  FetchFailure failure = FetchFailure::None;
  int httpStatus = 0;  // of the final response when one arrived, else 0
  std::string detail;  // libcurl's message for Other (ASCII)
  bool ok() const { return failure == FetchFailure::None; }
  // GBK, for log lines and reports: "连接被拒绝", "超时", "HTTP 状态 404", ...
  std::string text() const;
  // ASCII, for machine-read reports: "refused", "timeout", "http-404", ...
  std::string code() const;
};

}  // namespace tessaly
