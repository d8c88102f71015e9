// A clean run's package must stay what it is, byte for byte: each row by its item id and
// each picture by its content. The package is made by a real tessaly-cli against the
// in-process simulator (default seed) and compared with a digest kept in tests/data/golden.
// Picture names that come from the clock are replaced by their file's content hash, and
// the run's own folder and the simulator's port by placeholders, so the digest holds what
// does not change from one run to the next. TESSALY_UPDATE_GOLDEN=1 rewrites the digests (only for
// an intended change).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "model/list_file.hpp"
#include "package/package_layout.hpp"
#include "sim_server.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"
#include "support/md5.hpp"

extern char** environ;

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Splits a package into its records, keeping each record's bytes (quoted line breaks
// stay inside their record), without the CR LF that ends it.
std::vector<std::string> rawRecords(const std::string& text) {
  std::vector<std::string> records;
  std::string record;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.push_back(record);
      record.clear();
      ++i;
      continue;
    }
    record += c;
  }
  if (!record.empty()) records.push_back(record);
  return records;
}

// The digest of a package: the header's hash, then a line per row sorted by item id
// (the row's hash with picture names and the folder made run-independent), then the
// content hash of every file in the picture folder, sorted.
std::string packageDigest(const fs::path& csv, const fs::path& folder, std::size_t headerLines,
                          std::size_t idField) {
  const std::string text = readWholeFile(csv.string()).value_or("");
  std::vector<std::string> records = rawRecords(text);
  std::ostringstream digest;
  if (records.size() < headerLines) return "<no header>";
  for (std::size_t h = 0; h < headerLines; ++h) digest << "header " << md5Hex(records[h]) << "\n";
  const std::string folderGbk = utf8ToGbk(folder.string());
  static const std::regex kName("[0-9a-f]{32}");
  static const std::regex kPort("localhost:[0-9]+");
  static const std::regex kCopy("<FOLDER>/([^\"/]+)/([0-9a-f]{16})\\.([a-z]+)");
  std::map<std::string, std::string> rows;
  for (std::size_t r = headerLines; r < records.size(); ++r) {
    std::string row = records[r];
    for (std::size_t at; (at = row.find(folderGbk)) != std::string::npos;)
      row.replace(at, folderGbk.size(), "<FOLDER>");
    row = std::regex_replace(row, kPort, "localhost:PORT");
    // Description copies are named after their address, which holds the port.
    std::string described;
    std::size_t from = 0;
    for (std::sregex_iterator d(row.begin(), row.end(), kCopy), dEnd; d != dEnd; ++d) {
      const std::string copy = (*d)[1].str() + "/" + (*d)[2].str() + "." + (*d)[3].str();
      const auto bytes = readWholeFile(folderGbk + "/" + copy);
      described += row.substr(from, static_cast<std::size_t>(d->position()) - from);
      described += "<FOLDER>/" + (*d)[1].str() + "/copy:" + (bytes ? md5Hex(*bytes) : "missing") +
                   "." + (*d)[3].str();
      from = static_cast<std::size_t>(d->position() + d->length());
    }
    row = described + row.substr(from);
    std::string normal;
    std::sregex_iterator it(row.begin(), row.end(), kName), end;
    std::size_t last = 0;
    for (; it != end; ++it) {
      const std::string name = it->str();
      normal += row.substr(last, static_cast<std::size_t>(it->position()) - last);
      const auto picture = readWholeFile((folder / (name + ".tbi")).string());
      normal += picture ? "pic:" + md5Hex(*picture) : name;
      last = static_cast<std::size_t>(it->position()) + name.size();
    }
    normal += row.substr(last);
    // The item id is a plain field; count fields outside quotes to find it.
    std::size_t field = 0, start = 0;
    bool quoted = false;
    std::string id;
    for (std::size_t i = 0; i <= row.size(); ++i) {
      if (i < row.size() && row[i] == '"') quoted = !quoted;
      if (i == row.size() || (!quoted && row[i] == ',')) {
        if (field == idField) id = row.substr(start, i - start);
        ++field;
        start = i + 1;
      }
    }
    rows[id] = md5Hex(normal);
  }
  for (const auto& [id, hash] : rows) digest << "row " << id << " " << hash << "\n";
  std::vector<std::string> pictures;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
    pictures.push_back(md5Hex(readWholeFile(entry.path().string()).value_or("")));
  }
  std::sort(pictures.begin(), pictures.end());
  for (const auto& p : pictures) digest << "picture " << p << "\n";
  return digest.str();
}

class PackageGoldenTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    dir = fs::temp_directory_path() / ("tessaly_golden_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  int run(std::vector<std::string> args) {
    std::vector<std::string> env;
    std::istringstream exports(server.environmentExports());
    for (std::string line; std::getline(exports, line);) env.push_back(line.substr(7));
    env.push_back("TESSALY_RUN_DIR=" + dir.string());
    args.insert(args.begin(), TESSALY_CLI_PATH);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (dir / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  sim::SimServer server;
  fs::path dir;
};

TEST_P(PackageGoldenTest, ACleanRunsPackageStaysByteForByte) {
  const int layout = GetParam();
  std::vector<ItemRow> rows;
  for (int shop = 1; shop <= 2; ++shop) {
    int taken = 0;
    for (const sim::Item* item :
         server.catalogue().listing(*server.catalogue().shop(shop), nullptr)) {
      if (taken++ == 15) break;
      rows.push_back({utf8ToGbk(item->title), item->price,
                      "http://" + server.hosts().item + "/item.htm?id=" + item->id, item->id});
    }
  }
  const std::string list = (dir / "items.txt").string();
  ASSERT_TRUE(exportItemListFile(list, rows).ok);
  std::vector<std::string> args = {
      "generate", list, "--save", (dir / "pkg.csv").string(), "--layout", std::to_string(layout),
      "-q"};
  if (layout == 4)
    for (const char* a : {"--price-percent", "120", "--price-decimals", "2", "--stock", "50",
                          "--desc-pictures", "--replace", "新款=特价"})
      args.emplace_back(a);
  const int status = run(args);
  ASSERT_TRUE(status == 0 || status == 4)
      << readWholeFile((dir / "stderr.txt").string()).value_or("");
  const std::size_t headerLines = layout == 4 ? 1 : 3;
  const std::size_t idField = columnIndex(layout, Column::ItemId);
  const std::string digest = packageDigest(dir / "pkg.csv", dir / "pkg", headerLines, idField);
  const fs::path golden =
      fs::path(TESSALY_TEST_DATA_DIR) / "golden" / ("package_" + std::to_string(layout) + ".txt");
  if (std::getenv("TESSALY_UPDATE_GOLDEN")) {
    fs::create_directories(golden.parent_path());
    ASSERT_TRUE(writeWholeFile(golden.string(), digest).ok);
  }
  EXPECT_EQ(digest, readWholeFile(golden.string()).value_or("<no golden digest>"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackageGoldenTest, ::testing::Values(4, 5));

}  // namespace
}  // namespace tessaly
