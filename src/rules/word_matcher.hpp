#pragma once
// Finding the words of a word list in GBK text: on whole characters only (a word never
// matches from the second byte of a two-byte character, nor ends inside one), with the
// case of ASCII letters ignored (never the case of a trail byte that reads as a letter),
// the longest word first.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rules/word_at.hpp"
#include "rules/word_list.hpp"

namespace tessaly {

class WordMatcher {
 public:
  // Words that are empty are left out. The rules must outlive the matcher.
  explicit WordMatcher(const std::vector<WordRule>& rules);
  bool empty() const { return rules_.empty(); }
  // The rule whose word starts at text[at], a character boundary, and the length of the
  // match; nullptr when none does.
  const WordRule* matchAt(std::string_view text, std::size_t at, std::size_t& length) const;

 private:
  std::vector<const WordRule*> rules_;                 // longest first
  std::array<std::vector<std::size_t>, 256> byFirst_;  // indexes into rules_ by first byte
};

}  // namespace tessaly
