/*
 * Tests the rules that rewrite a listing's price, stock and title, plus the check for decoy
 * prices. A price goes through a percentage or a band table, then an amount, an ending, and a
 * floor and cap, and keeps 0.01 as its lowest value. Band tables are parsed and written back in a
 * normal form. The item price is fitted to its SKU prices, titles are framed and cut to a GBK byte
 * limit, and mode names must read back from their text. Each test runs a table of cases through
 * one function and prints the input when a case fails.
 */
#include "rules/listing_rules.hpp"

#include <gtest/gtest.h>

#include "support/gbk.hpp"

namespace tessaly {
namespace {

// Builds rules that hold only a band table. value() makes a table that fails to parse throw here
// instead of passing silently.
PriceRules bandsOf(const char* text) {
  PriceRules r;
  r.bands = parsePriceBands(text).value();
  return r;
}

TEST(ListingRules, PricesGoThroughTheRulesInOrder) {
  PriceRules percent110;
  percent110.percentOn = true;
  // The percentage is text and applies only while percentOn is set: 19.9 × 110% = 21.89.
  percent110.percent = "110";
  PriceRules add5 = percent110;
  // add5 copies the percentage, so 21.89 + 5 = 26.89, which shows the amount is added after the
  // percentage.
  add5.add = 5;
  PriceRules minus30;
  // 19.9 − 30 is below zero, so the result is raised to the 0.01 floor.
  minus30.add = -30;
  // 49.99 falls in 0-50, so 49.99 × 150% + 5 = 79.985, written as 79.99. Because 50 starts the
  // next band, it gets 130% and becomes 65.
  PriceRules bands = bandsOf("0-50:150%+5;50-200:130%;200-:120%");
  PriceRules bandsOverPercent = bands;
  bandsOverPercent.percentOn = true;
  bandsOverPercent.percent = "200";
  // The band covers 100 to 200 at 100%, so 150 stays 150. The price 50 lies outside it and gets
  // the 200% percentage, giving 100.
  bandsOverPercent.bands = parsePriceBands("100-200:100%").value();
  auto ending = [](PriceEnding e) {
    PriceRules r;
    r.ending = e;
    return r;
  };
  PriceRules floorCap;
  floorCap.min = 10;
  floorCap.max = 100;
  // The ending turns 10 into 10.99, and rounding to one decimal place then gives 11.
  PriceRules endingThenDecimals = ending(PriceEnding::PointNineNine);
  endingThenDecimals.percentOn = true;
  endingThenDecimals.decimals = 1;
  PriceRules capAfterEnding = ending(PriceEnding::Nine);
  // Nine lifts 33 to 39 before the cap of 35 applies, so the cap comes after the ending.
  capAfterEnding.max = 35;

  struct Case {
    const char* price;
    const PriceRules& rules;
    const char* out;
  } cases[] = {
      {"19.90", PriceRules{}, "19.90"},  // no rule: the text as it came
      {"19.9", percent110, "21.89"},     // the percentage alone, as it always was
      {"19.9", add5, "26.89"},           // percentage, then the amount
      {"19.9", minus30, "0.01"},         // never below 0.01
      {"49.99", bands, "79.99"},         // 150% + 5
      {"50", bands, "65"},               // from is inclusive
      {"199.99", bands, "259.99"},       // to is exclusive
      {"200", bands, "240"},             // open-ended last band
      {"150", bandsOverPercent, "150"},  // a band replaces the percentage ...
      {"50", bandsOverPercent, "100"},   // ... which still applies outside the bands
      {"23.5", ending(PriceEnding::Whole), "23"},
      {"0.5", ending(PriceEnding::Whole), "0.01"},
      {"23.5", ending(PriceEnding::Nine), "29"},
      {"29", ending(PriceEnding::Nine), "29"},
      {"29.01", ending(PriceEnding::Nine), "39"},
      {"23.5", ending(PriceEnding::PointNine), "23.9"},
      {"23.9", ending(PriceEnding::PointNine), "23.9"},
      {"23.95", ending(PriceEnding::PointNine), "24.9"},
      {"23.5", ending(PriceEnding::PointNineNine), "23.99"},
      {"23.991", ending(PriceEnding::PointNineNine), "23.99"},  // whole fen first
      {"23.996", ending(PriceEnding::PointNineNine), "24.99"},
      {"5", floorCap, "10"},
      {"500", floorCap, "100"},
      {"55.555", floorCap, "55.56"},     // a further rule keeps whole fen
      {"10", endingThenDecimals, "11"},  // 10.99 rounded to one place
      {"33", capAfterEnding, "35"},      // 39, then the cap
  };
  // Nine and PointNine raise a price to the next value of their shape: 23.5 becomes 29, 29.01
  // becomes 39 and 23.95 becomes 24.9. PointNineNine first rounds to whole fen, so 23.991 becomes
  // 23.99 and stays, while 23.996 becomes 24.00 and then 24.99. Whole drops the fraction but still
  // keeps the 0.01 floor.
  for (const auto& c : cases) EXPECT_EQ(applyPriceRules(c.price, c.rules), c.out) << c.price;
}

TEST(ListingRules, BandTables) {
  struct Case {
    const char* text;
    bool valid;
    const char* back;  // the table written again
  } cases[] = {
      {"0-50:150%+5;50-200:130%;200-:120%", true, "0-50:150%+5;50-200:130%;200-:120%"},
      {" 0-50 : 150 ; ", true, "0-50:150%"},
      {"10-20:100%-2", true, "10-20:100%-2"},
      {"10-20:100+-2.5", true, "10-20:100%-2.5"},
      {"", true, ""},
      {"0-50", false, ""},                  // no change
      {"50-10:120%", false, ""},            // empty range
      {"0-50:120%;40-60:110%", false, ""},  // overlap
      {"0-:120%;100-200:110%", false, ""},  // open band overlaps the next
      {"a-5:120%", false, ""},
      {"0-5:x%", false, ""},
      {"0-5:120%+", false, ""},
      {"-5-10:120%", false, ""},  // no negative prices
  };
  // An accepted table is written back in normal form: blanks and empty entries are dropped, a bare
  // number gets "%", and "+-" becomes "-". Empty text is a valid, empty table. A table is rejected
  // for a missing change, a from that is not below its to, overlapping or open-then-further bands,
  // non-numbers, a dangling sign or a negative bound.
  for (const auto& c : cases) {
    const auto bands = parsePriceBands(c.text);
    ASSERT_EQ(bands.has_value(), c.valid) << c.text;
    if (bands) {
      EXPECT_EQ(priceBandsText(*bands), c.back) << c.text;
    }
  }
}

TEST(ListingRules, ItemPriceIsBroughtWithinItsSkuPrices) {
  struct Case {
    const char* item;
    std::vector<std::string> skus;
    const char* out;
  } cases[] = {
      {"20", {}, "20"},
      {"20", {"15", "25"}, "20"},
      {"15", {"15", "25"}, "15"},
      {"30", {"25", "15.5"}, "15.5"},  // the lowest SKU price, as that SKU writes it
      {"10", {"15", "25"}, "15"},
  };
  // The item price stays when there are no SKUs or when it lies within their range. Outside the
  // range, whether above or below, it becomes the lowest SKU price in that SKU's own text, so 30
  // becomes 15.5.
  for (const auto& c : cases) EXPECT_EQ(fitPriceToSkus(c.item, c.skus), c.out) << c.item;
}

TEST(ListingRules, StockModes) {
  auto rule = [](StockMode mode, long long limit) {
    StockRules r;
    r.mode = mode;
    r.limit = limit;
    r.uniform = "77";
    return r;
  };
  struct Case {
    const char* quantity;
    StockRules rules;
    const char* out;
  } cases[] = {
      {"12", rule(StockMode::Keep, 5), "12"},  {"12", rule(StockMode::Uniform, 5), "77"},
      {"12", rule(StockMode::Cap, 5), "5"},    {"3", rule(StockMode::Cap, 5), "3"},
      {"12", rule(StockMode::Buffer, 5), "7"}, {"3", rule(StockMode::Buffer, 5), "0"},
      {"", rule(StockMode::Buffer, 5), "0"},
  };
  // Keep leaves the quantity and Uniform writes the uniform text. Cap lowers the quantity to the
  // limit. Buffer subtracts the limit and stops at 0, so 3 − 5 gives 0 and an empty quantity also
  // gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(applyStockRule(c.quantity, c.rules), c.out)
        << c.quantity << " " << stockModeText(c.rules.mode);
}

TEST(ListingRules, TitlesAreCutOnACharacterBoundary) {
  // "中" is two bytes in GBK: a limit that falls inside one leaves the whole character out.
  const std::string han = gbk("中");
  struct Case {
    std::string title, prefix, suffix;
    int maxBytes;
    std::string out;
    bool cut;
  } cases[] = {
      {"abc", "", "", 0, "abc", false},
      {gbk("连衣裙"), gbk("【新】"), gbk("包邮"), 0, gbk("【新】连衣裙包邮"), false},
      {"a" + han + han, "", "", 4, "a" + han, true},
      {"a" + han + han, "", "", 5, "a" + han + han, false},
      {han + han + han, "[", "]", 6, "[" + han + han + "]", true},  // prefix and suffix stay whole
      {"x", gbk("很长的前缀"), gbk("后缀"), 8, gbk("很长的前"), true},  // frame alone is too long
      {"ab\x81", "", "", 3, "ab\x81", false},  // a stray lead byte counts as one character
      {"ab\x81\x40z", "", "", 3, "ab", true},
  };
  // The limit counts prefix, title and suffix together, and 0 means no limit. "[" and "]" take 2
  // of 6 bytes, so only two 2-byte characters fit. When the frame alone is over the limit, the
  // prefix is cut on a character boundary. A lone lead byte at the end counts as one byte, but
  // with a trail byte after it the pair is one character that does not fit in 3.
  for (const auto& c : cases) {
    TitleRules rules{c.prefix, c.suffix, c.maxBytes};
    const TitleResult r = applyTitleRules(c.title, rules);
    EXPECT_EQ(r.text, c.out) << gbkToUtf8(c.title) << " " << c.maxBytes;
    EXPECT_EQ(r.cut, c.cut) << gbkToUtf8(c.title) << " " << c.maxBytes;
  }
}

TEST(ListingRules, DecoyPricesAreFoundByTheirReason) {
  struct Case {
    const char* price;
    std::vector<std::string> skus;
    const char* listPrice;
    const char* code;  // empty: no finding
  } cases[] = {
      {"19.9", {"19.9", "29.9"}, "19.90", ""},
      {"0", {}, "", "zero-price"},
      {"0.09", {}, "", "zero-price"},
      {"0.1", {}, "", ""},
      {"", {}, "", "zero-price"},
      {"9999", {}, "", "anchor-price"},
      {"9999.00", {}, "", "anchor-price"},
      {"99999.99", {}, "", "anchor-price"},
      {"8888.99", {}, "", "anchor-price"},
      {"6666", {}, "", "anchor-price"},
      {"6666.5", {}, "", ""},
      {"5", {"19.9", "29.9"}, "", "outside-sku-range"},
      {"39.9", {"19.9", "29.9"}, "", "outside-sku-range"},
      {"90", {}, "29.9", "far-from-list"},
      {"9", {}, "29.9", "far-from-list"},
      {"89.7", {}, "29.9", ""},  // exactly 3x is not more than 3x
  };
  // Prices below 0.1, or an empty price, are zero-price. Repeated-digit prices such as 9999,
  // 99999.99 and 6666 are anchor-price, but 6666.5 is not. A price outside the SKU prices is
  // outside-sku-range. A price more than three times the list price (90 against 29.9), or below a
  // third of it (9), is far-from-list. Every finding carries a reason.
  for (const auto& c : cases) {
    const auto finding = findDecoyPrice(c.price, c.skus, c.listPrice);
    EXPECT_EQ(finding ? finding->code : "", c.code) << c.price;
    if (finding) {
      EXPECT_FALSE(finding->reason.empty());
    }
  }
}

// Each mode's text parses back to the same mode. Text the writers do not produce is rejected, and
// since "Cap" fails, the written text for Cap must differ from that word.
TEST(ListingRules, ModeTextsReadBack) {
  for (const StockMode m : {StockMode::Keep, StockMode::Uniform, StockMode::Cap, StockMode::Buffer})
    EXPECT_EQ(parseStockMode(stockModeText(m)), m);
  for (const GuardMode m : {GuardMode::Off, GuardMode::Flag, GuardMode::Hold})
    EXPECT_EQ(parseGuardMode(guardModeText(m)), m);
  for (const PriceEnding e : {PriceEnding::None, PriceEnding::Whole, PriceEnding::Nine,
                              PriceEnding::PointNine, PriceEnding::PointNineNine})
    EXPECT_EQ(parsePriceEnding(priceEndingText(e)), e);
  EXPECT_FALSE(parseStockMode("Cap"));
  EXPECT_FALSE(parseGuardMode("held"));
  EXPECT_FALSE(parsePriceEnding("99"));
}

}  // namespace
}  // namespace tessaly
