/*
 * Builds one package item from an item answer. assembleItemRecord reads each field under the
 * item's answer path and maps the marketplace values to the package's codes. It then runs the
 * title, price, stock, SKU, guard and description rules in a fixed order. Each rule that alters
 * something appends a RuleChange, and the first rule that holds the item sets heldCode and
 * heldReason for good. Progress goes to the LogLine callback as a start and a done line for the
 * basic information, then for the description.
 */
#include "package/item_record.hpp"

#include "rules/listing_rules.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"
#include "support/xml_document.hpp"

namespace tessaly {
namespace {

// Every field path starts here; a SKU's fields add "skus/@k/" with k counted from 1.
const std::string kItem = "item_get_response/item/";

std::string progressText(const ItemProgress& p) {
  // Item 3 of 40 reads "3/40".
  return std::to_string(p.item) + "/" + std::to_string(p.total);
}

std::string applyReplacements(std::string text, const Replacements& replacements) {
  for (const auto& [from, to] : replacements)
    if (!from.empty()) text = replaceAll(text, from, to);
  return text;
}

// The decimals setting when it is a whole number from 0 to 6, else -1.
int decimalPlaces(std::string_view text) {
  const std::string t = trimBlanks(text);
  // Blanks are trimmed first, so " 3 " gives 3, while "10", "2.0" or an empty setting gives -1 (no
  // rounding).
  if (t.size() != 1 || t[0] < '0' || t[0] > '6') return -1;
  return t[0] - '0';
}

}  // namespace

std::string cleanTitle(std::string_view title) {
  std::string t = replaceAll(title, "&amp;", " ");
  // After "&amp;" becomes a blank, any leftover "amp;" is dropped, so "&amp;amp;" ends as a single
  // blank.
  t = replaceAll(t, "amp;", "");
  t = replaceAll(t, "&apos;", "'");
  // The package check counts every "?" left in a title as a lost character, so real question marks
  // must become blanks here.
  for (const char* c : {"*", "|", "<", ">", ".", "?"}) t = replaceAll(t, c, " ");
  return t;
}

std::string decodeDescription(std::string_view desc, const Replacements& replacements) {
  static const std::string kFullWidthComma = gbk("，");
  // Quotes stay single here: the package writer doubles them in every quoted field.
  std::string d = replaceAll(desc, "&quot;", "\"");
  d = replaceAll(d, "&lt;", "<");
  d = replaceAll(d, "&gt;", ">");
  // Only the doubly escaped non-breaking space is decoded; a plain "&amp;" stays as written.
  d = replaceAll(d, "&amp;nbsp;", " ");
  d = replaceAll(d, "\r\n", "");
  // The user's pairs see the text as it reads, ASCII commas included.
  d = applyReplacements(std::move(d), replacements);
  // The commas are converted last, so ASCII commas that a replacement pair inserted become
  // full-width too.
  return replaceAll(d, ",", kFullWidthComma);
}

std::string adjustPriceText(std::string_view price, const RecordSettings& settings) {
  PriceRules rules;
  rules.percentOn = true;
  rules.percent = settings.pricePercent;
  // Unlike a run's rules, the percentage applies even when adjustPrice is off; a decimals value of
  // -1 means no rounding.
  rules.decimals = decimalPlaces(settings.priceDecimals);
  return applyPriceRules(price, rules);
}

std::string mapFreightPayer(std::string_view value, int packageVersion) {
  // Version 4 packages use the opposite codes (seller "2", buyer "1"); an empty value gives "0",
  // and any other value passes through unchanged.
  if (value == "seller") return packageVersion == 4 ? "2" : "1";
  if (value == "buyer") return packageVersion == 4 ? "1" : "2";
  if (value.empty()) return "0";
  return std::string(value);
}

std::string mapApproveStatus(std::string_view value) {
  // An empty status becomes "100" and "onsale" becomes "200"; anything else is copied unchanged.
  if (value.empty()) return "100";
  if (value == "onsale") return "200";
  return std::string(value);
}

std::string mapWarranty(std::string_view value) {
  return value == "true" ? "1" : "0";
}

std::string terminateProps(std::string_view props) {
  // Appended unless the last ";" is the first character (so ";x" stays as it is).
  const std::size_t last = props.rfind(';');
  std::string out(props);
  // rfind returns npos when there is no ";", so "" becomes ";" and "a:b" becomes "a:b;".
  if (last != 0) out += ';';
  return out;
}

void logFetchFailure(const ItemProgress& progress, const std::string& reason, const LogLine& log) {
  const std::string worker = gbk("线程：") + std::to_string(progress.worker);
  const std::string at = progressText(progress);
  // The start line comes first so the log reads like a normal item's, with the failure taking the
  // place of the success line.
  log(worker + gbk("  开始获取 第：") + at + gbk(" 个宝贝   基本信息！\r\n"));
  log(worker + gbk("  获取失败 第：") + at + gbk(" 个宝贝   基本信息！") + reason + "\r\n");
}

namespace {

// The price rules of a run: the percentage, decimals and uniform stock stay the settings
// they always were; the rest come from the listing rules.
PriceRules priceRulesOf(const RecordSettings& settings) {
  PriceRules rules = settings.rules.price;
  rules.percentOn = settings.adjustPrice;
  rules.percent = settings.pricePercent;
  // With adjustPrice off, the percentage is carried but disabled and no rounding applies; the
  // other price rules still come from the listing rules.
  rules.decimals = settings.adjustPrice ? decimalPlaces(settings.priceDecimals) : -1;
  return rules;
}

StockRules stockRulesOf(const RecordSettings& settings) {
  StockRules rules = settings.rules.stock;
  // Uniform stock comes only from the setting; a Uniform mode in the listing rules without
  // unifyStock falls back to Keep.
  if (settings.unifyStock) {
    rules.mode = StockMode::Uniform;
    rules.uniform = settings.stockValue;
  } else if (rules.mode == StockMode::Uniform) {
    rules.mode = StockMode::Keep;
  }
  return rules;
}

std::string hitsText(const std::vector<WordHit>& hits) {
  std::string out;
  for (const WordHit& hit : hits) {
    if (!out.empty()) out += gbk("、");
    out += hit.word;
    // Hits "A" twice and "B" once read "Ax2、B".
    if (hit.count > 1) out += "x" + std::to_string(hit.count);
  }
  return out;
}

std::string wordsAction(WordsMode mode) {
  return mode == WordsMode::Replace ? gbk("（已替换）")
         : mode == WordsMode::Hold  ? gbk("（暂不写入）")
                                    : gbk("（仅提示）");
}

std::string cleanupText(const CleanupCounts& c) {
  std::string out;
  auto part = [&out](const char* name, int count) {
    // Zero counts are left out, so 2 links and 1 phone read as just those two parts.
    if (count == 0) return;
    if (!out.empty()) out += gbk("、");
    out += gbk(name) + " " + std::to_string(count);
  };
  part("链接", c.links);
  part("QQ", c.qq);
  part("微信", c.wechat);
  part("电话", c.phones);
  part("词语", c.words);
  return out;
}

}  // namespace

void assembleItemRecord(const XmlDocument& answer, const std::string& itemId,
                        const RecordSettings& settings, const ItemProgress& progress,
                        const LogLine& log, ItemRecord& record, std::string_view listPrice) {
  const std::string worker = gbk("线程：") + std::to_string(progress.worker);
  const std::string at = progressText(progress);
  static const std::string kBasicStart = gbk("  开始获取 第：");
  static const std::string kBasicDone = gbk("  获取成功 第：");
  static const std::string kBasicTail = gbk(" 个宝贝   基本信息！\r\n");
  static const std::string kDescDone = gbk("  成功获取 第：");
  static const std::string kDescTail = gbk("  个宝贝   描述信息！\r\n");
  static const std::string kArrow = " -> ";

  auto field = [&](const char* name) { return answer.textAt(kItem + name); };
  const ListingRules& rules = settings.rules;
  const PriceRules priceRules = priceRulesOf(settings);
  const StockRules stockRules = stockRulesOf(settings);
  // The word rule runs only when a mode is chosen and a word list was loaded.
  const bool scanWords = settings.wordsMode != WordsMode::Off && settings.words;
  auto change = [&record](const char* rule, std::string text) {
    record.ruleChanges.push_back({rule, std::move(text)});
  };
  auto hold = [&record](const char* code, std::string reason) {
    // The first hold wins: title words, then out-of-stock, then decoy price, then description
    // words.
    if (record.heldCode.empty()) {
      record.heldCode = code;
      record.heldReason = std::move(reason);
    }
  };

  // The record is reset so nothing from a previous item lingers; pictureList is cleared too.
  record = ItemRecord{};
  log(worker + kBasicStart + at + kBasicTail);
  record.itemId = itemId;
  // Replacements first, then the word rule, then prefix, suffix and the byte limit, so
  // that the cut title is the one written.
  const std::string replaced = applyReplacements(cleanTitle(field("title")), settings.replacements);
  record.title = replaced;
  if (scanWords) {
    const WordScan scan = scanTitle(record.title, *settings.words, settings.wordsMode);
    if (!scan.hits.empty()) {
      change("title-words", hitsText(scan.hits) + wordsAction(settings.wordsMode));
      if (settings.wordsMode == WordsMode::Hold)
        hold("forbidden-words", gbk("标题含违禁词：") + hitsText(scan.hits));
    }
    record.title = scan.text;
  }
  if (rules.title.any()) {
    const TitleResult titled = applyTitleRules(record.title, rules.title);
    record.title = titled.text;
    if (titled.cut)
      change("title-cut", gbk("截到 ") + std::to_string(rules.title.maxBytes) + gbk(" 字节"));
  }
  // A single "title" change compares the text after the replacements with the final title, so the
  // replacements themselves are never reported.
  if (record.title != replaced) change("title", replaced + kArrow + record.title);
  record.cid = field("cid");
  record.seller_cids = field("seller_cids");
  record.state = field("location/state");
  record.city = field("location/city");
  const std::string sourcePrice = field("price");
  record.price = applyPriceRules(sourcePrice, priceRules);
  const std::string sourceNum = field("num");
  record.num = sourceNum;
  record.valid_thru = field("valid_thru");
  record.freight_payer = mapFreightPayer(field("freight_payer"), settings.packageVersion);
  record.ems_fee = field("ems_fee");
  record.express_fee = field("express_fee");
  record.post_fee = field("post_fee");
  record.list_time = field("list_time");
  record.props = terminateProps(field("props"));
  record.modified = field("modified");
  record.approve_status = mapApproveStatus(field("approve_status"));
  record.has_warranty = mapWarranty(field("has_warranty"));

  const int skuCount = answer.childCount(kItem + "skus");
  double quantitySum = 0;
  std::vector<std::string> sourceSkuPrices, skuPrices;
  // SKU children are numbered from 1, matching the "@k" paths.
  for (int k = 1; k <= skuCount; ++k) {
    const std::string sku = kItem + "skus/@" + std::to_string(k) + "/";
    std::string price = answer.textAt(sku + "price");
    sourceSkuPrices.push_back(price);
    price = applyPriceRules(price, priceRules);
    skuPrices.push_back(price);
    const std::string quantity = applyStockRule(answer.textAt(sku + "quantity"), stockRules);
    // The sum uses each SKU's quantity after the stock rule, which the item's own stock takes when
    // SKUs exist.
    quantitySum += readDecimal(quantity);
    std::string entry = price + ":" + quantity + ":" + answer.textAt(sku + "outer_id") + ":" +
                        answer.textAt(sku + "properties") + ";";
    // Leading blanks of an entry are dropped; each entry already ends in ";", so npos cannot occur
    // here.
    const std::size_t first = entry.find_first_not_of(' ');
    record.skus += entry.substr(first == std::string::npos ? entry.size() : first);
  }
  // The list always gets one more ";": two SKUs give "…;…;;", and no SKUs give ";".
  record.skus += ";";
  // The item's own stock follows the rule too, so the package never offers more (or
  // fewer) pieces than its SKUs hold together.
  if (stockRules.mode != StockMode::Keep)
    record.num = skuCount == 0 ? applyStockRule(sourceNum, stockRules) : formatDecimal(quantitySum);
  // Uniform stock changes every item, so it is not reported as a change.
  if (record.num != sourceNum && stockRules.mode != StockMode::Uniform)
    change("stock", sourceNum + kArrow + record.num);
  // An item is held when its final stock reads as 0 or less.
  if (stockRules.skipEmpty && readDecimal(record.num) <= 0) hold("out-of-stock", gbk("库存为 0"));

  if (priceRules.any() && record.price != sourcePrice)
    change("price", sourcePrice + kArrow + record.price);
  // Only the new price rules bring the item price within its SKU prices: a package made
  // with the percentage alone stays what it always was.
  if (priceRules.extended()) {
    const std::string fitted = fitPriceToSkus(record.price, skuPrices);
    if (fitted != record.price) {
      change("price-fit",
             record.price + kArrow + fitted + gbk("（不在 SKU 价格之内，取最低 SKU 价格）"));
      record.price = fitted;
    }
  }
  // The guard reads the source price, before any rule moved it.
  if (rules.guard != GuardMode::Off) {
    // The comparison uses the unadjusted SKU prices and the list's recorded price; Hold keeps the
    // item back, while any other guard mode only notes the finding.
    if (const std::optional<DecoyFinding> decoy =
            findDecoyPrice(sourcePrice, sourceSkuPrices, listPrice)) {
      if (rules.guard == GuardMode::Hold)
        hold("decoy-price", decoy->reason);
      else
        change("decoy", decoy->reason);
    }
  }

  record.input_pids = field("input_pids");
  record.input_str = field("input_str");
  record.outer_id = field("outer_id");
  // The ";" is appended even when the alias is empty, giving ";".
  record.property_alias = field("property_alias") + ";";
  log(worker + kBasicDone + at + kBasicTail);

  log(worker + kBasicStart + at + kDescTail);
  // The description is decoded first, then cleaned, then word-scanned, so the scan sees the
  // cleaned text.
  record.desc = decodeDescription(field("desc"), settings.replacements);
  const CleanupSettings& cleanup = settings.cleanup;
  if (cleanup.links || cleanup.contacts || !cleanup.words.empty()) {
    CleanupCounts counts;
    record.desc = cleanDescription(record.desc, cleanup, counts);
    // A cleanup change is recorded only when some count is nonzero.
    if (const std::string text = cleanupText(counts); !text.empty()) change("cleanup", text);
  }
  if (scanWords) {
    WordScan scan = scanDescription(record.desc, *settings.words, settings.wordsMode);
    if (!scan.hits.empty()) {
      change("desc-words", hitsText(scan.hits) + wordsAction(settings.wordsMode));
      if (settings.wordsMode == WordsMode::Hold)
        hold("forbidden-words", gbk("描述含违禁词：") + hitsText(scan.hits));
    }
    record.desc = std::move(scan.text);
  }
  log(worker + kDescDone + at + kDescTail);
}

}  // namespace tessaly
