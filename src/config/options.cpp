/*
 * Maps the picture-failure modes to and from their combo box texts, and checks and converts the
 * option values as typed. optionValueProblem checks the percentage and the uniform stock only
 * while their boxes are ticked, then hands over to listingRuleProblem. That function tests each
 * listing-rule text that is set and returns the first problem as GBK text. listingRulesOf turns
 * the same texts into ListingRules, and a text it cannot parse leaves its rule off.
 */
#include "config/options.hpp"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

const std::string& modeText(int index) {
  static const std::string kTexts[3] = {gbk("保持不变"), gbk("删除图片"),
                                        gbk("重新下载 仍失败删除")};
  // The index must be 0 to 2; callers pass the mode minus one.
  return kTexts[index];
}

}  // namespace

std::string pictureFailureModeText(int mode) {
  // Example: mode 2 reads index 1, "删除图片"; mode 0 or 4 gives the empty text.
  return mode >= 1 && mode <= 3 ? modeText(mode - 1) : std::string();
}

int pictureFailureModeFromText(std::string_view gbkText) {
  // The empty text is handled before the loop because none of the three item texts is empty.
  if (gbkText.empty()) return kNoPictureFailureMode;
  for (int mode = 1; mode <= 3; ++mode)
    if (gbkText == modeText(mode - 1)) return mode;
  return -1;
}

namespace {

enum class DecimalPoint { Allowed, Refused };

// Digits with at most one "." among them, and at least one digit: no sign, no exponent.
bool isPlainDecimal(std::string_view t, DecimalPoint decimalPoint) {
  const bool wholeOnly = decimalPoint == DecimalPoint::Refused;
  bool digit = false, point = false;
  for (const char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point && !wholeOnly) {
      point = true;
    } else {
      return false;
    }
  }
  // A text with no digit fails, so "", "." and a lone point all fail, while "12.5" passes.
  return digit;
}

std::string problem(const char* key, std::string_view value, const char* expected) {
  return gbk("配置项 ") + key + gbk(" 的值“") + std::string(value) + gbk("”不可用：应为") +
         gbk(expected);
}

// A whole number of at most nine digits.
std::optional<long long> wholeNumber(std::string_view text) {
  const std::string t = trimBlanks(text);
  // The nine-digit cap keeps the value at or below 999999999, so strtoll cannot overflow. Leading
  // zeros count toward the nine digits, so "0000000001" is refused.
  if (!isPlainDecimal(t, DecimalPoint::Refused) || t.size() > 9) return std::nullopt;
  return std::strtoll(t.c_str(), nullptr, 10);
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> allowed) {
  const std::string t = trimBlanks(text);
  return std::find(allowed.begin(), allowed.end(), t) != allowed.end();
}

std::string listingRuleProblem(const Options& o) {
  auto amount = [](const std::string& text, bool allowSign) {
    // An empty text means the rule is off, so only a text that is set has to parse.
    return trimBlanks(text).empty() || parseAmount(text, allowSign).has_value();
  };
  if (!amount(o.priceAdd, true)) return problem("PRICE.add", o.priceAdd, "一个金额，如 5 或 -2.5");
  if (!parsePriceBands(o.priceBands))
    return problem("PRICE.bands", o.priceBands, "互不重叠的“起-止:百分比%+加价”，以 ; 分隔");
  if (!parsePriceEnding(o.priceEnding))
    return problem("PRICE.ending", o.priceEnding, " 0、9、.9 或 .99");
  if (!amount(o.priceMin, false)) return problem("PRICE.min", o.priceMin, "一个不小于 0 的金额");
  if (!amount(o.priceMax, false)) return problem("PRICE.max", o.priceMax, "一个不小于 0 的金额");
  const std::optional<double> low = parseAmount(o.priceMin, false);
  const std::optional<double> high = parseAmount(o.priceMax, false);
  // Min above max is refused only when both values are set.
  if (low && high && *low > *high)
    return problem("PRICE.max", o.priceMax, "不小于 PRICE.min 的金额");
  if (!trimBlanks(o.stockMode).empty() && !parseStockMode(o.stockMode))
    return problem("STOCK.mode", o.stockMode, " keep、uniform、cap 或 buffer");
  const std::optional<StockMode> mode = parseStockMode(o.stockMode);
  // An empty or unknown mode parses to nothing, so neither of these checks runs for it.
  if ((mode == StockMode::Cap || mode == StockMode::Buffer) && !wholeNumber(o.stockLimit))
    return problem("STOCK.limit", o.stockLimit, " 0 到 999999999 之间的整数");
  if (mode == StockMode::Uniform && !wholeNumber(o.stockValue))
    return problem("PR_INFO.num", o.stockValue, " 0 到 999999999 之间的整数");
  if (!trimBlanks(o.titleMaxBytes).empty()) {
    const std::optional<long long> bytes = wholeNumber(o.titleMaxBytes);
    // A value of 0 passes and means titles are not cut.
    if (!bytes || *bytes > 10000)
      return problem("TITLE.max_bytes", o.titleMaxBytes, " 0 到 10000 之间的整数（0 为不截断）");
  }
  if (!trimBlanks(o.wordsMode).empty() && !isOneOf(o.wordsMode, {"off", "flag", "replace", "hold"}))
    return problem("WORDS.mode", o.wordsMode, " off、flag、replace 或 hold");
  if (!parseGuardMode(o.decoyGuard))
    return problem("GUARD.mode", o.decoyGuard, " off、flag 或 hold");
  return {};
}

}  // namespace

std::string optionValueProblem(const Options& o) {
  if (o.adjustPrice) {
    const std::string percent = trimBlanks(o.pricePercent);
    // Example: "120.5" passes. "1e3" fails at the 'e' before strtod ever sees it.
    if (!isPlainDecimal(percent, DecimalPoint::Allowed) ||
        std::strtod(percent.c_str(), nullptr) > 100000)
      return problem("PR_INFO.price", o.pricePercent, " 0 到 100000 之间的数");
    const std::string places = trimBlanks(o.priceDecimals);
    // An empty text is allowed; otherwise the text must be one digit from 0 to 4.
    if (!places.empty() && (places.size() != 1 || places[0] < '0' || places[0] > '4'))
      return problem("PR_INFO.price_num", o.priceDecimals, " 0 到 4 之间的整数");
  }
  if (o.unifyStock) {
    const std::string stock = trimBlanks(o.stockValue);
    if (!isPlainDecimal(stock, DecimalPoint::Refused) || stock.size() > 9)
      return problem("PR_INFO.num", o.stockValue, " 0 到 999999999 之间的整数");
  }
  return listingRuleProblem(o);
}

ListingRules listingRulesOf(const Options& o) {
  ListingRules r;
  r.price.percentOn = o.adjustPrice;
  r.price.percent = o.pricePercent;
  const std::string places = trimBlanks(o.priceDecimals);
  // The result is -1 unless prices are adjusted and the text is a single digit. With adjustPrice
  // ticked, "2" gives 2, while "" or "10" gives -1.
  r.price.decimals = o.adjustPrice && places.size() == 1 && places[0] >= '0' && places[0] <= '6'
                         ? places[0] - '0'
                         : -1;
  // An empty or unparsable add becomes 0, which adds nothing.
  r.price.add = parseAmount(o.priceAdd, true).value_or(0);
  r.price.bands = parsePriceBands(o.priceBands).value_or(std::vector<PriceBand>{});
  r.price.ending = parsePriceEnding(o.priceEnding).value_or(PriceEnding::None);
  r.price.min = parseAmount(o.priceMin, false);
  r.price.max = parseAmount(o.priceMax, false);

  const std::optional<StockMode> mode = parseStockMode(o.stockMode);
  // A parsed STOCK.mode wins. Without one, the ticked unifyStock box gives Uniform and an unticked
  // box gives Keep.
  r.stock.mode = mode ? *mode : o.unifyStock ? StockMode::Uniform : StockMode::Keep;
  r.stock.uniform = o.stockValue;
  // An empty or refused limit becomes 0.
  r.stock.limit = wholeNumber(o.stockLimit).value_or(0);
  r.stock.skipEmpty = o.skipOutOfStock;

  r.title.prefix = o.titlePrefix;
  r.title.suffix = o.titleSuffix;
  // An explicit byte limit is used as given. Without one, a prefix or suffix brings in the seller
  // tool's limit, and otherwise maxBytes keeps the ListingRules default.
  if (const std::optional<long long> bytes = wholeNumber(o.titleMaxBytes))
    r.title.maxBytes = static_cast<int>(*bytes);
  else if (!o.titlePrefix.empty() || !o.titleSuffix.empty())
    r.title.maxBytes = kSellerTitleBytes;

  // An unparsable guard text leaves the guard Off.
  r.guard = parseGuardMode(o.decoyGuard).value_or(GuardMode::Off);
  return r;
}

}  // namespace tessaly
