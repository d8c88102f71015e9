/*
 * Runs a WordMatcher over a title, or over the text pieces of HTML, counting each word found and,
 * in Replace mode only, building the new text. Each call builds its own matcher from the list's
 * rules.
 */
#include "rules/word_scan.hpp"

#include "rules/html_text.hpp"
#include "rules/word_matcher.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

// Hits are keyed by the list's spelling, so "SALE" and "sale" in the text count as one hit of the
// word as listed.
void tally(std::vector<WordHit>& hits, const std::string& word) {
  for (WordHit& h : hits)
    if (h.word == word) {
      ++h.count;
      return;
    }
  hits.push_back({word, 1});
}

// Scans one stretch of plain text; with `out`, writes the text with the replacements.
void scanText(std::string_view text, const WordMatcher& matcher, std::vector<WordHit>& hits,
              std::string* out) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    if (const WordRule* rule = matcher.matchAt(text, at, length)) {
      tally(hits, rule->word);
      // In Replace mode a rule without a replacement writes nothing, so the found word is removed.
      if (out && rule->replaces) *out += rule->replacement;
      at += length;
      continue;
    }
    // Without a match the scan moves by one whole character, so a match never starts on a trail
    // byte.
    const std::size_t step = gbkCharLength(text, at);
    if (out) out->append(text, at, step);
    at += step;
  }
}

}  // namespace

WordScan scanTitle(std::string_view gbkTitle, const WordList& list, WordsMode mode) {
  WordScan scan;
  const WordMatcher matcher(list.rules);
  // Off mode or a list with no words gives the text back as it is, with no hits.
  if (mode == WordsMode::Off || matcher.empty()) {
    scan.text = gbkTitle;
    return scan;
  }
  if (mode == WordsMode::Replace) {
    scanText(gbkTitle, matcher, scan.hits, &scan.text);
  } else {
    scanText(gbkTitle, matcher, scan.hits, nullptr);
    scan.text = gbkTitle;
  }
  return scan;
}

WordScan scanDescription(std::string_view gbkHtml, const WordList& list, WordsMode mode) {
  WordScan scan;
  const WordMatcher matcher(list.rules);
  if (mode == WordsMode::Off || matcher.empty()) {
    scan.text = gbkHtml;
    return scan;
  }
  const bool replace = mode == WordsMode::Replace;
  HtmlWriter writer;
  std::string changed;
  for (const HtmlPiece& piece : htmlPieces(gbkHtml)) {
    if (piece.kind != HtmlPiece::Kind::Text) {
      writer.tag(piece.bytes);
      continue;
    }
    changed.clear();
    scanText(piece.bytes, matcher, scan.hits, replace ? &changed : nullptr);
    writer.text(piece.bytes, replace ? std::string_view(changed) : piece.bytes);
  }
  // Outside Replace the HTML comes back byte for byte, not as the writer rebuilt it.
  scan.text = replace ? writer.take() : std::string(gbkHtml);
  return scan;
}

}  // namespace tessaly
