#pragma once
// A description's HTML cut into its pieces, byte for byte: the text between tags, the
// tags (comments and declarations with them) and the raw contents of <script> and
// <style>. The rules change text pieces only. GBK is safe to cut on these bytes: '<', '>',
// quotes and '=' are never the second byte of a character.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

struct HtmlPiece {
  enum class Kind { Text, Tag, Raw };
  Kind kind = Kind::Text;
  std::string_view bytes;
};

// Concatenated, the pieces give back the input. A "<" starts a tag only before a letter,
// '/', '!' or '?'; a tag ends at the first '>' outside a quoted attribute value, or at the
// end of the input.
std::vector<HtmlPiece> htmlPieces(std::string_view html);

// True when the byte after a "<" makes it a tag.
bool opensTag(char next);
// A tag's name in lower case, "/" first for a closing tag ("img", "/a", "!--").
std::string tagName(std::string_view tag);
// The value of an attribute of a tag (name compared without letter case), quotes removed;
// `found` tells whether the tag has it.
std::string attributeValue(std::string_view tag, std::string_view name, bool& found);

// Text pieces put back together after a rule changed some: a changed piece has its "<"
// written as "&lt;", and a "<" left at the end of the output before text that would make
// it a tag (when a tag between them was removed) is written so too.
class HtmlWriter {
 public:
  void text(std::string_view original, std::string_view now);
  void tag(std::string_view bytes);
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool endsWithBareLt_ = false;
};

}  // namespace tessaly
