#pragma once
// The word list a new installation starts with: the advertising law's extreme and
// absolute words as shop owners know them, some with a milder word to put in their place.
#include <string>
#include <string_view>

namespace tessaly {

// The list's file name, GBK: 违禁词.txt
std::string defaultWordListName();
// The list's text as written to the file: UTF-8, CR LF line ends, a comment line first.
std::string_view defaultWordListText();
// Where the list lies in a folder (GBK): the folder, "/", 违禁词.txt.
std::string defaultWordListPath(const std::string& gbkFolder);
// Writes the default list as 违禁词.txt into the folder (made when missing) unless a file
// of that name is there already: the owner's edits are never overwritten. Returns the
// file's path (GBK) either way.
std::string installDefaultWordList(const std::string& gbkFolder);

}  // namespace tessaly
