#pragma once
// The word rule on a listing's title and description: find the words of the word list,
// and in Replace mode put each rule's replacement (or nothing) in their place.
#include <string>
#include <string_view>
#include <vector>

#include "rules/word_list.hpp"

namespace tessaly {

// Off: not looked at. Flag: found words are named, the text stays. Replace: found words
// are replaced. Hold: found words are named and the item is held back (the text stays).
enum class WordsMode { Off, Flag, Replace, Hold };

struct WordHit {
  std::string word;  // GBK, as the list writes it
  int count = 0;
};

struct WordScan {
  std::string text;           // the text after the rule (as given unless Replace)
  std::vector<WordHit> hits;  // in first-found order
};

// Titles are plain text. Matching is on whole GBK characters, ASCII case-insensitive,
// the longest word first.
WordScan scanTitle(std::string_view gbkTitle, const WordList& list, WordsMode mode);

// Descriptions are HTML: only the text between tags is scanned, never tag names,
// attribute values or addresses, never inside <script> or <style>. A replacement is put in
// as text: a "<" in a changed stretch of text is written as "&lt;", so no tag appears.
WordScan scanDescription(std::string_view gbkHtml, const WordList& list, WordsMode mode);

}  // namespace tessaly
