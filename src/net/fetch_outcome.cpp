/*
 * Renders a FetchOutcome two ways: GBK text through gbk for log lines, and a short ASCII code for
 * machine-read reports. Both switch on `failure`, give empty for None and carry httpStatus for
 * HttpStatus. Other breaks out to a generic network result, and only the text form adds `detail`.
 */
#include "net/fetch_outcome.hpp"

#include "support/gbk.hpp"

namespace tessaly {

std::string FetchOutcome::text() const {
  switch (failure) {
    case FetchFailure::None:
      return {};
    case FetchFailure::Refused:
      return gbk("连接被拒绝");
    case FetchFailure::TimedOut:
      return gbk("超时");
    case FetchFailure::HttpStatus:
      return gbk("HTTP 状态 ") + std::to_string(httpStatus);
    case FetchFailure::Empty:
      return gbk("返回内容为空");
    case FetchFailure::TooLarge:
      return gbk("内容过大");
    case FetchFailure::Cancelled:
      return gbk("已取消");
    case FetchFailure::Other:
      break;
  }
  return detail.empty() ? gbk("网络错误") : gbk("网络错误：") + detail;
}

std::string FetchOutcome::code() const {
  switch (failure) {
    case FetchFailure::None:
      return {};
    case FetchFailure::Refused:
      return "refused";
    case FetchFailure::TimedOut:
      return "timeout";
    case FetchFailure::HttpStatus:
      // For example, a status of 404 gives "http-404".
      return "http-" + std::to_string(httpStatus);
    case FetchFailure::Empty:
      return "empty";
    case FetchFailure::TooLarge:
      return "too-large";
    case FetchFailure::Cancelled:
      return "cancelled";
    case FetchFailure::Other:
      break;
  }
  // Any detail is left out here so the code stays a fixed set of words.
  return "network";
}

}  // namespace tessaly
