#include "package/pictures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "common/raw_http_server.hpp"
#include "common/temp_folder.hpp"
#include "net/picture_transfers.hpp"
#include "sim_server.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/md5.hpp"
#include "support/regex_matcher.hpp"
#include "support/run_control.hpp"
#include "support/text.hpp"
#include "support/xml_document.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A name is the hash of the millisecond it is made for, the title and the item id; one
// already made takes the next millisecond. The clock is played by the test.
TEST(PictureNamer, NamesNeverRepeatAndOnlyRecentOnesAreRemembered) {
  long long now = 1700000000000;
  PictureNamer namer([&] { return now; });
  const auto hashAt = [](long long millis, const std::string& title, const std::string& id) {
    return md5Hex(std::to_string(millis) + title + id);
  };
  std::set<std::string> all;
  struct Step {
    long long clock;
    std::string title, id;
    long long madeFor;       // the millisecond the name hashes
    std::size_t remembered;  // afterwards
  } steps[] = {
      {1700000000000, "t", "1", 1700000000000, 1},
      {1700000000000, "t", "1", 1700000000001, 2},  // same millisecond: the next one
      {1700000000000, "t", "1", 1700000000002, 3},
      {1700000000000, "u", "2", 1700000000000, 4},  // another item shares the millisecond
      {1700000000001, "t", "1", 1700000000003, 3},  // 1 and 2 are still ahead of the clock
      {1700000000002, "t", "1", 1700000000004, 3},
      {1700000000009, "t", "1", 1700000000009, 1},  // everything older is forgotten
      {1700000000005, "t", "1", 1700000000010, 2},  // a clock set back never reuses a name
      {1700000000005, "u", "2", 1700000000009, 3},
  };
  for (const Step& s : steps) {
    now = s.clock;
    const std::string name = namer.name(s.title, s.id);
    EXPECT_EQ(name, hashAt(s.madeFor, s.title, s.id)) << s.clock << " " << s.title;
    EXPECT_EQ(namer.remembered(), s.remembered) << s.clock << " " << s.title;
    EXPECT_TRUE(all.insert(name).second) << name;
  }

  // A long run on a ticking clock, many names per millisecond: all distinct, and only
  // those of the last few milliseconds are kept.
  for (int i = 0; i < 20000; ++i) {
    if (i % 3 == 0) now += 3;  // three names in three milliseconds keep pace with it
    EXPECT_TRUE(all.insert(namer.name("t", "1")).second) << i;
  }
  EXPECT_LE(namer.remembered(), 8u);
}

TEST(TitleFolderName, NeverAPathAndNeverTooLong) {
  const std::string hashOfTraversal = titleFolderName("", "../../../../x");
  struct Case {
    std::string title, id, out;
  } cases[] = {
      {gbk("女装 衬衫"), "1", gbk("女装 衬衫")},
      {"a/b\\c.d:e\"f", "1", "abcdef"},
      {" . ", "123", "123"},
      {"", "12/34", "1234"},
      {"..", "../../../../x", hashOfTraversal},
      {"\x81/..", "9", "9"},  // a lead byte does not carry "/" along as its trail
      {". . . x", "1", "x"},
      {"  /  /x  ", "1", "x"},  // "../../x " as the title's clean-up leaves it
      {gbk("　..衬衫. "), "1", gbk("衬衫")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(titleFolderName(c.title, c.id), c.out) << c.title << " " << c.id;
  EXPECT_EQ(hashOfTraversal.size(), 16u);
  EXPECT_EQ(hashOfTraversal.find_first_not_of("0123456789abcdef"), std::string::npos);

  // 100 Chinese characters are 300 bytes on disk: cut after 85 whole ones.
  std::string longTitle;
  for (int i = 0; i < 100; ++i) longTitle += gbk("衬");
  const std::string cut = titleFolderName(longTitle, "1");
  EXPECT_EQ(cut, longTitle.substr(0, 170));
  EXPECT_LE(gbkToUtf8(titleFolderName("a" + longTitle, "1")).size(), 255u);
  EXPECT_EQ(titleFolderName("a" + longTitle, "1"), "a" + longTitle.substr(0, 168));
  // Codes GBK leaves unassigned are one "?" each in GBK text but more bytes on the disk:
  // the cut counts what the file system sees.
  for (const char* code : {"\xAA\xAA", "\xA7\xA7\xAA\xAA"}) {
    std::string odd;
    for (int i = 0; i < 100; ++i) odd += code;
    EXPECT_LE(fileSystemPath(titleFolderName(odd, "1")).size(), 255u);
  }
}

TEST(PathInsideFolder, OnlyBelowTheFolder) {
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"/p/pkg/a.tbi", true},      {"/p/pkg/t/a.jpg", true}, {"/p/pkg/../x", false},
      {"/p/pkg/t/../../x", false}, {"/p/pkgx/a", false},     {"/p/pkg", false},
      {"/p/pkg/./a", true},        {"/etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pathInsideFolder("/p/pkg", c.path), c.inside) << c.path;
}

// A folder inside the picture folder that is a link to elsewhere leads outside it.
TEST(PathInsideFolder, ByWhereLinksLead) {
  testing::TempFolder temp;
  const fs::path pkg = fs::path(temp.path()) / "pkg";
  fs::create_directories(pkg / "t");
  fs::create_directories(fs::path(temp.path()) / "elsewhere");
  fs::create_directory_symlink(fs::path(temp.path()) / "elsewhere", pkg / "out");
  fs::create_directory_symlink(pkg / "t", pkg / "alias");
  fs::create_directory_symlink(pkg, fs::path(temp.path()) / "pkg-link");
  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {
      {pkg / "t" / "a.jpg", true},
      {pkg / "t" / "new" / "a.jpg", true},  // not made yet
      {pkg / "out", false},                 // the link itself
      {pkg / "out" / "a.jpg", false},
      {pkg / "out" / ".." / "a.jpg", false},  // the system goes up from where "out" leads
      {pkg / "alias" / "a.jpg", true},
      {fs::path(temp.path()) / "pkg-link" / "t" / "a.jpg", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pathInsideFolder(pkg.string(), c.path.string()), c.inside) << c.path;
}

// A listing's description must not make the seller tool upload a local file: only the
// run's own copies stay; every other local reference is taken out to the end of its value.
TEST(RemoveForeignLocalReferences, OnlyTheRunsOwnCopiesStay) {
  const std::string copy = "file:///p/pkg/t/0123456789abcdef.jpg";
  // A save folder may hold a quote and a blank, which end a reference read on its own.
  const std::string quoted = "file:///p/a\"b c/pkg/t/fedcba9876543210.png";
  struct Case {
    std::string desc, kept;
    std::vector<std::string> removed;
  } cases[] = {
      {"<IMG src=\"file:///etc/passwd\">", "<IMG src=\"\">", {"file:///etc/passwd"}},
      {"<img src=\"FILE:/home/u/.ssh/id_rsa\" width=1>",
       "<img src=\"\" width=1>",
       {"FILE:/home/u/.ssh/id_rsa"}},
      {"<img src='File://localhost/x y.jpg'>", "<img src=''>", {"File://localhost/x y.jpg"}},
      {"<td background=\"C:\\Users\\a b.jpg\">", "<td background=\"\">", {"C:\\Users\\a b.jpg"}},
      {"<img src=c:/x.jpg alt=1>", "<img src= alt=1>", {"c:/x.jpg"}},
      {"<img src=\"\\\\host\\share\\a.jpg\">", "<img src=\"\">", {"\\\\host\\share\\a.jpg"}},
      // The picture folder holds more than copies (the run's journal, for one).
      {"<img src=\"file:///p/pkg/.tessaly-run\">",
       "<img src=\"\">",
       {"file:///p/pkg/.tessaly-run"}},
      // A copy's address made longer by a longer remote address it began.
      {"<img src=\"" + copy + "/../../../../etc/passwd\">",
       "<img src=\"\">",
       {copy + "/../../../../etc/passwd"}},
      {"<IMG src=\"" + copy + "\"><p>" + copy + "</p><img src=\"file://c:/boot.ini\">",
       "<IMG src=\"" + copy + "\"><p>" + copy + "</p><img src=\"\">",
       {"file://c:/boot.ini"}},
      {"<p>see file:///etc/passwd</p>", "<p>see </p>", {"file:///etc/passwd"}},
      {"<img src=\"" + quoted + "\"><p>" + quoted + "</p>",
       "<img src=\"" + quoted + "\"><p>" + quoted + "</p>",
       {}},
      {"<img src=\"http://a/b.jpg\"><img src=\"//a/c.jpg\">profile: http://a/x:/y",
       "<img src=\"http://a/b.jpg\"><img src=\"//a/c.jpg\">profile: http://a/x:/y",
       {}},
  };
  for (const Case& c : cases) {
    ItemRecord record;
    record.desc = c.desc;
    record.localCopies = {copy, quoted};
    EXPECT_EQ(removeForeignLocalReferences(record), c.removed) << c.desc;
    EXPECT_EQ(record.desc, c.kept) << c.desc;
  }
}

class DescriptionPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    pictureFolder = (fs::path(temp.path()) / "pkg").string();
    fs::create_directories(pictureFolder);
  }

  // Runs the description pass over one picture tag; returns the rewritten description.
  std::string run(const std::string& title, const std::string& itemId) {
    address = pictureAddress(0);
    ItemRecord record;
    record.title = title;
    record.itemId = itemId;
    record.desc = "<IMG src=\"" + address + "\">";
    EXPECT_TRUE(download(record));
    return record.desc;
  }

  std::string pictureAddress(std::size_t k) const {
    const sim::Item& item = server.catalogue().items().front();
    return "http://" + server.hosts().picture + item.mainPictures.at(k);
  }

  // Both passes over the record's description, one by one without a source.
  bool download(ItemRecord& record, PictureSource* source = nullptr) {
    PictureSettings settings;
    settings.downloadDescPictures = true;
    const PictureJob job{pictureFolder,
                         settings,
                         5,
                         {1, 1, 1},
                         [this](const std::string& line) { log.push_back(line); },
                         &control,
                         &namer,
                         &failures,
                         source};
    RegexMatcher matcher, chinese;
    return downloadDescriptionPictures(record, job, matcher, chinese);
  }

  // The local file the description points at now.
  std::string localFile(const std::string& desc) const {
    const std::size_t at = desc.find("file://");
    if (at == std::string::npos) return {};
    const std::size_t end = desc.find('"', at);
    return desc.substr(at + 7, end - at - 7);
  }

  sim::SimServer server;
  testing::TempFolder temp;
  std::string pictureFolder;
  std::string address;
  RunControl control;
  PictureNamer namer;
  std::vector<PictureFailure> failures;
  std::vector<std::string> log;
};

TEST_F(DescriptionPicturesTest, ABlankTitleAndAHostileIdStayInsideThePictureFolder) {
  const std::string desc = run(" . ", "../../../../escaped");
  const std::string file = localFile(desc);
  ASSERT_FALSE(file.empty()) << desc;
  EXPECT_TRUE(pathInsideFolder(pictureFolder, file)) << file;
  EXPECT_TRUE(fs::exists(fileSystemPath(file))) << file;
  EXPECT_TRUE(failures.empty());
  // Nothing beside the picture folder.
  for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
    EXPECT_EQ(entry.path().string().rfind(pictureFolder, 0), 0u) << entry.path();
}

// A title folder someone made a link (to outside, or to another folder inside) is never
// written into: the description keeps its addresses and its pictures fail, named.
TEST_F(DescriptionPicturesTest, ATitleFolderThatIsALinkIsNotWrittenInto) {
  const fs::path elsewhere = fs::path(temp.path()) / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(fs::path(pictureFolder) / "inside");
  for (const fs::path& target : {elsewhere, fs::path(pictureFolder) / "inside"}) {
    SCOPED_TRACE(target);
    failures.clear();
    log.clear();
    fs::remove(fs::path(pictureFolder) / "t");
    fs::create_directory_symlink(target, fs::path(pictureFolder) / "t");
    const std::string desc = run("t", "1");
    EXPECT_EQ(desc, "<IMG src=\"" + address + "\">");
    EXPECT_TRUE(fs::is_empty(target));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, "folder-link");
    EXPECT_EQ(failures[0].address, address);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(pictureFolder + "/t"), std::string::npos) << log[0];
  }
}

TEST_F(DescriptionPicturesTest, AVeryLongTitleStillGivesFilesTheDescriptionFinds) {
  std::string title;
  for (int i = 0; i < 120; ++i) title += gbk("长");
  const std::string file = localFile(run(title, "5"));
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(fs::exists(fileSystemPath(file))) << file;
  EXPECT_TRUE(failures.empty());
}

// The tags' pass rewrites an address wherever it stands, so a background written with the
// address of a picture tag is no longer one for the second pass, which counts only the
// rest; side by side, its queued download is dropped.
TEST_F(DescriptionPicturesTest, ABackgroundAlsoWrittenAsATagIsTakenWithTheTags) {
  const std::string a = pictureAddress(0), b = pictureAddress(1);
  const auto local = [&](const std::string& remote) {
    return "file://" + pictureFolder + "/t/" + md5Hex(remote.substr(7)).substr(8, 16) + ".";
  };
  for (int connections : {1, 6}) {
    SCOPED_TRACE(connections);
    log.clear();
    PictureTransfers transfers(connections, &control);
    PictureSource source(connections > 1 ? &transfers : nullptr, &control);
    source.beginItem(nullptr);
    ItemRecord record;
    record.title = "t";
    record.itemId = "1";
    record.desc =
        "<IMG src=\"" + a + "\"><table background=\"" + a + "\"><td background=\"" + b + "\">";
    ASSERT_TRUE(download(record, &source));
    const std::string announce = gbk(" 线程：1  正在下载第:1/1 个宝贝 描述图片 ");
    EXPECT_EQ(log, (std::vector<std::string>{announce + "1/1\r\n", announce + "1/1\r\n"}));
    EXPECT_EQ(record.desc.find("http://"), std::string::npos) << record.desc;
    const auto count = [&](const std::string& text) {
      int found = 0;
      for (std::size_t at = 0; (at = record.desc.find(text, at)) != std::string::npos; ++at)
        ++found;
      return found;
    };
    EXPECT_EQ(count(local(a)), 2) << record.desc;
    EXPECT_EQ(count(local(b)), 1) << record.desc;
    EXPECT_TRUE(failures.empty());
  }
}

// A host that answers picture addresses with a web page (a login or error page, say): the
// download is a failed picture, for main, property and description pictures alike. A
// description holds only what a browser shows, so a TIFF fails there but not as a main
// picture.
TEST(ItemPictures, AWebPageIsNeverAPictureAndADescriptionHoldsOnlyBrowserFormats) {
  const std::string png = "\x89PNG\r\n\x1A\n";
  const std::string tiff("MM\0*\0\0\0\x08", 8);
  testing::RawHttpServer host([&](const std::string& request) {
    const std::string body = request.starts_with("GET /page") ? "<!DOCTYPE html><html>login</html>"
                             : request.starts_with("GET /tiff") ? tiff
                                                                : png;
    return testing::RawHttpServer::response(200, body);
  });
  const std::string at = host.base();
  XmlDocument answer;
  ASSERT_TRUE(answer.loadBytes(
      "<item_get_response><item><item_imgs><item_img><url>" + at +
      "/page/main.jpg</url></item_img><item_img><url>" + at +
      "/tiff/main.tif</url></item_img><item_img><url>" + at +
      "/main.png</url></item_img></item_imgs><prop_imgs><prop_img><url>" + at +
      "/page/prop.jpg</url><properties>1627207:28341</properties></prop_img></prop_imgs>"
      "</item></item_get_response>"));
  testing::TempFolder temp;
  ItemRecord record;
  record.title = "t";
  record.itemId = "1";
  for (const char* path : {"/page/desc.jpg", "/tiff/desc.tif", "/desc.png"})
    record.desc += "<IMG src=\"" + at + path + "\">";
  for (const bool hostedOnly : {false, true}) {
    SCOPED_TRACE(hostedOnly);
    PictureSettings settings;
    settings.downloadDescPictures = true;
    settings.hostedPicturesOnly = hostedOnly;
    RunControl control;
    PictureNamer namer;
    std::vector<PictureFailure> failures;
    const PictureJob job{temp.path(), settings, 5,        {1, 1, 1}, [](const std::string&) {},
                         &control,    &namer,   &failures};
    ItemRecord item = record;
    // Only hosted pictures: the test's host counts as the picture space.
    if (hostedOnly) item.desc = replaceAll(item.desc, "/desc", "/taobao/desc");
    RegexMatcher matcher, chinese;
    ASSERT_TRUE(downloadDescriptionPictures(item, job, matcher, chinese));
    ASSERT_TRUE(downloadItemPictures(item, answer, job));
    std::vector<std::string> failed;
    for (const PictureFailure& f : failures) {
      EXPECT_EQ(f.code, "not-image") << f.address;
      EXPECT_EQ(f.reason, gbk("不是图片")) << f.address;
      failed.push_back(f.address.substr(at.size()));
    }
    const char* const desc = hostedOnly ? "/taobao" : "";
    EXPECT_EQ(failed, (std::vector<std::string>{std::string("/page") + desc + "/desc.jpg",
                                                std::string("/tiff") + desc + "/desc.tif",
                                                "/page/main.jpg", "/page/prop.jpg"}));
  }
}

// A host whose downloads keep timing out is named once for the whole run, whichever of
// its pictures and however many more time out.
TEST(StalledHosts, AHostIsNamedOnceAtItsThirdTimeOut) {
  StalledHosts stalls;
  const std::vector<std::pair<std::string, bool>> timeOuts = {
      {"http://img.example/a.jpg", false},      {"http://IMG.example/b.jpg", false},
      {"http://img.example:8080/a.jpg", false}, {"http://other.example/a.jpg", false},
      {"http://img.example/c.jpg?x=1", true},   {"http://img.example/a.jpg", false},
      {"http://img.example:8080/b.jpg", false}, {"http://img.example:8080/c.jpg", true},
  };
  for (const auto& [address, named] : timeOuts)
    EXPECT_EQ(stalls.timedOut(address), named) << address;
}

// An item naming 2,000 pictures gets 1,000 of them, its main and property pictures first;
// the rest are named as failed pictures without a request, and the item's log says so
// once. A host sending big pictures ends the item's downloads at its byte budget.
TEST(ItemPictures, AnItemTakesNoMoreThanItsBudget) {
  const std::string png = "\x89PNG\r\n\x1A\n" + std::string(92, 'x');  // 100 bytes
  std::atomic<int> requests{0};
  testing::RawHttpServer host([&](const std::string&) {
    ++requests;
    return testing::RawHttpServer::response(200, png);
  });
  const std::string at = host.base();
  std::string list = "<item_imgs>";
  for (int i = 0; i < 3; ++i)
    list += "<item_img><url>" + at + "/m" + std::to_string(i) + "</url></item_img>";
  list += "</item_imgs><prop_imgs>";
  for (int i = 0; i < 2; ++i)
    list += "<prop_img><url>" + at + "/p" + std::to_string(i) + "</url><properties>1627207:2834" +
            std::to_string(i) + "</properties></prop_img>";
  list += "</prop_imgs>";
  XmlDocument answer;
  ASSERT_TRUE(answer.loadBytes("<item_get_response><item>" + list + "</item></item_get_response>"));
  std::string desc;
  for (int i = 0; i < 1995; ++i) desc += "<IMG src=\"" + at + "/d" + std::to_string(i) + "\">";

  struct Case {
    const char* name;
    int connections;
    int maxPictures;
    std::uint64_t maxBytes;
    int fetched;  // requests made
    const char* code;
  };
  const Case cases[] = {
      {"pictures, one by one", 1, PictureBudget::kMaxPictures, PictureBudget::kMaxBytes, 1000,
       "item-picture-limit"},
      {"pictures, side by side", 6, PictureBudget::kMaxPictures, PictureBudget::kMaxBytes, 1000,
       "item-picture-limit"},
      {"bytes", 1, PictureBudget::kMaxPictures, 1000, 10, "item-bytes-limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests = 0;
    testing::TempFolder temp;
    PictureSettings settings;
    settings.downloadDescPictures = true;
    RunControl control;
    PictureNamer namer;
    std::vector<PictureFailure> failures;
    std::vector<std::string> log;
    PictureTransfers transfers(c.connections, &control);
    PictureSource source(c.connections > 1 ? &transfers : nullptr, &control);
    source.beginItem(&answer);
    PictureBudget budget = PictureBudget::forItem(answer, c.maxPictures, c.maxBytes);
    const PictureJob job{temp.path(),
                         settings,
                         5,
                         {1, 1, 1},
                         [&](const std::string& line) { log.push_back(line); },
                         &control,
                         &namer,
                         &failures,
                         &source,
                         &budget};
    ItemRecord item;
    item.title = "t";
    item.itemId = "1";
    item.desc = desc;
    RegexMatcher matcher, chinese;
    ASSERT_TRUE(downloadDescriptionPictures(item, job, matcher, chinese));
    ASSERT_TRUE(downloadItemPictures(item, answer, job));
    EXPECT_EQ(requests, c.fetched);
    ASSERT_EQ(failures.size(), 2000u - static_cast<std::size_t>(c.fetched));
    for (const PictureFailure& f : failures) EXPECT_EQ(f.code, c.code) << f.address;
    // Main and property pictures go first; skipped ones leave no entry in the row.
    if (c.fetched == 1000) {
      EXPECT_EQ(failures.front().address, at + "/d995");
    }
    std::size_t entries = 0;
    for (std::size_t i = 0; (i = item.pictureList.find("|;", i)) != std::string::npos; ++i)
      ++entries;
    EXPECT_EQ(entries, c.fetched == 1000 ? 5u : 0u) << item.pictureList;
    EXPECT_EQ(failures.back().address, c.fetched == 1000 ? at + "/d1994" : at + "/p1");
    int noted = 0;
    for (const std::string& line : log)
      noted += line.find(gbk("其余图片未下载")) != std::string::npos;
    EXPECT_EQ(noted, 1);
  }
}

}  // namespace
}  // namespace tessaly
