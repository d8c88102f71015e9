/*
 * Checks that a run report built from a filled RunReport serialises to UTF-8 JSON and that
 * writeRunReport puts exactly those bytes on disk. The report's fields are filled directly, and
 * its picture, reference and rule-change lists come through visitor callbacks over local vectors.
 * The text fields are passed through gbk(), while the expected JSON holds the plain literals, so
 * the report must convert them. The title and reason carry quotes, a backslash, braces and CR LF,
 * so they are only matched if escaping round-trips.
 */
#include "run/run_report.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/temp_folder.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

TEST(RunReport, NamesEveryFailureInUtf8Json) {
  RunReport r;
  r.packagePath = gbk("/数据/pkg.csv");
  r.pictureFolder = gbk("/数据/pkg");
  r.written = true;
  r.startedAt = "2026-12-12 21:59:12";
  r.seconds = 1.5;
  r.itemTotal = 3;
  r.succeeded = 1;
  r.failed = 2;
  ItemOutcome refused;
  refused.row = 2;
  refused.itemId = "5002";
  refused.title = gbk("连衣裙 \"新款\"\\");
  refused.status = ItemStatus::Failed;
  refused.reason = gbk("连接被拒绝 {\"}\r\n");
  refused.code = "refused";
  r.failedItems = {refused};
  const std::vector<FailedPicture> pictures = {
      {3, "5003", {"http://img/a.jpg", gbk("返回内容为空"), "empty", ""}}};
  // The report reads failed pictures only by calling this visitor, and it takes the count from
  // failedPictureCount, not from the visit.
  r.eachFailedPicture = [&](const auto& visit) {
    for (const FailedPicture& p : pictures) visit(p);
  };
  r.failedPictureCount = 1;
  const std::vector<RemovedReference> references = {{2, "5002", gbk("file:///c:/私人/a.jpg")}};
  r.eachRemovedReference = [&](const auto& visit) {
    for (const RemovedReference& reference : references) visit(reference);
  };
  ItemOutcome decoy;
  decoy.row = 4;
  decoy.itemId = "5004";
  decoy.title = gbk("衬衫");
  decoy.status = ItemStatus::Held;
  decoy.reason = gbk("价格是占位价：9999");
  decoy.code = "decoy-price";
  r.held = 1;
  r.heldItems = {decoy};
  // Unset fields must still appear with defaults: writeError as "" and resumed as 0.
  const std::vector<ItemRuleChange> changes = {{1, "5001", {"price", "19.9 -> 24.9"}}};
  r.eachRuleChange = [&](const auto& visit) {
    for (const ItemRuleChange& c : changes) visit(c);
  };
  r.check.readable = true;
  r.check.packageVersion = 5;
  r.check.rows = 1;
  r.check.findings = {{1, "5001", "price-zero", gbk("第 1 行：宝贝价格为 0"), "0"}};
  // listRow is set apart because the brace initialiser above leaves it out, yet the report writes
  // it.
  r.check.findings[0].listRow = 2;

  // The check's verdict, clean flag and severity are never set here; the expected JSON shows the
  // report deriving them from one finding, and packageVersion 5 shows up as "layout".
  const std::string json = runReportJson(r);
  const nlohmann::json expected = {
      {"package", "/数据/pkg.csv"},
      {"pictureFolder", "/数据/pkg"},
      {"written", true},
      {"writeError", ""},
      {"started", "2026-12-12 21:59:12"},
      {"seconds", 1.5},
      {"total", 3},
      {"succeeded", 1},
      {"failed", 2},
      {"resumed", 0},
      {"held", 1},
      {"heldItems",
       {{{"row", 4},
         {"id", "5004"},
         {"title", "衬衫"},
         {"reason", "价格是占位价：9999"},
         {"code", "decoy-price"}}}},
      {"ruleChanges",
       {{{"row", 1}, {"id", "5001"}, {"rule", "price"}, {"change", "19.9 -> 24.9"}}}},
      {"failedPictureCount", 1},
      {"failedItems",
       {{{"row", 2},
         {"id", "5002"},
         {"title", "连衣裙 \"新款\"\\"},
         {"reason", "连接被拒绝 {\"}\r\n"},
         {"code", "refused"}}}},
      {"failedPictures",
       {{{"row", 3},
         {"id", "5003"},
         {"address", "http://img/a.jpg"},
         {"reason", "返回内容为空"},
         {"code", "empty"}}}},
      {"removedReferences", {{{"row", 2}, {"id", "5002"}, {"reference", "file:///c:/私人/a.jpg"}}}},
      {"check",
       {{"verdict", "检查发现 1 处问题"},
        {"clean", false},
        {"readable", true},
        {"layout", 5},
        {"rows", 1},
        {"findings",
         {{{"row", 1},
           {"listRow", 2},
           {"id", "5001"},
           {"code", "price-zero"},
           {"text", "第 1 行：宝贝价格为 0"},
           {"subject", "0"},
           {"severity", "error"}}}}}},
  };
  // Comparing parsed JSON ignores key order and spacing; the raw text is printed when they differ.
  EXPECT_EQ(nlohmann::json::parse(json), expected) << json;
  // The document must end with a newline after its closing brace.
  EXPECT_TRUE(json.ends_with("}\n"));

  testing::TempFolder folder;
  const std::string path = folder.path() + "/pkg.report.json";
  // The file must hold byte for byte what runReportJson returned.
  ASSERT_TRUE(writeRunReport(path, r).ok);
  EXPECT_EQ(testing::readFileBytes(path), json);
}

}  // namespace
}  // namespace tessaly
