/*
 * Checks the save-path helpers. These cover the default package path built from a folder and a
 * moment, the split of a path into folder and base name, and the rules a typed path must meet. A
 * small guard swaps the TZ variable for one scope, so the default path can be checked in several
 * zones.
 */
#include "model/save_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

// Sets the time zone for one test and puts the old one back.
class TimeZone {
 public:
  // Remembers any existing TZ, sets the new one, and calls tzset so local-time functions see it at
  // once.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts back the old TZ, or removes TZ if there was none, then calls tzset again so later tests
  // are unaffected.
  ~TimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(DefaultSavePath, CountsLocalSecondsFromEightInTheMorningOfNewYear1970) {
  const std::time_t now = 1386585005;  // 2013-12-09 10:30:05 UTC
  struct Case {
    const char* zone;
    long long seconds;
  };
  for (const Case& c :
       {Case{"CST-8", now}, Case{"UTC0", now - 8 * 3600}, Case{"EST5", now - 13 * 3600}}) {
    SCOPED_TRACE(c.zone);
    TimeZone zone(c.zone);
    EXPECT_EQ(defaultSavePath("/opt/my.tools", now),
              "/opt/my.tools/csv" + std::to_string(c.seconds) + ".csv");
  }
}

TEST(DefaultSavePath, SplitsIntoTheRunDirectoryAndCsvPlusSeconds) {
  const SavePathParts parts = splitSavePath(defaultSavePath(gbk("/opt/工具.v3")));
  EXPECT_EQ(parts.folder, gbk("/opt/工具.v3/"));
  EXPECT_EQ(parts.baseName.substr(0, 3), "csv");
  // More than 12 characters means "csv" plus more than nine digits, and the next check makes sure
  // they are all digits.
  EXPECT_GT(parts.baseName.size(), 12u);
  EXPECT_EQ(parts.baseName.find_first_not_of("0123456789", 3), std::string::npos);
}

TEST(SplitSavePath, DotIsLookedForOnlyAfterTheLastSeparator) {
  struct Case {
    std::string path, folder, baseName;
  };
  // Only the part after the last slash is searched for a dot, and the base stops at its first dot.
  const Case cases[] = {
      {"/out/data.csv", "/out/", "data"},
      {"/out/data.tar.csv", "/out/", "data"},
      {"/old.files/data", "/old.files/", ""},
      {"/out/.csv", "/out/", ""},
      {"data.csv", "", "data"},
      {"/out/", "/out/", ""},
      {"", "", ""},
      {gbk("/数据/宝贝.csv"), gbk("/数据/"), gbk("宝贝")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gbkToUtf8(c.path));
    const SavePathParts parts = splitSavePath(c.path);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.baseName, c.baseName);
  }
}

TEST(CheckedSavePath, TypedPathsMeetTheRulesOfAChosenOne) {
  // A per-process folder under the temp directory, in GBK, cleared first so leftovers from an
  // earlier run cannot change the results.
  const std::string root = utf8ToGbk(
      (std::filesystem::temp_directory_path() / ("tessaly_save_path_" + std::to_string(::getpid())))
          .string());
  std::filesystem::remove_all(fileSystemPath(root));
  // existing.csv is made as a folder and blocker as a file: one is a folder posing as the package,
  // the other a file standing where a folder must go.
  ASSERT_TRUE(makeDirectories(root + "/existing.csv"));
  ASSERT_TRUE(writeWholeFile(root + "/blocker", "x").ok);
  struct Case {
    std::string typed;
    std::optional<std::string> used;
  };
  const Case cases[] = {
      {root + "/pkg.csv", root + "/pkg.csv"},
      {root + "/out", root + "/out.csv"},  // no dot anywhere: ".csv" is added
      {root + gbk("/新建/下一层/宝贝.csv"),
       root + gbk("/新建/下一层/宝贝.csv")},  // folders made later
      {root + "/pkg.v2.csv", root + "/pkg.v2.csv"},
      // No folder from the root: the package would land in the working folder.
      {"zz", std::nullopt},
      {"zz.csv", std::nullopt},
      {"out/pkg.csv", std::nullopt},
      {"", std::nullopt},
      // No name before the first dot.
      {root + "/old.files/data", std::nullopt},
      {root + "/.csv", std::nullopt},
      {root + "/", std::nullopt},
      // A folder cannot be made below a file, and a folder is no package file.
      {root + "/blocker/pkg.csv", std::nullopt},
      {root + "/existing.csv", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gbkToUtf8(c.typed));
    // checkedSavePath gives the path to use, or nothing when the typed path breaks a rule.
    EXPECT_EQ(checkedSavePath(c.typed), c.used);
  }
  // Checking makes nothing.
  EXPECT_FALSE(std::filesystem::exists(fileSystemPath(root + gbk("/新建"))));
  // Removes the test folder so a repeated run starts clean.
  std::filesystem::remove_all(fileSystemPath(root));
}

}  // namespace
}  // namespace tessaly
