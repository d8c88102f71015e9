#pragma once
// The word list of the listing rules: words a listing must not carry (the advertising
// law's extreme and absolute words, a brand the owner may not use) and, for some, the
// word to put in their place. The owner edits it as a text file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// One entry: `word` alone, or `word=replacement` (an empty replacement deletes). GBK.
struct WordRule {
  std::string word;
  std::string replacement;
  bool replaces = false;
};

struct WordList {
  std::vector<WordRule> rules;       // longest word first, so 最高级 wins over 最
  std::vector<int> unreadableLines;  // 1-based numbers of lines that name no word
};

// The text of a word list file: one entry a line, `word` or `word=replacement`, GBK or
// UTF-8 (bytes that are valid UTF-8 and not plain ASCII are read as UTF-8; a UTF-8
// byte-order mark is dropped), CR LF or LF. Blank lines and lines starting with '#' are
// skipped; blanks around the word and the replacement are not part of them. A line whose
// word is empty or holds a control byte or a broken GBK character is listed in
// `unreadableLines`. A word listed twice (letter case aside) keeps its first entry.
WordList readWordList(std::string_view bytes);

// The list of a file, or nullopt and the reason (GBK) when the file cannot be read.
struct WordListLoad {
  std::optional<WordList> list;
  std::string problem;
};
WordListLoad loadWordList(const std::string& gbkPath);

// A plain list, one word a line (GBK or UTF-8, as above), for the words a description
// clean-up removes: blanks around a word dropped, blank lines and '#' lines skipped, each
// word once.
std::vector<std::string> readPlainWordLines(std::string_view bytes);

}  // namespace tessaly
