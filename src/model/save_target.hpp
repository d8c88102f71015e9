#pragma once
// Where a run writes. Everything follows from the package path alone, so the package,
// its picture folder (which also holds the run's journal) and its report can never point
// at different places.
#include <string>

namespace tessaly {

class SaveTarget {
 public:
  SaveTarget() = default;
  // The package path (GBK) as chosen; nothing is checked or created.
  explicit SaveTarget(std::string packagePath);

  bool empty() const { return packagePath_.empty(); }
  const std::string& packagePath() const { return packagePath_; }
  // Up to and including the last "/"; empty when there is none.
  std::string folder() const;
  // The file name up to its first "."; empty when it has no "." or starts with one.
  std::string baseName() const;
  // folder() + baseName() made absolute, so that description addresses rewritten to it
  // ("file://" + path) can be opened from anywhere.
  std::string pictureFolder() const;
  // The file name's last extension replaced by ".report.json" (appended when it has
  // none).
  std::string reportPath() const;

 private:
  std::string packagePath_;
};

}  // namespace tessaly
