/*
 * Derives each place a run writes from the package path alone: folder and base name come from
 * splitSavePath, the picture folder joins them and makes the result absolute, and the report path
 * swaps the file name's last extension.
 */
#include "model/save_target.hpp"

#include <filesystem>
#include <utility>

#include "model/save_path.hpp"
#include "support/file_io.hpp"

namespace tessaly {

SaveTarget::SaveTarget(std::string packagePath) : packagePath_(std::move(packagePath)) {}

std::string SaveTarget::folder() const {
  return splitSavePath(packagePath_).folder;
}

std::string SaveTarget::baseName() const {
  return splitSavePath(packagePath_).baseName;
}

std::string SaveTarget::pictureFolder() const {
  const SavePathParts parts = splitSavePath(packagePath_);
  const std::string folder = parts.folder + parts.baseName;
  std::error_code ec;
  const auto path = std::filesystem::absolute(fileSystemPath(folder), ec);
  // When the path cannot be made absolute, the plain join of folder and base name is returned
  // unchanged.
  return ec ? folder : gbkPath(path.lexically_normal().string());
}

std::string SaveTarget::reportPath() const {
  std::string path(packagePath_);
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // Only a dot inside the file name and after its first byte counts, so "/a.b/c" gives
  // "/a.b/c.report.json" and ".x" gives ".x.report.json".
  if (dot != std::string::npos && dot > nameStart) path.resize(dot);
  return path + ".report.json";
}

}  // namespace tessaly
