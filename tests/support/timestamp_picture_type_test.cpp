/*
 * Tests three helpers. formatLogTime writes a calendar time as GBK date-time text and drops zero
 * parts from the end. unixMillisText gives a millisecond count that reads local time as if it were
 * UTC+8. The picture functions map the first bytes of data to a type name, or to a fallback text
 * followed by the hex signature. ScopedTimeZone sets TZ around each check that depends on local
 * time and restores the earlier zone when it is destroyed, so no test leaks its zone into the
 * next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/gbk.hpp"
#include "support/picture_type.hpp"
#include "support/timestamp.hpp"

namespace tessaly {
namespace {

using namespace std::string_literals;

// Only zero parts at the end are dropped, so a zero hour before a nonzero second still prints as
// in the fifth and sixth cases.
TEST(FormatLogTime, DropsZeroPartsFromTheEnd) {
  struct Case {
    int h, m, s;
    const char* out;
  } cases[] = {
      {18, 30, 5, "2013年12月9日18时30分5秒"}, {18, 30, 0, "2013年12月9日18时30分"},
      {18, 0, 0, "2013年12月9日18时"},         {0, 0, 0, "2013年12月9日"},
      {0, 0, 7, "2013年12月9日0时0分7秒"},     {9, 0, 5, "2013年12月9日9时0分5秒"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from zero, so 113 and 11 give December 2013.
    t.tm_year = 113, t.tm_mon = 11, t.tm_mday = 9, t.tm_hour = c.h, t.tm_min = c.m, t.tm_sec = c.s;
    EXPECT_EQ(formatLogTime(t), gbk(c.out));
  }
}

// Sets the process time zone for one test and puts the old one back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The pointer from getenv may not survive the setenv below, so the old value is copied into
    // saved_ first.
    if (const char* old = std::getenv("TZ")) {
      saved_ = old;
      hadZone_ = true;
    }
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ; without it, local-time conversions could keep the
    // previous zone.
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      // With no earlier TZ, the variable is removed rather than set, which returns the process to
      // its default zone.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

TEST(FormatLogTime, ShowsLocalTime) {
  using namespace std::chrono;
  // POSIX TZ offsets have the opposite sign, so "CST-8" lies eight hours east of UTC.
  ScopedTimeZone zone("CST-8");  // UTC+8
  EXPECT_EQ(formatLogTime(sys_days{2013y / 12 / 9} + 10h + 30min), gbk("2013年12月9日18时30分"));
  // 16:00 UTC on the 8th is local midnight on the 9th, so every time part is zero and only the
  // date remains.
  EXPECT_EQ(formatLogTime(sys_days{2013y / 12 / 8} + 16h), gbk("2013年12月9日"));
}

TEST(UnixMillisText, IsLocalTimeShiftedByEightHours) {
  using namespace std::chrono;
  const auto when = sys_days{2013y / 12 / 9} + 10h + 30min + 5s + 123ms;
  const long long unixMillis = duration_cast<milliseconds>(when.time_since_epoch()).count();
  {
    ScopedTimeZone zone("CST-8");  // where local time is UTC+8 the value is Unix time
    EXPECT_EQ(unixMillisText(when), std::to_string(unixMillis));
  }
  {
    ScopedTimeZone zone("UTC0");
    // Here local time is UTC, so reading it as UTC+8 moves the instant eight hours earlier:
    // 28,800,000 ms less.
    EXPECT_EQ(unixMillisText(when), std::to_string(unixMillis - 8 * 3600 * 1000LL));
  }
  {
    ScopedTimeZone zone("EST5");  // UTC-5: thirteen hours behind UTC+8
    EXPECT_EQ(unixMillisText(when), std::to_string(unixMillis - 13 * 3600 * 1000LL));
  }
  const long long now = std::stoll(unixMillisText());
  const long long utcNow =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // For real zones (UTC-12 to UTC+14) the local offset minus eight hours stays between -20 and +6
  // hours, inside the 26-hour bound.
  EXPECT_LT(std::llabs(now - utcNow), 26LL * 3600 * 1000);
}

// The table maps an HTML doctype to "jpg", and a bare "RIFF" header with no known subtype falls to
// "ani". Rows holding zero bytes are built with an explicit length so they are not cut short.
TEST(DetectPictureType, EveryRowOfTheTable) {
  struct Case {
    std::string bytes;
    const char* type;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", "jpg"},
      {"<!DOCTYPE html>", "jpg"},
      {std::string("\x00\x00\x10\x00\x00", 5), "tga"},
      {"GIF89a", "gif"},
      {"GIF87a", "gif"},
      {"\x89PNG\r\n\x1A\n", "png"},
      {"BM6", "bmp"},
      {"MM\x00*", "tiff"},
      {"II*", "tiff"},
      {std::string("\x00\x00\x01\x00\x01\x00\x20\x20", 8), "ico"},
      {"FORM", "iff"},
      {"RIFF", "ani"},
      {"RIFF\x24\x00\x00\x00"
       "AVI LIST"s,
       "ani"},
      {"RIFF\x24\x00\x00\x00WEBPVP8 "s, "webp"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectPictureType(c.bytes), c.type) << c.type;
}

TEST(DetectPictureType, SignatureWithoutLeadingZerosAndFallback) {
  // Each byte is written as uppercase hex without its leading zero: 0A D8 00 01 gives "A", "D8",
  // "0", "1", which is "AD8001".
  EXPECT_EQ(pictureSignature(std::string("\x0A\xD8\x00\x01", 4)), "AD8001");
  EXPECT_EQ(detectPictureType("\x01\x02"), gbk("你杯具了 无法识别 特征码:") + "12");
  // Empty input has an empty signature, so only the fallback text is left.
  EXPECT_EQ(detectPictureType(""), gbk("你杯具了 无法识别 特征码:"));
  // Only the first ten bytes count.
  EXPECT_EQ(pictureSignature("0123456789ABC"), "30313233343536373839");
}

// Any picture the type table knows may be stored as a main picture; a description holds
// only what a browser shows. A web page is neither.
TEST(PictureKinds, AWebPageIsNoPictureAndOnlyBrowserFormatsAreWebPictures) {
  struct Case {
    std::string bytes;
    bool known, web;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", true, true},
      {"\x89PNG\r\n\x1A\n", true, true},
      {"GIF89a", true, true},
      {"GIF87a", true, true},
      {"BM6", true, true},
      {"RIFF\x24\x00\x00\x00WEBPVP8 "s, true, true},
      {"<!DOCTYPE html><html>", false, false},  // the type table still names it "jpg"
      {"<html>gone</html>", false, false},
      {"MM\x00*"s, true, false},
      {"\x00\x00\x01\x00\x01\x00\x20\x20"s, true, false},
      {"RIFF\x24\x00\x00\x00"
       "AVI LIST"s,
       true, false},
      {"GIF8", false, false},
      {"\x04\x24\xD0"s, true, false},  // its signature text reads "424D0"
      {"", false, false},
  };
  // Being known and being web are checked separately. The tiff, ico and ani rows are known but not
  // web, while both web-page rows fail both checks even though detectPictureType names a doctype
  // "jpg".
  for (const auto& c : cases) {
    EXPECT_EQ(isKnownPicture(c.bytes), c.known) << pictureSignature(c.bytes);
    EXPECT_EQ(isWebPicture(c.bytes), c.web) << pictureSignature(c.bytes);
  }
}

}  // namespace
}  // namespace tessaly
