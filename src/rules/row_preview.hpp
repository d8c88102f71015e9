#pragma once
// What the listing rules will make of a list row, before anything is downloaded: the
// title and price rules, the word scan and the decoy guard, as far as the list's own title
// and price allow (no SKUs, stock or description yet). The command line's preview and the
// window's 预览 show the same rows.
#include <string>
#include <utility>
#include <vector>

#include "rules/listing_rules.hpp"
#include "rules/word_list.hpp"
#include "rules/word_scan.hpp"

namespace tessaly {

struct PreviewSettings {
  ListingRules rules;
  // The title's find -> replace pairs (GBK), which run before the title rules.
  std::vector<std::pair<std::string, std::string>> replacements;
  WordsMode wordsMode = WordsMode::Off;
  const WordList* words = nullptr;  // none: no word scan
};

enum class PreviewVerdict { Written, Flagged, Held };

struct PreviewRow {
  int row = 0;  // 1-based
  std::string id;
  std::string titleBefore, titleAfter;  // GBK
  bool titleCut = false;
  std::string priceBefore, priceAfter;
  std::vector<WordHit> words;  // found in the title
  PreviewVerdict verdict = PreviewVerdict::Written;
  // Flagged or held: the codes ("decoy-price", "forbidden-words") and reasons (GBK), one
  // per finding, joined by "; ".
  std::string code, reason;
};

PreviewRow previewRow(int row, const std::string& id, const std::string& gbkTitle,
                      const std::string& listPrice, const PreviewSettings& settings);

const char* previewVerdictText(PreviewVerdict verdict);

}  // namespace tessaly
