/*
 * Parses and applies a listing's price, stock, title and guard settings. A price is read as
 * decimal text and changed by the first band that holds it, or else by a flat percent. When
 * extended rules are on, it is then shifted, given an ending on whole fen, clamped, and rounded on
 * its decimal digits by roundHalfAway before formatDecimal writes it back. Each parse function
 * pairs with a text function that writes the value in the form the parser accepts. findDecoyPrice
 * checks a source price against placeholder amounts, its SKU range and the list price.
 */
#include "rules/listing_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

// At most nine digits, then at most four after a ".", at least one digit in all, after an
// optional sign: every such amount is written back by formatDecimal as it was read.
bool isPlainNumber(std::string_view t, bool allowSign) {
  // "", "." and a lone sign fail for want of a digit; "5." and ".5" pass with an empty fraction or
  // whole part, and "1.2.3" fails because its fraction holds a '.'.
  if (allowSign && !t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  const std::size_t point = t.find('.');
  const std::string_view whole = t.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  auto digits = [](std::string_view d) {
    return d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(whole) && digits(fraction) && whole.size() <= 9 && fraction.size() <= 4 &&
         whole.size() + fraction.size() > 0;
}

// Whole fen, half away from zero: the endings work on whole fen, so that a price carried
// as 23.899999999 by the arithmetic before them counts as the 23.90 it stands for.
long long toFen(double yuan) {
  // Rounding to two places first turns 23.899999999 into 23.90, so llround gets 2390 and not 2389.
  return std::llround(roundHalfAway(yuan, 2) * 100);
}
double fromFen(long long fen) {
  return static_cast<double>(fen) / 100;
}

double applyEnding(double price, PriceEnding ending) {
  const long long fen = toFen(price);
  switch (ending) {
    case PriceEnding::None:
      return price;
    case PriceEnding::Whole:
      // Drops the fen below a whole yuan: 2390 fen becomes 2300, that is 23.00.
      return fromFen(fen - fen % 100);
    case PriceEnding::Nine: {
      // Rounds up to a whole yuan, then up to one ending in 9. For 23.10: (2310 + 99) / 100 = 24,
      // and 24 + 5 gives 29; 19.00 stays 19.
      const long long whole = (fen + 99) / 100;
      return static_cast<double>(whole + (9 - whole % 10));
    }
    case PriceEnding::PointNine:
    case PriceEnding::PointNineNine: {
      const long long cents = ending == PriceEnding::PointNine ? 90 : 99;
      // Keeps the whole yuan and sets the fen to 90 or 99, one yuan higher when that would lower
      // the price: 23.95 with .9 gives 2390 < 2395, so 24.90.
      long long candidate = fen - fen % 100 + cents;
      if (candidate < fen) candidate += 100;
      return fromFen(candidate);
    }
  }
  return price;
}

const PriceBand* bandFor(double price, const std::vector<PriceBand>& bands) {
  // The first band in order whose [from, to) holds the price; a band without `to` is open above,
  // and null means no band holds it.
  for (const PriceBand& band : bands)
    if (price >= band.from && (!band.to || price < *band.to)) return &band;
  return nullptr;
}

}  // namespace

std::optional<double> parseAmount(std::string_view text, bool allowSign) {
  const std::string t = trimBlanks(text);
  // Blanks around the number are trimmed; exponents, separators or other text make the amount
  // absent rather than read in part.
  if (!isPlainNumber(t, allowSign)) return std::nullopt;
  return readDecimal(t);
}

std::optional<std::vector<PriceBand>> parsePriceBands(std::string_view text) {
  std::vector<PriceBand> bands;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string row = trimBlanks(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (row.empty()) {
      if (semicolon == std::string_view::npos) break;
      continue;  // "a;;b" and a trailing ";" are forgiven
    }
    // A row is "from-to:percent%[sign amount]". "10-50:120%+5" gives from 10, to 50, percent 120
    // and add 5, while "100-:110%" leaves the band open above.
    const std::size_t colon = row.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string range = row.substr(0, colon);
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) return std::nullopt;
    PriceBand band;
    const std::optional<double> from = parseAmount(range.substr(0, dash), false);
    if (!from) return std::nullopt;
    band.from = *from;
    const std::string to = trimBlanks(range.substr(dash + 1));
    if (!to.empty()) {
      band.to = parseAmount(to, false);
      if (!band.to || *band.to <= band.from) return std::nullopt;
    }
    std::string change = row.substr(colon + 1);
    // The amount starts at the first sign after the percent ("130%+5", "130-2", "130%-2").
    const std::size_t sign = change.find_first_of("+-");
    std::string percent = change.substr(0, sign);
    percent = trimBlanks(percent);
    if (!percent.empty() && percent.back() == '%') percent.pop_back();
    const std::optional<double> p = parseAmount(percent, false);
    // A percent above 100000 refuses the whole table; 0 is accepted.
    if (!p || *p > 100000) return std::nullopt;
    band.percent = *p;
    if (sign != std::string::npos) {
      std::string amount = trimBlanks(change.substr(sign));
      // A '-' stays and makes add negative, so "130%-2" gives -2; a lone sign leaves no digits and
      // refuses the table.
      if (amount.starts_with("+")) amount.erase(0, 1);
      const std::optional<double> add = parseAmount(amount, true);
      if (!add) return std::nullopt;
      band.add = *add;
    }
    bands.push_back(band);
  }
  // No two bands may claim one price: the table is read in order, so an overlap would
  // silently give the later band's prices the earlier band's rule.
  std::vector<PriceBand> sorted = bands;
  // After sorting by `from`, each band must end at or before the next one starts, and an
  // open-ended band anywhere but last fails. [0,10) and [10,20) touch and pass, and the bands come
  // back in their input order.
  std::sort(sorted.begin(), sorted.end(),
            [](const PriceBand& a, const PriceBand& b) { return a.from < b.from; });
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (!sorted[i - 1].to || *sorted[i - 1].to > sorted[i].from) return std::nullopt;
  return bands;
}

std::string priceBandsText(const std::vector<PriceBand>& bands) {
  std::string out;
  for (const PriceBand& b : bands) {
    if (!out.empty()) out += ';';
    out += formatDecimal(b.from) + "-" + (b.to ? formatDecimal(*b.to) : "") + ":" +
           formatDecimal(b.percent) + "%";
    // A zero add is left out, and a negative one carries its own '-' from formatDecimal, which
    // keeps the text in the form parsePriceBands reads.
    if (b.add > 0) out += "+" + formatDecimal(b.add);
    if (b.add < 0) out += formatDecimal(b.add);
  }
  return out;
}

std::optional<PriceEnding> parsePriceEnding(std::string_view text) {
  const std::string t = trimBlanks(text);
  if (t.empty() || t == "none") return PriceEnding::None;
  if (t == "0") return PriceEnding::Whole;
  if (t == "9") return PriceEnding::Nine;
  if (t == ".9") return PriceEnding::PointNine;
  if (t == ".99") return PriceEnding::PointNineNine;
  return std::nullopt;
}

std::string priceEndingText(PriceEnding ending) {
  switch (ending) {
    case PriceEnding::None:
      return "none";
    case PriceEnding::Whole:
      return "0";
    case PriceEnding::Nine:
      return "9";
    case PriceEnding::PointNine:
      return ".9";
    case PriceEnding::PointNineNine:
      return ".99";
  }
  return "none";
}

// Rounds on the decimal digits the value is written with (13 significant digits), so
// 2.675 rounds to 2.68 although its binary value lies just below, while 1.49999999985
// stays below the half. The digits are rounded as text: no binary scaling can move a
// value across the half.
double roundHalfAway(double value, int places) {
  // Infinity and NaN come back unchanged.
  if (!std::isfinite(value)) return value;
  char text[40];
  // Thirteen significant digits: the one before the point and the twelve after it are joined in
  // `digits`. 2.675 gives "2675000000000" with exponent 0.
  std::snprintf(text, sizeof text, "%.12e", std::fabs(value));  // "d.dddddddddddde+XX"
  std::string digits(1, text[0]);
  digits.append(text + 2, 12);
  const int exponent = static_cast<int>(std::strtol(std::strchr(text, 'e') + 1, nullptr, 10));
  // value * 10^places = digits[0, keep) "." digits[keep, 13)
  const int keep = exponent + 1 + places;
  // When all 13 digits lie before the rounding place (1.5e10 with 2 places gives keep 13), nothing
  // is cut and the value is read back from formatDecimal's text.
  if (keep >= static_cast<int>(digits.size()))
    return std::strtod(formatDecimal(value).c_str(), nullptr);
  // 0.0004 to 2 places has exponent -4 and keep -1: every digit lies below half the last place, so
  // the result is 0.
  if (keep < 0) return 0.0;
  std::string kept = digits.substr(0, static_cast<std::size_t>(keep));
  // Half away from zero on the first dropped digit, carrying through nines: 9.995 keeps "999",
  // sees '5', becomes "1000" and reads as 1000e-2 = 10.
  if (digits[static_cast<std::size_t>(keep)] >= '5') {
    int i = keep - 1;
    for (; i >= 0 && kept[static_cast<std::size_t>(i)] == '9'; --i)
      kept[static_cast<std::size_t>(i)] = '0';
    if (i < 0)
      kept.insert(0, "1");
    else
      ++kept[static_cast<std::size_t>(i)];
  }
  // keep 0 without a carry, as 0.004 to 2 places, leaves no digit; with a carry, 0.006 becomes
  // "1", which is 0.01.
  if (kept.empty()) return 0.0;
  const double rounded = std::strtod((kept + "e-" + std::to_string(places)).c_str(), nullptr);
  // A zero result comes back as +0, so -0.001 does not give -0; otherwise the input's sign is put
  // back, since the digits came from its absolute value.
  return rounded == 0 ? 0.0 : std::copysign(rounded, value);
}

std::string applyPriceRules(std::string_view price, const PriceRules& rules) {
  // With no rules the price text is returned as it was, not reformatted.
  if (!rules.any()) return std::string(price);
  const double source = readDecimal(price);
  double value = source;
  // The band is chosen by the source price; with none matching, the flat percent applies if it is
  // on. Band 10-50:120%+5 turns 20 into 20 * 120 / 100 + 5 = 29.
  if (const PriceBand* band = bandFor(source, rules.bands))
    value = source * band->percent / 100 + band->add;
  else if (rules.percentOn)
    value = source * readDecimal(rules.percent) / 100;  // as the adjustment always read it
  if (rules.extended()) {
    // Add, ending, then min and max: the 0.01 floors keep an add or ending from reaching zero or
    // below, but a max under 0.01 still wins because it comes last.
    value = std::max(value + rules.add, 0.01);
    value = std::max(applyEnding(value, rules.ending), 0.01);
    if (rules.min) value = std::max(value, *rules.min);
    if (rules.max) value = std::min(value, *rules.max);
  }
  // Set decimals win; extended rules without them round to 2 places; otherwise the value is
  // written unrounded.
  if (rules.decimals >= 0)
    value = roundHalfAway(value, rules.decimals);
  else if (rules.extended())
    value = roundHalfAway(value, 2);
  return formatDecimal(value);
}

std::string fitPriceToSkus(std::string_view itemPrice, const std::vector<std::string>& skuPrices) {
  if (skuPrices.empty()) return std::string(itemPrice);
  const double price = readDecimal(itemPrice);
  const std::string* lowest = &skuPrices.front();
  double low = readDecimal(*lowest), high = low;
  for (const std::string& sku : skuPrices) {
    const double v = readDecimal(sku);
    if (v < low) {
      low = v;
      lowest = &sku;
    }
    high = std::max(high, v);
  }
  // An item price outside the lowest and highest SKU prices becomes the lowest SKU's text as
  // written, the first of equal lows. 5 with SKUs 8 and 12 gives "8".
  return price < low || price > high ? *lowest : std::string(itemPrice);
}

std::optional<StockMode> parseStockMode(std::string_view text) {
  const std::string t = trimBlanks(text);
  if (t == "keep") return StockMode::Keep;
  if (t == "uniform") return StockMode::Uniform;
  if (t == "cap") return StockMode::Cap;
  if (t == "buffer") return StockMode::Buffer;
  return std::nullopt;
}

const char* stockModeText(StockMode mode) {
  switch (mode) {
    case StockMode::Keep:
      return "keep";
    case StockMode::Uniform:
      return "uniform";
    case StockMode::Cap:
      return "cap";
    case StockMode::Buffer:
      return "buffer";
  }
  return "keep";
}

std::string applyStockRule(std::string_view quantity, const StockRules& rules) {
  // Cap lowers a larger quantity to the limit; Buffer subtracts the limit without going below 0,
  // so 3 with limit 5 gives 0.
  const auto limit = static_cast<double>(rules.limit);
  switch (rules.mode) {
    case StockMode::Keep:
      return std::string(quantity);
    case StockMode::Uniform:
      return rules.uniform;
    case StockMode::Cap:
      return readDecimal(quantity) > limit ? formatDecimal(limit) : std::string(quantity);
    case StockMode::Buffer:
      return formatDecimal(std::max(readDecimal(quantity) - limit, 0.0));
  }
  return std::string(quantity);
}

// Whole characters only: a two-byte character that would cross maxBytes is left out, so the result
// may be one byte short of the limit.
std::string cutGbk(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + gbkCharLength(text, end);
    if (next > maxBytes) break;
    end = next;
  }
  return std::string(text.substr(0, end));
}

TitleResult applyTitleRules(std::string_view title, const TitleRules& rules) {
  TitleResult result;
  const std::string whole = rules.prefix + std::string(title) + rules.suffix;
  const auto limit = static_cast<std::size_t>(rules.maxBytes);
  // A maxBytes of zero or below means no limit.
  if (rules.maxBytes <= 0 || whole.size() <= limit) {
    result.text = whole;
    return result;
  }
  result.cut = true;
  // Prefix and suffix stay whole and the title is cut to the room between them: a limit of 60 with
  // 10 bytes of frame leaves 50. When the frame alone fills the limit, the joined text is cut from
  // its end and can lose the suffix.
  const std::size_t frame = rules.prefix.size() + rules.suffix.size();
  result.text = frame < limit ? rules.prefix + cutGbk(title, limit - frame) + rules.suffix
                              : cutGbk(whole, limit);
  return result;
}

std::optional<GuardMode> parseGuardMode(std::string_view text) {
  const std::string t = trimBlanks(text);
  if (t.empty() || t == "off") return GuardMode::Off;
  if (t == "flag") return GuardMode::Flag;
  if (t == "hold") return GuardMode::Hold;
  return std::nullopt;
}

const char* guardModeText(GuardMode mode) {
  return mode == GuardMode::Hold ? "hold" : mode == GuardMode::Flag ? "flag" : "off";
}

std::optional<DecoyFinding> findDecoyPrice(std::string_view sourcePrice,
                                           const std::vector<std::string>& skuPrices,
                                           std::string_view listPrice) {
  const double price = readDecimal(sourcePrice);
  const std::string shown = trimBlanks(sourcePrice);
  // The checks run in order and the first finding is returned.
  if (price < 0.1) return DecoyFinding{"zero-price", gbk("价格为 0 或低于 0.1：") + shown};
  static constexpr long long kAnchors[] = {9999, 99999, 8888, 6666};
  const long long fen = toFen(price);
  // In fen, a placeholder matches its whole amount or that amount plus 0.99: 9999.00 and 9999.99
  // match, while 9999.50 does not.
  for (const long long anchor : kAnchors)
    if (fen == anchor * 100 || fen == anchor * 100 + 99)
      return DecoyFinding{"anchor-price", gbk("价格是占位价：") + shown};
  if (!skuPrices.empty()) {
    double low = readDecimal(skuPrices.front()), high = low;
    for (const std::string& sku : skuPrices) {
      low = std::min(low, readDecimal(sku));
      high = std::max(high, readDecimal(sku));
    }
    if (fen < toFen(low) || fen > toFen(high))
      return DecoyFinding{"outside-sku-range", gbk("价格 ") + shown + gbk(" 不在 SKU 价格 ") +
                                                   formatDecimal(low) + "-" + formatDecimal(high) +
                                                   gbk(" 之内")};
  }
  // In whole fen, so that exactly three times the list price is not more than it.
  const long long listed = toFen(readDecimal(listPrice));
  // A list price of zero or below skips the check. For 10.00 (1000 fen), 30.00 passes, 30.01 is
  // flagged, and 3.33 is flagged since 333 * 3 = 999 < 1000.
  if (listed > 0 && (fen > 3 * listed || fen * 3 < listed))
    return DecoyFinding{"far-from-list", gbk("价格 ") + shown + gbk(" 与采集时的价格 ") +
                                             trimBlanks(listPrice) + gbk(" 相差 3 倍以上")};
  return std::nullopt;
}

}  // namespace tessaly
