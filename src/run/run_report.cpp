/*
 * Renders a RunReport as indented JSON and sends it, in pieces, to a FileSink. Out buffers text up
 * to 64 KiB before passing it on. Object writes the braces, commas and field names of one object,
 * and arrayOf does the same for arrays whose elements arrive through a visitor. GBK texts are
 * converted to UTF-8 and escaped only as each field is written. The report's three visitor lists
 * are walked straight into the output and never collected. runReportJson gathers the pieces into a
 * string; writeRunReport hands them to an atomic file write.
 */
#include "run/run_report.hpp"

#include <cstdio>

#include "support/gbk.hpp"

namespace tessaly {

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          // Six characters plus the terminator fit the eight-byte buffer, since c is below 0x20
          // and always gives two hex digits.
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

namespace {

// A JSON string of a GBK text.
std::string quoted(std::string_view gbkText) {
  return jsonString(gbkToUtf8(gbkText));
}

std::string boolean(bool value) {
  return value ? "true" : "false";
}

// Where the report's text goes, a piece at a time: the file, through a buffer, so that a
// run with thousands of failures never holds its whole report in memory.
class Out {
 public:
  // Only a reference to the sink is kept, so the sink must outlive this Out.
  explicit Out(const FileSink& put) : put_(put) {}
  // The last partial chunk goes out here. The sink's false return is not looked at, so a failed
  // write is left for the sink's owner to report.
  ~Out() { flush(); }
  Out& operator<<(std::string_view text) {
    buffer_ += text;
    // A chunk is sent once it reaches 64 KiB, so the buffer holds at most one chunk plus the last
    // piece added.
    if (buffer_.size() >= kChunk) flush();
    return *this;
  }
  void flush() {
    if (!buffer_.empty()) put_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  const FileSink& put_;
  std::string buffer_;
};

// A JSON object written field by field at the given indentation; small values come as
// text, large ones (the arrays) are written by a callback straight to the output.
class Object {
 public:
  Object(Out& out, std::string indent) : out_(out), indent_(std::move(indent)) {}
  Object& field(std::string_view name, std::string_view json) {
    name_(name) << json;
    return *this;
  }
  template <class F>
  Object& streamed(std::string_view name, F write) {
    // The callback writes the value after the name and gets an indentation one level deeper, which
    // its nested objects and arrays start from.
    write(name_(name), indent_ + "  ");
    return *this;
  }
  Object& text(std::string_view name, std::string_view gbkText) {
    return field(name, quoted(gbkText));
  }
  Object& number(std::string_view name, long long value) {
    return field(name, std::to_string(value));
  }
  // An object that got no field prints as {}; otherwise the closing brace goes on its own line at
  // the object's indentation. Nothing closes the object unless done is called.
  void done() { out_ << (first_ ? std::string("{}") : "\n" + indent_ + "}"); }

 private:
  // The first field opens the brace and each later one adds a comma. The name is written raw, not
  // escaped, so it must need no JSON escaping.
  Out& name_(std::string_view name) {
    out_ << (first_ ? "{\n" : ",\n") << indent_ << "  \"" << name << "\": ";
    first_ = false;
    return out_;
  }
  Out& out_;
  std::string indent_;
  bool first_ = true;
};

// A JSON array of what `each(visit)` hands to `visit`, one element after another:
// `element(out, item, indent)` writes one.
template <class Each, class F>
void arrayOf(Out& out, Each each, const std::string& indent, F element) {
  bool first = true;
  // Each element starts on a new line two spaces in from the array's indentation, and its nested
  // content sits two further spaces in. For indent "  " and two items, [ is followed by each item
  // at four spaces, then ] at two.
  each([&](const auto& item) {
    out << (first ? "[\n" : ",\n") << indent << "  ";
    first = false;
    element(out, item, indent + "  ");
  });
  // first still being true means the visitor handed over nothing, which gives [] on one line.
  out << (first ? std::string("[]") : "\n" + indent + "]");
}

template <class T, class F>
void array(Out& out, const std::vector<T>& items, const std::string& indent, F element) {
  arrayOf(
      out,
      [&](const auto& visit) {
        for (const T& item : items) visit(item);
      },
      indent, element);
}

// A failed or held item: its row in the list, id, title and why.
void outcomeObject(Out& to, const ItemOutcome& item, const std::string& at) {
  Object(to, at)
      .number("row", item.row)
      .text("id", item.itemId)
      .text("title", item.title)
      .text("reason", item.reason)
      .text("code", item.code)
      .done();
}

void writeReport(const RunReport& r, Out& out) {
  char seconds[32];
  // Three decimals: 12.3456 seconds is written as 12.346, as a bare JSON number.
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  const PackageCheck& c = r.check;
  // The fields come out in this fixed order, and each large list is streamed in place rather than
  // gathered first.
  Object(out, "")
      .text("package", r.packagePath)
      .text("pictureFolder", r.pictureFolder)
      .field("written", boolean(r.written))
      .text("writeError", r.writeError)
      .text("started", r.startedAt)
      .field("seconds", seconds)
      .number("total", r.itemTotal)
      .number("succeeded", r.succeeded)
      .number("failed", r.failed)
      .number("resumed", r.resumed)
      .number("held", r.held)
      .number("failedPictureCount", r.failedPictureCount)
      .streamed("failedItems",
                [&](Out& o, const std::string& in) { array(o, r.failedItems, in, outcomeObject); })
      .streamed("heldItems",
                [&](Out& o, const std::string& in) { array(o, r.heldItems, in, outcomeObject); })
      .streamed("ruleChanges",
                [&](Out& o, const std::string& in) {
                  const auto each = [&](const auto& visit) {
                    // An unset visitor counts as an empty list and gives [].
                    if (r.eachRuleChange) r.eachRuleChange(visit);
                  };
                  arrayOf(o, each, in,
                          [](Out& to, const ItemRuleChange& item, const std::string& at) {
                            Object(to, at)
                                .number("row", item.row)
                                .text("id", item.itemId)
                                .text("rule", item.change.rule)
                                .text("change", item.change.change)
                                .done();
                          });
                })
      .streamed("failedPictures",
                [&](Out& o, const std::string& in) {
                  const auto each = [&](const auto& visit) {
                    if (r.eachFailedPicture) r.eachFailedPicture(visit);
                  };
                  arrayOf(o, each, in, [](Out& to, const FailedPicture& p, const std::string& at) {
                    Object(to, at)
                        .number("row", p.row)
                        .text("id", p.itemId)
                        .text("address", p.picture.address)
                        .text("reason", p.picture.reason)
                        .text("code", p.picture.code)
                        .done();
                  });
                })
      .streamed("removedReferences",
                [&](Out& o, const std::string& in) {
                  const auto each = [&](const auto& visit) {
                    if (r.eachRemovedReference) r.eachRemovedReference(visit);
                  };
                  arrayOf(o, each, in,
                          [](Out& to, const RemovedReference& p, const std::string& at) {
                            Object(to, at)
                                .number("row", p.row)
                                .text("id", p.itemId)
                                .text("reference", p.reference)
                                .done();
                          });
                })
      .streamed("check",
                [&](Out& o, const std::string& in) {
                  // The check's findings nest one level further: their objects sit inside the
                  // findings array inside the check object.
                  Object(o, in)
                      .text("verdict", c.verdict())
                      .field("clean", boolean(c.clean()))
                      .field("readable", boolean(c.readable))
                      .number("layout", c.packageVersion)
                      .number("rows", c.rows)
                      .streamed("findings",
                                [&](Out& list, const std::string& listIndent) {
                                  array(
                                      list, c.findings, listIndent,
                                      [](Out& to, const PackageFinding& f, const std::string& at) {
                                        Object(to, at)
                                            .number("row", f.row)
                                            .number("listRow", f.listRow)
                                            .text("id", f.itemId)
                                            .text("code", f.code)
                                            .text("text", f.text)
                                            .text("subject", f.subject)
                                            .text("severity", f.warning ? "warning" : "error")
                                            .done();
                                      });
                                })
                      .done();
                })
      .done();
  // The report ends with a newline after the closing brace.
  out << "\n";
}

}  // namespace

std::string runReportJson(const RunReport& report) {
  std::string json;
  const FileSink append = [&json](std::string_view piece) {
    json += piece;
    return true;
  };
  {
    // The inner scope ends the Out before json is returned, so its destructor flushes the last
    // chunk into json first.
    Out out(append);
    writeReport(report, out);
  }
  return json;
}

WriteResult writeRunReport(std::string_view path, const RunReport& report) {
  // With ReplaceIt, a symbolic link at the report's path is replaced by the new file rather than
  // written through.
  return writeFileAtomically(
      path,
      [&report](const FileSink& put) {
        Out out(put);
        // Out is destroyed before the lambda returns, so its last chunk reaches put before
        // writeFileAtomically flushes and renames. A failed write is reported by
        // writeFileAtomically, not here.
        writeReport(report, out);
        return std::string();
      },
      AtLink::ReplaceIt);
}

}  // namespace tessaly
