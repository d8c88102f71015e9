/*
 * Builds the one-line JSON summary of a finished batch run by appending keys to a single string in
 * a fixed order: the exit code, the paths, the counts, the check block, and then the arrays of
 * failed and held items. Texts from the summary are GBK, so each one passes through gbkToUtf8
 * before jsonString quotes it.
 */
#include "cli/summary_json.hpp"

#include "run/run_report.hpp"
#include "support/gbk.hpp"

namespace tessaly::cli {

std::string summaryJson(const BatchSummary& s, int exitCode) {
  // The keys are the report's (pkg.report.json) wherever the two say the same thing, so a
  // script reads either with one set of names.
  auto text = [](const std::string& gbkText) { return jsonString(gbkToUtf8(gbkText)); };
  auto number = [](int n) { return std::to_string(n); };
  std::string out = "{";
  out += "\"exitCode\":" + number(exitCode);
  out += ",\"package\":" + text(s.path);
  out += ",\"pictureFolder\":" + text(s.pictureFolder);
  out += ",\"written\":" + std::string(s.written ? "true" : "false");
  out += ",\"writeError\":" + text(s.writeError);
  out += ",\"total\":" + number(s.itemTotal);
  out += ",\"succeeded\":" + number(s.successCount);
  out += ",\"failed\":" + number(s.failureCount);
  out += ",\"held\":" + number(s.heldCount);
  out += ",\"resumed\":" + number(s.resumed);
  out += ",\"duplicateIds\":" + number(s.duplicateIds);
  out += ",\"failedPictureCount\":" + number(s.pictureFailureCount);
  // When no report was written the value is null rather than an empty string, so a script can test
  // whether a report exists.
  out += ",\"report\":" + (s.reportWritten ? text(s.reportPath) : std::string("null"));
  out += ",\"check\":{\"verdict\":" + text(s.checkVerdict) +
         ",\"clean\":" + std::string(s.checkClean ? "true" : "false") +
         ",\"findingCount\":" + number(s.checkFindings) +
         ",\"problemCount\":" + number(s.checkProblems) + "}";
  // Failed and held items alike: row, id, title and why.
  auto outcomes = [&](const char* key, const std::vector<ItemOutcome>& items) {
    out += std::string(",\"") + key + "\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ItemOutcome& o = items[i];
      // A comma goes before every element except the first, so an empty list prints as [].
      out += std::string(i ? "," : "") + "{\"row\":" + number(o.row) + ",\"id\":" + text(o.itemId) +
             ",\"title\":" + text(o.title) + ",\"reason\":" + text(o.reason) +
             ",\"code\":" + jsonString(o.code) + "}";
    }
    out += "]";
  };
  outcomes("failedItems", s.failures);
  outcomes("heldItems", s.held);
  // The closing brace is followed by the line break that the header promises.
  return out + "}\n";
}

}  // namespace tessaly::cli
