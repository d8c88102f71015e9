#include "package/pictures.hpp"

#include <algorithm>
#include <filesystem>

#include "model/endpoints.hpp"
#include "net/fetch.hpp"
#include "package/package_format.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/md5.hpp"
#include "support/picture_type.hpp"
#include "support/regex_matcher.hpp"
#include "support/run_control.hpp"
#include "support/text.hpp"
#include "support/timestamp.hpp"
#include "support/xml_document.hpp"

namespace tessaly {
namespace {

const std::string kItem = "item_get_response/item/";

std::string n(int value) {
  return std::to_string(value);
}

std::string withoutAmp(std::string_view address) {
  return replaceAll(address, "amp;", "");
}

// Why a download gave nothing usable; empty code when it gave a picture.
struct DownloadCheck {
  std::string reason;  // GBK
  std::string code;    // ASCII
  bool failed() const { return !code.empty(); }
};

std::string download(PictureSource& source, const std::string& address, DownloadCheck& check) {
  FetchOutcome outcome;
  std::string bytes = source.get(address, &outcome);
  if (!outcome.ok())
    check = {outcome.text(), outcome.code()};
  else if (bytes.empty())
    check = {gbk("返回内容为空"), "empty"};
  else
    check = {};
  return bytes;
}

bool isPicture(std::string_view bytes) {
  return detectPictureType(bytes).find(':') == std::string::npos;
}

// True when downloads of the two addresses send the same request.
bool sameRequest(const std::string& a, const std::string& b) {
  const std::string wire = requestAddress(a);
  return !wire.empty() && wire == requestAddress(b);
}

// The address a description picture's type is told from.
std::string typeAddress(const std::string& u) {
  return "http://" + withoutAmp(u);
}

// The address a description picture's content is fetched from: with its Chinese
// characters percent-encoded from their GBK bytes, as the picture host expects them.
std::string contentAddress(const std::string& u, RegexMatcher& chinese) {
  chinese.create("([\\u4e00-\\u9fa5])");
  const int found = chinese.execute(u);
  if (found == 0) return typeAddress(u);
  std::string encoded = u;
  for (int j = 1; j <= found; ++j) {
    const std::string character = chinese.subMatch(j, 1);
    encoded = replaceAll(encoded, character, percentEncodeText(character));
  }
  return "http://" + encoded;
}

void recordFailure(const PictureJob& job, std::string address, std::string reason,
                   std::string code) {
  if (job.failures)
    job.failures->push_back({std::move(address), std::move(reason), std::move(code)});
}

// Writes a picture file; a failed write is a failed picture.
void store(const PictureJob& job, const std::string& path, std::string_view bytes,
           const std::string& address) {
  const WriteResult written = writeWholeFile(path, bytes);
  if (!written.ok) recordFailure(job, address, gbk("写入失败：") + written.error, "write-failed");
}

}  // namespace

void PictureSource::beginItem(const XmlDocument* answer) {
  if (transfers_) transfers_->clear();
  queued_.clear();
  answer_ = answer;
  itemPicturesQueued_ = false;
}

void PictureSource::ahead(const std::string& address) {
  if (transfers_) queued_[address].push_back(transfers_->add(address));
}

void PictureSource::aheadItemPictures() {
  if (!transfers_ || !answer_ || itemPicturesQueued_) return;
  itemPicturesQueued_ = true;
  for (const char* list : {"item_imgs", "prop_imgs"}) {
    const std::string path = kItem + list;
    const int m = answer_->childCount(path);
    for (int i = 1; i <= m; ++i) ahead(answer_->textAt(path + "/@" + n(i) + "/url"));
  }
}

std::string PictureSource::get(const std::string& address, FetchOutcome* outcome) {
  if (!transfers_) {
    const CancelToken cancel = control_ ? control_->cancelToken() : CancelToken();
    return downloadBytes(address, cancel, outcome);
  }
  PictureTransfers::Ticket ticket = 0;
  if (auto it = queued_.find(address); it != queued_.end() && !it->second.empty()) {
    ticket = it->second.front();
    it->second.pop_front();
  } else {
    ticket = transfers_->add(address);
  }
  return transfers_->take(ticket, outcome);
}

bool PictureSource::checkpoint() {
  if (transfers_) return transfers_->checkpoint();
  return control_ == nullptr || control_->checkpoint();
}

PictureNamer::PictureNamer(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::stoll(unixMillisText()); };
}

std::string PictureNamer::name(const std::string& title, const std::string& itemId) {
  long long millis = clock_();
  std::lock_guard lock(mutex_);
  // A clock set back starts where the forgotten names end, so none of them comes back.
  millis = std::max(millis, floor_);
  floor_ = millis;
  while (!byMillis_.empty() && byMillis_.begin()->first < floor_) {
    for (const std::string& old : byMillis_.begin()->second) used_.erase(old);
    byMillis_.erase(byMillis_.begin());
  }
  for (;; ++millis) {
    std::string candidate = md5Hex(std::to_string(millis) + title + itemId);
    if (used_.insert(candidate).second) {
      byMillis_[millis].push_back(candidate);
      return candidate;
    }
  }
}

std::size_t PictureNamer::remembered() const {
  std::lock_guard lock(mutex_);
  return used_.size();
}

namespace {

// The longest name a folder may have, in the file system's bytes (UTF-8).
constexpr std::size_t kMaxNameBytes = 255;

// An item id as a folder name: its digits, or a hash when it has none, so that an id
// like "../../x" from an edited list file never becomes a path.
std::string idFolderName(const std::string& itemId) {
  std::string digits;
  for (const char c : itemId)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) return md5Hex(itemId).substr(8, 16);
  return digits.substr(0, kMaxNameBytes);
}

}  // namespace

std::string titleFolderName(const std::string& title, const std::string& itemId) {
  std::string folder;
  std::size_t nameBytes = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const auto c = static_cast<unsigned char>(title[i]);
    std::size_t length = 1;
    if (isGbkLeadByte(c) && i + 1 < title.size() &&
        isGbkTrailByte(static_cast<unsigned char>(title[i + 1]))) {
      length = 2;  // a Chinese character stays whole
    } else if (c < 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == '.' || c == ':' || c == '"') {
      continue;  // bytes that are no character of their own go too
    }
    const std::string_view character(title.data() + i, length);
    // Cut where the next character would no longer fit, so the folder can be created
    // and the description points at files that exist.
    const std::size_t width = gbkToUtf8(character).size();
    if (nameBytes + width > kMaxNameBytes) break;
    folder += character;
    nameBytes += width;
    i += length - 1;
  }
  return trimBlanks(folder).empty() ? idFolderName(itemId) : folder;
}

bool pathInsideFolder(const std::string& folder, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(fileSystemPath(folder)).lexically_normal();
  const fs::path relative =
      fs::path(fileSystemPath(path)).lexically_normal().lexically_relative(base);
  if (relative.empty() || relative.is_absolute()) return false;
  const auto first = *relative.begin();
  return first != ".." && first != ".";
}

bool downloadDescriptionPictures(ItemRecord& record, const PictureJob& job, RegexMatcher& matcher,
                                 RegexMatcher& chineseMatcher) {
  static const std::string kThread = gbk(" 线程：");
  static const std::string kDownloading = gbk("  正在下载第:");
  static const std::string kPicture = gbk(" 个宝贝 描述图片 ");
  static const std::string kSkipped = gbk("  非淘宝空间图片 已跳过\r\n");
  static const std::string kAt = gbk("  第:");
  static const std::string kDeleted = gbk(" 个宝贝 描述图片 字节集为0 已经删除 ");
  static const std::string kRetrying = gbk(" 个宝贝 描述图片 字节集为0 正在重新下载 ");
  static const std::string kRetryFailed =
      gbk(" 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 ");
  if (!job.settings.downloadDescPictures) return true;

  PictureSource oneByOne(nullptr, job.control);
  PictureSource& source = job.source ? *job.source : oneByOne;
  const bool hostedOnly = job.settings.hostedPicturesOnly;
  const std::string worker = kThread + n(job.progress.worker);
  const std::string item = n(job.progress.item) + "/" + n(job.progress.total);
  const std::string folder =
      job.pictureFolder + kPathSeparatorText + titleFolderName(record.title, record.itemId);
  std::string& desc = record.desc;
  const char* const passes[] = {"<IMG .*?\"http://(.*?)\".*?>", "background=\"http://(.*?)\""};

  // Side by side, both passes' downloads are queued first, in the order the steps below
  // ask for them, then the item's main and property pictures. The second pass is matched
  // on the description as it stands now: the first pass can only take matches away from
  // it (its rewriting turns remote addresses into local ones), and a queued download no
  // step asks for is dropped with the item. One download serves both the type and the
  // content of a picture when both requests are the same.
  if (source.concurrent()) {
    for (const char* pattern : passes) {
      matcher.create(pattern);
      const int m = matcher.execute(desc);
      for (int i = 1; i <= m; ++i) {
        const std::string u = matcher.subMatch(i, 1);
        if (hostedOnly && !containsText(u, "taobao")) continue;
        source.ahead(typeAddress(u));
        const std::string contentFrom = contentAddress(u, chineseMatcher);
        if (!hostedOnly && !sameRequest(contentFrom, typeAddress(u))) source.ahead(contentFrom);
      }
    }
    source.aheadItemPictures();
  }

  for (const char* pattern : passes) {
    matcher.create(pattern);
    const int m = matcher.execute(desc);
    if (m == 0) continue;
    if (pathInsideFolder(job.pictureFolder, folder)) makeDirectories(folder);
    for (int i = 1; i <= m; ++i) {
      if (!source.checkpoint()) return false;
      const std::string u = matcher.subMatch(i, 1);
      const std::string at = n(i) + "/" + n(m);
      if (hostedOnly && !containsText(u, "taobao")) {
        job.log(worker + kDownloading + item + kPicture + at + kSkipped);
        continue;
      }
      job.log(worker + kDownloading + item + kPicture + at + "\r\n");
      DownloadCheck check;
      const std::string typeBytes = download(source, typeAddress(u), check);
      std::string type = detectPictureType(typeBytes);
      if (type.find(':') != std::string::npos) type = "dat";  // not a picture we know
      const std::string local = folder + kPathSeparatorText + md5Hex(u).substr(8, 16) + "." + type;
      const std::string remote = "http://" + u;
      const std::string localAddress = "file://" + local;

      if (hostedOnly) {
        desc = replaceAllIgnoreCase(desc, remote, localAddress);
        const std::string content =
            source.concurrent() ? typeBytes : download(source, typeAddress(u), check);
        if (!source.checkpoint()) return false;
        store(job, local, content, remote);
        if (check.failed())
          recordFailure(job, remote, check.reason, check.code);
        else if (!isPicture(content))
          recordFailure(job, remote, gbk("不是图片"), "not-image");
        continue;
      }
      const std::string contentFrom = contentAddress(u, chineseMatcher);
      std::string content = source.concurrent() && sameRequest(contentFrom, typeAddress(u))
                                ? typeBytes
                                : download(source, contentFrom, check);
      if (!source.checkpoint()) return false;
      if (content.empty() && job.settings.pictureFailureMode == 3) {
        job.log(worker + kAt + item + kRetrying + at + "\r\n");
        content = download(source, contentFrom, check);
        if (!source.checkpoint()) return false;
        if (content.empty()) {
          desc = replaceAllIgnoreCase(desc, remote, "");
          job.log(worker + kAt + item + kRetryFailed + at + "\r\n");
          recordFailure(job, remote, check.reason, check.code);
          continue;
        }
      }
      if (!content.empty()) {
        desc = replaceAllIgnoreCase(desc, remote, localAddress);
        store(job, local, content, remote);
        if (!isPicture(content)) recordFailure(job, remote, gbk("不是图片"), "not-image");
      } else {
        if (job.settings.pictureFailureMode == 2) {
          desc = replaceAllIgnoreCase(desc, remote, "");
          job.log(worker + kAt + item + kDeleted + at + "\r\n");
        }
        recordFailure(job, remote, check.reason, check.code);
      }
    }
  }
  return source.checkpoint();
}

bool downloadItemPictures(ItemRecord& record, const XmlDocument& answer, const PictureJob& job) {
  struct Kind {
    const char* list;
    const char* caption;
  };
  static const std::string kStart = gbk("  开始下载 第：");
  static const std::string kEach = gbk("  正在下载 第：");
  static const std::string kDone = gbk("  下载完毕 第：");
  static const std::string kFailed = gbk("  下载失败 第：");
  const Kind kinds[] = {{"item_imgs", "宝贝主图数据"}, {"prop_imgs", "销售属性图片数据"}};
  PictureSource oneByOne(nullptr, job.control);
  PictureSource& source = job.source ? *job.source : oneByOne;
  source.aheadItemPictures();
  const int version = job.packageVersion;
  const std::string item = n(job.progress.item) + "/" + n(job.progress.total);

  for (const Kind& kind : kinds) {
    const bool main = kind.list == kinds[0].list;
    const std::string caption = gbk(kind.caption);
    job.log(kStart + item + gbk("  个宝贝   ") + caption + gbk("！\r\n"));
    const std::string list = kItem + kind.list;
    const int m = answer.childCount(list);
    for (int i = 1; i <= m; ++i) {
      if (!source.checkpoint()) return false;
      job.log(kEach + n(i) + "/" + n(m) + gbk("  张 ") + caption + "... \r\n");
      const std::string name = job.namer->name(record.title, record.itemId);
      const std::string entry = list + "/@" + n(i) + "/";
      record.pictureList +=
          main ? mainPictureEntry(name, i - 1, version)
               : propertyPictureEntry(name, answer.textAt(entry + "properties"), version);
      const std::string address = answer.textAt(entry + "url");
      DownloadCheck check;
      std::string bytes = download(source, address, check);
      if (!check.failed() && !isPicture(bytes)) check = {gbk("不是图片"), "not-image"};
      if (check.failed()) {  // dropped connections and busy hosts often answer a second time
        if (!source.checkpoint()) return false;
        bytes = download(source, address, check);
        if (!check.failed() && !isPicture(bytes)) check = {gbk("不是图片"), "not-image"};
      }
      if (!source.checkpoint()) return false;
      store(job, job.pictureFolder + kPathSeparatorText + name + ".tbi", bytes, address);
      if (check.failed()) {
        recordFailure(job, address, check.reason, check.code);
        job.log(kFailed + n(i) + "/" + n(m) + gbk("  张 ") + caption + gbk("！") + check.reason +
                " " + address + "\r\n");
      }
    }
    job.log(kDone + item + gbk("  个宝贝   ") + caption + gbk("！\r\n"));
  }
  return source.checkpoint();
}

}  // namespace tessaly
