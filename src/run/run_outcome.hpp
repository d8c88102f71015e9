#pragma once
// What became of each item of a run and of each picture that failed, so that every
// failure can be named: in the log, in the run's report and in the journal.
#include <string>
#include <vector>

#include "package/item_record.hpp"
#include "package/picture_failure.hpp"

namespace tessaly {

// Held: the listing rules kept the item out of the package (a decoy price, forbidden
// words, no stock): not written, not failed, not fetched again.
enum class ItemStatus { Pending, Succeeded, Failed, Stopped, Held };

struct ItemOutcome {
  int row = 0;                // 1-based position in the run's rows
  std::string itemId, title;  // GBK
  ItemStatus status = ItemStatus::Pending;
  std::string reason;  // GBK, empty on success
  std::string
      code;  // ASCII reason code for reports ("no-answer", "api-error", "no-title", "stopped", ...)
  std::vector<PictureFailure> pictureFailures;
  // Local references taken out of the description (GBK, as it wrote them).
  std::vector<std::string> removedReferences;
  // What the listing rules changed (a held item's reason is `reason`, with `code`).
  std::vector<RuleChange> ruleChanges;
};

}  // namespace tessaly
