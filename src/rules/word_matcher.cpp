/*
 * Indexes the non-empty rules by their first byte, with ASCII letters folded, so that matchAt
 * tries only the rules that can start at text[at], longest first.
 */
#include "rules/word_matcher.hpp"

#include <algorithm>

namespace tessaly {
namespace {

unsigned char firstByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

}  // namespace

WordMatcher::WordMatcher(const std::vector<WordRule>& rules) {
  for (const WordRule& r : rules)
    if (!r.word.empty()) rules_.push_back(&r);
  // Stable: equal lengths keep their order in the list, and matchAt's first hit is therefore the
  // longest word.
  std::stable_sort(rules_.begin(), rules_.end(), [](const WordRule* a, const WordRule* b) {
    return a->word.size() > b->word.size();
  });
  for (std::size_t i = 0; i < rules_.size(); ++i)
    byFirst_[firstByte(rules_[i]->word[0])].push_back(i);
}

const WordRule* WordMatcher::matchAt(std::string_view text, std::size_t at,
                                     std::size_t& length) const {
  if (at >= text.size()) return nullptr;
  // The folded first byte of the text selects the same bucket as the folded first byte of a word.
  for (std::size_t i : byFirst_[firstByte(text[at])])
    if (wordMatchesAt(text, at, rules_[i]->word, length)) return rules_[i];
  return nullptr;
}

}  // namespace tessaly
