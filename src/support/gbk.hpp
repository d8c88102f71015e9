#pragma once
// Conversions at the text boundary. Inside the core every text is a std::string of
// GBK (code page 936) bytes; UTF-8 appears only at the edges (terminal, file system
// names, the regular-expression engine, XML declared as UTF-8).
//
// Invalid input never throws and never stops a conversion:
//  - utf8ToGbk: a byte sequence that is not UTF-8 becomes "?" per bad byte; a valid
//    character that GBK cannot hold becomes "?".
//  - gbkToUtf8: a byte that does not start a valid GBK character (a lone lead byte, a
//    lead byte followed by a non-trail byte, 0xFF) becomes U+FFFD. 0x80 reads as the
//    euro sign, as code page 936 has it.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly {

std::string utf8ToGbk(std::string_view utf8);
std::string gbkToUtf8(std::string_view gbk);
// The same conversion written over `out`, whose storage is kept: a caller converting
// page after page reuses one buffer instead of allocating (and faulting in) a new one
// each time. `gbk` must not view `out`.
void gbkToUtf8(std::string_view gbk, std::string& out);

// GBK text from a UTF-8 source literal: gbk("店铺采集"). Converts on every call; keep
// results that sit on hot paths in a static.
inline std::string gbk(std::string_view utf8Literal) {
  return utf8ToGbk(utf8Literal);
}

// Paths. A file name may hold characters GBK cannot (an emoji, Korean), and a path that
// lost them names another file. A path's text in the core is therefore GBK where GBK can
// hold a character, byte for byte as utf8ToGbk gives it, and the four-byte GB18030 form
// of any other character (GBK's own codes never use those byte patterns), so that the
// file system's name comes back whole. pathTextToUtf8 reads both back.
std::string utf8ToPathText(std::string_view utf8);
std::string pathTextToUtf8(std::string_view pathText);
// The characters of a path text that GBK cannot hold (UTF-8, in order; empty when none):
// what a GBK reader such as the seller tool could not follow.
std::string charactersOutsideGbk(std::string_view pathText);

// True when byte b can start a double-byte GBK character.
inline bool isGbkLeadByte(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}
// True when byte b can stand second in a double-byte GBK character.
inline bool isGbkTrailByte(unsigned char b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Length in bytes of the character that starts at text[i] (i < text.size()): 2 for a lead
// byte followed by a trail byte, else 1. A lead byte before a byte that cannot follow it
// (a line break, a quote, "<", another text's first byte) stands alone and the next byte
// starts a new character, the way a GBK decoder resynchronises: a stray byte, or a UTF-8
// page read as GBK, never swallows the markup after it.
inline std::size_t gbkCharLength(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && isGbkLeadByte(static_cast<unsigned char>(text[i])) &&
                 isGbkTrailByte(static_cast<unsigned char>(text[i + 1]))
             ? 2
             : 1;
}

// True when every byte is below 0x80.
bool isPlainAscii(std::string_view bytes);
// Whether the bytes may end in the middle of a character (a truncated page).
enum class Utf8End { Whole, MayBeCut };
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). With Utf8End::MayBeCut, a sequence cut short by the end of the bytes does not
// count against them.
bool isValidUtf8(std::string_view bytes, Utf8End end = Utf8End::Whole);

// The text of a file that belongs in GBK but that an editor may have saved as UTF-8:
// bytes that are well-formed UTF-8, after an optional byte-order mark, and not plain ASCII
// are converted to GBK (a character GBK cannot hold becomes "?"); a byte-order mark before
// plain ASCII is dropped; anything else is taken as GBK and returned unchanged. `wasUtf8`
// (when given) tells whether the bytes were read as UTF-8.
std::string gbkFromFileBytes(std::string_view bytes, bool* wasUtf8 = nullptr);

}  // namespace tessaly
