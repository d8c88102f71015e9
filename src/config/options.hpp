#pragma once
// The settings of the package generation, as the configuration page holds them.
//
// The page writes every edit into one OptionsStore at once, and the package workers read
// the store at the moment they use a value, so a change on the page reaches the next
// item without a save. The one exception is the failure mode for description pictures:
// workers read the store's active copy of it, which only loading and saving the options
// file set, so a new choice in the combo box takes effect only once it is saved.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "rules/listing_rules.hpp"

namespace tessaly {

// What to do when a description picture cannot be downloaded. The numbers are the
// values of the options file; the combo box lists them at indexes 0, 1, 2.
enum PictureFailureMode : int {
  kNoPictureFailureMode = 0,  // nothing chosen yet
  kKeepPictureAddress = 1,    // "保持不变"
  kDeletePicture = 2,         // "删除图片"
  kRetryThenDelete = 3,       // "重新下载 仍失败删除"
};

// The combo box text of a mode 1-3 (GBK); empty for any other value.
std::string pictureFailureModeText(int mode);
// The mode a combo box text stands for: 0 for the empty text, 1-3 for the three item
// texts, -1 for any other text.
int pictureFailureModeFromText(std::string_view gbkText);

inline constexpr int kMaxPictureConnections = 6;

struct Options {
  bool downloadDescPictures = false;  // "下载描述图片"
  bool hostedPicturesOnly = false;    // "只下载淘宝空间图片"
  // Whether the page lets the user change hostedPicturesOnly. Only loading the options
  // sets it (ticked download box -> enabled); ticking the download box later does not.
  bool hostedPicturesOnlyEnabled = true;
  // The combo box selection: 1-3, or 0 while nothing is chosen. A value outside 0-3
  // stands for a combo text that is none of the three items.
  int pictureFailureMode = kNoPictureFailureMode;
  bool adjustPrice = false;          // "价格调整"
  std::string pricePercent = "100";  // as typed, a number in percent
  std::string priceDecimals = "0";   // as typed
  bool unifyStock = false;           // "库存统一为"
  std::string stockValue = "100";    // as typed
  std::string replaceFrom1, replaceTo1;
  std::string replaceFrom2, replaceTo2;
  std::string replaceFrom3, replaceTo3;
  int packageVersion = 5;  // 4 or 5
  // Picture downloads one item runs at once (the run: five times that), 1 (one after another) to
  // kMaxPictureConnections; only the options file and the command line set it.
  int pictureConnections = kMaxPictureConnections;

  // The listing rules beyond the percentage and the uniform stock, as typed (GBK); an
  // empty text or an unticked box leaves its rule off, so an options file without these
  // sections means what it always meant.
  std::string priceAdd;            // [PRICE] add: yuan added to every price, may be negative
  std::string priceBands;          // [PRICE] bands: "0-50:150%+5;50-200:130%;200-:120%"
  std::string priceEnding;         // [PRICE] ending: "", "0", "9", ".9", ".99"
  std::string priceMin, priceMax;  // [PRICE] min, max
  // [STOCK] mode: keep, uniform, cap or buffer; empty: PR_INFO.n_type decides (uniform or
  // keep) as it always did. Uniform sets PR_INFO.num; cap and buffer take `stockLimit`.
  std::string stockMode;
  std::string stockLimit;                // [STOCK] limit
  bool skipOutOfStock = false;           // [STOCK] skip_empty: items whose stock ends at 0 stay out
  std::string titlePrefix, titleSuffix;  // [TITLE] prefix, suffix
  // [TITLE] max_bytes: titles are cut to this many GBK bytes (0: not cut); empty: the
  // seller tool's 60 while a prefix or suffix is set, else titles are not cut.
  std::string titleMaxBytes;
  std::string wordsFile;       // [WORDS] file; empty: <run directory>/options/违禁词.txt
  std::string wordsMode;       // [WORDS] mode: off, flag, replace, hold; empty: off
  bool stripLinks = false;     // [DESC] links
  bool stripContacts = false;  // [DESC] contacts
  std::string stripWordsFile;  // [DESC] words: a list of words taken out of descriptions
  std::string decoyGuard;      // [GUARD] mode: off, flag, hold; empty: off

  bool operator==(const Options&) const = default;
};

class OptionsStore;
struct SaveOptionsResult;
bool loadOptions(std::string_view gbkPath, OptionsStore& store);

// Why the price or stock values cannot make a package (GBK, naming the key and its value),
// or empty text. Of the adjustment and the uniform stock only values in use are checked:
// the percent (0 to 100000) and the decimals (empty, or 0 to 4) while prices are
// adjusted, the stock (0 to 999999999) while it is unified. Anything else - a word, a
// sign, an exponent, "inf" - would give every item a price or stock of 0 or worse. The
// listing rules' values are checked whenever they are set.
std::string optionValueProblem(const Options& o);

// The listing rules the options stand for (the values as optionValueProblem accepts them;
// a value it would refuse leaves its rule off).
ListingRules listingRulesOf(const Options& o);
SaveOptionsResult saveOptions(std::string_view gbkPath, OptionsStore& store);

// Thread-safe holder of the current Options plus the active failure mode.
class OptionsStore {
 public:
  OptionsStore() = default;
  explicit OptionsStore(Options initial) : options_(std::move(initial)) {}
  OptionsStore(const OptionsStore&) = delete;
  OptionsStore& operator=(const OptionsStore&) = delete;

  Options snapshot() const {
    std::lock_guard lock(mutex_);
    return options_;
  }
  // One field, read at the moment of use: store.get(&Options::pricePercent).
  template <typename T>
  T get(T Options::*field) const {
    std::lock_guard lock(mutex_);
    return options_.*field;
  }
  // One field, as the page writes it on every edit: store.set(&Options::adjustPrice, true).
  template <typename T, typename V>
  void set(T Options::*field, V&& value) {
    std::lock_guard lock(mutex_);
    options_.*field = std::forward<V>(value);
  }
  // Several fields as one step; `edit` must not call back into the store.
  void update(const std::function<void(Options&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(options_);
  }

  // The failure mode the package workers use: 0 until an options file with a valid
  // `fall` value has been loaded or a save with a chosen mode has run.
  int activePictureFailureMode() const { return activePictureFailureMode_.load(); }

 private:
  friend bool loadOptions(std::string_view, OptionsStore&);
  friend SaveOptionsResult saveOptions(std::string_view, OptionsStore&);
  void setActivePictureFailureMode(int mode) { activePictureFailureMode_.store(mode); }

  mutable std::mutex mutex_;
  Options options_;
  std::atomic<int> activePictureFailureMode_{kNoPictureFailureMode};
};

}  // namespace tessaly
