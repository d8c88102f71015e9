#include "rules/row_preview.hpp"

#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

// Held outranks flagged: one finding that holds the item holds it.
void note(PreviewRow& p, PreviewVerdict verdict, const std::string& code,
          const std::string& reason) {
  if (verdict > p.verdict) p.verdict = verdict;
  p.code += (p.code.empty() ? "" : "; ") + code;
  p.reason += (p.reason.empty() ? "" : "; ") + reason;
}

}  // namespace

PreviewRow previewRow(int row, const std::string& id, const std::string& gbkTitle,
                      const std::string& listPrice, const PreviewSettings& s) {
  PreviewRow p;
  p.row = row;
  p.id = id;
  p.titleBefore = gbkTitle;
  p.priceBefore = listPrice;

  std::string title = gbkTitle;
  for (const auto& [from, to] : s.replacements)
    if (!from.empty()) title = replaceAll(title, from, to);
  if (s.wordsMode != WordsMode::Off && s.words) {
    WordScan scan = scanTitle(title, *s.words, s.wordsMode);
    p.words = scan.hits;
    title = std::move(scan.text);
    if (!p.words.empty() && (s.wordsMode == WordsMode::Flag || s.wordsMode == WordsMode::Hold)) {
      std::string found;
      for (const WordHit& hit : p.words) found += (found.empty() ? "" : gbk("、")) + hit.word;
      note(p, s.wordsMode == WordsMode::Hold ? PreviewVerdict::Held : PreviewVerdict::Flagged,
           "forbidden-words", gbk("标题含违禁词：") + found);
    }
  }
  const TitleResult titled = applyTitleRules(title, s.rules.title);
  p.titleAfter = titled.text;
  p.titleCut = titled.cut;

  p.priceAfter = applyPriceRules(listPrice, s.rules.price);
  // The list knows no SKUs and is its own list price: the guard sees zero and anchor
  // prices here, the rest once the item's answer is in.
  if (s.rules.guard != GuardMode::Off)
    if (const std::optional<DecoyFinding> decoy = findDecoyPrice(listPrice, {}, {}))
      note(p, s.rules.guard == GuardMode::Hold ? PreviewVerdict::Held : PreviewVerdict::Flagged,
           "decoy-price", decoy->reason);
  return p;
}

const char* previewVerdictText(PreviewVerdict verdict) {
  switch (verdict) {
    case PreviewVerdict::Written:
      return "written";
    case PreviewVerdict::Flagged:
      return "flagged";
    case PreviewVerdict::Held:
      return "held";
  }
  return "written";
}

}  // namespace tessaly
