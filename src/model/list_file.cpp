#include "model/list_file.hpp"

#include "support/gbk.hpp"

namespace tessaly {
namespace {

constexpr char kCtrlZ = '\x1A';

bool endsLine(char c) {
  return c == '\n' || c == '\0' || c == kCtrlZ;
}

void appendField(std::string& out, std::string_view field) {
  // A CR, LF, NUL or Ctrl-Z inside a field would end the line on reading and tear the row
  // in two; a blank keeps the row whole. Such bytes never stand second in a GBK
  // character, so replacing them cannot damage one.
  for (const char c : field) out += (endsLine(c) || c == '\r') ? ' ' : c;
}

// Splits one line at every "||" that starts at a character boundary. A run of an odd
// number of "|" gives its extra "|" to the field before it.
std::vector<std::string> splitFields(std::string_view line) {
  std::vector<std::string> fields(1);
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (gbkCharLength(line, i) == 2) {
      fields.back().append(line.substr(i, 2));
      i += 2;
    } else if (c == '|') {
      std::size_t run = 0;
      while (i + run < line.size() && line[i + run] == '|') ++run;
      if (run % 2 == 1) fields.back() += '|';
      for (std::size_t n = 0; n < run / 2; ++n) fields.emplace_back();
      i += run;
    } else {
      fields.back() += c;
      ++i;
    }
  }
  return fields;
}

void appendRow(std::string& text, const ItemRow& row) {
  appendField(text, row.title);
  text += "||";
  appendField(text, row.id);
  text += "||";
  appendField(text, row.price);
  text += "||";
  appendField(text, row.address);
  text += "\r\n";
}

}  // namespace

std::string formatItemListFile(const std::vector<ItemRow>& rows) {
  std::string text;
  for (const ItemRow& row : rows) appendRow(text, row);
  return text;
}

namespace {

void parseLines(std::string_view bytes, std::vector<ItemRow>& rows, int& skipped,
                std::vector<int>* skippedNumbers) {
  std::size_t start = 0;
  int number = 0;
  while (start < bytes.size()) {
    ++number;
    std::size_t end = start;
    while (end < bytes.size() && !endsLine(bytes[end])) ++end;
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> fields = splitFields(line);
    if (fields.size() == 4 && isItemId(fields[1])) {
      rows.push_back(
          {std::move(fields[0]), std::move(fields[2]), std::move(fields[3]), std::move(fields[1])});
    } else if (!line.empty()) {
      ++skipped;
      if (skippedNumbers) skippedNumbers->push_back(number);
    }
    start = end + 1;
  }
}

}  // namespace

std::vector<ItemRow> parseItemListFile(std::string_view bytes) {
  std::vector<ItemRow> rows;
  int skipped = 0;
  parseLines(bytes, rows, skipped, nullptr);
  return rows;
}

ItemListFileContents readItemListFile(std::string_view bytes) {
  ItemListFileContents contents;
  const std::string text = gbkFromFileBytes(bytes, &contents.readAsUtf8);
  parseLines(text, contents.rows, contents.skippedLines, &contents.skippedLineNumbers);
  return contents;
}

std::string skippedLinesNote(int skippedLines, const std::vector<int>& lineNumbers) {
  std::string note = gbk("有 ") + std::to_string(skippedLines) + gbk(" 行无法识别，已跳过");
  if (lineNumbers.empty()) return note;
  constexpr std::size_t kNamed = 10;
  note += gbk("：第 ");
  for (std::size_t i = 0; i < lineNumbers.size() && i < kNamed; ++i)
    note += (i ? gbk("、") : "") + std::to_string(lineNumbers[i]);
  note += gbk(lineNumbers.size() > kNamed ? " 等行" : " 行");
  return note;
}

WriteResult exportItemListFile(std::string_view gbkPath, const std::vector<ItemRow>& rows) {
  // Row by row through a small buffer: the window keeps a long list every time it
  // changes, and its text is never held whole beside the rows.
  return writeFileAtomically(gbkPath, [&rows](const FileSink& put) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::string piece;
    piece.reserve(kPiece + 1024);
    for (const ItemRow& row : rows) {
      appendRow(piece, row);
      if (piece.size() < kPiece) continue;
      if (!put(piece)) return std::string();
      piece.clear();
    }
    put(piece);
    return std::string();
  });
}

std::optional<ItemListFileContents> loadItemListFile(std::string_view gbkPath) {
  const std::optional<std::string> bytes = readWholeFile(gbkPath);
  if (!bytes) return std::nullopt;
  return readItemListFile(*bytes);
}

std::optional<std::vector<ItemRow>> importItemListFile(std::string_view gbkPath) {
  std::optional<ItemListFileContents> contents = loadItemListFile(gbkPath);
  if (!contents) return std::nullopt;
  return std::move(contents->rows);
}

}  // namespace tessaly
