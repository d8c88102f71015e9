#pragma once
// The listing rules a shop owner sets for the package: prices, stock, titles and the guard
// against decoy prices. One engine, called by the item record, the preview and both
// front-ends, so that a rule means the same wherever it shows. Texts are GBK; prices and
// stock figures are the decimal texts the item answer and the list hold.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// ---- prices ---------------------------------------------------------------------------

// One row of the band table: prices from `from` (inclusive) to `to` (exclusive; none: no
// upper end) are set to `percent` percent, plus `add`.
struct PriceBand {
  double from = 0;
  std::optional<double> to;
  double percent = 100;
  double add = 0;
  bool operator==(const PriceBand&) const = default;
};

// "from-to:percent%[+add]" rows joined by ";" ("0-50:150%+5;50-200:130%;200-:120%"); the
// "%" is optional, `to` may be left empty for the last band, `add` may be negative
// ("+-2" or "-2"). Bands may not overlap. None for any other text; an empty text gives no
// bands.
std::optional<std::vector<PriceBand>> parsePriceBands(std::string_view text);
// The table written back in the same form.
std::string priceBandsText(const std::vector<PriceBand>& bands);

enum class PriceEnding {
  None,
  Whole,          // "0": whole yuan, rounded down
  Nine,           // "9": the smallest whole price >= p whose last digit is 9
  PointNine,      // ".9": the smallest price >= p ending in .9
  PointNineNine,  // ".99": the smallest price >= p ending in .99
};
// "", "none" -> None; "0", "9", ".9", ".99"; none for anything else.
std::optional<PriceEnding> parsePriceEnding(std::string_view text);
std::string priceEndingText(PriceEnding ending);

// A price or amount as the options hold it: up to nine digits and four decimals, a sign
// only when `allowSign`; none for any other text.
std::optional<double> parseAmount(std::string_view text, bool allowSign);

struct PriceRules {
  // The percentage adjustment (the options' price adjustment) and its rounding.
  bool percentOn = false;
  std::string percent = "100";  // as typed; read the way the adjustment always read it
  int decimals = -1;            // 0-6 rounds the result; -1 does not
  double add = 0;
  std::vector<PriceBand> bands;
  PriceEnding ending = PriceEnding::None;
  std::optional<double> min, max;

  // A rule beyond the percentage is on.
  bool extended() const {
    return add != 0 || !bands.empty() || ending != PriceEnding::None || min || max;
  }
  bool any() const { return percentOn || extended(); }
};

// The price after the rules, in their order: percentage (or the band the price lies in),
// fixed amount (never below 0.01), ending, floor and cap, decimals. With no rule on the
// text comes back as it is. With the percentage alone the result is what the adjustment
// always gave; once a further rule is on and no decimals are set, the result is kept to
// whole fen.
std::string applyPriceRules(std::string_view price, const PriceRules& rules);

// Rounds half away from zero on the decimal value the number is written with.
double roundHalfAway(double value, int places);

// The item price brought within its SKU prices: the lowest SKU price when the item price
// lies outside them; the price as it is when it lies within or there are no SKUs.
std::string fitPriceToSkus(std::string_view itemPrice, const std::vector<std::string>& skuPrices);

// ---- stock ----------------------------------------------------------------------------

enum class StockMode { Keep, Uniform, Cap, Buffer };
// "keep", "uniform", "cap", "buffer"; none for anything else.
std::optional<StockMode> parseStockMode(std::string_view text);
const char* stockModeText(StockMode mode);

struct StockRules {
  StockMode mode = StockMode::Keep;
  std::string uniform = "100";  // Uniform: the figure as typed, written as it is
  long long limit = 0;          // Cap: the most; Buffer: what is held back
  bool skipEmpty = false;       // items whose stock ends at 0 stay out of the package
  bool operator==(const StockRules&) const = default;
};

// One stock figure after the rule (a SKU's quantity, or the item's without SKUs).
std::string applyStockRule(std::string_view quantity, const StockRules& rules);

// ---- titles ---------------------------------------------------------------------------

// The seller tool's limit on a title, in GBK bytes.
inline constexpr int kSellerTitleBytes = 60;

struct TitleRules {
  std::string prefix, suffix;  // GBK
  int maxBytes = 0;            // 0: titles are not cut
  bool any() const { return !prefix.empty() || !suffix.empty() || maxBytes > 0; }
};

// The longest start of `text` of at most `maxBytes` bytes that ends on a character boundary.
std::string cutGbk(std::string_view text, std::size_t maxBytes);

struct TitleResult {
  std::string text;
  bool cut = false;
};
// Prefix + title + suffix. Over the limit, the title in the middle is cut so that the
// prefix and suffix stay whole; when they alone pass the limit, the whole is cut.
TitleResult applyTitleRules(std::string_view title, const TitleRules& rules);

// ---- decoy prices ---------------------------------------------------------------------

enum class GuardMode { Off, Flag, Hold };
// "off", "flag", "hold"; none for anything else.
std::optional<GuardMode> parseGuardMode(std::string_view text);
const char* guardModeText(GuardMode mode);

struct DecoyFinding {
  std::string code;    // ASCII: "zero-price", "anchor-price", "outside-sku-range", "far-from-list"
  std::string reason;  // GBK, for the log and the report
};

// Why the SOURCE price looks like a decoy, or none: 0 or below 0.1; a round anchor (9999,
// 99999, 8888, 6666, also written .00 or .99); outside the item's own SKU prices; more than
// 3x away from the price the list recorded when it was gathered. An empty list price or
// no SKUs skip their checks.
std::optional<DecoyFinding> findDecoyPrice(std::string_view sourcePrice,
                                           const std::vector<std::string>& skuPrices,
                                           std::string_view listPrice);

// ---- all of them ----------------------------------------------------------------------

struct ListingRules {
  PriceRules price;
  StockRules stock;
  TitleRules title;
  GuardMode guard = GuardMode::Off;
};

}  // namespace tessaly
