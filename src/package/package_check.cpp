#include "package/package_check.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "model/save_path.hpp"
#include "package/local_files.hpp"
#include "package/package_csv.hpp"
#include "package/package_format.hpp"
#include "package/package_layout.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/picture_type.hpp"
#include "support/text.hpp"

// Finding codes: "unreadable", "header", "field-count", "lost-text", "long-title",
// "price-empty", "price-zero", "price-invalid", "picture-missing", "picture-empty",
// "picture-not-image", "desc-picture-missing", "desc-picture-empty", "truncated",
// "no-final-newline", "line-end", "stray-quote", "bad-gbk", "price-negative", "stock-empty",
// "stock-invalid", "category-empty", "category-invalid", "picture-outside",
// "desc-local-outside", "desc-picture-not-image"; warnings: "no-rows",
// "duplicate-row", "duplicate-id", "formula".

namespace tessaly {
namespace {

std::string n(long long value) {
  return std::to_string(value);
}

// Where the columns the check reads stand in a layout's rows.
struct Columns {
  explicit Columns(const PackageLayout& layout)
      : fields(layout.columns.size()),
        title(columnIndex(layout, Column::Title)),
        price(columnIndex(layout, Column::Price)),
        quantity(columnIndex(layout, Column::Quantity)),
        category(columnIndex(layout, Column::Category)),
        desc(columnIndex(layout, Column::Description)),
        pictures(columnIndex(layout, Column::Pictures)),
        id(columnIndex(layout, Column::ItemId)) {
    for (const LayoutColumn& column : layout.columns) names.push_back(gbk(column.chinese));
  }
  std::size_t fields;
  std::size_t title, price, quantity, category, desc, pictures, id;
  std::vector<std::string> names;  // GBK, for naming the field a finding is about
};

// A row's field; empty where the layout has no such column.
const std::string& fieldAt(const std::vector<std::string>& f, std::size_t at) {
  static const std::string kNone;
  return at < f.size() ? f[at] : kNone;
}

// The header's lines as written, each without its CR LF.
std::vector<std::string> headerLines(int version) {
  std::vector<std::string> lines;
  const std::string header = packageHeader(version);
  for (std::size_t at = 0; at < header.size();) {
    const std::size_t end = header.find("\r\n", at);
    lines.push_back(header.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

bool isDoubleByteAt(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && isGbkLeadByte(static_cast<unsigned char>(text[at])) &&
         isGbkTrailByte(static_cast<unsigned char>(text[at + 1]));
}

// A character the answer had but GBK could not hold arrives as "?". In a title every "?"
// is one (the title clean-up turns real ones into blanks); elsewhere a "?" counts when it
// stands in a run of them, or inside Chinese text (between two Chinese characters, or
// between one and the end of the field). So neither the "?" of an address's query nor a
// real question mark ending a sentence ("还在等什么? 清仓") does.
bool lostCharacters(std::string_view text, bool anyQuestionMark) {
  bool previousWide = false;
  bool previousQuestion = false;
  for (std::size_t at = 0; at < text.size();) {
    const bool wide = isDoubleByteAt(text, at);
    const bool question = text[at] == '?';
    if (question) {
      const std::size_t next = at + 1;
      const bool atEnd = next >= text.size();
      const bool nextQuestion = !atEnd && text[next] == '?';
      const bool nextWide = !atEnd && isDoubleByteAt(text, next);
      if (anyQuestionMark || previousQuestion || nextQuestion) return true;
      if (previousWide && (atEnd || nextWide)) return true;
      if (at == 0 && nextWide) return true;
    }
    previousWide = wide;
    previousQuestion = question;
    at += wide ? 2 : 1;
  }
  return false;
}

// The first bytes that make no GBK character (a lone lead byte, a lead byte before a byte
// that cannot follow it, 0xFF), as hexadecimal ("FF 20"); empty when every byte does. The
// decoder is the one the program reads GBK with, so what it turns into U+FFFD is what
// counts.
std::string badGbk(std::string_view text) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  if (isPlainAscii(text) || gbkToUtf8(text).find(kReplacement) == std::string::npos) return {};
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = gbkCharLength(text, at);
    if (static_cast<unsigned char>(text[at]) >= 0x80 &&
        gbkToUtf8(text.substr(at, length)).find(kReplacement) != std::string::npos) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string shown;
      for (const char c : text.substr(at, 2)) {
        const auto b = static_cast<unsigned char>(c);
        shown += std::string(shown.empty() ? "" : " ") + kHex[b >> 4] + kHex[b & 0xF];
      }
      return shown;
    }
    at += length;
  }
  return {};
}

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isNumber(const std::string& text, double& value) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

// Picture bytes by their signature. An HTML page opening with a document type
// declaration gets the "jpg" extension from the type table, yet it is no picture: an
// error page stored under a picture's name.
bool isPicture(const std::string& head) {
  if (detectPictureType(head).find(':') != std::string::npos) return false;
  return !pictureSignature(head).starts_with("3C21444F435459504520");
}

// An item id as the marketplace gives them: 1 to 20 digits. Anything else in the id's
// column names no item.
bool isItemId(std::string_view text) {
  return text.size() <= 20 && isDigits(text);
}

// A row's fields as one number (FNV-1a, each field with its length), to tell a row written
// twice from two rows of the same item. Two different rows meeting on one number only
// name a repeated item a repeated row, both warnings.
std::uint64_t rowDigest(const std::vector<std::string>& fields) {
  std::uint64_t digest = 14695981039346656037ull;
  const auto mix = [&](unsigned char byte) {
    digest ^= byte;
    digest *= 1099511628211ull;
  };
  for (const std::string& field : fields) {
    for (std::size_t size = field.size(), i = 0; i < sizeof size; ++i, size >>= 8)
      mix(static_cast<unsigned char>(size));
    for (const char c : field) mix(static_cast<unsigned char>(c));
  }
  return digest;
}

// What a browser shows, and so what a description may hold: JPEG, PNG, GIF, BMP, WebP.
bool isDescriptionPicture(std::string_view head) {
  return head.starts_with("\xFF\xD8") || head.starts_with("\x89PNG") ||
         head.starts_with("GIF87a") || head.starts_with("GIF89a") || head.starts_with("BM") ||
         (head.starts_with("RIFF") && head.substr(8, 4) == "WEBP");
}

// A text from the package, cut to a length a one-line finding can show, at a character.
std::string excerpt(std::string_view text) {
  constexpr std::size_t kShown = 120;
  if (text.size() <= kShown) return std::string(text);
  std::size_t cut = 0;
  while (cut + gbkCharLength(text, cut) <= kShown) cut += gbkCharLength(text, cut);
  return std::string(text.substr(0, cut)) + "...";
}

class Checker {
 public:
  Checker(PackageCheck& result, const std::string& pictureFolder, const RowOrigins* origins)
      : result_(result), pictureFolder_(pictureFolder), files_(pictureFolder), origins_(origins) {
    if (!origins_) return;
    for (const RowOrigin& origin : *origins_)
      firstListRow_.try_emplace(origin.itemId, origin.listRow);
  }

  void row(const Columns& layout, const CsvRecord& record, int row) {
    const std::vector<std::string>& f = record.fields;
    row_ = row;
    // In a row with a field too many or too few the id is looked for as far from the end
    // as its column stands: a stray comma is more often in the texts before it.
    const std::size_t fromEnd = layout.fields - layout.id;
    const std::size_t idAt = f.size() == layout.fields || layout.id == kNoColumn ? layout.id
                             : f.size() >= fromEnd ? f.size() - fromEnd
                                                   : kNoColumn;
    const std::string& id = fieldAt(f, idAt);
    itemId_ = isItemId(id) && record.end != RecordEnd::InsideQuotes ? id : std::string();
    listRow_ = listRowOf(row, itemId_);
    if (record.end == RecordEnd::InsideQuotes) {
      add("truncated", gbk("文件在引号内结束，这一行不完整（数据包被截断）"), "");
      return;  // its last fields are missing: the field count says nothing new
    }
    lineEnd(record.end);
    for (const std::size_t at : record.strayQuotes) {
      const std::string name =
          f.size() == layout.fields && at < layout.names.size()
              ? layout.names[at]
              : gbk("第 ") + n(static_cast<long long>(at) + 1) + gbk(" 个字段");
      add("stray-quote", name + gbk(" 含有没有成对的引号（\"）"), name);
    }
    if (f.size() != layout.fields) {
      add("field-count",
          gbk("字段数 ") + n(static_cast<long long>(f.size())) + gbk("，应为 ") +
              n(static_cast<long long>(layout.fields)),
          "");
      return;  // the columns are shifted: nothing else can be read reliably
    }
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (lostCharacters(f[i], i == layout.title))
        add("lost-text", layout.names[i] + gbk(" 含有无法转为 GBK 的字符（?）"), layout.names[i]);
      if (const std::string bad = badGbk(f[i]); !bad.empty())
        add("bad-gbk", layout.names[i] + gbk(" 含有不成 GBK 字符的字节（") + bad + gbk("）"),
            layout.names[i]);
    }
    const std::string& title = fieldAt(f, layout.title);
    if (title.size() > 60)
      add("long-title",
          gbk("宝贝名称超过 60 字节（") + n(static_cast<long long>(title.size())) + gbk(" 字节）"),
          title);
    checkPrice(fieldAt(f, layout.price));
    checkWholeNumber(fieldAt(f, layout.quantity), "stock", gbk("宝贝数量"));
    checkWholeNumber(fieldAt(f, layout.category), "category", gbk("宝贝类目"));
    checkPictureList(fieldAt(f, layout.pictures));
    checkDescription(fieldAt(f, layout.desc));
    checkFormula(title, layout.names[layout.title]);
    checkFormula(fieldAt(f, layout.desc), layout.names[layout.desc]);
    checkRepeat(f);
  }

  // How a line of the file (a header line on row 0) ended. The seller tool splits lines
  // at CR LF: a bare LF is named once, at the first line that has one, with the count.
  void lineEnd(RecordEnd end) {
    const std::string where = row_ == 0 ? gbk("表头") : std::string();
    if (end == RecordEnd::FileEnd)
      add("no-final-newline", where + gbk("末尾缺少 CR LF，文件在此结束"), "");
    if (end != RecordEnd::Lf) return;
    if (bareLineFeeds_++ == 0) {
      firstBareLineFeed_ = result_.findings.size();
      add("line-end", where + gbk("行尾只有 LF，应为 CR LF"), "");
    }
  }

  enum class Weight { Problem, Warning };
  // Names the row as "第 N 行（宝贝 ID）：" (without the id when it has none), or by its
  // list row when the run's account gives one: "第 L 个宝贝 ID（数据包第 N 行）："; a
  // warning says so after it.
  void add(const char* code, const std::string& text, const std::string& subject,
           Weight weight = Weight::Problem) {
    const bool warning = weight == Weight::Warning;
    static const std::string kRow = gbk("第 "), kLine = gbk(" 行"), kItem = gbk("（宝贝 "),
                             kItemEnd = gbk("）"), kColon = gbk("："), kWarning = gbk("提醒："),
                             kListed = gbk(" 个宝贝 "), kInPackage = gbk("（数据包第 ");
    PackageFinding finding;
    finding.row = row_;
    finding.itemId = itemId_;
    finding.listRow = listRow_;
    finding.code = code;
    if (row_ > 0 && listRow_ > 0) {
      finding.text =
          kRow + n(listRow_) + kListed + itemId_ + kInPackage + n(row_) + kLine + kItemEnd + kColon;
    } else if (row_ > 0) {
      finding.text = kRow + n(row_) + kLine;
      if (!itemId_.empty()) finding.text += kItem + itemId_ + kItemEnd;
      finding.text += kColon;
    }
    if (warning) finding.text += kWarning;
    finding.named = finding.text.size();
    finding.text += text;
    finding.subject = subject;
    finding.warning = warning;
    result_.findings.push_back(std::move(finding));
  }

  // Once every row is read.
  void finish(int rows) {
    row_ = 0;
    listRow_ = 0;
    itemId_.clear();
    if (rows == 0) add("no-rows", gbk("数据包里没有宝贝，只有表头"), "", Weight::Warning);
    if (bareLineFeeds_ > 1)
      result_.findings[firstBareLineFeed_].text +=
          gbk("（共 ") + n(bareLineFeeds_) + gbk(" 行如此）");
  }

 private:
  void checkPrice(const std::string& price) {
    double value = 0;
    if (price.empty())
      add("price-empty", gbk("宝贝价格为空"), price);
    else if (!isNumber(price, value))
      add("price-invalid", gbk("宝贝价格不是数字：") + price, price);
    else if (value == 0)
      add("price-zero", gbk("宝贝价格为 0"), price);
    else if (value < 0)
      add("price-negative", gbk("宝贝价格为负数：") + price, price);
  }

  // Stock and category are whole numbers: "stock-empty", "stock-invalid" and so on.
  void checkWholeNumber(const std::string& value, const std::string& kind,
                        const std::string& name) {
    if (value.empty())
      add((kind + "-empty").c_str(), name + gbk("为空"), value);
    else if (!isDigits(value))
      add((kind + "-invalid").c_str(), name + gbk("不是数字：") + value, value);
  }

  // Entries "name:kind:position:...|;" naming pictureFolder/name.tbi.
  void checkPictureList(const std::string& list) {
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find(';', at);
      if (end == std::string::npos) end = list.size();
      const std::string entry = list.substr(at, end - at);
      at = end + 1;
      const std::string name = entry.substr(0, entry.find(':'));
      if (name.empty()) continue;
      const std::string file = name + ".tbi";
      const LocalFile found = files_.probe(pictureFolder_ + "/" + file, kHeadBytes);
      if (found.place == LocalFile::Place::Outside)
        add("picture-outside", gbk("图片文件不在图片文件夹里：") + excerpt(file), file);
      else if (found.place == LocalFile::Place::Missing)
        add("picture-missing", gbk("图片文件不存在：") + file, file);
      else if (found.size == 0)
        add("picture-empty", gbk("图片文件为空：") + file, file);
      else if (!isPicture(found.head.substr(0, 10)))
        add("picture-not-image",
            gbk("图片文件不是图片：") + file + gbk("（特征码 ") + pictureSignature(found.head) +
                gbk("）"),
            file);
    }
  }

  // Local files the description names. Only copies inside the picture folder can travel
  // with the package (the runner names them "file://" + absolute path); any other local
  // file is named and never opened.
  void checkDescription(const std::string& desc) {
    for (const LocalReference& reference : localReferences(desc)) {
      LocalFile found;
      found.place = LocalFile::Place::Outside;
      if (!reference.path.empty()) found = files_.probe(reference.path, kHeadBytes);
      const std::string& path = reference.path;
      if (found.place == LocalFile::Place::Outside)
        add("desc-local-outside",
            gbk("描述引用了图片文件夹以外的本地文件：") + excerpt(reference.text), reference.text);
      else if (found.place == LocalFile::Place::Missing)
        add("desc-picture-missing", gbk("描述图片不存在：") + path, path);
      else if (found.size == 0)
        add("desc-picture-empty", gbk("描述图片为空：") + path, path);
      else if (!isDescriptionPicture(found.head))
        add("desc-picture-not-image",
            gbk("描述图片不是图片：") + path + gbk("（特征码 ") + pictureSignature(found.head) +
                gbk("）"),
            path);
    }
  }

  // A spreadsheet opening the file takes a text starting with one of these as a formula.
  void checkFormula(const std::string& text, const std::string& name) {
    if (text.empty() || std::string_view("=+-@").find(text.front()) == std::string_view::npos)
      return;
    add("formula", name + gbk(" 以“") + text.front() + gbk("”开头，表格程序打开时会当作公式"), name,
        Weight::Warning);
  }

  // The same item twice: the seller tool makes two listings of it.
  void checkRepeat(const std::vector<std::string>& f) {
    if (itemId_.empty()) return;
    const std::uint64_t digest = rowDigest(f);
    const auto [earlier, first] = seen_.try_emplace(itemId_, Seen{row_, digest});
    if (first) return;
    if (earlier->second.digest == digest)
      add("duplicate-row", gbk("与第 ") + n(earlier->second.row) + gbk(" 行完全相同"), "",
          Weight::Warning);
    else
      add("duplicate-id", gbk("宝贝 ID 与第 ") + n(earlier->second.row) + gbk(" 行相同"), itemId_,
          Weight::Warning);
  }

  struct Seen {
    int row;
    std::uint64_t digest;
  };

  // The run's list row of package row `row`: where the run put it when the id there is
  // still the same, else the first list row of that id; 0 without an id or an account.
  int listRowOf(int row, const std::string& itemId) const {
    if (!origins_ || itemId.empty()) return 0;
    const std::size_t at = static_cast<std::size_t>(row) - 1;
    if (row >= 1 && at < origins_->size() && (*origins_)[at].itemId == itemId)
      return (*origins_)[at].listRow;
    const auto found = firstListRow_.find(itemId);
    return found == firstListRow_.end() ? 0 : found->second;
  }

  static constexpr std::size_t kHeadBytes = 12;  // enough for every signature

  PackageCheck& result_;
  std::string pictureFolder_;
  FolderFiles files_;
  const RowOrigins* origins_;
  std::unordered_map<std::string, int> firstListRow_;  // item id -> its first list row
  int row_ = 0;
  int listRow_ = 0;
  std::string itemId_;
  std::unordered_map<std::string, Seen> seen_;  // item id -> the first row that had it
  int bareLineFeeds_ = 0;
  std::size_t firstBareLineFeed_ = 0;  // the finding that names the first
};

}  // namespace

std::size_t PackageCheck::warnings() const {
  return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                [](const PackageFinding& f) { return f.warning; }));
}

std::string PackageCheck::verdict() const {
  if (!readable) return gbk("检查失败：无法读取数据包");
  const std::size_t warned = warnings();
  const std::size_t errors = findings.size() - warned;
  const std::string notes = n(static_cast<long long>(warned)) + gbk(" 处提醒）");
  if (errors == 0) return gbk("检查通过") + (warned ? gbk("（") + notes : std::string());
  return gbk("检查发现 ") + n(static_cast<long long>(errors)) + gbk(" 处问题") +
         (warned ? gbk("（另有 ") + notes : std::string());
}

PackageCheck checkPackage(const std::string& path, const std::string& pictureFolder,
                          const RowOrigins* origins) {
  PackageCheck result;
  std::string folder = pictureFolder;
  if (folder.empty()) {
    const SavePathParts parts = splitSavePath(path);
    folder = parts.folder + parts.baseName;
    if (folder.empty()) folder = ".";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  Checker checker(result, folder, origins);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(fileSystemPath(path).c_str(), "rb"), &std::fclose);
  if (!file) {
    checker.add("unreadable", gbk("无法读取数据包：") + path, path);
    return result;
  }
  result.readable = true;

  // The layout by its first line: 5.x opens with "version 1.00", 4.x with its column names.
  CsvReader reader(file.get());
  std::string line;
  RecordEnd end = RecordEnd::FileEnd;
  reader.line(line, end);
  const PackageLayout* layout = nullptr;
  std::vector<std::string> expected;
  for (const PackageLayout& candidate : packageLayouts()) {
    expected = headerLines(candidate.version);
    const std::string firstName = expected.front().substr(0, expected.front().find(','));
    if (line.starts_with(firstName)) {
      layout = &candidate;
      break;
    }
  }
  if (!layout) {
    checker.add("header", gbk("表头不是 4.X 或 5.X 数据包的表头"), line.substr(0, 80));
    return result;
  }
  result.packageVersion = layout->version;
  bool headerOk = line == expected[0];
  std::vector<RecordEnd> ends = {end};
  for (std::size_t i = 1; i < expected.size(); ++i) {
    if (!reader.line(line, end))
      line.clear();
    else
      ends.push_back(end);
    headerOk = headerOk && line == expected[i];
  }
  if (!headerOk)
    checker.add("header", gbk("表头与 ") + n(layout->version) + gbk(".X 数据包的表头不一致"), "");
  for (const RecordEnd headerEnd : ends) checker.lineEnd(headerEnd);

  const Columns columns(*layout);
  CsvRecord record;
  while (reader.next(record)) checker.row(columns, record, ++result.rows);
  checker.finish(result.rows);
  return result;
}

}  // namespace tessaly
