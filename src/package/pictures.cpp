#include "package/pictures.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <utility>

#include "model/endpoints.hpp"
#include "net/address.hpp"
#include "net/fetch.hpp"
#include "package/local_files.hpp"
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

std::string limitText(const PictureBudget& budget) {
  return n(budget.maxPictures) + gbk(" 张、") + std::to_string(budget.maxBytes / 1'000'000) + " MB";
}

// Why a picture past the item's budget is not downloaded.
DownloadCheck overBudgetCheck(const PictureBudget& budget) {
  if (budget.bytes == 0)
    return {gbk("宝贝的图片下载已达 ") + std::to_string(budget.maxBytes / 1'000'000) +
                gbk(" MB 上限，未下载"),
            "item-bytes-limit"};
  return {gbk("宝贝的图片已达 ") + n(budget.maxPictures) + gbk(" 张上限，未下载"),
          "item-picture-limit"};
}

std::string download(const PictureJob& job, PictureSource& source, const std::string& address,
                     DownloadCheck& check) {
  PictureBudget* budget = job.budget;
  if (budget && budget->bytes == 0) {
    check = overBudgetCheck(*budget);
    return {};
  }
  FetchOutcome outcome;
  std::string bytes = source.get(address, &outcome);
  if (budget) {
    budget->bytes -= std::min<std::uint64_t>(budget->bytes, bytes.size());
    // What is queued would only be thrown away.
    if (budget->bytes == 0) source.dropQueued();
  }
  // Each picture of a host that stalls costs its own time-out; the log says once that this
  // is the host's doing.
  if (outcome.failure == FetchFailure::TimedOut && job.stalls && job.stalls->timedOut(address))
    job.log(gbk(" 图片服务器 ") + hostOfAddress(address, HostPort::Keep) + gbk(" 已有 ") +
            n(StalledHosts::kNoted) + gbk(" 次下载超时，它的图片会一张张超时失败\r\n"));
  if (!outcome.ok())
    check = {outcome.text(), outcome.code()};
  else if (bytes.empty())
    check = {gbk("返回内容为空"), "empty"};
  else
    check = {};
  return bytes;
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

void recordFailure(const PictureJob& job, std::string address, std::string reason, std::string code,
                   std::string file = {}) {
  if (job.failures)
    job.failures->push_back(
        {std::move(address), std::move(reason), std::move(code), std::move(file)});
}

// Takes one picture of a kind (`left`) from the item's budget. Without room the picture is
// skipped: named as a failed one, and the item's log says once why.
bool overBudget(const PictureJob& job, int PictureBudget::*left, const std::string& address) {
  PictureBudget* budget = job.budget;
  if (!budget) return false;
  if (budget->*left > 0 && budget->bytes > 0) {
    --(budget->*left);
    return false;
  }
  const DownloadCheck why = overBudgetCheck(*budget);
  recordFailure(job, address, why.reason, why.code);
  if (!budget->noted) {
    budget->noted = true;
    job.log(gbk(" 线程：") + n(job.progress.worker) + gbk("  第:") + n(job.progress.item) + "/" +
            n(job.progress.total) + gbk(" 个宝贝 图片超过每个宝贝的上限（") + limitText(*budget) +
            gbk("），其余图片未下载\r\n"));
  }
  return true;
}

// Writes a picture file; a failed write is a failed picture. True when written.
bool store(const PictureJob& job, const std::string& path, std::string_view bytes,
           const std::string& address) {
  if (job.roomToWrite && !job.roomToWrite()) return false;
  const WriteResult written = writeNewFile(path, bytes);
  if (!written.ok)
    recordFailure(job, address, gbk("写入失败：") + written.error, "write-failed", path);
  return written.ok;
}

}  // namespace

void PictureSource::beginItem(const XmlDocument* answer, std::function<void()> queued) {
  if (transfers_) transfers_->clear();
  queued_.clear();
  answer_ = answer;
  itemPicturesQueued_ = false;
  allQueued_ = std::move(queued);
}

void PictureSource::ahead(const std::string& address) {
  if (transfers_) queued_[address].push_back(transfers_->add(address));
}

void PictureSource::aheadItemPictures(int most) {
  if (!transfers_ || !answer_ || itemPicturesQueued_) return;
  itemPicturesQueued_ = true;
  for (const char* list : {"item_imgs", "prop_imgs"}) {
    const std::string path = kItem + list;
    const int m = answer_->childCount(path);
    for (int i = 1; i <= m && most > 0; ++i, --most)
      ahead(answer_->textAt(path + "/@" + n(i) + "/url"));
  }
  if (allQueued_) std::exchange(allQueued_, nullptr)();
}

void PictureSource::dropQueued() {
  if (transfers_) transfers_->clear();
  queued_.clear();
}

std::string PictureSource::get(const std::string& address, FetchOutcome* outcome) {
  if (!transfers_) {
    const CancelToken cancel = control_ ? control_->cancelToken() : CancelToken();
    return downloadBytes(address, cancel, outcome);
  }
  if (beforeFirstTake_) std::exchange(beforeFirstTake_, nullptr)();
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

PictureBudget PictureBudget::forItem(const XmlDocument& answer, int maxPictures,
                                     std::uint64_t maxBytes) {
  const int itemPictures =
      answer.childCount(kItem + "item_imgs") + answer.childCount(kItem + "prop_imgs");
  PictureBudget budget;
  budget.maxPictures = std::max(maxPictures, 0);
  budget.maxBytes = maxBytes;
  budget.itemPictures = std::clamp(itemPictures, 0, budget.maxPictures);
  budget.descriptionPictures = budget.maxPictures - budget.itemPictures;
  budget.bytes = maxBytes;
  return budget;
}

bool StalledHosts::timedOut(const std::string& address) {
  const std::string host = hostOfAddress(address, HostPort::Keep);
  std::lock_guard lock(mutex_);
  return ++counts_[host] == kNoted;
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
    // and the description points at files that exist. The length is the one the file
    // system sees, of the name as a whole: a code GBK leaves unassigned does not take
    // the one byte of a question mark there, and a character's bytes on the disk can
    // depend on its neighbours.
    std::string longer = folder;
    longer += character;
    if (fileSystemPath(longer).size() > kMaxNameBytes) break;
    folder = std::move(longer);
    i += length - 1;
  }
  // Dots become blanks in a cleaned title: "../../x" would name a folder "    x".
  const std::string trimmed = trimBlanks(folder);
  return trimmed.empty() ? idFolderName(itemId) : trimmed;
}

namespace {

// True when `path` is the folder's path followed by plain names (no "." or "..") none of
// which is a link: then it lies inside the folder whatever the folder resolves to, and
// nothing needs resolving. A path of pictures is mostly of this kind; any other takes the
// full resolution.
bool plainlyInside(const std::string& folder, const std::string& path) {
  if (path.size() <= folder.size() + 1 || !path.starts_with(folder) ||
      path[folder.size()] != kPathSeparator)
    return false;
  // A separator is never part of a GBK character, so the two parts convert apart.
  const std::string rest = fileSystemPath(std::string_view(path).substr(folder.size() + 1));
  const std::string system = fileSystemPath(folder) + '/' + rest;
  const std::size_t start = system.size() - rest.size();
  std::vector<std::size_t> ends;  // where each name ends
  for (std::size_t at = start; at <= system.size();) {
    std::size_t end = system.find('/', at);
    if (end == std::string::npos) end = system.size();
    const std::string_view name(system.data() + at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    ends.push_back(end);
    at = end + 1;
  }
  for (const std::size_t end : ends) {
    struct stat info {};
    if (::lstat(system.substr(0, end).c_str(), &info) != 0)
      return errno == ENOENT || errno == ENOTDIR;  // nothing there: no link further down
    if (S_ISLNK(info.st_mode)) return false;
  }
  return true;
}

}  // namespace

bool pathInsideFolder(const std::string& folder, const std::string& path) {
  namespace fs = std::filesystem;
  if (!folder.empty() && plainlyInside(folder, path)) return true;
  // Links are followed as the system would follow them: a folder inside that is a link
  // to elsewhere leads outside.
  const auto resolved = [](const std::string& gbkPath) {
    const fs::path text(fileSystemPath(gbkPath));
    std::error_code error;
    fs::path real = fs::weakly_canonical(text, error);
    return error ? text.lexically_normal() : real;
  };
  if (folder.empty() || path.empty()) return false;
  const fs::path relative = resolved(path).lexically_relative(resolved(folder));
  if (relative.empty() || relative.is_absolute()) return false;
  const auto first = *relative.begin();
  return first != ".." && first != ".";
}

namespace {

const char* const kTagPattern = "<IMG .*?\"http://(.*?)\".*?>";
const char* const kBackgroundPattern = "background=\"http://(.*?)\"";

// A picture address in an item's description and the downloads it takes.
struct DescPicture {
  std::string u;             // as the description writes it, after "http://"
  bool skipped = false;      // not on the picture space while only those are wanted
  std::string typeFrom;      // the download the picture's type is told from
  std::string contentFrom;   // the download its bytes come from
  bool oneDownload = false;  // the type's download gives the bytes too
};

// What a description picture's downloads gave.
struct DescFetch {
  std::string type;  // the file's extension
  std::string content;
  DownloadCheck check;
  bool retried = false;  // it came empty and was fetched once more
};

// One item's description pictures, as the steps below share them.
struct DescWork {
  ItemRecord& record;
  const PictureJob& job;
  PictureSource& source;
  std::string worker;  // " 线程：w"
  std::string item;    // "item/total"
  std::string folder;  // where the pictures go
  // False when the folder is a link or leads outside the picture folder: nothing is
  // written into it and its pictures fail.
  bool folderUsable = true;

  bool hostedOnly() const { return job.settings.hostedPicturesOnly; }
  void log(const std::string& lead, const std::string& what, const std::string& at,
           const std::string& tail) const {
    job.log(worker + lead + item + what + at + tail);
  }
};

// Every picture a pass finds in `desc`, in the description's order. Hosted pictures are
// stored as their type's download gave them; others take one download for both when
// both send the same request.
std::vector<DescPicture> planDescPictures(const std::string& desc, const char* pattern,
                                          bool hostedOnly, RegexMatcher& matcher,
                                          RegexMatcher& chinese) {
  matcher.create(pattern);
  const int m = matcher.execute(desc);
  std::vector<DescPicture> pictures(static_cast<std::size_t>(std::max(m, 0)));
  for (int i = 1; i <= m; ++i) {
    DescPicture& p = pictures[static_cast<std::size_t>(i) - 1];
    p.u = matcher.subMatch(i, 1);
    p.skipped = hostedOnly && !containsText(p.u, "taobao");
    if (p.skipped) continue;
    p.typeFrom = typeAddress(p.u);
    p.contentFrom = hostedOnly ? p.typeFrom : contentAddress(p.u, chinese);
    p.oneDownload = hostedOnly || sameRequest(p.contentFrom, p.typeFrom);
  }
  return pictures;
}

// Queues the pictures' downloads in the order they will be taken, those of at most `most`
// pictures (the budget's); returns how many pictures were queued.
int queueAhead(PictureSource& source, const std::vector<DescPicture>& pictures, int most) {
  int queued = 0;
  for (const DescPicture& p : pictures) {
    if (p.skipped) continue;
    if (queued == most) break;
    source.ahead(p.typeFrom);
    if (!p.oneDownload) source.ahead(p.contentFrom);
    ++queued;
  }
  return queued;
}

// A picture's downloads, with the pause gate after them; nothing once the run is stopped.
// In failure mode 3 a picture that came empty is fetched once more.
std::optional<DescFetch> fetchDescPicture(const DescWork& w, const DescPicture& p,
                                          const std::string& at) {
  static const std::string kAt = gbk("  第:");
  static const std::string kRetrying = gbk(" 个宝贝 描述图片 字节集为0 正在重新下载 ");
  DescFetch f;
  std::string typeBytes = download(w.job, w.source, p.typeFrom, f.check);
  f.type = detectPictureType(typeBytes);
  if (f.type.find(':') != std::string::npos) f.type = "dat";  // not a picture we know
  f.content =
      p.oneDownload ? std::move(typeBytes) : download(w.job, w.source, p.contentFrom, f.check);
  if (!w.source.checkpoint()) return std::nullopt;
  if (f.content.empty() && !w.hostedOnly() && w.job.settings.pictureFailureMode == 3) {
    w.log(kAt, kRetrying, at, "\r\n");
    f.content = download(w.job, w.source, p.contentFrom, f.check);
    f.retried = true;
    if (!w.source.checkpoint()) return std::nullopt;
  }
  return f;
}

// Writes the picture and points the description at it; a picture that came empty is
// taken out of the description when the failure mode says so, and counts as failed.
void applyDescPicture(DescWork& w, const DescPicture& p, const DescFetch& f,
                      const std::string& at) {
  static const std::string kAt = gbk("  第:");
  static const std::string kDeleted = gbk(" 个宝贝 描述图片 字节集为0 已经删除 ");
  static const std::string kRetryFailed =
      gbk(" 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 ");
  static const std::string kNotPicture = gbk("不是图片");
  const std::string local =
      w.folder + kPathSeparatorText + md5Hex(p.u).substr(8, 16) + "." + f.type;
  const std::string remote = "http://" + p.u;
  std::string& desc = w.record.desc;
  // A picture written is a new file in the item's folder, which was found inside the
  // picture folder before any picture came: the run's own copy. Otherwise the path says.
  const auto pointAtCopy = [&](bool written) {
    const std::string copy = "file://" + local;
    desc = replaceAllIgnoreCase(desc, remote, copy);
    if (written || pathInsideFolder(w.job.pictureFolder, local))
      w.record.localCopies.push_back(copy);
  };
  if (w.hostedOnly()) {
    const bool written = store(w.job, local, f.content, remote);
    pointAtCopy(written);
    if (!written) return;
    if (f.check.failed())
      recordFailure(w.job, remote, f.check.reason, f.check.code, local);
    else if (!isWebPicture(f.content))
      recordFailure(w.job, remote, kNotPicture, "not-image", local);
    return;
  }
  if (!f.content.empty()) {
    const bool written = store(w.job, local, f.content, remote);
    pointAtCopy(written);
    if (written && !isWebPicture(f.content))
      recordFailure(w.job, remote, kNotPicture, "not-image", local);
    return;
  }
  if (f.retried || w.job.settings.pictureFailureMode == 2) {
    desc = replaceAllIgnoreCase(desc, remote, "");
    w.log(kAt, f.retried ? kRetryFailed : kDeleted, at, "\r\n");
  }
  recordFailure(w.job, remote, f.check.reason, f.check.code);
}

// One pass over its pictures: each is announced, fetched and applied in turn. False when
// the run was stopped meanwhile.
bool downloadDescPass(DescWork& w, const std::vector<DescPicture>& pictures) {
  static const std::string kDownloading = gbk("  正在下载第:");
  static const std::string kPicture = gbk(" 个宝贝 描述图片 ");
  static const std::string kSkipped = gbk("  非淘宝空间图片 已跳过\r\n");
  static const std::string kFolderLink = gbk("描述图片文件夹是链接或在图片文件夹之外，未写入：");
  if (pictures.empty()) return true;
  const std::string total = n(static_cast<int>(pictures.size()));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!w.source.checkpoint()) return false;
    const DescPicture& p = pictures[i];
    const std::string at = n(static_cast<int>(i) + 1) + "/" + total;
    if (p.skipped) {
      w.log(kDownloading, kPicture, at, kSkipped);
      continue;
    }
    if (!w.folderUsable) {
      recordFailure(w.job, "http://" + p.u, kFolderLink + w.folder, "folder-link");
      continue;
    }
    if (overBudget(w.job, &PictureBudget::descriptionPictures, "http://" + p.u)) continue;
    w.log(kDownloading, kPicture, at, "\r\n");
    const std::optional<DescFetch> fetched = fetchDescPicture(w, p, at);
    if (!fetched) return false;
    applyDescPicture(w, p, *fetched, at);
  }
  return true;
}

}  // namespace

bool downloadDescriptionPictures(ItemRecord& record, const PictureJob& job, RegexMatcher& matcher,
                                 RegexMatcher& chineseMatcher) {
  static const std::string kThread = gbk(" 线程：");
  if (!job.settings.downloadDescPictures) return true;
  PictureSource oneByOne(nullptr, job.control);
  DescWork w{record,
             job,
             job.source ? *job.source : oneByOne,
             kThread + n(job.progress.worker),
             n(job.progress.item) + "/" + n(job.progress.total),
             job.pictureFolder + kPathSeparatorText + titleFolderName(record.title, record.itemId)};
  const bool hostedOnly = w.hostedOnly();

  // Plan: the pictures of both passes, picture tags first, then background addresses.
  const std::vector<DescPicture> tags =
      planDescPictures(record.desc, kTagPattern, hostedOnly, matcher, chineseMatcher);
  const std::vector<DescPicture> backgrounds =
      planDescPictures(record.desc, kBackgroundPattern, hostedOnly, matcher, chineseMatcher);
  if (!tags.empty() || !backgrounds.empty()) {
    // A title folder someone made a link is never written through.
    if (pathInsideFolder(job.pictureFolder, w.folder)) makeDirectories(w.folder);
    w.folderUsable = !isSymbolicLink(w.folder) && pathInsideFolder(job.pictureFolder, w.folder);
    if (!w.folderUsable)
      job.log(w.worker + gbk("  第:") + w.item +
              gbk(" 个宝贝 描述图片文件夹是链接或在图片文件夹之外，未写入：") + w.folder + "\r\n");
  }

  // Fetch: every download is queued in the order it will be taken, then the item's main
  // and property pictures, so that side by side they all arrive while each is applied
  // in turn; one by one, each download is made when it is taken.
  PictureBudget* budget = job.budget;
  if (w.folderUsable) {
    const int most = budget ? budget->descriptionPictures : INT_MAX;
    const int queued = queueAhead(w.source, tags, most);
    queueAhead(w.source, backgrounds, most - queued);
  }
  w.source.aheadItemPictures(budget ? budget->itemPictures : INT_MAX);

  // Apply, pass by pass. The tags' addresses are rewritten wherever they stand, also in
  // background addresses, so the backgrounds are matched again on the description as it
  // now stands (the planned ones, less those rewritten); a queued download that no step
  // takes is dropped with the item.
  if (!downloadDescPass(w, tags)) return false;
  if (!downloadDescPass(w, planDescPictures(record.desc, kBackgroundPattern, hostedOnly, matcher,
                                            chineseMatcher)))
    return false;
  return w.source.checkpoint();
}

std::vector<std::string> removeForeignLocalReferences(ItemRecord& record) {
  std::vector<std::string> removed;
  std::string kept;
  std::size_t from = 0;
  // A copy is ours only as a whole value: what follows it must end the value. Its path may
  // hold a quote or a blank (the save folder's), where the reference found there stops
  // short; what is found further inside it is part of it.
  const auto ownCopyAt = [&record](std::size_t at) -> std::size_t {
    for (const std::string& copy : record.localCopies) {
      if (record.desc.compare(at, copy.size(), copy) != 0) continue;
      const std::size_t end = at + copy.size();
      if (end == record.desc.size() ||
          std::string_view("\"'<> \t\r\n)").find(record.desc[end]) != std::string_view::npos)
        return copy.size();
    }
    return 0;
  };
  std::size_t ownUntil = 0;
  for (const LocalReference& reference : localReferences(record.desc)) {
    if (reference.at < ownUntil) continue;
    if (const std::size_t own = ownCopyAt(reference.at)) {
      ownUntil = reference.at + own;
      continue;
    }
    // Outside a quoted value a reference runs on into the markup after it ("...jpg</p>");
    // no Windows path holds a "<".
    const std::string text = reference.text.substr(0, reference.text.find('<'));
    kept.append(record.desc, from, reference.at - from);
    from = reference.at + text.size();
    removed.push_back(text);
  }
  if (removed.empty()) return removed;
  kept.append(record.desc, from);
  record.desc = std::move(kept);
  return removed;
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
  source.aheadItemPictures(job.budget ? job.budget->itemPictures : INT_MAX);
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
      const std::string entry = list + "/@" + n(i) + "/";
      const std::string address = answer.textAt(entry + "url");
      // Past the budget a picture has no file and no entry in the row.
      if (overBudget(job, &PictureBudget::itemPictures, address)) continue;
      job.log(kEach + n(i) + "/" + n(m) + gbk("  张 ") + caption + "... \r\n");
      const std::string name = job.namer->name(record.title, record.itemId);
      record.pictureList +=
          main ? mainPictureEntry(name, i - 1, version)
               : propertyPictureEntry(name, answer.textAt(entry + "properties"), version);
      DownloadCheck check;
      std::string bytes = download(job, source, address, check);
      if (!check.failed() && !isKnownPicture(bytes)) check = {gbk("不是图片"), "not-image"};
      if (check.failed()) {  // dropped connections and busy hosts often answer a second time
        if (!source.checkpoint()) return false;
        bytes = download(job, source, address, check);
        if (!check.failed() && !isKnownPicture(bytes)) check = {gbk("不是图片"), "not-image"};
      }
      if (!source.checkpoint()) return false;
      const std::string file = job.pictureFolder + kPathSeparatorText + name + ".tbi";
      if (store(job, file, bytes, address) && check.failed()) {
        recordFailure(job, address, check.reason, check.code, file);
      }
      if (check.failed())
        job.log(kFailed + n(i) + "/" + n(m) + gbk("  张 ") + caption + gbk("！") + check.reason +
                " " + address + "\r\n");
    }
    job.log(kDone + item + gbk("  个宝贝   ") + caption + gbk("！\r\n"));
  }
  return source.checkpoint();
}

bool refetchPictures(std::vector<PictureFailure>& failures, const std::string& pictureFolder,
                     PictureSource& source) {
  std::vector<PictureFailure> left;
  std::set<std::string> filled;
  for (PictureFailure& failure : failures) {
    // Only the run's own files, named by its journal, are written; a failure the package
    // names no file for stays as it was.
    if (!failure.file.empty() && filled.count(failure.file)) continue;  // twice named
    if (failure.file.empty() || !pathInsideFolder(pictureFolder, failure.file)) {
      left.push_back(std::move(failure));
      continue;
    }
    // Main and property pictures are .tbi files; description copies are shown by a
    // browser, so they must be one of its pictures.
    const bool tbi = failure.file.ends_with(".tbi");
    DownloadCheck check;
    std::string bytes;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!source.checkpoint()) return false;
      bytes = download(PictureJob{}, source, failure.address, check);
      if (!check.failed() && !(tbi ? isKnownPicture(bytes) : isWebPicture(bytes)))
        check = {gbk("不是图片"), "not-image"};
      if (!check.failed()) break;
    }
    if (!check.failed()) {
      if (const WriteResult written = writeNewFile(failure.file, bytes); written.ok) {
        filled.insert(failure.file);
        continue;
      } else {
        check = {gbk("写入失败：") + written.error, "write-failed"};
      }
    }
    failure.reason = check.reason;
    failure.code = check.code;
    left.push_back(std::move(failure));
  }
  failures = std::move(left);
  return source.checkpoint();
}

}  // namespace tessaly
