/*
 * Checks that a SaveTarget built from one package path derives its folder, base name, picture
 * folder and report path, and that a default-built SaveTarget is empty. The folder runs up to the
 * last slash. The base name runs up to the first dot of the last segment, so "/home/a.b/pkg" gets
 * an empty base name and its folder as picture folder. Only the picture folder is normalised:
 * "/home/x/../a/pkg.csv" pictures go to "/home/a/pkg".
 */
#include "model/save_target.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/gbk.hpp"

namespace tessaly {
namespace {

TEST(SaveTarget, EverythingFollowsFromThePackagePath) {
  struct Case {
    std::string package, folder, baseName, pictures, report;
  };
  const Case cases[] = {
      {"/home/a/pkg.csv", "/home/a/", "pkg", "/home/a/pkg", "/home/a/pkg.report.json"},
      {"/home/a/pkg", "/home/a/", "", "/home/a/", "/home/a/pkg.report.json"},
      {"/home/a.b/pkg", "/home/a.b/", "", "/home/a.b/", "/home/a.b/pkg.report.json"},
      // The pictures are named up to the first ".", the report from the last one on.
      {"/home/a/pkg.v2.csv", "/home/a/", "pkg", "/home/a/pkg", "/home/a/pkg.v2.report.json"},
      {"/home/x/../a/pkg.csv", "/home/x/../a/", "pkg", "/home/a/pkg",
       "/home/x/../a/pkg.report.json"},
      {gbk("/数据/宝贝.csv"), gbk("/数据/"), gbk("宝贝"), gbk("/数据/宝贝"),
       gbk("/数据/宝贝.report.json")},
  };
  for (const Case& c : cases) {
    // GBK paths are turned into UTF-8 so a failing case prints readably.
    SCOPED_TRACE(gbkToUtf8(c.package));
    const SaveTarget target(c.package);
    EXPECT_FALSE(target.empty());
    EXPECT_EQ(target.packagePath(), c.package);
    EXPECT_EQ(target.folder(), c.folder);
    EXPECT_EQ(target.baseName(), c.baseName);
    EXPECT_EQ(target.pictureFolder(), c.pictures);
    EXPECT_EQ(target.reportPath(), c.report);
  }
  EXPECT_TRUE(SaveTarget().empty());
}

TEST(SaveTarget, ARelativePathGetsAnAbsolutePictureFolder) {
  const SaveTarget target("out/pkg.csv");
  // The picture folder is resolved against the current directory, while the report path stays
  // relative as given.
  EXPECT_EQ(target.pictureFolder(), (std::filesystem::current_path() / "out" / "pkg").string());
  EXPECT_EQ(target.reportPath(), "out/pkg.report.json");
  EXPECT_EQ(SaveTarget("pkg.csv").reportPath(), "pkg.report.json");
}

}  // namespace
}  // namespace tessaly
