/*
 * Reads a package through a 64 KiB buffer that fill refills, offering two views of one byte
 * stream: line gives raw lines and next gives CSV records. Both consume from the same buffer
 * position, so header lines read with line are followed by records from next starting right after
 * the last line break consumed.
 */
#include "package/package_csv.hpp"

namespace tessaly {

// Restarts at the buffer's first byte; false when fread returns nothing (end of file or a read
// error), which get and peek turn into EOF.
bool CsvReader::fill() {
  size_ = std::fread(buffer_, 1, sizeof buffer_, file_);
  at_ = 0;
  return size_ > 0;
}

bool CsvReader::line(std::string& text, RecordEnd& end) {
  text.clear();
  int c;
  while ((c = get()) != EOF) {
    if (c == '\n') {
      // A CR is dropped only when it directly precedes the LF; a CR elsewhere stays in the text.
      end = !text.empty() && text.back() == '\r' ? RecordEnd::CrLf : RecordEnd::Lf;
      if (end == RecordEnd::CrLf) text.pop_back();
      return true;
    }
    text += static_cast<char>(c);
  }
  end = RecordEnd::FileEnd;
  // A last line without a break still counts; an empty tail returns false, so a file ending in a
  // line break gives no extra empty line.
  return !text.empty();
}

bool CsvReader::next(CsvRecord& record) {
  record.fields.clear();
  record.strayQuotes.clear();
  std::string field;
  enum class State : std::uint8_t { Start, Plain, Quoted } state = State::Start;
  bool any = false;
  // Records the field's index once however many stray quotes it holds, and keeps the quote as a
  // character: "ab"c", gives the field ab"c with stray index 0.
  const auto stray = [&] {
    if (record.strayQuotes.empty() || record.strayQuotes.back() != record.fields.size())
      record.strayQuotes.push_back(record.fields.size());
    field += '"';
  };
  int c;
  while ((c = get()) != EOF) {
    any = true;
    if (state == State::Quoted) {
      if (c != '"') {
        field += static_cast<char>(c);
        continue;
      }
      // Peeking leaves a comma or line break after a closing quote for the Plain branch to end the
      // field or record.
      const int after = peek();
      if (after == '"') {
        get();
        field += '"';
      } else if (after == ',' || after == '\r' || after == '\n' || after == EOF) {
        state = State::Plain;
      } else {
        stray();
      }
    } else if (c == '"') {
      if (state == State::Start)
        state = State::Quoted;
      else
        stray();
    } else if (c == ',') {
      record.fields.push_back(std::move(field));
      field.clear();
      state = State::Start;
    } else if (c == '\n' || (c == '\r' && peek() == '\n')) {
      record.end = c == '\r' ? RecordEnd::CrLf : RecordEnd::Lf;
      if (c == '\r') get();
      record.fields.push_back(std::move(field));
      return true;
    } else {
      field += static_cast<char>(c);
      state = State::Plain;
    }
  }
  if (!any) return false;
  record.end = state == State::Quoted ? RecordEnd::InsideQuotes : RecordEnd::FileEnd;
  record.fields.push_back(std::move(field));
  return true;
}

}  // namespace tessaly
