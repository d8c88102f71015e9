/*
 * Turns the listing and download settings given as command-line flags into changes to an
 * OptionsStore, and prints the effective options back as text. addTo registers every flag on a
 * subcommand before parsing, and each value lands in an optional or a flag field so that "not
 * given" can be told apart from "given". applyTo runs after the options file has been loaded into
 * the store, and writes only the flags that were given, converting them to GBK. Values left
 * untouched keep the file's setting. describeOptions and describeRules read an Options snapshot
 * back out as UTF-8 lines, with the key lines first and the derived listing rules after them.
 */
#include "cli/option_flags.hpp"

#include "config/options_file.hpp"
#include "model/endpoints.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly::cli {

void OptionFlags::addTo(CLI::App& command) {
  // When --options is not given, optionsFile stays empty and optionsPathFor falls back to the run
  // directory's file.
  command.add_option("--options", optionsFile,
                     "Options file (default: <run directory>/options/options.ini)");
  command.add_option("--layout", layout, "Package layout: 4 (4.x) or 5 (5.x)")
      ->check(CLI::IsMember({4, 5}));
  // The percent is kept as the text the user typed; CLI::Number only checks that it parses as a
  // number.
  command
      .add_option("--price-percent", pricePercent,
                  "Adjust prices to P percent (turns price adjustment on)")
      ->check(CLI::Number);
  command.add_option("--price-decimals", priceDecimals, "Decimal places of adjusted prices (0-4)")
      ->check(CLI::Range(0, 6));
  // Whether this figure is the uniform stock or the N of a cap or buffer is decided in applyTo by
  // --stock-mode.
  command.add_option("--stock", stock, "Set every stock figure to N (turns stock unification on)")
      ->check(CLI::NonNegativeNumber);
  // These flags can only switch a setting on; leaving them out keeps whatever the options file
  // says.
  command.add_flag("--desc-pictures", descPictures, "Download the description pictures");
  command.add_flag("--hosted-only", hostedOnly, "Only the marketplace's own description pictures");
  command
      .add_option(
          "--picture-failure", pictureFailure,
          "A description picture that fails: 1 keep the address, 2 delete it, 3 retry then delete")
      ->check(CLI::IsMember({1, 2, 3}));
  command
      .add_option(
          "--picture-connections", pictureConnections,
          "Pictures one item downloads at once, the run five times that (1: one after another)")
      ->check(CLI::Range(1, kMaxPictureConnections));
  // Takes one to three FROM=TO values. The check rejects a value with no '=' or with '=' first,
  // but TO may be empty, so "促销=" removes that text. Because the split is at the first '=',
  // "a=b=c" gives FROM "a" and TO "b=c".
  command.add_option("--replace", replacements, "FROM=TO in titles and descriptions (up to three)")
      ->expected(1, 3)
      ->take_all()
      ->check([](const std::string& pair) -> std::string {
        const std::size_t eq = pair.find('=');
        return eq == std::string::npos || eq == 0 ? "expected FROM=TO with a non-empty FROM" : "";
      });

  // Builds a validator around parseAmount. Only --price-add passes allowSign=true, so a negative
  // amount such as "-5" is accepted there and rejected for --price-min and --price-max.
  auto amount = [](bool allowSign) {
    return CLI::Validator(
        [allowSign](const std::string& v) -> std::string {
          return parseAmount(v, allowSign) ? "" : "expected an amount in yuan such as 5 or 2.5";
        },
        "AMOUNT");
  };
  command.add_option("--price-add", priceAdd, "Add this amount to every price (may be negative)")
      ->check(amount(true));
  // The bands are parsed here only to validate them; the text itself is what gets stored and
  // parsed again by the rules.
  command
      .add_option("--price-bands", priceBands,
                  "Percent per price band, e.g. \"0-50:150%+5;50-200:130%;200-:120%\"")
      ->check(CLI::Validator(
          [](const std::string& v) -> std::string {
            return parsePriceBands(v)
                       ? ""
                       : "expected from-to:percent%[+add] bands that do not overlap, "
                         "joined by ;";
          },
          "BANDS"));
  command.add_option("--price-ending", priceEnding, "Price ending: none, 0, 9, .9 or .99")
      ->check(CLI::IsMember({"none", "0", "9", ".9", ".99"}));
  command.add_option("--price-min", priceMin, "Lowest price after the rules")->check(amount(false));
  command.add_option("--price-max", priceMax, "Highest price after the rules")
      ->check(amount(false));
  command
      .add_option("--stock-mode", stockMode,
                  "Stock: keep the source's, uniform N, cap at N, or buffer (source minus N); N "
                  "is --stock")
      ->check(CLI::IsMember({"keep", "uniform", "cap", "buffer"}));
  command.add_flag("--skip-out-of-stock", skipOutOfStock,
                   "Leave items whose stock ends at 0 out of the package");
  command.add_option("--title-prefix", titlePrefix, "Put this text before every title");
  command.add_option("--title-suffix", titleSuffix, "Put this text after every title");
  command
      .add_option("--title-max-bytes", titleMaxBytes,
                  "Cut titles to N GBK bytes (0: never). Without it titles are cut to 60 bytes "
                  "only while a prefix or suffix is set")
      ->check(CLI::Range(0, 10000));
  // CLI::ExistingFile rejects a missing word-list file at parse time, before any options are
  // loaded.
  command.add_option("--words", words, "Forbidden-word list (default: options/违禁词.txt)")
      ->check(CLI::ExistingFile);
  command
      .add_option("--words-mode", wordsMode,
                  "Forbidden words in titles and descriptions: off, flag (report only), replace, "
                  "hold (the item is not written)")
      ->check(CLI::IsMember({"off", "flag", "replace", "hold"}));
  command.add_flag("--strip-links", stripLinks, "Take links out of descriptions");
  command.add_flag("--strip-contacts", stripContacts,
                   "Take contact details (QQ, WeChat, phone numbers) out of descriptions");
  command
      .add_option("--strip-words", stripWords, "Take the words of this file out of descriptions")
      ->check(CLI::ExistingFile);
  command
      .add_option("--decoy-guard", decoyGuard,
                  "Items with a decoy price (0, an anchor such as 9999, outside their SKU prices, "
                  "3x off the list): off, flag, or hold (not written)")
      ->check(CLI::IsMember({"off", "flag", "hold"}));
}

// All changes happen inside one store.update call. A field changes only if its flag was given or
// its switch is set, so no flag ever clears a setting from the file.
void OptionFlags::applyTo(OptionsStore& store) const {
  store.update([this](Options& o) {
    if (layout) o.packageVersion = *layout;
    if (pricePercent) {
      o.adjustPrice = true;
      o.pricePercent = *pricePercent;
    }
    if (priceDecimals) o.priceDecimals = *priceDecimals;
    // --stock is the figure of the stock mode: the uniform stock, or a cap's or buffer's N.
    const bool limitMode = stockMode && (*stockMode == "cap" || *stockMode == "buffer");
    if (stock && limitMode) {
      o.stockLimit = *stock;
    } else if (stock) {
      o.unifyStock = true;
      o.stockValue = *stock;
    }
    if (stockMode) {
      o.stockMode = *stockMode;
      if (!limitMode) o.unifyStock = *stockMode == "uniform";
    }
    if (descPictures) o.downloadDescPictures = true;
    if (hostedOnly) o.hostedPicturesOnly = true;
    if (pictureFailure) o.pictureFailureMode = *pictureFailure;
    if (pictureConnections) o.pictureConnections = *pictureConnections;
    // The i-th --replace value overwrites slot i (from1/to1, from2/to2, from3/to3), and slots with
    // no flag keep the file's texts. A fourth or later value is ignored.
    std::pair<std::string*, std::string*> slots[] = {{&o.replaceFrom1, &o.replaceTo1},
                                                     {&o.replaceFrom2, &o.replaceTo2},
                                                     {&o.replaceFrom3, &o.replaceTo3}};
    for (std::size_t i = 0; i < replacements.size() && i < 3; ++i) {
      // The validator in addTo has already guaranteed an '=' that is not first, so both substr
      // calls are in range.
      const std::size_t eq = replacements[i].find('=');
      *slots[i].first = utf8ToGbk(replacements[i].substr(0, eq));
      *slots[i].second = utf8ToGbk(replacements[i].substr(eq + 1));
    }
    // set converts the value to GBK and writes it only when the flag was given.
    auto set = [](std::string& field, const std::optional<std::string>& value) {
      if (value) field = utf8ToGbk(*value);
    };
    set(o.priceAdd, priceAdd);
    set(o.priceBands, priceBands);
    set(o.priceEnding, priceEnding);
    set(o.priceMin, priceMin);
    set(o.priceMax, priceMax);
    if (skipOutOfStock) o.skipOutOfStock = true;
    set(o.titlePrefix, titlePrefix);
    set(o.titleSuffix, titleSuffix);
    // The byte limit is stored as decimal text, the same form the options file uses: 40 becomes
    // "40".
    if (titleMaxBytes) o.titleMaxBytes = std::to_string(*titleMaxBytes);
    // File names go through gbkPath rather than utf8ToGbk, the same conversion optionsPathFor
    // uses.
    if (words) o.wordsFile = gbkPath(*words);
    set(o.wordsMode, wordsMode);
    if (stripLinks) o.stripLinks = true;
    if (stripContacts) o.stripContacts = true;
    if (stripWords) o.stripWordsFile = gbkPath(*stripWords);
    set(o.decoyGuard, decoyGuard);
  });
}

std::string optionsPathFor(const OptionFlags& flags) {
  return flags.optionsFile.empty() ? optionsFilePath(runDirectory()) : gbkPath(flags.optionsFile);
}

// DL_PIC.fall is printed from the argument, not from o.pictureFailureMode, so the output shows the
// mode the run will actually use.
std::string describeOptions(const Options& o, int activePictureFailureMode) {
  // 真 and 假 are the true and false values the options file itself uses.
  auto yes = [](bool b) { return std::string(b ? "真" : "假"); };
  auto text = [](const std::string& gbkText) { return gbkToUtf8(gbkText); };
  std::string out;
  out += "DL_PIC.download = " + yes(o.downloadDescPictures) + "\n";
  out += "DL_PIC.taobao_only = " + yes(o.hostedPicturesOnly) + "\n";
  out += "DL_PIC.fall = " + std::to_string(activePictureFailureMode) + "\n";
  out += "PR_INFO.p_type = " + yes(o.adjustPrice) + "\n";
  out += "PR_INFO.n_type = " + yes(o.unifyStock) + "\n";
  out += "PR_INFO.price = " + text(o.pricePercent) + "\n";
  out += "PR_INFO.price_num = " + text(o.priceDecimals) + "\n";
  out += "PR_INFO.num = " + text(o.stockValue) + "\n";
  out += "REPLACE.1 = " + text(o.replaceFrom1) + " -> " + text(o.replaceTo1) + "\n";
  out += "REPLACE.2 = " + text(o.replaceFrom2) + " -> " + text(o.replaceTo2) + "\n";
  out += "REPLACE.3 = " + text(o.replaceFrom3) + " -> " + text(o.replaceTo3) + "\n";
  out += "DL_PIC.connections = " + std::to_string(o.pictureConnections) + "\n";
  // Only a packageVersion of exactly 4 prints 4; any other value is shown as 5.
  out += "SAVE.type = " + std::to_string(o.packageVersion == 4 ? 4 : 5) + "\n";
  out += "PRICE.add = " + text(o.priceAdd) + "\n";
  out += "PRICE.bands = " + text(o.priceBands) + "\n";
  out += "PRICE.ending = " + text(o.priceEnding) + "\n";
  out += "PRICE.min = " + text(o.priceMin) + "\n";
  out += "PRICE.max = " + text(o.priceMax) + "\n";
  out += "STOCK.mode = " + text(o.stockMode) + "\n";
  out += "STOCK.limit = " + text(o.stockLimit) + "\n";
  out += "STOCK.skip_empty = " + yes(o.skipOutOfStock) + "\n";
  out += "TITLE.prefix = " + text(o.titlePrefix) + "\n";
  out += "TITLE.suffix = " + text(o.titleSuffix) + "\n";
  out += "TITLE.max_bytes = " + text(o.titleMaxBytes) + "\n";
  out += "WORDS.file = " + pathTextToUtf8(o.wordsFile) + "\n";
  out += "WORDS.mode = " + text(o.wordsMode) + "\n";
  out += "DESC.links = " + yes(o.stripLinks) + "\n";
  out += "DESC.contacts = " + yes(o.stripContacts) + "\n";
  out += "DESC.words = " + pathTextToUtf8(o.stripWordsFile) + "\n";
  out += "GUARD.mode = " + text(o.decoyGuard) + "\n";
  // The rule summary follows the raw keys, so the output shows both what is set and what it
  // amounts to.
  return out + describeRules(o);
}

// Reads the parsed values from listingRulesOf, so the output reflects what a run applies rather
// than the raw keys. The percent text, the uniform stock, the words mode and the description
// settings are read from the Options fields directly.
std::string describeRules(const Options& o) {
  const ListingRules r = listingRulesOf(o);
  std::string price;
  // Joins the price parts with ", ", e.g. "120%, ending .9, 2 decimals"; with no parts, "as
  // listed" is printed instead.
  auto part = [&price](const std::string& text) { price += (price.empty() ? "" : ", ") + text; };
  if (r.price.percentOn) part(gbkToUtf8(o.pricePercent) + "%");
  if (!r.price.bands.empty()) part("bands " + priceBandsText(r.price.bands));
  if (r.price.add != 0) part("add " + formatDecimal(r.price.add));
  if (r.price.ending != PriceEnding::None) part("ending " + priceEndingText(r.price.ending));
  if (r.price.min) part("min " + formatDecimal(*r.price.min));
  if (r.price.max) part("max " + formatDecimal(*r.price.max));
  // A negative decimals count prints nothing.
  if (r.price.decimals >= 0) part(std::to_string(r.price.decimals) + " decimals");
  std::string stock = stockModeText(r.stock.mode);
  if (r.stock.mode == StockMode::Uniform) stock += " " + gbkToUtf8(r.stock.uniform);
  if (r.stock.mode == StockMode::Cap || r.stock.mode == StockMode::Buffer)
    stock += " " + std::to_string(r.stock.limit);
  if (r.stock.skipEmpty) stock += ", items at 0 left out";
  std::string title;
  if (!r.title.prefix.empty()) title += "prefix \"" + gbkToUtf8(r.title.prefix) + "\", ";
  if (!r.title.suffix.empty()) title += "suffix \"" + gbkToUtf8(r.title.suffix) + "\", ";
  // A maxBytes of 0 or less reads "not cut". With prefix "新品" and 60 bytes the line is: prefix
  // "新品", cut at 60 bytes.
  title += r.title.maxBytes > 0 ? "cut at " + std::to_string(r.title.maxBytes) + " bytes"
                                : std::string("not cut");
  std::string out = "rule price: " + (price.empty() ? std::string("as listed") : price) + "\n";
  out += "rule stock: " + stock + "\n";
  out += "rule title: " + title + "\n";
  // A blank or empty words mode counts as "off". The list file is named only when the mode is not
  // off, and an empty wordsFile shows the default path.
  const std::string wordsMode = trimBlanks(o.wordsMode).empty() ? "off" : trimBlanks(o.wordsMode);
  out += "rule words: " + wordsMode +
         (wordsMode == "off" ? std::string()
                             : " with " + (o.wordsFile.empty() ? std::string("options/违禁词.txt")
                                                               : pathTextToUtf8(o.wordsFile))) +
         "\n";
  std::string desc;
  if (o.stripLinks) desc += "links, ";
  if (o.stripContacts) desc += "contacts, ";
  if (!o.stripWordsFile.empty()) desc += "words of " + pathTextToUtf8(o.stripWordsFile) + ", ";
  // substr drops the trailing ", ", so "links, contacts, " prints as "strip links, contacts".
  out += "rule description: " +
         (desc.empty() ? std::string("as listed") : "strip " + desc.substr(0, desc.size() - 2)) +
         "\n";
  out += std::string("rule decoy guard: ") + guardModeText(r.guard) + "\n";
  return out;
}

}  // namespace tessaly::cli
