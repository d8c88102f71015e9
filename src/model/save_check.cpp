#include "model/save_check.hpp"

#include <unistd.h>

#include <filesystem>

#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

bool writableFolder(const fs::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The folder must exist as a writable folder, or its nearest existing ancestor must be
// one (the missing folders are created when the run starts).
std::string folderProblem(const fs::path& folder) {
  std::error_code ec;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    const fs::file_status status = fs::status(p, ec);
    if (status.type() == fs::file_type::not_found) {
      if (p == p.parent_path()) break;
      continue;
    }
    if (status.type() != fs::file_type::directory) return p.string() + " 不是文件夹";
    if (!writableFolder(p)) return "文件夹 " + p.string() + " 不可写";
    return "";
  }
  return "文件夹 " + folder.string() + " 无法创建";
}

}  // namespace

SaveCheck checkSaveTarget(const std::string& utf8Path) {
  SaveCheck check;
  if (utf8Path.find_first_not_of(" \t") == std::string::npos) {
    check.problem = "保存路径为空";
    return check;
  }
  if (utf8Path.back() == '/') {
    check.problem = utf8Path + " 以“/”结尾，没有文件名";
    return check;
  }
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(utf8Path), ec).lexically_normal();
  std::string name = path.filename().string();
  // As the save dialog does: a name without an extension becomes a CSV file.
  if (name.find('.') == std::string::npos) {
    name += ".csv";
    path.replace_filename(name);
  }
  check.csvPath = path.string();
  check.target = SaveTarget(gbkPath(check.csvPath));
  if (check.target.baseName().empty()) {
    check.problem = check.csvPath + " 的文件名在第一个“.”之前为空，图片文件夹无从命名";
    return check;
  }
  // The folder the run will use, named as it names it.
  const std::string pictureFolder = fileSystemPath(check.target.pictureFolder());
  const fs::path pictures(pictureFolder);
  // The description names its pictures by this folder's path, and the seller tool reads
  // that path as GBK: a character GBK cannot hold would point it at nothing.
  if (const std::string outside = charactersOutsideGbk(check.target.pictureFolder());
      !outside.empty()) {
    check.problem = "图片文件夹 " + pictureFolder + " 的路径含有 GBK 无法表示的字符（" + outside +
                    "），卖家工具读不到其中的图片；请换一个保存路径";
    return check;
  }

  if (const std::string problem = folderProblem(path.parent_path()); !problem.empty()) {
    check.problem = problem;
    return check;
  }
  const fs::file_status file = fs::status(path, ec);
  if (fs::is_directory(file)) {
    check.problem = check.csvPath + " 是一个文件夹";
    return check;
  }
  if (fs::exists(file)) {
    if (!fs::is_regular_file(file)) {
      check.problem = check.csvPath + " 不是普通文件";
      return check;
    }
    check.packageExists = true;
  }
  const fs::file_status folder = fs::status(pictures, ec);
  if (fs::exists(folder)) {
    if (!fs::is_directory(folder)) {
      check.problem = "图片文件夹 " + pictureFolder + " 已存在且不是文件夹";
      return check;
    }
    if (!writableFolder(pictures)) {
      check.problem = "图片文件夹 " + pictureFolder + " 不可写";
      return check;
    }
  }
  return check;
}

}  // namespace tessaly
