#pragma once
// An item's pictures: those in its description (downloaded into a folder of their own,
// the description then pointing at the local copies), its main pictures and its
// sales-property pictures (stored as .tbi files and listed in the record's pictureList).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/fetch_outcome.hpp"
#include "net/picture_transfers.hpp"
#include "package/item_record.hpp"
#include "package/picture_failure.hpp"

namespace tessaly {

class XmlDocument;
class RegexMatcher;
class RunControl;

// How an item's pictures are fetched.
struct PictureSettings {
  bool downloadDescPictures = false;
  bool hostedPicturesOnly = false;
  int pictureFailureMode = 1;  // 1 keep, 2 delete, 3 retry then delete
  int pictureConnections = 6;  // picture downloads at once per item (per worker); 1: one by one
};

// What one item may take, so that a listing naming thousands of pictures or a host
// sending huge ones cannot fill the disk: pictures (main and property pictures first, the
// description's getting what they leave) and downloaded bytes. What lies beyond is
// skipped, each picture named as a failed one.
struct PictureBudget {
  static constexpr int kMaxPictures = 1000;
  static constexpr std::uint64_t kMaxBytes = 500'000'000;

  // The budget of the item `answer` describes.
  static PictureBudget forItem(const XmlDocument& answer, int maxPictures = kMaxPictures,
                               std::uint64_t maxBytes = kMaxBytes);

  int itemPictures = 0;         // main and property pictures still allowed
  int descriptionPictures = 0;  // description pictures still allowed
  std::uint64_t bytes = 0;      // bytes that may still be downloaded
  int maxPictures = kMaxPictures;
  std::uint64_t maxBytes = kMaxBytes;
  bool noted = false;  // the item's log has said that pictures are skipped
};

// Picture hosts whose downloads time out, counted across a run: a host that does so again
// and again is named once in the log instead of leaving only one line per picture.
class StalledHosts {
 public:
  static constexpr int kNoted = 3;
  // Counts a download of `address` that timed out; true exactly once per host, at its
  // kNoted-th.
  bool timedOut(const std::string& address);

 private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

// Names for main and property pictures, 32 lower-case hexadecimal characters, never
// repeated within a run: two pictures named in the same millisecond get the next one.
// A name hashes the millisecond it was made for, and a new one is never made for a
// millisecond before the clock's, so only names of the clock's millisecond or later can
// be met again: older ones are forgotten, and a run of any length keeps a handful.
class PictureNamer {
 public:
  // Milliseconds of the local wall clock, as the names count them.
  using Clock = std::function<long long()>;
  explicit PictureNamer(Clock clock = {});

  std::string name(const std::string& title, const std::string& itemId);
  // How many names are still remembered.
  std::size_t remembered() const;

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  long long floor_ = 0;  // no name is made for a millisecond before this one
  std::set<std::string> used_;
  std::map<long long, std::vector<std::string>> byMillis_;
};

// Where a worker's picture bytes come from. With the worker's transfers, the downloads
// the steps below will make are queued ahead and taken in the steps' own order, so the
// pictures of an item arrive side by side while everything the steps log and write
// keeps its order. Without, each download is made when asked for, one after another on
// a connection of its own.
class PictureSource {
 public:
  PictureSource(PictureTransfers* transfers, RunControl* control)
      : transfers_(transfers), control_(control) {}
  // A new item, whose main and property pictures `answer` lists; what the last item left
  // queued is dropped. `queued` is called once every download the item's steps will ask
  // for is queued (never without transfers).
  void beginItem(const XmlDocument* answer, std::function<void()> queued = {});
  // Queues a download that a step will ask for.
  void ahead(const std::string& address);
  // Queues the item's main and property pictures (at most `most` of them), once per item.
  void aheadItemPictures(int most);
  // Drops every download queued and not taken yet.
  void dropQueued();
  // Called once, before the item's first picture is taken (never without transfers).
  void beforeFirstTake(std::function<void()> wait) { beforeFirstTake_ = std::move(wait); }
  // The bytes of `address`, as downloadBytes gives them: the oldest queued download of
  // it, or a new one.
  std::string get(const std::string& address, FetchOutcome* outcome = nullptr);
  // The pause gate between two pictures; false once the run is stopped.
  bool checkpoint();

 private:
  PictureTransfers* transfers_ = nullptr;
  RunControl* control_ = nullptr;
  const XmlDocument* answer_ = nullptr;
  bool itemPicturesQueued_ = false;
  std::function<void()> allQueued_;
  std::function<void()> beforeFirstTake_;
  std::map<std::string, std::deque<PictureTransfers::Ticket>> queued_;
};

struct PictureJob {
  std::string pictureFolder;  // absolute, GBK, no trailing separator
  PictureSettings settings;
  int packageVersion = 5;  // the layout the pictureList entries are written for
  ItemProgress progress;
  LogLine log;
  RunControl* control = nullptr;
  PictureNamer* namer = nullptr;
  std::vector<PictureFailure>* failures = nullptr;  // receives every picture that failed
  PictureSource* source = nullptr;                  // null: one download at a time
  PictureBudget* budget = nullptr;                  // the item's; null: no limit
  StalledHosts* stalls = nullptr;                   // the run's; null: not counted
  // Asked before each picture is written: false when the disk is too full to go on (the
  // picture is not written; the run is being stopped).
  std::function<bool()> roomToWrite = {};
};

// The folder an item's description pictures go to: the title without "/", "\", ".",
// ":", quotes and control characters, cut on a character boundary to the file system's
// 255 bytes, without blanks at either end (a title of dots leaves only blanks where they
// stood); when nothing is left, the digits of the item id (a hash of it when it has none),
// never a path.
std::string titleFolderName(const std::string& title, const std::string& itemId);

// True when `path` lies below `folder` (by their text, after "." and ".." are resolved).
bool pathInsideFolder(const std::string& folder, const std::string& path);

// Both description passes (picture tags, then background addresses). False when the run
// was stopped meanwhile.
bool downloadDescriptionPictures(ItemRecord& record, const PictureJob& job, RegexMatcher& matcher,
                                 RegexMatcher& chineseMatcher);
// Takes out of the description every reference to a local file (a "file:" address, a
// drive path, a network share) that is not one of the record's own copies: the seller tool
// would upload the file it names. Each goes from where it starts to the end of the value
// that holds it (its closing quote; a blank or ">" when no quote opened it), so the tag
// stays, its value blank. Returns what was taken out, in order.
std::vector<std::string> removeForeignLocalReferences(ItemRecord& record);

// Main pictures, then property pictures; a picture that fails is tried once more before
// it counts as failed. False when the run was stopped meanwhile.
bool downloadItemPictures(ItemRecord& record, const XmlDocument& answer, const PictureJob& job);

// Fetches again the pictures that failed, into the files the package already names for
// them (each is tried twice, like any picture); `failures` keeps those that still fail
// and those the package names no file for. False when the run was stopped meanwhile.
bool refetchPictures(std::vector<PictureFailure>& failures, const std::string& pictureFolder,
                     PictureSource& source);

}  // namespace tessaly
