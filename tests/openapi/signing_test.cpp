/*
 * Tests how signed gateway request URLs are built: reference signatures, the exact query and
 * signed text of the item request, how values are escaped, parameter order and timestamp format.
 * The signature is the upper-case MD5 hex of the secret, then each parameter name and value in
 * sorted order, then the secret again; it is added as the last parameter.
 */
#include "openapi/signing.hpp"

#include <gtest/gtest.h>

#include "support/md5.hpp"

namespace tessaly {
namespace {

TEST(Signing, PublishedVectors) {
  // The platform's own examples, reproduced through the composer's rule.
  const std::string one = composeSignedUrl(
      "http://gw", "12345678", "helloworld", "test", "json", "md5", "taobao.item.seller.get",
      {{"fields", "num_iid,title,nick,price,num"}, {"num_iid", "11223344"}}, "2016-01-01 12:00:00");
  // The signature is always the last parameter, so checking the end of the URL is enough.
  EXPECT_TRUE(one.ends_with("&sign=66987CB115214E59E6EC978214934FB8")) << one;
  const std::string two =
      composeSignedUrl("http://gw", "test", "test", "test", "xml", "md5", "taobao.user.seller.get",
                       {{"fields", "nick"}}, "2013-05-06 13:52:03");
  EXPECT_TRUE(two.ends_with("&sign=72CB4D809B375A54502C09360D879C64")) << two;
}

TEST(Signing, ItemRequestShape) {
  // The item field list is 352 characters and ends with a space, which is sent as is.
  EXPECT_EQ(itemFieldList.size(), 352u);
  EXPECT_EQ(itemFieldList.back(), ' ');
  const std::string url =
      buildItemGetUrl("http://gw.example", "123", "K", "S", "2013-05-06 07:08:09");
  // Parameters go out sorted by name, joined with & and =.
  const std::string query = "app_key=K&fields=" + itemFieldList +
                            "&format=xml&method=taobao.item.get&num_iid=123&sign_method=md5&"
                            "timestamp=2013-05-06 07:08:09&v=2.0";
  // The signed text joins names and values with no separators and wraps them in the secret.
  const std::string signedText = "Sapp_keyKfields" + itemFieldList +
                                 "formatxmlmethodtaobao.item.getnum_iid123sign_methodmd5"
                                 "timestamp2013-05-06 07:08:09v2.0S";
  EXPECT_EQ(url, "http://gw.example/router/rest?" + query + "&sign=" + md5HexUpper(signedText));
  // The field list's trailing space stays right before the next parameter.
  EXPECT_NE(url.find("has_warranty &format=xml"), std::string::npos);

  // Another secret changes the signature and nothing else.
  const std::string other =
      buildItemGetUrl("http://gw.example", "123", "K", "T", "2013-05-06 07:08:09");
  // The signature is the last 32 characters, so removing them leaves URLs that must be identical.
  EXPECT_EQ(other.substr(0, other.size() - 32), url.substr(0, url.size() - 32));
  EXPECT_NE(other, url);
  // An empty item id drops num_iid; an empty key or secret gives nothing.
  EXPECT_EQ(buildItemGetUrl("http://gw", "", "K", "S", "t").find("num_iid"), std::string::npos);
  // An empty key or secret returns an empty string instead of an unsigned URL.
  EXPECT_EQ(buildItemGetUrl("http://gw", "1", "", "S", "t"), "");
  EXPECT_EQ(buildItemGetUrl("http://gw", "1", "K", "", "t"), "");
}

TEST(Signing, AValueCannotAddAParameterOrCutTheAddress) {
  // Signed as given, sent percent-encoded: no "&", "#", "=" or control byte of a value
  // reaches the address as such.
  const std::string id = "1&method=evil&num_iid=2 x#frag\r\n%";
  const std::string url = buildItemGetUrl("http://gw", id, "K&v=9", "S", "2013-05-06 07:08:09");
  // &, =, #, CR, LF and % are percent-encoded, while the space in "2 x" is kept as a space.
  EXPECT_NE(url.find("&num_iid=1%26method%3Devil%26num_iid%3D2 x%23frag%0D%0A%25&"),
            std::string::npos)
      << url;
  EXPECT_NE(url.find("?app_key=K%26v%3D9&"), std::string::npos) << url;
  EXPECT_EQ(url.find('#'), std::string::npos);
  // The signature covers the raw values, before any escaping.
  const std::string signedText = "Sapp_keyK&v=9fields" + itemFieldList +
                                 "formatxmlmethodtaobao.item.getnum_iid" + id +
                                 "sign_methodmd5timestamp2013-05-06 07:08:09v2.0S";
  EXPECT_TRUE(url.ends_with("&sign=" + md5HexUpper(signedText))) << url;
}

TEST(Signing, ParameterOrderDoesNotMatter) {
  const std::vector<ApiParam> a = {{"b", "2"}, {"a", "1"}, {"ab", "3"}};
  const std::vector<ApiParam> b = {{"ab", "3"}, {"b", "2"}, {"a", "1"}};
  // Sorting makes "a" come before "ab" and "ab" before "b", whatever order the parameters are
  // given in.
  EXPECT_EQ(composeSignedUrl("g", "k", "s", "", "", "", "m", a, "t"),
            composeSignedUrl("g", "k", "s", "", "", "", "m", b, "t"));
}

TEST(Signing, TimestampHasLeadingZeros) {
  std::tm t{};
  // tm_mon counts from zero, so 4 must print as 05; each field is padded to two digits.
  t.tm_year = 113, t.tm_mon = 4, t.tm_mday = 6, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9;
  EXPECT_EQ(apiTimestamp(t), "2013-05-06 07:08:09");
  t.tm_hour = 0, t.tm_min = 0, t.tm_sec = 0;
  EXPECT_EQ(apiTimestamp(t), "2013-05-06 00:00:00");
  // Nineteen characters is the fixed width of the date, a space and the time.
  EXPECT_EQ(apiTimestampNow().size(), 19u);
}

}  // namespace
}  // namespace tessaly
