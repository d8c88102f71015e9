/*
 * Turns word list bytes into GBK entries. The text is decoded, split into numbered lines and
 * trimmed. Each line is read as `word` or `word=replacement`, checked for whole characters,
 * dropped if it repeats an earlier word (letter case aside), and the list is finally ordered
 * longest first. readPlainWordLines shares the decoding, trimming and repeat test, but keeps each
 * whole line as a word, with no '=' split and no character check.
 */
#include "rules/word_list.hpp"

#include <algorithm>

#include "rules/word_at.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

// The file's text as GBK: a UTF-8 byte-order mark goes whatever follows it.
std::string fileText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return gbkFromFileBytes(bytes);
}

// Blanks, full-width spaces and tabs off both ends.
std::string trimmed(std::string_view text) {
  std::string t(text);
  for (;;) {
    std::string next = trimBlanks(t);
    while (!next.empty() && next.front() == '\t') next.erase(0, 1);
    while (!next.empty() && next.back() == '\t') next.pop_back();
    // Blank trimming and tab stripping take turns until neither changes the text, so a mix such as
    // " \t word\t " loses every kind; one pass of each would stop at the first kind it cannot
    // remove.
    if (next == t) return t;
    t = std::move(next);
  }
}

// The file's lines without their line ends, each passed with its 1-based number.
template <typename Each>
void forEachLine(const std::string& text, Each each) {
  std::size_t start = 0;
  int number = 0;
  // `<=` lets an empty text give one empty line and a text ending in '\n' give a last empty line;
  // callers skip both as blank.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    each(line, ++number);
    if (end == text.size()) break;
    start = end + 1;
  }
}

// Text made of whole GBK characters and no control byte.
bool wholeCharacters(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = gbkCharLength(text, i);
    // A single byte counts only when it is printable ASCII: a control byte, DEL, or a byte of 0x80
    // or above standing alone as one character fails the line.
    if (length == 1 && (b < 0x20 || b == 0x7F || b >= 0x80)) return false;
    i += length;
  }
  return true;
}

bool sameWord(const std::string& a, const std::string& b) {
  std::size_t length = 0;
  // Equal sizes plus a match covering all of `a` means the same word, letter case aside: "ABC" and
  // "abc" are one word, "最" and "最高" are not.
  return a.size() == b.size() && wordMatchesAt(a, 0, b, length) && length == a.size();
}

}  // namespace

WordList readWordList(std::string_view bytes) {
  WordList list;
  forEachLine(fileText(bytes), [&](std::string_view line, int number) {
    const std::string whole = trimmed(line);
    if (whole.empty() || whole.front() == '#') return;
    const std::size_t equals = whole.find('=');  // '=' is never the trail of a character
    WordRule rule;
    // Without '=' the npos bound takes the whole line as the word, and `replaces` stays false.
    rule.word = trimmed(std::string_view(whole).substr(0, equals));
    if (equals != std::string::npos) {
      rule.replacement = trimmed(std::string_view(whole).substr(equals + 1));
      rule.replaces = true;
    }
    // "=x" has an empty word and is listed as unreadable; "abc=" is kept as a rule whose empty
    // replacement deletes the word.
    if (rule.word.empty() || !wholeCharacters(rule.word) || !wholeCharacters(rule.replacement)) {
      list.unreadableLines.push_back(number);
      return;
    }
    // Repeats are tested only after the line passes, so an unreadable line never shadows a later
    // good entry of the same word.
    for (const WordRule& earlier : list.rules)
      if (sameWord(earlier.word, rule.word)) return;
    list.rules.push_back(std::move(rule));
  });
  // Stable, so words of equal byte length keep their file order.
  std::stable_sort(list.rules.begin(), list.rules.end(), [](const WordRule& a, const WordRule& b) {
    return a.word.size() > b.word.size();
  });
  return list;
}

WordListLoad loadWordList(const std::string& gbkPath) {
  // A missing file and a file that cannot be read give different reasons; a readable but empty
  // file still yields a list.
  if (!fileExists(gbkPath)) return {std::nullopt, gbk("违禁词表不存在：") + gbkPath};
  const std::optional<std::string> bytes = readWholeFile(gbkPath);
  if (!bytes) return {std::nullopt, gbk("违禁词表读不出来：") + gbkPath};
  return {readWordList(*bytes), {}};
}

std::vector<std::string> readPlainWordLines(std::string_view bytes) {
  std::vector<std::string> words;
  forEachLine(fileText(bytes), [&](std::string_view line, int) {
    std::string word = trimmed(line);
    if (word.empty() || word.front() == '#') return;
    for (const std::string& earlier : words)
      if (sameWord(earlier, word)) return;
    words.push_back(std::move(word));
  });
  return words;
}

}  // namespace tessaly
