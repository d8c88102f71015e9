#pragma once
// Cleaning a copied description of what points back to the source shop: links to other
// pages, contact numbers and ids, and words such as the source shop's name. Only the text
// between tags changes (and, for links, the <a> tags themselves): a picture's address,
// whatever digits it holds, stays byte for byte.
#include <string>
#include <string_view>
#include <vector>

// readPlainWordLines, which reads a list of words for CleanupSettings::words.
#include "rules/word_list.hpp"

namespace tessaly {

struct CleanupSettings {
  bool links = false;              // <a href="http..."> text </a> -> text; a picture inside stays
  bool contacts = false;           // QQ numbers, WeChat ids, mobile and landline numbers
  std::vector<std::string> words;  // GBK, removed from the text (the source shop's name...)
};

struct CleanupCounts {
  int links = 0, qq = 0, wechat = 0, phones = 0, words = 0;
  int total() const;
};

// Contacts are told by their shape: QQ by a label (QQ, Q Q, 扣扣, 企鹅, "号" and a colon
// may follow) before 5-11 digits, never a bare number (a size, a model); WeChat by its
// label (微信, V信, weixin, wx, vx) before an id (a letter and 5-19 letters, digits, '-' or
// '_') or a mobile number; a mobile as 1[3-9] and nine digits not inside a longer run of
// digits (or grouped 3-4-4 by blanks or dashes); a landline as 0, a 2-3 digit area code,
// '-' and 7-8 digits. A phone's label (电话, 手机, 热线, tel) goes with it. The counts
// are added to `counts`.
std::string cleanDescription(std::string_view gbkHtml, const CleanupSettings& s,
                             CleanupCounts& counts);

}  // namespace tessaly
