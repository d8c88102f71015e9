/*
 * Compares one word with GBK text from a given character boundary, one whole character at a time,
 * folding only single-byte ASCII letters.
 */
#include "rules/word_at.hpp"

#include "support/gbk.hpp"

namespace tessaly {
namespace {

unsigned char folded(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

}  // namespace

bool wordMatchesAt(std::string_view text, std::size_t at, std::string_view word,
                   std::size_t& length) {
  std::size_t i = 0, p = at;
  while (i < word.size()) {
    if (p >= text.size()) return false;
    const std::size_t lw = gbkCharLength(word, i), lt = gbkCharLength(text, p);
    if (lw != lt) return false;
    // Two-byte characters compare byte for byte, so a trail byte that reads as A-Z is never
    // folded.
    if (lw == 2) {
      if (word[i] != text[p] || word[i + 1] != text[p + 1]) return false;
    } else if (folded(word[i]) != folded(text[p])) {
      return false;
    }
    i += lw;
    p += lt;
  }
  length = p - at;
  // An empty word sets `length` to 0 and still reports no match.
  return !word.empty();
}

}  // namespace tessaly
