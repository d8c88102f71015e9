#include "rules/description_cleanup.hpp"

#include <algorithm>
#include <vector>

#include "rules/html_text.hpp"
#include "rules/word_matcher.hpp"
#include "support/gbk.hpp"

namespace tessaly {

int CleanupCounts::total() const {
  return links + qq + wechat + phones + words;
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isDigit(std::string_view t, std::size_t i) {
  return i < t.size() && t[i] >= '0' && t[i] <= '9';
}

bool isAsciiAlnum(std::string_view t, std::size_t i) {
  if (i >= t.size()) return false;
  const char c = t[i];
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isIdChar(std::string_view t, std::size_t i) {
  return isAsciiAlnum(t, i) || (i < t.size() && (t[i] == '-' || t[i] == '_'));
}

// Whether the character t[from, to) ends with is a one-byte ASCII letter or digit (a
// trail byte may read as a letter; it does not count).
bool endsWithAsciiAlnum(std::string_view t, std::size_t from, std::size_t to) {
  std::size_t last = to;
  for (std::size_t i = from; i < to; i += gbkCharLength(t, i)) last = i;
  return last + 1 == to && isAsciiAlnum(t, last);
}

// The end of a run of `min`-`max` digits at `at` that no digit follows, or kNone.
std::size_t digitsEnd(std::string_view t, std::size_t at, std::size_t min, std::size_t max) {
  std::size_t i = at;
  while (isDigit(t, i)) ++i;
  const std::size_t n = i - at;
  return n >= min && n <= max ? i : kNone;
}

// A mobile number at `at` (1[3-9] and nine digits, or grouped 3-4-4 by one blank or dash
// between groups), not followed by a digit; its end or kNone.
std::size_t mobileEnd(std::string_view t, std::size_t at) {
  if (!isDigit(t, at) || t[at] != '1' || !isDigit(t, at + 1) || t[at + 1] < '3') return kNone;
  if (const std::size_t end = digitsEnd(t, at, 11, 11); end != kNone) return end;
  std::size_t i = at;
  for (const std::size_t group : {std::size_t{3}, std::size_t{4}, std::size_t{4}}) {
    if (i != at) {
      if (i >= t.size() || (t[i] != ' ' && t[i] != '-')) return kNone;
      ++i;
    }
    for (std::size_t k = 0; k < group; ++k, ++i)
      if (!isDigit(t, i)) return kNone;
  }
  return isDigit(t, i) ? kNone : i;
}

// A landline number at `at`: 0, a 2-3 digit area code, '-', 7-8 digits; its end or kNone.
std::size_t landlineEnd(std::string_view t, std::size_t at) {
  if (!isDigit(t, at) || t[at] != '0') return kNone;
  for (const std::size_t area : {std::size_t{4}, std::size_t{3}}) {
    bool digits = true;
    for (std::size_t k = 1; k < area; ++k) digits = digits && isDigit(t, at + k);
    if (!digits || at + area >= t.size() || t[at + area] != '-') continue;
    if (const std::size_t end = digitsEnd(t, at + area + 1, 7, 8); end != kNone) return end;
  }
  return kNone;
}

// A phone number at `at`: a mobile number, also after the country code "+86" (with a
// blank or a dash after it or none), or a landline number; its end or kNone.
std::size_t phoneEnd(std::string_view t, std::size_t at) {
  if (t.substr(at).starts_with("+86")) {
    std::size_t number = at + 3;
    if (number < t.size() && (t[number] == ' ' || t[number] == '-')) ++number;
    return mobileEnd(t, number);
  }
  const std::size_t mobile = mobileEnd(t, at);
  return mobile != kNone ? mobile : landlineEnd(t, at);
}

// A WeChat id at `at` (a letter, then 5-19 letters, digits, '-' or '_', the whole run).
std::size_t weChatIdEnd(std::string_view t, std::size_t at) {
  if (!isAsciiAlnum(t, at) || isDigit(t, at)) return kNone;
  std::size_t i = at;
  while (isIdChar(t, i)) ++i;
  return i - at >= 6 && i - at <= 20 ? i : kNone;
}

struct Labels {
  std::vector<WordRule> words;
  WordMatcher matcher;
  explicit Labels(std::initializer_list<const char*> utf8) : words(make(utf8)), matcher(words) {}
  static std::vector<WordRule> make(std::initializer_list<const char*> utf8) {
    std::vector<WordRule> rules;
    for (const char* w : utf8) rules.push_back({gbk(w), {}, false});
    return rules;
  }
  // The end of a label at `at`, or kNone.
  std::size_t endAt(std::string_view t, std::size_t at) const {
    std::size_t length = 0;
    const WordRule* rule = matcher.matchAt(t, at, length);
    return rule ? at + length : kNone;
  }
};

// Blanks and one colon (ASCII or full-width) between a label and its number.
std::size_t afterSeparators(std::string_view t, std::size_t at, bool& any) {
  static const std::string fullColon = gbk("："), fullSpace = gbk("　");
  any = false;
  bool colon = false;
  for (;;) {
    if (at < t.size() && t[at] == ' ') {
      ++at;
    } else if (t.substr(at).starts_with(fullSpace)) {
      at += fullSpace.size();
    } else if (!colon && at < t.size() && t[at] == ':') {
      ++at;
      colon = true;
    } else if (!colon && t.substr(at).starts_with(fullColon)) {
      at += fullColon.size();
      colon = true;
    } else {
      return at;
    }
    any = true;
  }
}

enum class Contact { None, Qq, WeChat, Phone };

// The contact that starts at `at` and where it ends; `afterAlnum` tells whether an ASCII
// letter or digit stands before `at` (then "wx", "tel" or a number there is part of a word).
Contact contactAt(std::string_view t, std::size_t at, bool afterAlnum, std::size_t& end) {
  static const Labels qq{"QQ号码", "QQ号", "QQ群", "QQ", "Q Q", "扣扣号", "扣扣", "企鹅号", "企鹅"};
  static const Labels weChatHan{"微信号", "微信", "V信", "威信"};
  static const Labels weChatAscii{"weixin", "wx", "vx"};
  static const Labels phone{"联系电话", "电话", "手机号码", "手机号", "手机", "热线", "tel"};
  bool separated = false;
  if (std::size_t label = qq.endAt(t, at); label != kNone) {
    const std::size_t number = afterSeparators(t, label, separated);
    if ((end = digitsEnd(t, number, 5, 11)) != kNone) return Contact::Qq;
  }
  std::size_t label = weChatHan.endAt(t, at);
  const bool asciiLabel = label == kNone;
  if (asciiLabel && !afterAlnum) label = weChatAscii.endAt(t, at);
  if (label != kNone) {
    const std::size_t value = afterSeparators(t, label, separated);
    // "wxabcdef" is a word, not a label and an id: an ASCII label needs a blank or colon.
    if ((end = phoneEnd(t, value)) != kNone) return Contact::WeChat;
    if ((!asciiLabel || separated) && (end = weChatIdEnd(t, value)) != kNone)
      return Contact::WeChat;
  }
  if (label = phone.endAt(t, at); label != kNone && !afterAlnum) {
    const std::size_t number = afterSeparators(t, label, separated);
    if ((end = phoneEnd(t, number)) != kNone) return Contact::Phone;
  }
  if ((!isDigit(t, at) && t[at] != '+') || afterAlnum) return Contact::None;
  if ((end = phoneEnd(t, at)) != kNone) return Contact::Phone;
  return Contact::None;
}

// Text with its full-width digits, letters, plus and minus signs as their ASCII forms,
// for finding contacts: "手机：１３８…" or "＋８６ 138…" is a number all the same. `from`
// gives, for each byte of the folded text and one past its end, where it came from.
struct FoldedText {
  std::string text;
  std::vector<std::size_t> from;
};

FoldedText foldWidths(std::string_view t) {
  FoldedText folded;
  folded.text.reserve(t.size());
  folded.from.reserve(t.size() + 1);
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t step = gbkCharLength(t, i);
    if (step == 2 && static_cast<unsigned char>(t[i]) == 0xA3) {
      const auto b = static_cast<unsigned char>(t[i + 1]);
      char ascii = 0;
      if (b >= 0xB0 && b <= 0xB9)
        ascii = static_cast<char>('0' + (b - 0xB0));
      else if (b >= 0xC1 && b <= 0xDA)
        ascii = static_cast<char>('A' + (b - 0xC1));
      else if (b >= 0xE1 && b <= 0xFA)
        ascii = static_cast<char>('a' + (b - 0xE1));
      else if (b == 0xAB)
        ascii = '+';
      else if (b == 0xAD)
        ascii = '-';
      if (ascii != 0) {
        folded.text += ascii;
        folded.from.push_back(i);
        i += 2;
        continue;
      }
    }
    for (std::size_t k = 0; k < step && i + k < t.size(); ++k) {
      folded.text += t[i + k];
      folded.from.push_back(i + k);
    }
    i += step;
  }
  folded.from.push_back(t.size());
  return folded;
}

// Contacts are found in the text with its widths folded (`f`), words in the text as it
// is (`t`); what stays is copied from `t`. Without contacts to find, `f` is `t`.
std::string cleanText(std::string_view t, const CleanupSettings& s, const WordMatcher& words,
                      CleanupCounts& counts) {
  const FoldedText folded = s.contacts ? foldWidths(t) : FoldedText{};
  const std::string_view f = s.contacts ? std::string_view(folded.text) : t;
  const auto original = [&](std::size_t at) { return s.contacts ? folded.from[at] : at; };
  const auto inFolded = [&](std::size_t at) {
    return s.contacts ? static_cast<std::size_t>(
                            std::lower_bound(folded.from.begin(), folded.from.end(), at) -
                            folded.from.begin())
                      : at;
  };
  std::string out;
  bool afterAlnum = false;
  for (std::size_t at = 0; at < f.size();) {
    std::size_t end = 0;
    if (s.contacts) {
      const Contact c = contactAt(f, at, afterAlnum, end);
      if (c != Contact::None) {
        ++(c == Contact::Qq ? counts.qq : c == Contact::WeChat ? counts.wechat : counts.phones);
        afterAlnum = endsWithAsciiAlnum(f, at, end);
        at = end;
        continue;
      }
    }
    if (const std::size_t from = original(at); words.matchAt(t, from, end)) {
      ++counts.words;
      afterAlnum = endsWithAsciiAlnum(t, from, from + end);
      at = inFolded(from + end);
      continue;
    }
    const std::size_t step = gbkCharLength(f, at);
    out.append(t, original(at), original(at + step) - original(at));
    afterAlnum = step == 1 && isAsciiAlnum(f, at);
    at += step;
  }
  return out;
}

// A link to another page: an <a> whose href is a web address.
bool isLinkTag(std::string_view tag) {
  if (tagName(tag) != "a") return false;
  bool found = false;
  std::string href = attributeValue(tag, "href", found);
  std::size_t start = 0;
  while (start < href.size() && (href[start] == ' ' || href[start] == '\t')) ++start;
  href.erase(0, start);
  for (char& c : href) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return href.starts_with("http://") || href.starts_with("https://") || href.starts_with("//");
}

}  // namespace

std::string cleanDescription(std::string_view gbkHtml, const CleanupSettings& s,
                             CleanupCounts& counts) {
  std::vector<WordRule> wordRules;
  for (const std::string& w : s.words) wordRules.push_back({w, {}, true});
  const WordMatcher words(wordRules);
  if (!s.links && !s.contacts && words.empty()) return std::string(gbkHtml);

  HtmlWriter writer;
  bool linkOpen = false;  // a link's <a> was dropped: its </a> goes too
  for (const HtmlPiece& piece : htmlPieces(gbkHtml)) {
    if (piece.kind == HtmlPiece::Kind::Text) {
      writer.text(piece.bytes, cleanText(piece.bytes, s, words, counts));
      continue;
    }
    if (s.links && piece.kind == HtmlPiece::Kind::Tag) {
      const std::string name = tagName(piece.bytes);
      if (name == "a") {
        // A new <a> closes an open one, as browsers read it.
        linkOpen = isLinkTag(piece.bytes);
        if (linkOpen) {
          ++counts.links;
          continue;
        }
      } else if (name == "/a" && linkOpen) {
        linkOpen = false;
        continue;
      }
    }
    writer.tag(piece.bytes);
  }
  return writer.take();
}

}  // namespace tessaly
