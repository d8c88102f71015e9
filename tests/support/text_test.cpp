/*
 * Tests the GBK-aware text helpers. Searching, cutting between markers, replacing and trimming may
 * match only where a character starts; a byte from 0x81 to 0xFE usually begins a two-byte
 * character whose trail byte can look like ASCII. Ignoring letter case folds only letters that
 * stand as characters of their own, never trail bytes. A seeded random comparison with a slow
 * byte-by-byte model covers the search functions. Other tests pin down page and file decoding into
 * GBK, control-character escaping and decimal reading and formatting.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/gbk.hpp"

namespace tessaly {
namespace {

// "乭" is GBK 81 68 and "乸" is 81 70: their trail bytes read as the ASCII letters h and p.
const std::string kTrapH = gbk("乭");
const std::string kTrapP = gbk("乸");

TEST(TextSearch, MatchesOnlyAtCharacterBoundaries) {
  const std::string text = kTrapH + "ttp://" + "a" + "http://b";
  EXPECT_EQ(text.find("http"), 1u) << "a plain byte search lands inside the character";
  EXPECT_EQ(findText(text, "http"), kTrapH.size() + 7);
  EXPECT_EQ(findText(text, "HTTP", 0, LetterCase::Ignored), kTrapH.size() + 7);
  // Every "p" here is a trail byte, so there is no last match at all.
  EXPECT_EQ(findLastText(kTrapP + "x" + kTrapP, "p"), kNotFound);
  EXPECT_EQ(textBetween(kTrapH + "ttp://x/http://shop/", "http://", "/"), "shop");
  EXPECT_EQ(replaceAll(kTrapP + "p", "p", "q"), kTrapP + "q");
  EXPECT_EQ(textAfterLast("a/b" + kTrapP + "/c", "/"), "c");
  EXPECT_EQ(extractBetween(kTrapP + "ath=1;path=2;", "path=", ";"), "2");
  const std::string trapAt = gbk("丂");  // 81 40: the trail byte reads as "@"
  ASSERT_EQ(trapAt, "\x81@");
  // The '@' inside 丂 at byte 1 is skipped; "x" is at 2 and the real '@' is at 3.
  EXPECT_EQ(findText(trapAt + "x@y", "@"), 3u);
}

TEST(TextSearch, IgnoringCaseNeverFoldsATrailByte) {
  // "縃" is BF 48 and "縣" is BF 68: equal but for the case of their trail bytes' letters.
  const std::string upper = gbk("縃"), lower = gbk("縣");
  ASSERT_EQ(upper,
            "\xBF"
            "H");
  ASSERT_EQ(lower,
            "\xBF"
            "h");
  // Folding the trail bytes would make BF 48 equal BF 68, so ignoring case must still find
  // nothing.
  EXPECT_EQ(findText(upper, lower, 0, LetterCase::Ignored), kNotFound);
  // At 0, BF 48 then x fails because the trail H is not folded; at 3, BF 68 then X matches,
  // because that X stands alone and folds to x.
  EXPECT_EQ(findText(upper + "x" + lower + "X", lower + "x", 0, LetterCase::Ignored), 3u);
  EXPECT_EQ(textBetween(upper + "=1;" + lower + "=2;", lower + "=", ";"), "2");
  // Only the lower character followed by A matches; the upper one before it stays.
  EXPECT_EQ(replaceAllIgnoreCase(upper + lower + "A", lower + "a", "-"), upper + "-");
}

// Compares the searches with a slow reference over every text of a small alphabet that
// is rich in lead bytes, letters of both cases and repeats (partial matches, overlaps).
TEST(TextSearch, AgreesWithCharacterByCharacterReference) {
  // "<" cannot stand second in a character: a lead byte before it stands alone.
  const char alphabet[] = {'a', 'A', 'h', '\x81', '\xA1', '<'};
  // Marks where characters start: a lead byte takes the next byte with it unless that byte is '<',
  // as in the alphabet's rule.
  auto starts = [](const std::string& t) {
    std::vector<bool> s(t.size() + 1, false);
    for (std::size_t i = 0; i < t.size();) {
      s[i] = true;
      const bool pair = i + 1 < t.size() && static_cast<unsigned char>(t[i]) >= 0x81 &&
                        static_cast<unsigned char>(t[i]) <= 0xFE && t[i + 1] != '<';
      i += pair ? 2 : 1;
    }
    return s;
  };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  // The model: the first start at or after from where every byte matches. When ignoring case, a
  // byte may match by lowering only if it begins a character in the marker, so trail bytes are
  // always compared exactly.
  auto reference = [&](const std::string& t, const std::string& m, std::size_t from, bool cs) {
    const auto ts = starts(t), ms = starts(m);
    for (std::size_t p = from; p + m.size() <= t.size(); ++p) {
      if (!ts[p]) continue;
      bool equal = true;
      for (std::size_t k = 0; k < m.size() && equal; ++k)
        equal = t[p + k] == m[k] || (!cs && ms[k] && lower(t[p + k]) == lower(m[k]));
      if (equal) return p;
    }
    return kNotFound;
  };
  // A fixed seed makes every failure repeat exactly; each value is taken from bits 16 and up of
  // the state.
  std::uint32_t seed = 12345;
  auto randomText = [&](std::size_t maxLength) {
    std::string t;
    seed = seed * 1103515245 + 12345;
    // Length runs from 0 to maxLength, so empty texts are drawn too.
    for (std::size_t n = (seed >> 16) % (maxLength + 1); n > 0; --n) {
      seed = seed * 1103515245 + 12345;
      t += alphabet[(seed >> 16) % sizeof alphabet];
    }
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(14), marker = randomText(4);
    if (marker.empty()) continue;
    const bool cs = round % 2 == 0;
    // The start offset cycles through the text, so searches also begin in the middle of a
    // character.
    const std::size_t from = text.empty() ? 0 : static_cast<std::size_t>(round) % text.size();
    const LetterCase letters = cs ? LetterCase::Exact : LetterCase::Ignored;
    ASSERT_EQ(findText(text, marker, from, letters), reference(text, marker, from, cs))
        << round << " " << testing::PrintToString(text) << " " << testing::PrintToString(marker);
    // Stepping the model from one past each match leaves the start of the last match.
    std::size_t last = kNotFound;
    for (std::size_t p = reference(text, marker, 0, cs); p != kNotFound;
         p = reference(text, marker, p + 1, cs))
      last = p;
    ASSERT_EQ(findLastText(text, marker, letters), last) << round;
  }
}

TEST(TextSearch, ALeadByteBeforeANonTrailByteStandsAlone) {
  // A UTF-8 page read as GBK bytes: "国人" ends in BA, which then met "<" of "</title>".
  const std::string utf8Title = "<title>\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA</title>";
  struct Case {
    std::string text, left, right, between;
  } cases[] = {
      {utf8Title, "<title>", "</title>", "\xE4\xB8\xAD\xE5\x9B\xBD\xE4\xBA\xBA"},
      {"\x81<title>x</title>", "<title>", "</title>", "x"},  // lone lead byte before the tag
      {"itemId:\"7\xFE\",x", "itemId:\"", "\",", "7\xFE"},   // before a quote
      {"a\xB0\nb\xB0\n", "\n", "\n", "b\xB0"},               // before a line break
      {gbk("<t>乭</t>"), "<t>", "</t>", gbk("乭")},          // a real pair stays whole
  };
  for (const auto& c : cases)
    EXPECT_EQ(textBetween(c.text, c.left, c.right), c.between) << testing::PrintToString(c.text);
  // '|' can be a trail byte, so 81 and the first '|' form one character; the first "||" that
  // starts a character is at 2.
  EXPECT_EQ(findText("\x81|||", "||"), 2u) << "\"|\" can be a trail byte";
  // The space after the lone lead byte is still trimmed as a blank.
  EXPECT_EQ(trimBlanks("x\x81 "), "x\x81");
  // Both '<' are replaced, though each follows a lead byte, because a lead byte before '<' stands
  // alone.
  EXPECT_EQ(replaceAll("\xB0<b\xB0<", "<", ">"), "\xB0>b\xB0>");
}

TEST(PageText, UtfEightPagesAreConvertedAndGbkPagesKept) {
  const std::string title = "\xE4\xB8\xAD\xE6\x96\x87";  // "中文" in UTF-8
  const std::string gbkTitle = gbk("中文");
  struct Case {
    const char* what;
    std::string bytes, text;
  } cases[] = {
      {"declared utf-8", "<meta charset=\"utf-8\"><title>" + title + "</title>",
       "<meta charset=\"utf-8\"><title>" + gbkTitle + "</title>"},
      {"declared in content",
       "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + title,
       "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + gbkTitle},
      {"undeclared, valid UTF-8", "<title>" + title + "</title>",
       "<title>" + gbkTitle + "</title>"},
      {"cut mid-character", "<p>" + title.substr(0, 4), "<p>" + gbk("中") + "?"},
      {"zero bytes first", std::string("<p>\0", 4) + title, "<p> " + gbkTitle},
      {"GBK, declared", "<meta charset=\"gbk\"><title>" + gbkTitle,
       "<meta charset=\"gbk\"><title>" + gbkTitle},
      {"GBK, undeclared", "<title>" + gbkTitle, "<title>" + gbkTitle},
      {"declared gb2312, UTF-8 bytes", "<meta charset=gb2312>" + title,
       "<meta charset=gb2312>" + title},
      {"misdeclared GBK", "<meta charset=\"utf-8\">" + gbkTitle,
       "<meta charset=\"utf-8\">" + gbkTitle},
      {"a script's charset is no declaration",
       "<meta charset=\"gbk\"><script>h['Content-Type']='x; charset=UTF-8'</script>" + gbkTitle,
       "<meta charset=\"gbk\"><script>h['Content-Type']='x; charset=UTF-8'</script>" + gbkTitle},
      {"plain ASCII", "<title>a</title>", "<title>a</title>"},
  };
  // bytesToPageText turns UTF-8 into GBK when it is declared or the bytes are valid UTF-8. It
  // keeps GBK bytes even under a wrong declaration, and keeps UTF-8 bytes declared as gb2312. A
  // character cut at the end becomes "?" and a zero byte a space. A charset inside a script does
  // not count as a declaration.
  for (const auto& c : cases) EXPECT_EQ(bytesToPageText(c.bytes), c.text) << c.what;
}

TEST(FileText, UtfEightFilesAreReadAsUtfEight) {
  const std::string utf8 = "\xE4\xB8\xAD||1";
  struct Case {
    const char* what;
    std::string bytes, text;
    bool wasUtf8;
  } cases[] = {
      {"UTF-8", utf8, gbk("中||1"), true},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8, gbk("中||1"), true},
      {"BOM before ASCII",
       "\xEF\xBB\xBF"
       "a||1",
       "a||1", true},
      {"GBK", gbk("中||1"), gbk("中||1"), false},
      {"ASCII", "a||1", "a||1", false},
      {"GBK with a lone lead byte", gbk("中") + "\x81", gbk("中") + "\x81", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check proves gbkFromFileBytes sets the
    // flag.
    bool wasUtf8 = !c.wasUtf8;
    // A leading BOM is dropped and marks the file as UTF-8 even before plain ASCII.
    EXPECT_EQ(gbkFromFileBytes(c.bytes, &wasUtf8), c.text) << c.what;
    EXPECT_EQ(wasUtf8, c.wasUtf8) << c.what;
  }
}

TEST(TextSearch, FindsEveryOccurrenceInLongText) {
  // Many candidates inside characters must not make the search re-scan or miss.
  std::string text;
  // 5000 fake "h" trail bytes in a row; the only real one is the last byte.
  for (int i = 0; i < 5000; ++i) text += kTrapH;
  text += "h";
  EXPECT_EQ(findText(text, "h"), text.size() - 1);
  // Only the one real "h" goes; every trail byte stays.
  EXPECT_EQ(replaceAll(text, "h", "").size(), text.size() - 1);
}

TEST(TextTrim, BlanksAndFullWidthSpaces) {
  const std::string fw = "\xA1\xA1";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"},
      {fw + " x" + fw + fw, "x"},
      {gbk("丁") + fw, gbk("丁")},                           // B6 A1 then a real A1 A1
      {"x" + gbk("丁") + "\xA1", "x" + gbk("丁") + "\xA1"},  // A1 A1 across two characters
      {"   ", ""},
      {"", ""},
      {"\tx\t", "\tx\t"},
  };
  // Only blanks and real full-width spaces (A1 A1) at the ends are cut. A1 after the lead byte B6
  // belongs to 丁, and A1 A1 split across two characters is no space. Tabs stay.
  for (const auto& c : cases) EXPECT_EQ(trimBlanks(c.in), c.out) << c.in;
}

TEST(TextBetween, MarkersQuoteWordAndCase) {
  const std::string page = "<script>ItemID:\"123\",</script><TITLE>Shoe</TITLE>";
  // Letter case is ignored by default, so ItemID matches itemId.
  EXPECT_EQ(textBetween(page, "itemId:\"", "\","), "123");
  // The result shows "#引号" in a marker matching the page's double quote.
  EXPECT_EQ(textBetween(page, gbk("itemId:#引号"), gbk("#引号,")), "123");
  EXPECT_EQ(textBetween(page, "<title>", "</title>"), "Shoe");
  EXPECT_EQ(textBetween(page, "<title>", "</title>", 0, LetterCase::Exact), "");
  EXPECT_EQ(textBetween(page, "missing", "<"), "");
  EXPECT_EQ(textBetween(page, "<TITLE>", "missing"), "");
  // The right marker is searched in the rest from the same start offset as the left one.
  EXPECT_EQ(textBetween("a1b a2b xb", "a", "b", 3), "2b x");
}

TEST(ExtractBetween, ThreeForms) {
  struct Case {
    const char *text, *left, *right, *out;
  } cases[] = {
      {"Set-Cookie: a=1; path=/", "Set-Cookie:", ";", " a=1"},
      {"Set-Cookie: a=1", "Set-Cookie:", ";", ""},
      {"set-cookie: a=1;", "Set-Cookie:", ";", ""},  // letter case matters
      {"abc;def", "", ";", "abc"},
      {"abc", "", ";", ""},
      {"k=v;x", "=", "", "v;x"},
      {"kv", "=", "", ""},
  };
  // Letter case counts and a missing marker gives empty; an empty left marker reads from the
  // start, an empty right one to the end.
  for (const auto& c : cases) EXPECT_EQ(extractBetween(c.text, c.left, c.right), c.out) << c.text;
}

TEST(TextReplace, CaseRules) {
  EXPECT_EQ(replaceAll("aAa", "a", "b"), "bAb");
  EXPECT_EQ(replaceAllIgnoreCase("aAa", "a", "b"), "bbb");
  // Matches are replaced left to right without overlap: "aa" then "a" gives "a" + "a".
  EXPECT_EQ(replaceAll("aaa", "aa", "a"), "aa");
  // An empty pattern leaves the text unchanged.
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(bytesToPageText(std::string("a\0b", 3)), "a b");
  // Each byte is encoded as % and two upper-case hex digits.
  EXPECT_EQ(percentEncodeText(gbk("中")), "%D6%D0");
}

TEST(VisibleControls, OutsideTextCannotDriveATerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain 中文\tTAB", "plain 中文\tTAB"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"line\r\ntessaly-cli: forged", "line\\x0d\\x0atessaly-cli: forged"},
      {std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"\xC2\x9B"
       "31m \xC2\xA0",
       "\\x9b"
       "31m \xC2\xA0"},  // C1 CSI escaped, NBSP kept
  };
  // The input is read as UTF-8: C0 controls other than tab, DEL and the C1 code points become
  // \xNN, while the UTF-8 no-break space stays.
  for (const auto& [in, out] : cases) EXPECT_EQ(visibleControls(in), out) << in;
}

TEST(Decimal, ReadAndWrite) {
  struct Read {
    const char* text;
    double value;
  } reads[] = {{"19.9", 19.9}, {" 12.5元", 12.5}, {"abc", 0},  {"", 0},
               {"-3", -3},     {"+4.5", 4.5},     {".5", 0.5}, {"nan", 0}};
  // Leading spaces and a sign are accepted and reading stops at the first non-number byte; text
  // that gives no number, including "nan", reads as 0.
  for (const auto& r : reads) EXPECT_DOUBLE_EQ(readDecimal(r.text), r.value) << r.text;

  // 19.9 * 110 / 100 is not exactly 21.89 in binary, yet it prints as 21.89. Whole values drop the
  // decimals, -0 prints as 0, and very large values switch to exponent form with 13 significant
  // digits.
  EXPECT_EQ(formatDecimal(19.9 * 110 / 100), "21.89");
  EXPECT_EQ(formatDecimal(12.5 * 80 / 100), "10");
  EXPECT_EQ(formatDecimal(0.1 + 0.2), "0.3");
  EXPECT_EQ(formatDecimal(1234567890123456.0), "1.234567890123e+15");
  EXPECT_EQ(formatDecimal(-0.0), "0");
}

}  // namespace
}  // namespace tessaly
