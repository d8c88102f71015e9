#include "model/save_path.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "model/endpoints.hpp"
#include "support/file_io.hpp"

namespace tessaly {

std::string defaultSavePath(std::string_view runDirectory) {
  return defaultSavePath(runDirectory,
                         std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

std::string defaultSavePath(std::string_view runDirectory, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  // The local wall-clock reading taken as if it were UTC, less eight hours.
  const long long seconds = static_cast<long long>(timegm(&local)) - 8 * 3600;
  std::string path(runDirectory);
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  return path + "csv" + std::to_string(seconds) + ".csv";
}

SavePathParts splitSavePath(std::string_view path) {
  // Neither "/" nor "." occurs as a GBK trail byte, so byte searches are safe.
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(nameStart);
  const std::size_t dot = name.find('.');
  return {std::string(path.substr(0, nameStart)),
          dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot))};
}

namespace {

// The nearest folder on the way up that exists decides whether the rest can be made.
bool folderUsable(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path p = folder;
  while (!std::filesystem::exists(p, ec)) {
    if (ec || !p.has_relative_path()) return false;
    p = p.parent_path();
  }
  return std::filesystem::is_directory(p, ec) && ::access(p.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::optional<std::string> checkedSavePath(std::string_view typed) {
  std::string path(typed);
  if (path.find('.') == std::string::npos) path += ".csv";
  const SavePathParts parts = splitSavePath(path);
  if (parts.baseName.empty() || parts.folder.empty() || parts.folder.front() != kPathSeparator)
    return std::nullopt;
  std::error_code ec;
  if (std::filesystem::is_directory(fileSystemPath(path), ec)) return std::nullopt;
  if (!folderUsable(fileSystemPath(parts.folder))) return std::nullopt;
  return path;
}

}  // namespace tessaly
