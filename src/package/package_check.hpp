#pragma once
// Reads a written data package back the way the seller tool will and says, row by row,
// what would go wrong on import: a header or field count that does not fit its layout,
// text that lost characters on the way into GBK, an over-long title, an unusable price,
// pictures that are missing, empty or not pictures at all. Some findings are warnings: the
// seller tool takes the package, yet a person may want to look (an item id twice, a
// package without rows, a text a spreadsheet would read as a formula). The file is read as
// a stream, so a package of any size is checked in memory that grows only with its row
// count (an item id a row, for finding the same item twice).
#include <cstddef>
#include <string>
#include <vector>

namespace tessaly {

struct PackageFinding {
  int row = 0;           // 1-based data row; 0 for the file itself or its header
  std::string itemId;    // the row's item id when it has one (1 to 20 digits)
  std::string code;      // ASCII, for reports (see kinds in package_check.cpp)
  std::string text;      // GBK, one line for people, naming the row and its item id
  std::string subject;   // GBK: the field, picture file or address concerned; may be empty
  bool warning = false;  // the seller tool takes the package all the same
  // The item's row in the list its run was made from (what the report, the summary and
  // the window name); 0 when not known.
  int listRow = 0;
  // How many bytes at the start of `text` name the row and mark a warning: what follows
  // is the finding itself, for a list whose columns name the row.
  std::size_t named = 0;
};

// Where a package's rows came from, as the run that wrote it knows: for each row in the
// package's order, the item's row in the run's list and its id.
struct RowOrigin {
  int listRow = 0;
  std::string itemId;
};
using RowOrigins = std::vector<RowOrigin>;

struct PackageCheck {
  bool readable = false;   // the file could be opened
  int packageVersion = 0;  // 4 or 5 by its header; 0 when the layout is not recognised
  int rows = 0;            // data rows read
  std::vector<PackageFinding> findings;

  // Readable, and no finding but warnings.
  bool clean() const { return readable && warnings() == findings.size(); }
  std::size_t warnings() const;
  // One line (GBK, no line break): "检查通过" or "检查发现 N 处问题", followed by
  // "（N 处提醒）" or "（另有 N 处提醒）" when there are warnings.
  std::string verdict() const;
};

// Checks the package at `path` (GBK). Its pictures are looked for in `pictureFolder`;
// when empty, the folder the runner uses: beside the file, named after the file name up to
// its first ".". With `origins` (the run's own account of its rows) a finding names the
// item's list row as the run's report does: "第 39 个宝贝 ID（数据包第 38 行）：". A row
// whose id is not the one the run put there (the file was edited since) takes the list row
// of its id, and none when the run never had that id.
PackageCheck checkPackage(const std::string& path, const std::string& pictureFolder = {},
                          const RowOrigins* origins = nullptr);

}  // namespace tessaly
