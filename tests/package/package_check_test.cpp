/*
 * Tests checkPackage, which reads a written package CSV and its picture folder. It reports a
 * PackageFinding for each defect, carrying a code, a row, an item id, a warning flag and GBK text,
 * and keeps the totals behind clean() and verdict(). The fixture writes two valid items in layout
 * 4 or 5 through packageHeader and packageRow and puts their main, property and description
 * pictures on disk. Each test then spoils the records, the files or the written bytes before
 * checking. INSTANTIATE_TEST_SUITE_P runs every test once per layout.
 */
#include "package/package_check.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "common/temp_folder.hpp"
#include "package/item_record.hpp"
#include "package/package_format.hpp"
#include "package/package_layout.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

using testing::TempFolder;
using testing::writeFileBytes;

// Sixteen bytes that begin with the PNG and WebP signatures, which the good package accepts as
// images.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kWebp = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16);

// A package of two good items, both layouts: pictures on disk, a description pointing at
// a local copy that exists, in a folder named after a title with an apostrophe and a
// space, as titles have them. The first item's property picture is a link to a file
// beside it.
class PackageCheckTest : public ::testing::TestWithParam<int> {
 public:
  // SetUp runs again inside the case loop, so each step first removes what an earlier case may
  // have left (a pipe, a folder, a link); create_symlink would fail if the link already existed.
  void SetUp() override {
    for (int i = 1; i <= 2; ++i) {
      ItemRecord r;
      r.itemId = std::to_string(1000 + i);
      // Titles end in " 1" and " 2"; the stray-quote case counts bytes into the second title's GBK
      // text.
      r.title = gbk("夏季连衣裙 ") + std::to_string(i);
      r.price = "19.9";
      r.num = "5";
      r.cid = "50010850";
      r.props = "1:2;";
      r.skus = ";";
      r.property_alias = ";";
      // Picture names are 32 characters, 31 letters plus the item number; the main picture file is
      // that name plus ".tbi".
      const std::string main = std::string(31, 'a') + char('0' + i);
      r.pictureList =
          mainPictureEntry(main, 0, version()) +
          propertyPictureEntry(std::string(31, 'b') + char('0' + i), "1627207:28341", version());
      // The path is GBK, as the record holds it; fileSystemPathOf converts it to UTF-8 to reach
      // the real file.
      const std::string local = pictures() + "/" + descFolder() + "/d" + std::to_string(i) + ".png";
      // The src value is wrapped in doubled quotes. The question marks inside the link and before
      // a space must not count as lost text, since the good package has to be clean.
      r.desc = "<IMG src=\"\"file://" + local + "\"\" align=\"\"middle\"\">" + gbk("好看，实用") +
               "<a href=\"\"http://shop.example/a.htm?q=1\"\">?</a>" + gbk("还在等什么") + "? " +
               gbk("清仓");
      records.push_back(r);
      std::filesystem::remove(fileSystemPathOf(local));  // a case may leave a pipe there
      // Item 1's description picture is WebP and item 2's is PNG; both pass.
      writeFileBytes(fileSystemPathOf(local), i == 1 ? kWebp : kPng);
      std::filesystem::remove_all(pictures() + "/" + main + ".tbi");  // or a folder
      writeFileBytes(fileSystemPathOf(pictures() + "/" + main + ".tbi"), kPng);
      const std::string property = pictures() + "/" + std::string(31, 'b') + char('0' + i) + ".tbi";
      std::filesystem::remove(property);
      // Item 1's property picture is a .gif file reached through a link named .tbi; item 2's is a
      // plain .tbi file holding GIF bytes.
      writeFileBytes(property + (i == 1 ? ".gif" : ""), "GIF89a....");
      if (i == 1) std::filesystem::create_symlink(property + ".gif", property);
    }
  }

  int version() const { return GetParam(); }
  std::string csv() const { return folder.path() + "/pkg.csv"; }
  std::string pictures() const { return folder.path() + "/pkg"; }
  static std::string descFolder() { return gbk("Lady's 连衣裙"); }
  static std::string fileSystemPathOf(const std::string& gbkPath) { return gbkToUtf8(gbkPath); }

  // tail is appended after the rows, so a test can add raw lines the writer would never produce.
  void write(const std::string& tail = {}) {
    std::string text = packageHeader(version());
    for (const ItemRecord& r : records) text += packageRow(r, version(), "mall.example");
    writeFileBytes(csv(), text + tail);
  }

  TempFolder folder;
  std::vector<ItemRecord> records;
};

TEST_P(PackageCheckTest, AGoodPackageIsClean) {
  write();
  // A good package yields no findings; any that do appear are printed with their code and text.
  const PackageCheck check = checkPackage(csv());
  EXPECT_TRUE(check.readable);
  EXPECT_EQ(check.packageVersion, version());
  EXPECT_EQ(check.rows, 2);
  for (const auto& f : check.findings) ADD_FAILURE() << f.code << " " << gbkToUtf8(f.text);
  EXPECT_TRUE(check.clean());
  EXPECT_EQ(check.verdict(), gbk("检查通过"));
}

TEST_P(PackageCheckTest, EachDefectIsNamedWithItsRowAndItem) {
  namespace fs = std::filesystem;
  // Each case spoils item 2 in one way and must yield exactly that one finding. Row 2 and id
  // "1002" are the defaults; row 0 and id "" mean the finding names no row or item.
  struct Case {
    const char* code;
    std::function<void(PackageCheckTest&)> spoil;  // the records or the files
    // The written bytes; the data rows start at `rows`.
    std::function<std::string(std::string bytes, std::size_t rows)> mutate = nullptr;
    int row = 2;
    std::string id = "1002";
  };
  const auto main2 = [](PackageCheckTest& t) {
    return t.pictures() + "/" + std::string(31, 'a') + "2.tbi";
  };
  const auto none = [](PackageCheckTest&) {};
  const std::vector<Case> cases = {
      {"lost-text", [](auto& t) { t.records[1].title = gbk("连衣裙") + "?" + gbk("新款"); }},
      {"lost-text", [](auto& t) { t.records[1].city = gbk("杭") + "?"; }},
      {"lost-text", [](auto& t) { t.records[1].desc += "??"; }},
      {"lost-text", [](auto& t) { t.records[1].desc += gbk("面料") + "?" + gbk("棉"); }},
      {"long-title",
       [](auto& t) {
         // 21 ASCII letters plus 21 Chinese characters make 63 GBK bytes.
         t.records[1].title =
             gbk(std::string(21, 'x') + "连衣裙连衣裙连衣裙连衣裙连衣裙连衣裙连衣裙");
       }},
      {"price-empty", [](auto& t) { t.records[1].price = ""; }},
      {"price-zero", [](auto& t) { t.records[1].price = "0"; }},
      {"price-invalid", [](auto& t) { t.records[1].price = gbk("12.5元"); }},
      {"picture-missing", [&](auto& t) { fs::remove(main2(t)); }},
      {"picture-empty", [&](auto& t) { writeFileBytes(main2(t), ""); }},
      {"picture-not-image", [&](auto& t) { writeFileBytes(main2(t), "<html>gone</html>"); }},
      {"picture-not-image", [&](auto& t) { writeFileBytes(main2(t), "<!DOCTYPE html><html>"); }},
      {"desc-picture-missing",
       [](auto& t) {
         fs::remove(t.fileSystemPathOf(t.pictures() + "/" + t.descFolder() + "/d2.png"));
       }},
      {"desc-picture-missing",  // a pipe in its place is no picture, and reading it would wait
       [](auto& t) {
         const std::string d2 = t.fileSystemPathOf(t.pictures() + "/" + t.descFolder() + "/d2.png");
         fs::remove(d2);
         // mkfifo must succeed, or the case would test an absent file instead of a pipe.
         ASSERT_EQ(::mkfifo(d2.c_str(), 0600), 0);
       }},
      {"picture-missing",
       [&](auto& t) {
         fs::remove(main2(t));
         // A directory under the picture's name counts as a missing picture.
         fs::create_directory(main2(t));
       }},
      {"desc-picture-empty",
       [](auto& t) {
         writeFileBytes(t.fileSystemPathOf(t.pictures() + "/" + t.descFolder() + "/d2.png"), "");
       }},
      {"price-negative", [](auto& t) { t.records[1].price = "-19.9"; }},
      {"stock-empty", [](auto& t) { t.records[1].num = ""; }},
      {"stock-invalid", [](auto& t) { t.records[1].num = gbk("五"); }},
      {"category-empty", [](auto& t) { t.records[1].cid = ""; }},
      {"category-invalid", [](auto& t) { t.records[1].cid = "cid"; }},
      {"bad-gbk", [](auto& t) { t.records[1].title = gbk("连衣裙") + "\xFF\x20" + gbk("新款"); }},
      {"bad-gbk", [](auto& t) { t.records[1].title = gbk("连衣裙") + "\x81\x7F"; }},
      {"desc-picture-not-image",
       [](auto& t) {
         writeFileBytes(t.fileSystemPathOf(t.pictures() + "/" + t.descFolder() + "/d2.png"),
                        "<html>gone</html>");
       }},
      {"desc-picture-not-image",  // a TIFF is no picture a description can show
       [](auto& t) {
         writeFileBytes(t.fileSystemPathOf(t.pictures() + "/" + t.descFolder() + "/d2.png"),
                        std::string("II*\0\x08\0\0\0", 8));
       }},
      {"picture-outside",  // a link inside the folder to a file outside it
       [&](auto& t) {
         writeFileBytes(t.folder.path() + "/outside.png", kPng);
         fs::remove(main2(t));
         // The link sits inside the picture folder but resolves outside it.
         fs::create_symlink(t.folder.path() + "/outside.png", main2(t));
       }},
      {"desc-local-outside",
       [](auto& t) { t.records[1].desc += "<img src=\"file:///etc/passwd\">"; }},
      // The bytes as written, spoilt: a cut inside the last row's description names no item
      // (its id comes later in the row).
      {"truncated", none,
       [](std::string bytes, std::size_t) { return bytes.substr(0, bytes.rfind(gbk("好看"))); }, 2,
       ""},
      {"no-final-newline", none,
       [](std::string bytes, std::size_t) { return bytes.substr(0, bytes.size() - 2); }},
      {"line-end", none,
       [](std::string bytes, std::size_t) { return bytes.substr(0, bytes.size() - 2) + "\n"; }},
      {"line-end", none,  // every line, the header's first
       [](std::string bytes, std::size_t) {
         // Erases the CR of every CR LF, header lines included, so the finding names row 0 and no
         // item.
         for (std::size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 1);
         return bytes;
       },
       0, ""},
      {"stray-quote", none,  // "夏季"连衣裙 2": the quote inside the title is not doubled
       [](std::string bytes, std::size_t rows) {
         // The CR LF found after the header ends the first data row. Skipping it (2 bytes), the
         // title's opening quote (1) and two GBK characters (4) lands the quote after the second
         // character of item 2's title.
         return bytes.insert(bytes.find("\r\n", rows) + 2 + 1 + 4, "\"");
       }},
      // Warnings.
      {"no-rows", none, [](std::string bytes, std::size_t rows) { return bytes.substr(0, rows); },
       0, ""},
      {"duplicate-row", none,
       [](std::string bytes, std::size_t rows) {
         // Appends a copy of everything after the first data row, which is item 2's row, so row 3
         // duplicates row 2.
         return bytes + bytes.substr(bytes.find("\r\n", rows) + 2);
       },
       3},
      {"duplicate-id",
       [](auto& t) {
         t.records.push_back(t.records[1]);
         // A second row with item 2's id but another price is a duplicate id, not a duplicate row.
         t.records[2].price = "29.9";
       },
       nullptr, 3},
      {"formula", [](auto& t) { t.records[1].title = "=1+1"; }},
      {"formula", [](auto& t) { t.records[1].title = "-" + t.records[1].title; }},
      {"formula", [](auto& t) { t.records[1].desc = "@" + t.records[1].desc; }},
      {"formula", [](auto& t) { t.records[1].desc = "+" + t.records[1].desc; }},
  };
  // Codes in this set are warnings: they leave the package clean, and their text carries the
  // warning prefix.
  static const std::set<std::string> kWarnings = {"no-rows", "duplicate-row", "duplicate-id",
                                                  "formula"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    records.clear();
    // Records are cleared first because SetUp appends to them.
    SetUp();
    c.spoil(*this);
    std::string bytes = packageHeader(version());
    for (const ItemRecord& r : records) bytes += packageRow(r, version(), "mall.example");
    // mutate gets the header's byte size so it can find the first data row.
    if (c.mutate) bytes = c.mutate(bytes, packageHeader(version()).size());
    writeFileBytes(csv(), bytes);
    const PackageCheck check = checkPackage(csv());
    std::string found;
    for (const PackageFinding& f : check.findings) found += f.code + " " + gbkToUtf8(f.text) + "\n";
    ASSERT_EQ(check.findings.size(), 1u) << found;
    const PackageFinding& f = check.findings[0];
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.row, c.row);
    EXPECT_EQ(f.itemId, c.id);
    const bool warning = kWarnings.contains(c.code);
    EXPECT_EQ(f.warning, warning);
    // Row 0 names nothing; otherwise the text names the row, with the item id when there is one.
    const std::string named =
        c.row == 0     ? ""
        : c.id.empty() ? gbk("第 " + std::to_string(c.row) + " 行：")
                       : gbk("第 " + std::to_string(c.row) + " 行（宝贝 " + c.id + "）：");
    EXPECT_TRUE(f.text.starts_with(named + (warning ? gbk("提醒：") : ""))) << gbkToUtf8(f.text);
    // A single finding leaves the package clean only when it is a warning, and the verdict counts
    // it as a warning or as a problem to match.
    EXPECT_EQ(check.clean(), warning);
    EXPECT_EQ(check.verdict(), gbk(warning ? "检查通过（1 处提醒）" : "检查发现 1 处问题"));
  }
}

// A description may name any file of the machine. Each local file outside the picture
// folder is a finding, and none is opened, not even through a link inside the folder: a
// pipe no one writes to would keep a reader waiting for ever, /dev/zero never ends.
TEST_P(PackageCheckTest, LocalFilesOutsideThePictureFolderAreNamedNeverOpened) {
  namespace fs = std::filesystem;
  // outside sits beside the picture folder, which gets a link to a file there and a link to the
  // whole directory.
  const std::string outside = folder.path() + "/outside";
  fs::create_directories(outside);
  ASSERT_EQ(::mkfifo((outside + "/pipe").c_str(), 0600), 0);
  writeFileBytes(outside + "/secret.png", kPng);
  fs::create_symlink(outside + "/secret.png", pictures() + "/link.png");
  fs::create_symlink(outside, pictures() + "/away");
  // Each form must be caught: file URLs with any letter case, a host, extra slashes or "..", links
  // and ".." that lead out of the folder, and bare drive or network paths.
  const std::vector<std::string> references = {
      "file:///dev/zero",
      "FILE:" + outside + "/pipe",
      "file:////proc/self/environ",
      "File://localhost" + outside + "/secret.png",
      "file://" + pictures() + "/link.png",
      "file://" + pictures() + "/away/pipe",
      "file://" + pictures() + "/" + descFolder() + "/../../outside/secret.png",
      "file://" + pictures() + "/gone/../../outside/pipe",
      "file://host/share/a.png",
      "file:///C:/Windows/win.ini",
      "C:\\Windows\\win.ini",
      "c:/boot.ini",
      "\\\\host\\share\\a.png",
  };
  // Item 2's description is replaced by one <img> per reference, in this order.
  records[1].desc.clear();
  for (const std::string& reference : references)
    records[1].desc += "<img src=\"" + reference + "\">";
  write();

  // The watch is non-blocking, so read returns -1 at once when no open or access event has arrived
  // for outside; a successful read means a file there was opened. Only outside is watched, so
  // references to /dev/zero or /proc rest on the findings alone.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS), 0);
  const PackageCheck check = checkPackage(csv());
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "a file outside the folder was opened";
  ::close(watch);

  // There is one finding per reference, in order, each naming its reference verbatim as the
  // subject.
  ASSERT_EQ(check.findings.size(), references.size());
  for (std::size_t i = 0; i < references.size(); ++i) {
    const PackageFinding& f = check.findings[i];
    EXPECT_EQ(f.code, "desc-local-outside") << references[i];
    EXPECT_EQ(f.subject, references[i]);
    EXPECT_EQ(f.row, 2);
    EXPECT_EQ(f.itemId, "1002");
    EXPECT_FALSE(f.warning);
  }
}

TEST_P(PackageCheckTest, WarningsAreCountedApartFromProblems) {
  // A formula-like title is a warning; a zero price is a problem.
  records[0].title = "=SUM(A1:A9)";
  records[1].price = "0";
  write();
  const PackageCheck check = checkPackage(csv());
  ASSERT_EQ(check.findings.size(), 2u);
  EXPECT_EQ(check.warnings(), 1u);
  EXPECT_FALSE(check.clean());
  // The verdict counts problems first and puts the warnings in parentheses.
  EXPECT_EQ(check.verdict(), gbk("检查发现 1 处问题（另有 1 处提醒）"));
}

// With the run's account of its rows a finding names the list row as the report does: by
// the row's place while its id is the one the run put there, else by its id, else not.
TEST_P(PackageCheckTest, FindingsNameTheRunsListRowWhenItIsKnown) {
  for (ItemRecord& r : records) r.price = "0";
  write();
  // Traced: in place, package row 1 holds 1001 at list row 7 and row 2 holds 1002 at list row 3.
  // Swapped, the places no longer match but the ids do, giving the same 7 and 3. 9999 matches
  // nothing, so 1002 gets 0. With no origins both get 0.
  const struct {
    const char* what;
    // Each origin pairs a list row with the item id the run put there.
    RowOrigins origins;
    int first, second;  // the list rows the two findings name
  } cases[] = {
      {"in place", {{7, "1001"}, {3, "1002"}}, 7, 3},
      {"rows swapped since the run", {{3, "1002"}, {7, "1001"}}, 7, 3},
      {"one id the run never had", {{7, "1001"}, {3, "9999"}}, 7, 0},
      {"no account", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The origins pointer is optional; the second argument stays at its default.
    const PackageCheck check = checkPackage(csv(), {}, &c.origins);
    ASSERT_EQ(check.findings.size(), 2u);
    EXPECT_EQ(check.findings[0].listRow, c.first);
    EXPECT_EQ(check.findings[1].listRow, c.second);
    // A known list row leads the text, with the package row in parentheses; otherwise the package
    // row and id are named as in other findings.
    EXPECT_EQ(gbkToUtf8(check.findings[0].text),
              c.first ? "第 7 个宝贝 1001（数据包第 1 行）：宝贝价格为 0"
                      : "第 1 行（宝贝 1001）：宝贝价格为 0");
    const std::string second = gbkToUtf8(check.findings[1].text);
    EXPECT_TRUE(second.starts_with(c.second ? "第 3 个宝贝 1002（数据包第 2 行）："
                                            : "第 2 行（宝贝 1002）："))
        << second;
  }
}

TEST_P(PackageCheckTest, ShiftedRowsAndForeignHeaders) {
  // A comma in an unquoted field the seller tool reads as a separator: one field too many.
  write("\"t\"" + std::string(columnCount(version()), ',') + "\r\n");
  PackageCheck check = checkPackage(csv());
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].code, "field-count");
  EXPECT_EQ(check.findings[0].row, 3);

  std::string text = packageHeader(version());
  // Replacing the header's first comma with a semicolon merges two header names, which gives a
  // header finding at row 0.
  text[text.find(',')] = ';';
  for (const ItemRecord& r : records) text += packageRow(r, version(), "mall.example");
  writeFileBytes(csv(), text);
  check = checkPackage(csv());
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].code, "header");
  EXPECT_EQ(check.findings[0].row, 0);

  writeFileBytes(csv(), "name,price\r\nx,1\r\n");
  check = checkPackage(csv());
  // A header matching neither layout leaves packageVersion at 0.
  EXPECT_EQ(check.packageVersion, 0);
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].code, "header");

  // A missing file is unreadable and never clean.
  check = checkPackage(folder.path() + "/none.csv");
  EXPECT_FALSE(check.readable);
  EXPECT_FALSE(check.clean());
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].code, "unreadable");
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, PackageCheckTest, ::testing::Values(4, 5));

}  // namespace
}  // namespace tessaly
