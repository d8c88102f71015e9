// The word rules over any bytes: a word list (first part) and a title or description (the
// rest) go through readWordList, scanTitle, scanDescription and cleanDescription. Flag and
// Hold never change the text; Replace and the clean-up never change a byte of a tag or of
// a script or style (the <a> tags a link clean-up drops aside); nothing faults.
//
// Input: one byte of clean-up switches (1 links, 2 contacts, 4 the list's words as words
// to remove), the word list, "\n--\n", then the text.
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "rules/description_cleanup.hpp"
#include "rules/html_text.hpp"
#include "rules/word_list.hpp"
#include "rules/word_scan.hpp"

namespace {

using tessaly::fuzz::fail;

// The tags, scripts and styles of a description in order; without <a> and </a> when
// `withoutAnchors`.
std::vector<std::string> markup(std::string_view html, bool withoutAnchors) {
  std::vector<std::string> out;
  for (const tessaly::HtmlPiece& p : tessaly::htmlPieces(html)) {
    if (p.kind == tessaly::HtmlPiece::Kind::Text) continue;
    if (withoutAnchors && p.kind == tessaly::HtmlPiece::Kind::Tag) {
      const std::string name = tessaly::tagName(p.bytes);
      if (name == "a" || name == "/a") continue;
    }
    out.emplace_back(p.bytes);
  }
  return out;
}

int totalHits(const tessaly::WordScan& scan) {
  int total = 0;
  for (const tessaly::WordHit& h : scan.hits) {
    if (h.count < 1) fail("a hit counted no occurrence", h.word);
    total += h.count;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned switches = data[0];
  std::string_view text = tessaly::fuzz::asText(data + 1, size - 1);
  const std::string_view listBytes = tessaly::fuzz::takeUntil(text, "\n--\n");

  const tessaly::WordList list = tessaly::readWordList(listBytes);
  for (std::size_t i = 0; i < list.rules.size(); ++i) {
    if (list.rules[i].word.empty()) fail("the list holds an empty word", listBytes);
    if (i > 0 && list.rules[i].word.size() > list.rules[i - 1].word.size())
      fail("a longer word comes after a shorter one", listBytes);
  }

  using tessaly::WordsMode;
  for (WordsMode mode : {WordsMode::Flag, WordsMode::Hold}) {
    if (tessaly::scanTitle(text, list, mode).text != text) fail("flagging changed a title", text);
    if (tessaly::scanDescription(text, list, mode).text != text)
      fail("flagging changed a description", text);
  }
  const tessaly::WordScan title = tessaly::scanTitle(text, list, WordsMode::Replace);
  if (totalHits(title) != totalHits(tessaly::scanTitle(text, list, WordsMode::Flag)))
    fail("replacing found other words than flagging", text);
  const std::vector<std::string> tags = markup(text, false);
  const tessaly::WordScan description = tessaly::scanDescription(text, list, WordsMode::Replace);
  totalHits(description);
  if (markup(description.text, false) != tags) fail("replacing words changed a tag", text);

  tessaly::CleanupSettings settings;
  settings.links = (switches & 1) != 0;
  settings.contacts = (switches & 2) != 0;
  if (switches & 4) settings.words = tessaly::readPlainWordLines(listBytes);
  tessaly::CleanupCounts counts;
  const std::string cleaned = tessaly::cleanDescription(text, settings, counts);
  if (markup(cleaned, settings.links) != markup(text, settings.links))
    fail("the clean-up changed a tag", text);
  if ((!settings.links && counts.links) ||
      (!settings.contacts && counts.qq + counts.wechat + counts.phones) || counts.total() < 0)
    fail("the clean-up counted what it was not asked to remove", text);
  if (counts.total() == 0 && cleaned != text)
    fail("the clean-up changed text it counted no change in", text);
  return 0;
}
