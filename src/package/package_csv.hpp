#pragma once
// A package's lines and records as the seller tool reads them, a buffer at a time, with
// what the bytes say beyond the fields: how each record ended (CR LF, a bare LF, the end
// of the file, or the end of the file inside a quoted field) and which fields hold a quote
// that is neither doubled nor closing its field.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessaly {

enum class RecordEnd : std::uint8_t {
  CrLf,
  Lf,
  FileEnd,       // the file ends after the record's last byte
  InsideQuotes,  // the file ends inside a quoted field: the record is cut short
};

struct CsvRecord {
  std::vector<std::string> fields;
  RecordEnd end = RecordEnd::CrLf;
  std::vector<std::size_t> strayQuotes;  // positions of the fields holding a stray quote
};

class CsvReader {
 public:
  explicit CsvReader(std::FILE* file) : file_(file) {}
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // One raw line, without its line break, for comparing header lines byte for byte.
  // False at the end of the file.
  bool line(std::string& text, RecordEnd& end);

  // The next record (RFC 4180: quoted fields may hold commas, doubled quotes and line
  // breaks). A quote inside a quoted field that is followed by anything but a second
  // quote, a comma or a line break is stray: it is kept as a character of the field, as is
  // a quote inside an unquoted field, so one stray quote never shifts the fields after it.
  // False at the end of the file.
  bool next(CsvRecord& record);

 private:
  int get() {
    if (at_ == size_ && !fill()) return EOF;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  int peek() {
    if (at_ == size_ && !fill()) return EOF;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  bool fill();

  std::FILE* file_;
  char buffer_[1 << 16];
  std::size_t size_ = 0;
  std::size_t at_ = 0;
};

}  // namespace tessaly
