/*
 * Cuts GBK HTML into text, tag and raw pieces, and puts edited text back together. htmlPieces
 * scans for a '<' followed by a tag-opening byte and flushes the text before it. It then measures
 * the tag with tagEnd, which skips quoted attribute values and comments. After a script or style
 * tag, everything up to the matching closing tag becomes one raw piece. tagName and attributeValue
 * only read a tag's bytes. HtmlWriter appends pieces in order, escapes '<' in changed text, and
 * tracks whether its output ends with a bare '<' that the next text could turn into a tag.
 */
#include "rules/html_text.hpp"

namespace tessaly {
namespace {

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Where a tag that starts at html[at] ends (just past its '>', or the input's end).
std::size_t tagEnd(std::string_view html, std::size_t at) {
  // A comment ends only at "-->", so a '>' inside it does not close it; an unterminated comment
  // runs to the end of the input.
  if (html.substr(at).starts_with("<!--")) {
    const std::size_t close = html.find("-->", at + 4);
    return close == std::string_view::npos ? html.size() : close + 3;
  }
  for (std::size_t i = at + 1; i < html.size(); ++i) {
    if (html[i] == '>') return i + 1;
    // Only a value after '=' is read as quoted. For `a=" >"`, i jumps to the closing quote, so the
    // '>' inside is skipped; a quote that never closes swallows the rest of the input.
    if (html[i] != '=') continue;
    std::size_t v = i + 1;
    while (v < html.size() && isSpace(html[v])) ++v;
    if (v < html.size() && (html[v] == '"' || html[v] == '\'')) {
      const std::size_t close = html.find(html[v], v + 1);
      if (close == std::string_view::npos) return html.size();
      i = close;
    } else {
      // For an unquoted value, i is set one byte back so the loop's ++i reads the value's first
      // byte, and a '>' in the value still ends the tag.
      i = v - 1;
    }
  }
  return html.size();
}

std::size_t findIgnoringCase(std::string_view text, std::string_view lowerNeedle,
                             std::size_t from) {
  // Only the text is lowered, so the needle must already be lower case; "</script" then also finds
  // "</SCRIPT".
  for (std::size_t i = from; i + lowerNeedle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < lowerNeedle.size() && lower(text[i + k]) == lowerNeedle[k]) ++k;
    if (k == lowerNeedle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

bool opensTag(char next) {
  return isAsciiLetter(next) || next == '/' || next == '!' || next == '?';
}

std::string tagName(std::string_view tag) {
  // A comment's name is "!--" whatever follows, so "<!--x-->" is never read as a tag named by its
  // contents.
  if (tag.starts_with("<!--")) return "!--";
  std::string name;
  std::size_t i = 1;
  // The '/' of a closing tag is kept, so "</A>" gives "/a"; a later '/', as in "<br/>", stops the
  // name.
  if (i < tag.size() && tag[i] == '/') name += tag[i++];
  for (; i < tag.size() && !isSpace(tag[i]) && tag[i] != '>' && tag[i] != '/'; ++i)
    name += lower(tag[i]);
  return name;
}

std::string attributeValue(std::string_view tag, std::string_view name, bool& found) {
  found = false;
  std::size_t i = 1;
  while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '>') ++i;  // the tag's name
  while (i < tag.size()) {
    while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '/')) ++i;
    if (i >= tag.size() || tag[i] == '>') break;
    const std::size_t nameStart = i;
    while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/')
      ++i;
    const std::string_view attribute = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && isSpace(tag[i])) ++i;
    std::string_view value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && isSpace(tag[i])) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        std::size_t close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos) close = tag.size();
        value = tag.substr(i + 1, close - i - 1);
        // Past the closing quote; when the quote never closes, close is the tag's size and i lands
        // one past it, which ends the loop.
        i = close + 1;
      } else {
        const std::size_t start = i;
        while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '>') ++i;
        value = tag.substr(start, i - start);
      }
    }
    // Attributes are compared in order and the first with the name wins; one written without '='
    // yields an empty value with found set.
    bool same = attribute.size() == name.size();
    for (std::size_t k = 0; same && k < name.size(); ++k)
      same = lower(attribute[k]) == lower(name[k]);
    if (same) {
      found = true;
      return std::string(value);
    }
  }
  return {};
}

std::vector<HtmlPiece> htmlPieces(std::string_view html) {
  std::vector<HtmlPiece> pieces;
  std::size_t textStart = 0, at = 0;
  const auto flushText = [&](std::size_t end) {
    if (end > textStart)
      pieces.push_back({HtmlPiece::Kind::Text, html.substr(textStart, end - textStart)});
  };
  while (at < html.size()) {
    // A '<' before any other byte, or as the last byte, stays in the text, as in "a < b".
    if (html[at] != '<' || at + 1 >= html.size() || !opensTag(html[at + 1])) {
      ++at;
      continue;
    }
    flushText(at);
    const std::size_t end = tagEnd(html, at);
    const std::string_view tag = html.substr(at, end - at);
    pieces.push_back({HtmlPiece::Kind::Tag, tag});
    at = end;
    const std::string name = tagName(tag);
    // Script and style contents may hold '<' that open no tag, so they go out as one Raw piece up
    // to "</script" or "</style" in any letter case, or to the end; a self-closed "<script/>" has
    // no contents.
    if ((name == "script" || name == "style") && !tag.ends_with("/>")) {
      std::size_t close = findIgnoringCase(html, "</" + name, at);
      if (close == std::string_view::npos) close = html.size();
      if (close > at) pieces.push_back({HtmlPiece::Kind::Raw, html.substr(at, close - at)});
      at = close;
    }
    textStart = at;
  }
  flushText(html.size());
  return pieces;
}

void HtmlWriter::text(std::string_view original, std::string_view now) {
  if (now.empty()) return;
  // When a tag between two texts was dropped, "x<" and "b..." would join into "x<b" and make a new
  // tag; the earlier '<' is rewritten as "&lt;".
  if (endsWithBareLt_ && opensTag(now.front())) out_.replace(out_.size() - 1, 1, "&lt;");
  // An unchanged piece is written byte for byte; only text a rule changed has its '<' escaped.
  if (now == original) {
    out_ += now;
  } else {
    for (char c : now) {
      if (c == '<')
        out_ += "&lt;";
      else
        out_ += c;
    }
  }
  // Kept for the next text piece only; a tag written in between resets it.
  endsWithBareLt_ = out_.ends_with('<');
}

void HtmlWriter::tag(std::string_view bytes) {
  out_ += bytes;
  endsWithBareLt_ = false;
}

}  // namespace tessaly
