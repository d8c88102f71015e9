/*
 * Pulls a short human-readable message out of a page. It searches for the first of several box
 * markers, takes up to 4096 bytes after the end of the tag that holds it, turns tags into line
 * breaks, and keeps the first non-blank line. When no box yields a line, the page title goes
 * through the same steps. The result is cut to 200 bytes without splitting a GBK character.
 */
#include "gather/page_notice.hpp"

#include "support/text.hpp"

namespace tessaly {

namespace {

constexpr std::size_t kMaxNoticeBytes = 200;

// In GBK, a byte in this range starts a two-byte character.
bool isLead(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}

// The text of markup: tags become line breaks, so that neighbouring elements stay apart.
std::string withoutTags(std::string_view markup) {
  std::string out;
  bool inTag = false;
  for (std::size_t i = 0; i < markup.size(); ++i) {
    const auto c = static_cast<unsigned char>(markup[i]);
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    if (c == '<') {
      inTag = true;
      out += '\n';
      continue;
    }
    out += markup[i];
    // The lead byte and its trail byte are copied together, so the trail byte is never tested as
    // '<' or as a lead.
    if (isLead(c) && i + 1 < markup.size()) out += markup[++i];  // a whole GBK character
  }
  return out;
}

std::string firstLine(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    for (char& c : line)
      if (c == '\r' || c == '\t') c = ' ';
    line = trimBlanks(line);
    if (!line.empty()) return line;
    start = end + 1;
  }
  return {};
}

std::string cut(const std::string& text) {
  if (text.size() <= kMaxNoticeBytes) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    // A text of 199 one-byte characters followed by a lead byte stops at 199, since taking the
    // pair would reach 201. The result is 199 bytes plus "...".
    const std::size_t next = end + (isLead(static_cast<unsigned char>(text[end])) ? 2 : 1);
    if (next > kMaxNoticeBytes) break;
    end = next;
  }
  return text.substr(0, end) + "...";
}

}  // namespace

std::string pageNotice(std::string_view page) {
  // Boxes a marketplace puts its "nothing here" message in, most specific first.
  for (const char* box : {"error-notice", "no-result", "errorDetail", "error"}) {
    const std::size_t at = findText(page, box);
    if (at == kNotFound) continue;
    const std::size_t open = page.find('>', at);
    if (open == std::string_view::npos) continue;
    // substr clamps at the page end when fewer than 4096 bytes follow the tag.
    const std::string line = firstLine(withoutTags(page.substr(open + 1, 4096)));
    if (!line.empty()) return cut(line);
  }
  return cut(firstLine(withoutTags(textBetween(page, "<title>", "</title>"))));
}

}  // namespace tessaly
