// Folder and file names made from outside text: the folder a title gives is one name
// (never empty, never "." or "..", never over the file system's 255 bytes, never a path),
// and pathInsideFolder says "inside" only for paths that lead below the folder, also
// through the links in it.
//
// Input: title, NUL, item id, NUL, a path below the scratch folder.
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "package/pictures.hpp"
#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace fs = std::filesystem;

namespace {

// A picture folder with a folder inside, a link to it and a link leading out, and one
// without links; made once.
const tessaly::fuzz::ScratchPath& scratch() {
  static const tessaly::fuzz::ScratchPath path("path_fuzz");
  static const bool made = [] {
    const fs::path root = fs::path(path.path()) / "pkg";
    fs::create_directories(root / "in");
    fs::create_directories(fs::path(path.path()) / "plain");
    std::error_code ignored;
    fs::create_directory_symlink(root / "in", root / "inner", ignored);
    fs::create_directory_symlink(path.path(), root / "out", ignored);
    return true;
  }();
  (void)made;
  return path;
}

// Where the path leads, links followed as far as they exist.
fs::path leadsTo(const std::string& path) {
  std::error_code error;
  const fs::path real = fs::weakly_canonical(path, error);
  return error ? fs::path(path).lexically_normal() : real;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  std::string_view input = tessaly::fuzz::asText(data, size);
  const std::string title(tessaly::fuzz::takeUntil(input, std::string_view("\0", 1)));
  const std::string itemId(tessaly::fuzz::takeUntil(input, std::string_view("\0", 1)));
  const std::string below(input);

  const std::string name = tessaly::titleFolderName(title, itemId);
  const std::string onDisk = tessaly::fileSystemPath(name);
  if (name.empty()) fail("a title folder without a name", title);
  if (name == "." || name == "..") fail("a title folder named . or ..", title);
  if (onDisk.size() > 255) fail("a title folder name over 255 bytes", title);
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    fail("a title folder name that is a path", title);

  const std::string plain = scratch().path() + "/plain";
  if (!tessaly::pathInsideFolder(plain, plain + "/" + name))
    fail("a title folder outside the picture folder", title);

  const std::string folder = scratch().path() + "/pkg";
  if (below.find('\0') != std::string::npos) return 0;  // no file system name holds one
  const std::string path = folder + "/" + below;
  if (!tessaly::pathInsideFolder(folder, path)) return 0;
  const std::string real = leadsTo(tessaly::fileSystemPath(path)).string();
  if (!real.starts_with(leadsTo(folder).string() + "/"))
    fail("a path called inside leads elsewhere", below);
  return 0;
}
