#pragma once
// The report a finished run leaves beside its package ("pkg.report.json" for
// "pkg.csv"): the counts, where the package and its pictures are, how long it took,
// every failed item and every failed picture with its cause, and what the check of the
// written package found. JSON in UTF-8, so any tool or person can read it; the texts
// inside the program stay GBK until they are written here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_check.hpp"
#include "run/run_outcome.hpp"
#include "support/file_io.hpp"

namespace tessaly {

struct FailedPicture {
  int row = 0;
  std::string itemId;  // GBK
  PictureFailure picture;
};

// A local reference taken out of an item's description.
struct RemovedReference {
  int row = 0;
  std::string itemId;     // GBK
  std::string reference;  // GBK, as the description wrote it
};

// What a listing rule changed on an item.
struct ItemRuleChange {
  int row = 0;
  std::string itemId;  // GBK
  RuleChange change;
};

struct RunReport {
  std::string packagePath;    // GBK
  std::string pictureFolder;  // GBK
  bool written = false;
  std::string writeError;  // GBK
  std::string startedAt;   // local time, "2026-12-12 21:59:12"
  double seconds = 0;      // this session's wall time
  int itemTotal = 0;
  int succeeded = 0;
  int failed = 0;
  int resumed = 0;  // items finished by an earlier, interrupted session of the run
  int held = 0;     // items the listing rules kept out of the package
  std::vector<ItemOutcome> failedItems;  // in row order
  std::vector<ItemOutcome> heldItems;    // in row order, each with its reason
  // The failed pictures, handed to the visitor in row order (none when unset), and their
  // number: a run keeps them on disk, not in memory.
  std::function<void(const std::function<void(const FailedPicture&)>&)> eachFailedPicture;
  int failedPictureCount = 0;
  // The local references taken out of descriptions, handed over the same way.
  std::function<void(const std::function<void(const RemovedReference&)>&)> eachRemovedReference;
  // What the listing rules changed on each item, handed over the same way.
  std::function<void(const std::function<void(const ItemRuleChange&)>&)> eachRuleChange;
  PackageCheck check;
};

// A JSON string literal for UTF-8 text (the report's and the command line's JSON alike).
std::string jsonString(std::string_view utf8);

// The report as JSON text (UTF-8).
std::string runReportJson(const RunReport& report);

WriteResult writeRunReport(std::string_view path, const RunReport& report);

}  // namespace tessaly
