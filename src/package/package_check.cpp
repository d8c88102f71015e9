#include "package/package_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "model/save_path.hpp"
#include "package/package_format.hpp"
#include "package/package_layout.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/picture_type.hpp"
#include "support/text.hpp"

// Finding codes: "unreadable", "header", "field-count", "lost-text", "long-title",
// "price-empty", "price-zero", "price-invalid", "picture-missing", "picture-empty",
// "picture-not-image", "desc-picture-missing", "desc-picture-empty".

namespace tessaly {
namespace {

std::string n(long long value) {
  return std::to_string(value);
}

// Reads CSV records (RFC 4180: quoted fields may hold commas, doubled quotes and line
// breaks; records end in CR LF or LF) from a file, a buffer at a time.
class CsvStream {
 public:
  explicit CsvStream(std::FILE* file) : file_(file) {}

  // The next record; false at the end of the file.
  bool next(std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false;
    bool any = false;
    int c;
    while ((c = get()) != EOF) {
      any = true;
      if (quoted) {
        if (c == '"') {
          if (peek() == '"') {
            get();
            field += '"';
          } else {
            quoted = false;
          }
        } else {
          field += static_cast<char>(c);
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        fields.push_back(std::move(field));
        field.clear();
      } else if (c == '\n' || (c == '\r' && peek() == '\n')) {
        if (c == '\r') get();
        fields.push_back(std::move(field));
        return true;
      } else {
        field += static_cast<char>(c);
      }
    }
    if (any) fields.push_back(std::move(field));
    return any;
  }

 private:
  int get() {
    if (at_ == size_ && !fill()) return EOF;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  int peek() {
    if (at_ == size_ && !fill()) return EOF;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  bool fill() {
    size_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    at_ = 0;
    return size_ > 0;
  }

  std::FILE* file_;
  char buffer_[1 << 16];
  std::size_t size_ = 0;
  std::size_t at_ = 0;
};

// Where the columns the check reads stand in a layout's rows.
struct Columns {
  explicit Columns(const PackageLayout& layout)
      : fields(layout.columns.size()),
        title(columnIndex(layout, Column::Title)),
        price(columnIndex(layout, Column::Price)),
        desc(columnIndex(layout, Column::Description)),
        pictures(columnIndex(layout, Column::Pictures)),
        id(columnIndex(layout, Column::ItemId)) {
    for (const LayoutColumn& column : layout.columns) names.push_back(gbk(column.chinese));
  }
  std::size_t fields;
  std::size_t title, price, desc, pictures, id;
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

// Reads one raw line (without CR LF) for comparing header lines byte for byte.
bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line += static_cast<char>(c);
  }
  return !line.empty();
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

bool isNumber(const std::string& text, double& value) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

// Size of the file and its first bytes; nullopt-like false when it is missing.
// Only a regular file counts: a folder, or a device or pipe that a package from elsewhere
// points at, is reported as missing (reading a pipe would wait for ever). Opened without
// waiting first, so nothing swapped in after the look can block either.
bool probeFile(const std::string& gbkPath, long long& size, std::string& head) {
  const int fd = ::open(fileSystemPath(gbkPath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    char bytes[10];
    ssize_t got;
    do got = ::read(fd, bytes, sizeof bytes);
    while (got < 0 && errno == EINTR);
    ok = got >= 0;
    head.assign(bytes, ok ? static_cast<std::size_t>(got) : 0);
    size = info.st_size;
  }
  ::close(fd);
  return ok;
}

// Picture bytes by their signature. An HTML page opening with a document type
// declaration gets the "jpg" extension from the type table, yet it is no picture: an
// error page stored under a picture's name.
bool isPicture(const std::string& head) {
  if (detectPictureType(head).find(':') != std::string::npos) return false;
  return !pictureSignature(head).starts_with("3C21444F435459504520");
}

class Checker {
 public:
  Checker(PackageCheck& result, std::string pictureFolder)
      : result_(result), pictureFolder_(std::move(pictureFolder)) {}

  void row(const Columns& layout, const std::vector<std::string>& f, int row) {
    row_ = row;
    itemId_ = fieldAt(f, layout.id);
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
    }
    const std::string& title = fieldAt(f, layout.title);
    if (title.size() > 60)
      add("long-title",
          gbk("宝贝名称超过 60 字节（") + n(static_cast<long long>(title.size())) + gbk(" 字节）"),
          title);
    checkPrice(fieldAt(f, layout.price));
    checkPictureList(fieldAt(f, layout.pictures));
    checkDescription(fieldAt(f, layout.desc));
  }

  void add(const char* code, const std::string& text, const std::string& subject) {
    PackageFinding finding;
    finding.row = row_;
    finding.itemId = itemId_;
    finding.code = code;
    finding.text = row_ > 0 ? gbk("第 ") + n(row_) + gbk(" 行：") + text : text;
    finding.subject = subject;
    result_.findings.push_back(std::move(finding));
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
      long long size = 0;
      std::string head;
      if (!probeFile(pictureFolder_ + "/" + file, size, head))
        add("picture-missing", gbk("图片文件不存在：") + file, file);
      else if (size == 0)
        add("picture-empty", gbk("图片文件为空：") + file, file);
      else if (!isPicture(head))
        add("picture-not-image",
            gbk("图片文件不是图片：") + file + gbk("（特征码 ") + pictureSignature(head) +
                gbk("）"),
            file);
    }
  }

  // Local copies are referred to as "file://" + absolute path, up to the quote that
  // opened it: a folder named after a title may hold the other quote ("Lady's") and
  // blanks.
  void checkDescription(const std::string& desc) {
    static const std::string kLocal = "file://";
    for (std::size_t at = findText(desc, kLocal, 0, false); at != kNotFound;
         at = findText(desc, kLocal, at + 1, false)) {
      const std::size_t start = at + kLocal.size();
      const char opener = at > 0 ? desc[at - 1] : '\0';
      const char* const stops =
          opener == '"' ? "\"\r\n" : (opener == '\'' ? "'\r\n" : "\"' \t>\r\n");
      std::size_t end = desc.find_first_of(stops, start);
      if (end == std::string::npos) end = desc.size();
      const std::string path = desc.substr(start, end - start);
      long long size = 0;
      std::string head;
      if (!probeFile(path, size, head))
        add("desc-picture-missing", gbk("描述图片不存在：") + path, path);
      else if (size == 0)
        add("desc-picture-empty", gbk("描述图片为空：") + path, path);
    }
  }

  PackageCheck& result_;
  std::string pictureFolder_;
  int row_ = 0;
  std::string itemId_;
};

}  // namespace

std::string PackageCheck::verdict() const {
  if (!readable) return gbk("检查失败：无法读取数据包");
  if (findings.empty()) return gbk("检查通过");
  return gbk("检查发现 ") + n(static_cast<long long>(findings.size())) + gbk(" 处问题");
}

PackageCheck checkPackage(const std::string& path, const std::string& pictureFolder) {
  PackageCheck result;
  std::string folder = pictureFolder;
  if (folder.empty()) {
    const SavePathParts parts = splitSavePath(path);
    folder = parts.folder + parts.baseName;
    if (folder.empty()) folder = ".";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  Checker checker(result, folder);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(fileSystemPath(path).c_str(), "rb"), &std::fclose);
  if (!file) {
    checker.add("unreadable", gbk("无法读取数据包：") + path, path);
    return result;
  }
  result.readable = true;

  // The layout by its first line: 5.x opens with "version 1.00", 4.x with its column names.
  std::string line;
  readLine(file.get(), line);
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
  for (std::size_t i = 1; i < expected.size(); ++i) {
    readLine(file.get(), line);
    headerOk = headerOk && line == expected[i];
  }
  if (!headerOk)
    checker.add("header", gbk("表头与 ") + n(layout->version) + gbk(".X 数据包的表头不一致"), "");

  const Columns columns(*layout);
  CsvStream csv(file.get());
  std::vector<std::string> fields;
  while (csv.next(fields)) checker.row(columns, fields, ++result.rows);
  return result;
}

}  // namespace tessaly
