#include "cli/summary_json.hpp"

#include "run/run_report.hpp"
#include "support/gbk.hpp"

namespace tessaly::cli {

std::string summaryJson(const BatchSummary& s, int exitCode) {
  auto text = [](const std::string& gbkText) { return jsonString(gbkToUtf8(gbkText)); };
  auto number = [](int n) { return std::to_string(n); };
  std::string out = "{";
  out += "\"exitCode\":" + number(exitCode);
  out += ",\"package\":" + text(s.path);
  out += ",\"written\":" + std::string(s.written ? "true" : "false");
  if (!s.written) out += ",\"writeError\":" + text(s.writeError);
  out += ",\"pictureFolder\":" + text(s.pictureFolder);
  out += ",\"itemTotal\":" + number(s.itemTotal);
  out += ",\"succeeded\":" + number(s.successCount);
  out += ",\"failed\":" + number(s.failureCount);
  out += ",\"held\":" + number(s.heldCount);
  out += ",\"resumed\":" + number(s.resumed);
  out += ",\"duplicateIds\":" + number(s.duplicateIds);
  out += ",\"pictureFailures\":" + number(s.pictureFailureCount);
  out += ",\"report\":" + (s.reportWritten ? text(s.reportPath) : std::string("null"));
  out += ",\"check\":{\"clean\":" + std::string(s.checkClean ? "true" : "false") +
         ",\"findings\":" + number(s.checkFindings) + ",\"problems\":" + number(s.checkProblems) +
         ",\"verdict\":" + text(s.checkVerdict) + "}";
  out += ",\"failures\":[";
  for (std::size_t i = 0; i < s.failures.size(); ++i) {
    const ItemOutcome& f = s.failures[i];
    out += std::string(i ? "," : "") + "{\"row\":" + number(f.row) + ",\"id\":" + text(f.itemId) +
           ",\"title\":" + text(f.title) + ",\"reason\":" + text(f.reason) +
           ",\"code\":" + jsonString(f.code) + "}";
  }
  out += "],\"heldItems\":[";
  for (std::size_t i = 0; i < s.held.size(); ++i) {
    const ItemOutcome& h = s.held[i];
    out += std::string(i ? "," : "") + "{\"row\":" + number(h.row) + ",\"id\":" + text(h.itemId) +
           ",\"title\":" + text(h.title) + ",\"reason\":" + text(h.reason) +
           ",\"code\":" + jsonString(h.code) + "}";
  }
  return out + "]}\n";
}

}  // namespace tessaly::cli
