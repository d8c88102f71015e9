/*
 * Tests the text rules that turn an item's fields into record values: cleaning titles, decoding
 * descriptions with optional search-and-replace pairs, mapping status codes, and adjusting and
 * rounding prices.
 */
#include <gtest/gtest.h>

#include "package/item_record.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

TEST(ItemRecordRules, TitleCleanUp) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"A&amp;B", "A B"},    {"x amp; y", "x  y"},
      {"it&apos;s", "it's"}, {"a*b|c<d>e.f?g", "a b c d e f g"},
      {"19.9", "19 9"},      {"plain", "plain"},
  };
  // &amp; and a bare "amp;" become spaces, &apos; becomes a quote, and each of * | < > . ? becomes
  // a space, so "19.9" reads "19 9".
  for (const auto& c : cases) EXPECT_EQ(cleanTitle(c.in), c.out) << c.in;
  EXPECT_EQ(cleanTitle(gbk("女装 T恤")), gbk("女装 T恤"));
}

TEST(ItemRecordRules, DescriptionDecoding) {
  // ASCII commas become full-width, &quot;, &lt; and &gt; are decoded, "&amp;nbsp;" becomes a
  // space, a lone &amp; or &apos; stays, and CR LF is dropped while a lone LF is kept.
  EXPECT_EQ(decodeDescription("a,b&quot;c&quot;&lt;p&gt;&amp;nbsp;x&amp;y&apos;\r\nz\nw"),
            gbk("a，b\"c\"<p> x&amp;y&apos;z\nw"));
  // Entity and plain quotes alike stay single: the package writer doubles them.
  EXPECT_EQ(decodeDescription("<img src=\"u\">"), "<img src=\"u\">");
}

TEST(ItemRecordRules, ReplacementsSeeTheDescriptionAsItReads) {
  struct Case {
    const char* desc;
    const char* from;
    const char* to;
    const char* out;
  } cases[] = {
      {"red, blue, green", "red, blue", "black", "black， green"},  // a comma in the search text
      {"a&quot;b&quot;", "\"b\"", "'c'", "a'c'"},                   // quotes as they read
      {"x &lt;b&gt;y&lt;/b&gt;", "<b>y</b>", "z", "x z"},
      {"one", "one", "two,three", "two，three"},  // the replacement's comma is made full-width too
      {"keep", "", "never", "keep"},
  };
  // Search and replacement run on the decoded text, then commas in the result become full-width;
  // an empty search text changes nothing.
  for (const auto& c : cases) {
    Replacements pairs;
    pairs[1] = {gbk(c.from), gbk(c.to)};
    EXPECT_EQ(decodeDescription(c.desc, pairs), gbk(c.out)) << c.desc;
  }
}

TEST(ItemRecordRules, Mappings) {
  // For the payer, seller and buyer swap "1" and "2" depending on whether the second argument is 4
  // or 5, empty gives "0", and any other value passes through.
  EXPECT_EQ(mapFreightPayer("seller", 4), "2");
  EXPECT_EQ(mapFreightPayer("seller", 5), "1");
  EXPECT_EQ(mapFreightPayer("buyer", 4), "1");
  EXPECT_EQ(mapFreightPayer("buyer", 5), "2");
  EXPECT_EQ(mapFreightPayer("", 5), "0");
  EXPECT_EQ(mapFreightPayer("other", 4), "other");
  EXPECT_EQ(mapApproveStatus(""), "100");
  EXPECT_EQ(mapApproveStatus("onsale"), "200");
  EXPECT_EQ(mapApproveStatus("instock"), "instock");
  EXPECT_EQ(mapWarranty("true"), "1");
  EXPECT_EQ(mapWarranty("false"), "0");
  EXPECT_EQ(mapWarranty(""), "0");
  // A semicolon is appended unless the text starts with one, even when it already ends with one.
  EXPECT_EQ(terminateProps(""), ";");
  EXPECT_EQ(terminateProps("1:2"), "1:2;");
  EXPECT_EQ(terminateProps("1:2;"), "1:2;;");
  EXPECT_EQ(terminateProps(";1:2"), ";1:2");
}

TEST(ItemRecordRules, PriceAdjustment) {
  struct Case {
    const char* price;
    const char* percent;
    const char* decimals;
    const char* out;
  } cases[] = {
      {"19.9", "110", "", "21.89"},
      {"12.5", "80", "", "10"},
      {"30", "50", "", "15"},
      {"abc", "110", "", "0"},
      {"10", "x", "", "0"},
      {"2.675", "100", "2", "2.68"},
      {"19.99", "110", "0", "22"},
      {"-2.5", "100", "0", "-3"},
      {"19.99", "110", "7", "21.989"},
      {"19.99", "110", "a", "21.989"},
      {"1.005", "100", "2", "1.01"},
      // Exactly half away from zero on the decimal value, no slack either way.
      {"4.5", "33.33333333", "0", "1"},
      {"0.014999999999", "100", "2", "0.01"},
      {"0.015", "100", "2", "0.02"},
      {"9.995", "100", "2", "10"},
      {"0.004", "100", "2", "0"},
      {"0.5", "100", "0", "1"},
      {"-0.125", "100", "2", "-0.13"},
      {"999.9999999999", "100", "3", "1000"},
      {"123.456", "100", "6", "123.456"},
      {"0.00049", "100", "3", "0"},
  };
  // Price times percent over 100, then rounded half away from zero on the exact decimal value when
  // the decimals field is a number: 2.675 gives 2.68 and 4.5 at 33.33333333 percent gives
  // 1.49999999985, so 1. A non-numeric price or percent gives "0", and trailing zeros are dropped.
  for (const auto& c : cases) {
    RecordSettings s;
    s.adjustPrice = true;
    s.pricePercent = c.percent;
    s.priceDecimals = c.decimals;
    EXPECT_EQ(adjustPriceText(c.price, s), c.out)
        << c.price << " " << c.percent << " " << c.decimals;
  }
}

}  // namespace
}  // namespace tessaly
