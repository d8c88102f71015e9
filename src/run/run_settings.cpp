/*
 * Builds the settings a run uses from one snapshot of the options: row-making rules, word lists,
 * text replacements and picture fetching. It also derives from them what the list preview needs,
 * sharing the loaded word list rather than copying it.
 */
#include "run/run_settings.hpp"

#include "model/endpoints.hpp"
#include "rules/default_words.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {

namespace {

// Matching happens after trimming and is case-sensitive: " hold " gives Hold, while Hold, an empty
// text or anything unknown gives Off.
WordsMode wordsModeOf(std::string_view text) {
  const std::string t = trimBlanks(text);
  return t == "flag"      ? WordsMode::Flag
         : t == "replace" ? WordsMode::Replace
         : t == "hold"    ? WordsMode::Hold
                          : WordsMode::Off;
}

}  // namespace

std::string wordListPath(const Options& o) {
  if (!o.wordsFile.empty()) return o.wordsFile;
  std::string folder = runDirectory();
  // A slash is added only when missing, so a run directory of /a/ and one of /a both give
  // /a/options.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return installDefaultWordList(folder + "options");
}

RunSettings runSettingsFrom(const OptionsStore& store) {
  const Options o = store.snapshot();
  RunSettings s;
  s.record.adjustPrice = o.adjustPrice;
  s.record.pricePercent = o.pricePercent;
  s.record.priceDecimals = o.priceDecimals;
  s.record.unifyStock = o.unifyStock;
  s.record.stockValue = o.stockValue;
  // Only 4 is kept as given; any other value, 3 or 6 alike, becomes 5.
  s.record.packageVersion = o.packageVersion == 4 ? 4 : 5;
  // The listing rules, read once: the word lists too, so that a run never mixes two lists.
  s.record.rules = listingRulesOf(o);
  // The uniform-stock flag copied from the options above is replaced by what the stock rule says.
  s.record.unifyStock = s.record.rules.stock.mode == StockMode::Uniform;
  s.record.wordsMode = wordsModeOf(o.wordsMode);
  // The word list is read only when a words mode is on. loaded.problem is stored whether or not a
  // list came back.
  if (s.record.wordsMode != WordsMode::Off) {
    WordListLoad loaded = loadWordList(wordListPath(o));
    if (loaded.list) s.record.words = std::make_shared<const WordList>(std::move(*loaded.list));
    s.wordsProblem = loaded.problem;
  }
  s.record.cleanup.links = o.stripLinks;
  s.record.cleanup.contacts = o.stripContacts;
  if (!o.stripWordsFile.empty()) {
    if (const std::optional<std::string> bytes = readWholeFile(o.stripWordsFile))
      s.record.cleanup.words = readPlainWordLines(*bytes);
    else
      s.wordsProblem = gbk("词表读不出来：") + o.stripWordsFile;
  }
  // There are always three pairs, in the order of the options, whether they are filled in or not.
  s.record.replacements = {{{o.replaceFrom1, o.replaceTo1},
                            {o.replaceFrom2, o.replaceTo2},
                            {o.replaceFrom3, o.replaceTo3}}};
  s.downloadDescPictures = o.downloadDescPictures;
  s.hostedPicturesOnly = o.hostedPicturesOnly;
  s.pictureFailureMode = store.activePictureFailureMode();
  s.pictureConnections = o.pictureConnections;
  return s;
}

PreviewSettings previewSettingsOf(const RunSettings& run) {
  PreviewSettings settings;
  settings.rules = run.record.rules;
  for (const auto& pair : run.record.replacements) settings.replacements.push_back(pair);
  settings.wordsMode = run.record.wordsMode;
  // A raw pointer into run's shared list, null when no list was loaded.
  settings.words = run.record.words.get();
  return settings;
}

}  // namespace tessaly
