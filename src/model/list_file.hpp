#pragma once
// The item list file: the one form in which a gathered list outlives the program.
//
// GBK text, one item per line, fields joined by "||" in the order title, id, price,
// address (the id comes second, unlike in the list), no header, no quoting; every line
// ends with CR LF. Reading, a line ends at LF, at a NUL byte or at a Ctrl-Z byte, and a
// CR ending a line is dropped (LF-only files read alike). A line that does not split
// into exactly four fields, or whose id is no item id (1 to 20 digits), is skipped. A file an
// editor saved as UTF-8 is read as such.
//
// Separators are found at character boundaries only ("|" is also a GBK trail byte), and
// an odd run of "|" leaves its extra "|" to the field before it, so a title ending in
// "|" reads back as written. A field cannot hold "||"; line-end bytes (CR, LF, NUL,
// Ctrl-Z) inside a field are written as blanks so that they cannot split a row.
// Everything else survives a write and a read byte for byte, leading blanks of the
// first title included.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/item_list.hpp"
#include "support/file_io.hpp"

namespace tessaly {

// The file's bytes for these rows (empty for no rows).
std::string formatItemListFile(const std::vector<ItemRow>& rows);
// The rows that GBK bytes hold, in file order (no encoding detection).
std::vector<ItemRow> parseItemListFile(std::string_view bytes);

// What an import found in a file.
struct ItemListFileContents {
  std::vector<ItemRow> rows;
  int skippedLines = 0;  // lines holding text that give no row (four fields, an item id)
  std::vector<int> skippedLineNumbers;  // 1-based, in file order
  bool readAsUtf8 = false;              // the file was UTF-8 and was converted
};
// A file's bytes as an import reads them: GBK, or UTF-8 (with or without a byte-order
// mark, not plain ASCII) converted to GBK first, since an editor may have saved the list
// so; with the count of the lines that gave no row (empty lines are not counted).
ItemListFileContents readItemListFile(std::string_view bytes);
// "有 N 行无法识别，已跳过：第 3、7 行" (GBK): how an import names its skipped lines (the
// first ten of them by number).
std::string skippedLinesNote(int skippedLines, const std::vector<int>& lineNumbers = {});

// Writes the rows to the file, replacing it in one step.
WriteResult exportItemListFile(std::string_view gbkPath, const std::vector<ItemRow>& rows);
// The file read by readItemListFile; nothing when it cannot be read.
std::optional<ItemListFileContents> loadItemListFile(std::string_view gbkPath);
// The rows of loadItemListFile; nothing when the file cannot be read.
std::optional<std::vector<ItemRow>> importItemListFile(std::string_view gbkPath);

}  // namespace tessaly
