#include "support/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

#include "support/gbk.hpp"

namespace tessaly {
namespace {

inline unsigned char lowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

inline std::size_t charLength(std::string_view text, std::size_t i) {
  return gbkCharLength(text, i);
}

// Latin letters fold to lower case only where they are characters of their own: a
// trail byte that happens to be a letter belongs to a Chinese character, and two
// different characters must never compare equal.
std::string foldMarker(std::string_view marker, bool caseSensitive) {
  std::string folded(marker);
  if (caseSensitive) return folded;
  for (std::size_t i = 0; i < folded.size(); i += charLength(marker, i))
    folded[i] = static_cast<char>(lowerAscii(static_cast<unsigned char>(folded[i])));
  return folded;
}

// Finds a marker at character starts in one left-to-right pass (Knuth-Morris-Pratt over
// the case-folded bytes): every byte of the text is read once, however many partial or
// misaligned matches there are, and the character starts are walked once alongside.
class BoundarySearch {
 public:
  BoundarySearch(std::string_view text, std::string_view marker, bool caseSensitive)
      : text_(text), pattern_(foldMarker(marker, caseSensitive)), caseSensitive_(caseSensitive) {
    fail_.assign(pattern_.size(), 0);
    for (std::size_t i = 1, k = 0; i < pattern_.size(); ++i) {
      while (k > 0 && pattern_[i] != pattern_[k]) k = fail_[k - 1];
      if (pattern_[i] == pattern_[k]) ++k;
      fail_[i] = k;
    }
    const unsigned char first = static_cast<unsigned char>(pattern_[0]);
    skipToFirst_ = caseSensitive || !(first >= 'a' && first <= 'z');
  }

  // The next occurrence at a character start that begins at or after `from`; `from` never
  // goes back before an earlier result + 1, so overlapping occurrences are all seen.
  std::size_t next(std::size_t from) {
    const std::size_t m = pattern_.size();
    if (from >= scanned_) {
      scanned_ = from;
      matched_ = 0;
    } else {
      while (matched_ > 0 && scanned_ - matched_ < from) matched_ = fail_[matched_ - 1];
    }
    while (scanned_ < text_.size()) {
      if (matched_ == 0) {  // skip quickly to the next byte that can begin the marker
        if (skipToFirst_) {
          const void* hit =
              std::memchr(text_.data() + scanned_, pattern_[0], text_.size() - scanned_);
          if (!hit) break;
          scanned_ = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        } else {  // a lower-case letter: either case of it (c | 0x20 folds only letters here)
          while (scanned_ < text_.size() && (text_[scanned_] | 0x20) != pattern_[0]) ++scanned_;
          if (scanned_ == text_.size()) break;
        }
      }
      const char c = foldedAt(scanned_++);
      while (matched_ > 0 && c != pattern_[matched_]) matched_ = fail_[matched_ - 1];
      if (c == pattern_[matched_]) ++matched_;
      if (matched_ == m) {
        const std::size_t pos = scanned_ - m;
        if (isCharStart(matchWalk_, pos)) return pos;
        matched_ = fail_[m - 1];
      }
    }
    scanned_ = text_.size();
    return kNotFound;
  }

 private:
  // Advances `walk` (a character start) to the first character start at or after `pos`
  // and tells whether that is `pos` itself.
  bool isCharStart(std::size_t& walk, std::size_t pos) const {
    while (walk < pos) walk += charLength(text_, walk);
    return walk == pos;
  }
  char foldedAt(std::size_t i) {
    const char c = text_[i];
    if (caseSensitive_ || c < 'A' || c > 'Z' || !isCharStart(byteWalk_, i)) return c;
    return static_cast<char>(c + 32);
  }

  std::string_view text_;
  std::string pattern_;
  std::vector<std::size_t> fail_;  // longest proper prefix that is also a suffix, per length
  bool caseSensitive_;
  bool skipToFirst_ = false;   // the first marker byte can only match itself
  std::size_t scanned_ = 0;    // bytes of the text read
  std::size_t matched_ = 0;    // marker bytes matched before scanned_
  std::size_t matchWalk_ = 0;  // character starts walked for match starts
  std::size_t byteWalk_ = 0;   // character starts walked for folding
};

std::string replaceAllImpl(std::string_view text, std::string_view from, std::string_view to,
                           LetterCase letters) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  BoundarySearch search(text, from, letters == LetterCase::Exact);
  std::size_t copied = 0;
  for (std::size_t pos = search.next(0); pos != kNotFound; pos = search.next(copied)) {
    out.append(text, copied, pos - copied);
    out += to;
    copied = pos + from.size();
  }
  out.append(text, copied);
  return out;
}

}  // namespace

std::size_t findText(std::string_view text, std::string_view marker, std::size_t start,
                     LetterCase letters) {
  if (start > text.size()) return kNotFound;
  if (marker.empty()) return start;
  return BoundarySearch(text, marker, letters == LetterCase::Exact).next(start);
}

std::size_t findLastText(std::string_view text, std::string_view marker, LetterCase letters) {
  if (marker.empty()) return text.size();
  BoundarySearch search(text, marker, letters == LetterCase::Exact);
  std::size_t last = kNotFound;
  for (std::size_t pos = search.next(0); pos != kNotFound; pos = search.next(pos + 1)) last = pos;
  return last;
}

std::string trimBlanks(std::string_view text) {
  auto blankAt = [&](std::size_t i) -> std::size_t {  // length of a blank at i, or 0
    if (text[i] == ' ') return 1;
    if (i + 1 < text.size() && text[i] == '\xA1' && text[i + 1] == '\xA1') return 2;
    return 0;
  };
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = blankAt(begin);
    if (n == 0) break;
    begin += n;
  }
  // The end is found walking whole characters, so an A1 A1 pair is only removed where it
  // is a character of its own, not the trail of one character and the lead of the next.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const std::size_t blank = blankAt(i);
    const std::size_t len = blank ? blank : charLength(text, i);
    i += len;
    if (!blank) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return replaceAllImpl(text, from, to, LetterCase::Exact);
}

std::string replaceAllIgnoreCase(std::string_view text, std::string_view from,
                                 std::string_view to) {
  return replaceAllImpl(text, from, to, LetterCase::Ignored);
}

std::string textBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::size_t start, LetterCase letters) {
  static const std::string kQuoteWord = gbk("#引号");
  const std::string l = replaceAll(left, kQuoteWord, "\"");
  const std::string r = replaceAll(right, kQuoteWord, "\"");
  const std::size_t at = findText(text, l, start, letters);
  if (at == kNotFound) return {};
  const std::string_view rest = text.substr(at + l.size());
  const std::size_t end = findText(rest, r, start, letters);
  if (end == kNotFound) return {};
  return std::string(rest.substr(0, end));
}

std::string extractBetween(std::string_view text, std::string_view left, std::string_view right) {
  if (left.empty()) {
    const std::size_t end = findText(text, right);
    return end == kNotFound ? std::string() : std::string(text.substr(0, end));
  }
  const std::size_t at = findText(text, left);
  if (at == kNotFound) return {};
  const std::string_view rest = text.substr(at + left.size());
  if (right.empty()) return std::string(rest);
  const std::size_t end = findText(rest, right);
  return end == kNotFound ? std::string() : std::string(rest.substr(0, end));
}

std::string textAfterLast(std::string_view text, std::string_view marker) {
  if (marker.empty()) return {};
  const std::size_t at = findLastText(text, marker);
  return at == kNotFound ? std::string() : std::string(text.substr(at + marker.size()));
}

namespace {

enum class PageCharset { None, Utf8, Other };

// The value after "charset=" (or "encoding=" of an XML declaration) at `at`, up to the
// first byte that cannot be part of a charset name.
PageCharset charsetNamed(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == '"' || text[at] == '\'' || text[at] == ' ')) ++at;
  std::string name;
  for (; at < text.size() && name.size() < 32; ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (!(std::isalnum(c) || c == '-' || c == '_')) break;
    name += static_cast<char>(std::tolower(c));
  }
  if (name.empty()) return PageCharset::None;
  return name == "utf-8" || name == "utf8" ? PageCharset::Utf8 : PageCharset::Other;
}

// What the page's head declares: the XML declaration at its start or the first meta tag
// with a charset. Only tags are read, since a script in the head may well hold
// "charset=UTF-8" for a request of its own on a GBK page.
PageCharset declaredCharset(std::string_view page) {
  constexpr std::size_t kHead = 16384;
  const std::string_view head = page.substr(0, kHead);
  if (head.starts_with("<?xml")) {
    const std::string_view declaration = head.substr(0, head.find('>'));
    const std::size_t at = findText(declaration, "encoding=", 0, LetterCase::Ignored);
    if (at != kNotFound) return charsetNamed(declaration, at + 9);
  }
  for (std::size_t meta = findText(head, "<meta", 0, LetterCase::Ignored); meta != kNotFound;
       meta = findText(head, "<meta", meta + 5, LetterCase::Ignored)) {
    const std::string_view tag = head.substr(meta, head.find('>', meta) - meta);
    const std::size_t at = findText(tag, "charset=", 0, LetterCase::Ignored);
    if (at != kNotFound) return charsetNamed(tag, at + 8);
  }
  return PageCharset::None;
}

}  // namespace

std::string bytesToPageText(std::string_view bytes) {
  std::string out(bytes);
  std::replace(out.begin(), out.end(), '\0', ' ');
  // Many item pages are UTF-8 while every text here is GBK: such a page is converted, so
  // its title reaches the list readable. A page declaring GBK (or any other charset)
  // stays as it is, and so does one declaring UTF-8 whose bytes are not UTF-8 (a
  // misdeclared GBK page reads as before). A page cut short mid-character still converts.
  const PageCharset charset = declaredCharset(out);
  if (charset != PageCharset::Other && !isPlainAscii(out) && isValidUtf8(out, Utf8End::MayBeCut))
    return utf8ToGbk(out);
  return out;
}

double readDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double value = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // Only plain decimal notation: "inf", "nan" and hexadecimal forms are not numbers here.
  if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
    return 0;
  if (std::from_chars(first, last, value, std::chars_format::general).ec != std::errc()) return 0;
  return negative ? -value : value;
}

std::string formatDecimal(double value) {
  if (value == 0) value = 0;  // no "-0"
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
  return std::string(buffer, result.ptr);
}

std::string percentEncodeText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string visibleControls(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size());
  const auto escape = [&](unsigned char code) {
    out += "\\x";
    out += kHex[code >> 4];
    out += kHex[code & 0x0F];
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      escape(b);
    } else if (b == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      escape(static_cast<unsigned char>(utf8[++i]));  // U+0080-U+009F
    } else {
      out += utf8[i];
    }
  }
  return out;
}

}  // namespace tessaly
