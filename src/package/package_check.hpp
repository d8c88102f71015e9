#pragma once
// Reads a written data package back the way the seller tool will and says, row by row,
// what would go wrong on import: a header or field count that does not fit its layout,
// text that lost characters on the way into GBK, an over-long title, an unusable price,
// pictures that are missing, empty or not pictures at all. The file is read as a stream,
// so a package of any size is checked in bounded memory.
#include <string>
#include <vector>

namespace tessaly {

struct PackageFinding {
  int row = 0;          // 1-based data row; 0 for the file itself or its header
  std::string itemId;   // GBK; the row's numeric id when it has one
  std::string code;     // ASCII, for reports (see kinds in package_check.cpp)
  std::string text;     // GBK, one line for people
  std::string subject;  // GBK: the field, picture file or address concerned; may be empty
};

struct PackageCheck {
  bool readable = false;   // the file could be opened
  int packageVersion = 0;  // 4 or 5 by its header; 0 when the layout is not recognised
  int rows = 0;            // data rows read
  std::vector<PackageFinding> findings;

  bool clean() const { return readable && findings.empty(); }
  // One line (GBK, no line break): "检查通过" or "检查发现 N 处问题".
  std::string verdict() const;
};

// Checks the package at `path` (GBK). Its pictures are looked for in `pictureFolder`;
// when empty, the folder the runner uses: beside the file, named after the file name up to
// its first ".".
PackageCheck checkPackage(const std::string& path, const std::string& pictureFolder = {});

}  // namespace tessaly
