#pragma once
// One item of the data package, assembled from its item answer.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rules/description_cleanup.hpp"
#include "rules/listing_rules.hpp"
#include "rules/word_list.hpp"
#include "rules/word_scan.hpp"

namespace tessaly {

class XmlDocument;

// What the listing rules did to one item, one line per rule that changed something:
// `rule` names it ("price", "price-fit", "title", "title-cut", "stock", "title-words",
// "desc-words", "cleanup", "decoy"), `change` says what (GBK, "19.9 -> 24.9").
struct RuleChange {
  std::string rule;
  std::string change;
  bool operator==(const RuleChange&) const = default;
};

// Every field is GBK text, already decoded, mapped to the package's codes and adjusted.
struct ItemRecord {
  std::string itemId;
  std::string title;
  std::string cid;
  std::string seller_cids;
  std::string state;
  std::string city;
  std::string price;
  std::string num;
  std::string valid_thru;
  std::string freight_payer;
  std::string ems_fee;
  std::string express_fee;
  std::string post_fee;
  std::string list_time;
  std::string props;
  std::string modified;
  std::string approve_status;
  std::string has_warranty;
  std::string skus;
  std::string input_pids;
  std::string input_str;
  std::string outer_id;
  std::string property_alias;
  std::string desc;
  std::string pictureList;
  // The local copies the picture step pointed the description at ("file://" + path): the
  // only local files a description may name.
  std::vector<std::string> localCopies;
  // What the listing rules changed, and why the item is held back (not written) when
  // they hold it: `heldCode` ("decoy-price", "forbidden-words", "out-of-stock") and its
  // reason (GBK); empty while the item is written.
  std::vector<RuleChange> ruleChanges;
  std::string heldCode, heldReason;
};

// find -> replace pairs for the title and the description; an empty "find" is skipped.
using Replacements = std::array<std::pair<std::string, std::string>, 3>;

// The settings the assembly reads, taken from the options when the item starts so that
// an edit on the configuration page applies from the next item on.
struct RecordSettings {
  bool adjustPrice = false;
  std::string pricePercent = "100";
  std::string priceDecimals;  // a whole number 0-6 rounds adjusted prices; anything else does not
  bool unifyStock = false;
  std::string stockValue = "100";
  int packageVersion = 5;
  Replacements replacements;
  // The listing rules beyond the percentage and the uniform stock (all off by default).
  // The percentage, decimals and uniform stock are the fields above.
  ListingRules rules;
  WordsMode wordsMode = WordsMode::Off;
  std::shared_ptr<const WordList> words;  // read once at Start; none: no word rule
  CleanupSettings cleanup;
};

// Where the assembly's progress lines go (the text after the time stamp).
using LogLine = std::function<void(const std::string&)>;

// Position of the item in the run, for the progress lines.
struct ItemProgress {
  int worker = 0;
  int item = 0;
  int total = 0;
};

// Fills `record` (everything but pictureList) from the answer loaded in `answer`, with the
// listing rules applied; `listPrice` is the price the list recorded when the item was
// gathered (the decoy guard compares the answer's price with it; empty: not compared).
void assembleItemRecord(const XmlDocument& answer, const std::string& itemId,
                        const RecordSettings& settings, const ItemProgress& progress,
                        const LogLine& log, ItemRecord& record, std::string_view listPrice = {});

// The lines of an item whose answer could not be had: the start of the basic
// information, then, in place of its success line, the failure with its reason.
void logFetchFailure(const ItemProgress& progress, const std::string& reason, const LogLine& log);

// The individual rules, exposed for the picture step and for tests.
std::string cleanTitle(std::string_view title);
// The description with its entities decoded, its CR LF removed and the replacement pairs
// applied, then its ASCII commas made full-width. Quotes stay as single characters.
std::string decodeDescription(std::string_view desc, const Replacements& replacements = {});
std::string adjustPriceText(std::string_view price, const RecordSettings& settings);
std::string mapFreightPayer(std::string_view value, int packageVersion);
std::string mapApproveStatus(std::string_view value);
std::string mapWarranty(std::string_view value);
std::string terminateProps(std::string_view props);

}  // namespace tessaly
