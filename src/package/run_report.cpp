/*
 * Turns a RunReport into the JSON text written beside its package. jsonString escapes UTF-8 text,
 * and quoted converts the GBK fields to UTF-8 first. Object and array build indented objects and
 * arrays by appending text, each nested level getting an indent two spaces deeper. runReportJson
 * builds the package check first and sets it under "check", and writeRunReport hands the finished
 * text to an atomic whole-file write. Keys appear in the order the calls add them.
 */
#include "package/run_report.hpp"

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

// The first field opens the brace and each later one is preceded by a comma. Every field line is
// indented two spaces past indent_, which is where the closing brace goes. An object given no
// field prints as {}.
class Object {
 public:
  explicit Object(std::string indent) : indent_(std::move(indent)) {}
  // The value is inserted as given, so callers must pass ready JSON: a quoted string, a number, a
  // boolean, or a finished object or array.
  Object& field(std::string_view name, const std::string& json) {
    out_ += first_ ? "{\n" : ",\n";
    first_ = false;
    out_ += indent_ + "  \"" + std::string(name) + "\": " + json;
    return *this;
  }
  Object& text(std::string_view name, std::string_view gbkText) {
    return field(name, quoted(gbkText));
  }
  Object& number(std::string_view name, long long value) {
    return field(name, std::to_string(value));
  }
  std::string done() { return first_ ? "{}" : out_ + "\n" + indent_ + "}"; }

 private:
  std::string indent_;
  std::string out_;
  bool first_ = true;
};

// Each element starts on its own line two spaces in and receives that deeper indent for its own
// lines. An empty vector gives [] without calling element.
template <class T, class F>
std::string array(const std::vector<T>& items, const std::string& indent, F element) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? ",\n" : "\n") + indent + "  " + element(items[i], indent + "  ");
  return out + "\n" + indent + "]";
}

}  // namespace

// Drops the extension only when the last dot lies inside the last path part and not at its start.
// "a/pkg.csv" gives "a/pkg.report.json", while "a.b/pkg" and "a/.pkg" only gain ".report.json".
// Only "/" counts as a separator.
std::string reportPathFor(std::string_view packagePath) {
  std::string path(packagePath);
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (dot != std::string::npos && dot > nameStart) path.resize(dot);
  return path + ".report.json";
}

std::string runReportJson(const RunReport& r) {
  // Seconds go in as a bare JSON number with three decimals, so 12.5 becomes 12.500.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  const PackageCheck& c = r.check;
  // Indented two spaces because it becomes a field of the top-level object; its findings sit one
  // level deeper.
  const std::string check =
      Object("  ")
          .text("verdict", c.verdict())
          .field("clean", boolean(c.clean()))
          .field("readable", boolean(c.readable))
          .number("layout", c.packageVersion)
          .number("rows", c.rows)
          .field("findings", array(c.findings, "    ",
                                   [](const PackageFinding& f, const std::string& in) {
                                     return Object(in)
                                         .number("row", f.row)
                                         .text("id", f.itemId)
                                         .text("code", f.code)
                                         .text("text", f.text)
                                         .text("subject", f.subject)
                                         .done();
                                   }))
          .done();
  return Object("")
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
             .number("failedPictureCount", static_cast<long long>(r.failedPictures.size()))
             .field("failedItems", array(r.failedItems, "  ",
                                         [](const ItemOutcome& o, const std::string& in) {
                                           return Object(in)
                                               .number("row", o.row)
                                               .text("id", o.itemId)
                                               .text("title", o.title)
                                               .text("reason", o.reason)
                                               .text("code", o.code)
                                               .done();
                                         }))
             .field("failedPictures", array(r.failedPictures, "  ",
                                            [](const FailedPicture& p, const std::string& in) {
                                              return Object(in)
                                                  .number("row", p.row)
                                                  .text("id", p.itemId)
                                                  .text("address", p.picture.address)
                                                  .text("reason", p.picture.reason)
                                                  .text("code", p.picture.code)
                                                  .done();
                                            }))
             .field("check", check)
             .done() +
         "\n";
}

// The whole report is built in memory before the write starts, and the write's result goes back to
// the caller.
WriteResult writeRunReport(std::string_view path, const RunReport& report) {
  return writeWholeFileAtomically(path, runReportJson(report));
}

}  // namespace tessaly
