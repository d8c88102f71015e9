/*
 * Checks how pageNotice picks a short message out of a GBK page and caps its length. Each page is
 * written in UTF-8 and converted to GBK for the call, and the result is converted back, so the
 * comparisons are on UTF-8 text.
 */
#include "gather/page_notice.hpp"

#include <gtest/gtest.h>

#include "support/gbk.hpp"

namespace tessaly {
namespace {

TEST(PageNoticeTest, TakesTheMarketplacesOwnMessage) {
  struct Case {
    const char* page;
    const char* notice;
  };
  // An error-notice heading wins over the title, and a no-result paragraph comes out trimmed. An
  // empty error-notice falls back to the title, and a page with none of these gives an empty
  // string.
  const Case cases[] = {
      {"<title>淘宝网 - 宝贝不存在</title><div class=\"error-notice\">\n  "
       "<h2>很抱歉，宝贝不存在。</h2>\n"
       "<p>您可以：<a href=\"#\">去首页看看</a></p></div>",
       "很抱歉，宝贝不存在。"},
      {"<div class=\"no-result\">\n  <p> 没有找到相应的宝贝 </p>\n</div>", "没有找到相应的宝贝"},
      {"<html><head><title>404 Not Found</title></head><body><h1>404</h1></body>", "404 Not Found"},
      {"<div class=\"error-notice\"></div><title>后备标题</title>", "后备标题"},
      {"no markup at all", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gbkToUtf8(pageNotice(utf8ToGbk(c.page))), c.notice) << c.page;
}

TEST(PageNoticeTest, ALongMessageIsCutAtACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 150; ++i) title += "宝";
  const std::string notice = pageNotice(utf8ToGbk("<title>a" + title + "</title>"));
  ASSERT_TRUE(notice.ends_with("..."));
  // 'a' followed by 150 two-byte characters is 301 GBK bytes, so the cut must happen, leaving at
  // most 200 bytes before the three dots.
  EXPECT_LE(notice.size(), 203u);
  const std::string text = notice.substr(0, notice.size() - 3);
  EXPECT_EQ(text.size() % 2, 1u) << "'a' and whole two-byte characters";
  // Converting to UTF-8 and back must give the same bytes, so the kept text is whole GBK text.
  EXPECT_EQ(utf8ToGbk(gbkToUtf8(text)), text);
}

}  // namespace
}  // namespace tessaly
