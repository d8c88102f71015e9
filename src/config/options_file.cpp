#include "config/options_file.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

const std::string& yesText() {
  static const std::string kText = gbk("真");
  return kText;
}
const std::string& noText() {
  static const std::string kText = gbk("假");
  return kText;
}

bool isProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimProfileBlanks(std::string_view text) {
  while (!text.empty() && isProfileBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isProfileBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// An INI document with the rules of a Windows profile file, kept as its lines: section
// and key names ignore case, a missing key reads as the empty text, values lose blanks at
// their ends, of two equal keys the first one counts, lines starting with ";" or "#" are
// comments. Writing a key changes its own line only (or adds one at the end of its
// section, or the section at the end of the file): comments, blank lines, other sections
// and keys the program does not know stay where they were. Lines end with CR LF when
// written.
class ProfileDocument {
 public:
  static constexpr std::string_view kSignature = "\xEF\xBB\xBF";

  // False when the file cannot be read; the document is then empty. A file that an editor
  // saved as UTF-8 is read as such (the program's texts, and the file it writes, are GBK).
  bool load(std::string_view gbkPath) {
    lines_.clear();
    const std::optional<std::string> bytes = readWholeFile(gbkPath);
    if (!bytes) return false;
    std::string text = gbkFromFileBytes(*bytes);
    if (text.starts_with(kSignature)) text.erase(0, kSignature.size());
    // Lines end at LF, CR LF or a lone CR: a CR inside a value could not be written back.
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
      lines_.push_back(text.substr(start, end - start));
      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return true;
  }

  std::string read(std::string_view section, std::string_view key) const {
    const std::optional<std::size_t> at = find(section, key);
    if (!at) return {};
    const std::string& line = lines_[*at];
    return std::string(trimProfileBlanks(std::string_view(line).substr(line.find('=') + 1)));
  }

  bool has(std::string_view section, std::string_view key) const {
    return find(section, key).has_value();
  }

  void write(std::string_view section, std::string_view key, std::string_view value) {
    // A line break would end the value early and let the rest pass for keys of its
    // own; the page's boxes are single-line, so a blank stands in for it.
    std::string line = std::string(key) + "=" + std::string(value);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (const std::optional<std::size_t> at = find(section, key)) {
      lines_[*at] = std::move(line);
      return;
    }
    // A new key goes after the last key of its section (comments and blank lines that
    // follow stay with what comes next), or right after the section's header.
    std::optional<std::size_t> insertAt;
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (const std::optional<std::string_view> name = sectionName(lines_[i])) {
        if (inSection) break;
        inSection = sameName(*name, section);
        if (inSection) insertAt = i + 1;
      } else if (inSection && keyName(lines_[i])) {
        insertAt = i + 1;
      }
    }
    if (insertAt) {
      lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAt), std::move(line));
      return;
    }
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(line));
  }

  std::string text() const {
    std::string out;
    for (const std::string& line : lines_) out.append(line).append("\r\n");
    // A reader drops these three bytes at the very start of a file as a signature, so a
    // line that begins with them must not come first: dropped, they could turn a key
    // line into a section header.
    if (out.starts_with(kSignature)) out.insert(0, "\r\n");
    return out;
  }

 private:
  // The name of a section header line ("[name]", blanks around it allowed).
  static std::optional<std::string_view> sectionName(std::string_view line) {
    line = trimProfileBlanks(line);
    if (!line.starts_with('[')) return std::nullopt;
    const std::size_t close = findText(line, "]");
    if (close == kNotFound) return std::nullopt;
    return trimProfileBlanks(line.substr(1, close - 1));
  }

  // The key of a "key=value" line; none for comments, blank lines and lines without "=".
  static std::optional<std::string_view> keyName(std::string_view line) {
    const std::string_view trimmed = trimProfileBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return std::nullopt;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trimProfileBlanks(line.substr(0, eq));
  }

  // The line of the first `key` under a header named `section` (a name may head more
  // than one part of the file; the first key found counts).
  std::optional<std::size_t> find(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (const std::optional<std::string_view> name = sectionName(lines_[i])) {
        inSection = sameName(*name, section);
      } else if (inSection) {
        const std::optional<std::string_view> found = keyName(lines_[i]);
        if (found && sameName(*found, key)) return i;
      }
    }
    return std::nullopt;
  }

  std::vector<std::string> lines_;
};

const std::string& flag(bool ticked) {
  return ticked ? yesText() : noText();
}

// A missing or unreadable count keeps the default; a count past the limits is brought
// inside them.
int pictureConnectionsFrom(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return kMaxPictureConnections;
  return std::clamp(std::stoi(text), 1, kMaxPictureConnections);
}

// The listing rules' keys: texts as typed, and ticked boxes.
struct RuleKey {
  const char* section;
  const char* key;
  std::string Options::*field;
};
struct RuleSwitch {
  const char* section;
  const char* key;
  bool Options::*field;
};

const std::vector<RuleKey>& ruleKeys() {
  static const std::vector<RuleKey> kKeys = {
      {"PRICE", "add", &Options::priceAdd},        {"PRICE", "bands", &Options::priceBands},
      {"PRICE", "ending", &Options::priceEnding},  {"PRICE", "min", &Options::priceMin},
      {"PRICE", "max", &Options::priceMax},        {"STOCK", "mode", &Options::stockMode},
      {"STOCK", "limit", &Options::stockLimit},    {"TITLE", "prefix", &Options::titlePrefix},
      {"TITLE", "suffix", &Options::titleSuffix},  {"TITLE", "max_bytes", &Options::titleMaxBytes},
      {"WORDS", "file", &Options::wordsFile},      {"WORDS", "mode", &Options::wordsMode},
      {"DESC", "words", &Options::stripWordsFile}, {"GUARD", "mode", &Options::decoyGuard},
  };
  return kKeys;
}

const std::vector<RuleSwitch>& ruleSwitches() {
  static const std::vector<RuleSwitch> kSwitches = {
      {"STOCK", "skip_empty", &Options::skipOutOfStock},
      {"DESC", "links", &Options::stripLinks},
      {"DESC", "contacts", &Options::stripContacts},
  };
  return kSwitches;
}

}  // namespace

std::string optionsFilePath(std::string_view runDirectory) {
  std::string path(runDirectory);
  if (path.empty() || path.back() != '/') path += '/';
  return path + "options/options.ini";
}

bool loadOptions(std::string_view gbkPath, OptionsStore& store) {
  ProfileDocument file;
  const bool read = file.load(gbkPath);

  // `fall`: empty (a missing key too) means mode 3; any text but "1"-"3" leaves the
  // combo and the active mode alone.
  const std::string fall = file.read("DL_PIC", "fall");
  int mode = -1;
  if (fall.empty() || fall == "3")
    mode = kRetryThenDelete;
  else if (fall == "1")
    mode = kKeepPictureAddress;
  else if (fall == "2")
    mode = kDeletePicture;

  store.update([&](Options& o) {
    o.downloadDescPictures = file.read("DL_PIC", "download") == yesText();
    o.hostedPicturesOnly = file.read("DL_PIC", "taobao_only") == yesText();
    o.adjustPrice = file.read("PR_INFO", "p_type") == yesText();
    o.unifyStock = file.read("PR_INFO", "n_type") == yesText();
    o.hostedPicturesOnlyEnabled = o.downloadDescPictures;
    if (mode > 0) o.pictureFailureMode = mode;
    // The read texts replace the boxes even when empty: a missing key empties its box.
    o.pricePercent = file.read("PR_INFO", "price");
    o.priceDecimals = file.read("PR_INFO", "price_num");
    o.stockValue = file.read("PR_INFO", "num");
    o.replaceFrom1 = file.read("REPLACE", "1");
    o.replaceFrom2 = file.read("REPLACE", "2");
    o.replaceFrom3 = file.read("REPLACE", "3");
    o.replaceTo1 = file.read("REPLACE", "to1");
    o.replaceTo2 = file.read("REPLACE", "to3");
    o.replaceTo3 = file.read("REPLACE", "to2");
    o.packageVersion = file.read("SAVE", "type") == "4" ? 4 : 5;
    o.pictureConnections = pictureConnectionsFrom(file.read("DL_PIC", "connections"));
    for (const RuleKey& k : ruleKeys()) o.*k.field = file.read(k.section, k.key);
    for (const RuleSwitch& k : ruleSwitches())
      o.*k.field = file.read(k.section, k.key) == yesText();
  });
  if (mode > 0) store.setActivePictureFailureMode(mode);
  return read;
}

SaveOptionsResult saveOptions(std::string_view gbkPath, OptionsStore& store) {
  const Options o = store.snapshot();
  ProfileDocument file;
  file.load(gbkPath);  // keys the page does not know about stay as they are

  file.write("DL_PIC", "download", flag(o.downloadDescPictures));
  file.write("DL_PIC", "taobao_only", flag(o.hostedPicturesOnly));
  file.write("PR_INFO", "p_type", flag(o.adjustPrice));
  file.write("PR_INFO", "n_type", flag(o.unifyStock));

  const bool modeChosen = o.pictureFailureMode != kNoPictureFailureMode;
  if (modeChosen) {
    if (o.pictureFailureMode >= 1 && o.pictureFailureMode <= 3) {
      file.write("DL_PIC", "fall", std::to_string(o.pictureFailureMode));
      store.setActivePictureFailureMode(o.pictureFailureMode);
    }
    file.write("PR_INFO", "price", o.pricePercent);
    file.write("PR_INFO", "price_num", o.priceDecimals);
    file.write("PR_INFO", "num", o.stockValue);
    file.write("REPLACE", "1", o.replaceFrom1);
    file.write("REPLACE", "2", o.replaceFrom2);
    file.write("REPLACE", "3", o.replaceFrom3);
    file.write("REPLACE", "to1", o.replaceTo1);
    file.write("REPLACE", "to3", o.replaceTo2);
    file.write("REPLACE", "to2", o.replaceTo3);
    file.write("SAVE", "type", o.packageVersion == 4 ? "4" : "5");
    // The listing rules: a rule that is off and was never in the file stays out of it,
    // so a file the window saves gains no sections its user never set.
    for (const RuleKey& k : ruleKeys())
      if (!(o.*k.field).empty() || file.has(k.section, k.key))
        file.write(k.section, k.key, o.*k.field);
    for (const RuleSwitch& k : ruleSwitches())
      if (o.*k.field || file.has(k.section, k.key)) file.write(k.section, k.key, flag(o.*k.field));
  }

  SaveOptionsResult result;
  const std::string folder = parentFolder(gbkPath);
  WriteResult written;
  if (!folder.empty() && !makeDirectories(folder))
    written = {false, folder + ": " + gbk("无法创建文件夹")};
  else
    written = writeWholeFileAtomically(gbkPath, file.text());
  if (!written.ok) {
    result.outcome = SaveOptionsResult::Outcome::WriteFailed;
    result.error = written.error;
    result.message = gbk("保存失败：") + written.error;
  } else if (!modeChosen) {
    result.outcome = SaveOptionsResult::Outcome::NoPictureFailureMode;
    result.message = gbk("请设置图片下载失败处理方式");
  } else {
    result.outcome = SaveOptionsResult::Outcome::Saved;
    result.message = gbk("已经保存！");
  }
  return result;
}

}  // namespace tessaly
