#pragma once
// One word of a word list against GBK text at one place: on whole characters only (a word
// never matches from the second byte of a two-byte character, nor ends inside one), with
// the case of ASCII letters ignored (never the case of a trail byte that reads as a letter).
#include <cstddef>
#include <string_view>

namespace tessaly {

// Whether `word` (not empty) matches `text` at `at`, a character boundary; the length of
// the match in `length`.
bool wordMatchesAt(std::string_view text, std::size_t at, std::string_view word,
                   std::size_t& length);

}  // namespace tessaly
