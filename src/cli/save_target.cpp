#include "cli/save_target.hpp"

#include <unistd.h>

#include <filesystem>

#include "support/gbk.hpp"

namespace tessaly::cli {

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

SaveTarget checkSaveTarget(const std::string& utf8Path) {
  SaveTarget target;
  if (utf8Path.find_first_not_of(" \t") == std::string::npos) {
    target.problem = "保存路径为空";
    return target;
  }
  if (utf8Path.back() == '/') {
    target.problem = utf8Path + " 以“/”结尾，没有文件名";
    return target;
  }
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(utf8Path), ec).lexically_normal();
  std::string name = path.filename().string();
  // As the save dialog does: a name without an extension becomes a CSV file.
  if (name.find('.') == std::string::npos) {
    name += ".csv";
    path.replace_filename(name);
  }
  target.csvPath = path.string();
  const std::string baseName = name.substr(0, name.find('.'));
  if (baseName.empty()) {
    target.problem = target.csvPath + " 的文件名在第一个“.”之前为空，图片文件夹无从命名";
    return target;
  }
  const fs::path pictures = path.parent_path() / baseName;
  target.pictureFolder = pictures.string();
  // The description names its pictures by this folder's path, and the seller tool reads
  // that path as GBK: a character GBK cannot hold would point it at nothing.
  if (const std::string outside = charactersOutsideGbk(utf8ToPathText(target.pictureFolder));
      !outside.empty()) {
    target.problem = "图片文件夹 " + target.pictureFolder + " 的路径含有 GBK 无法表示的字符（" +
                     outside + "），卖家工具读不到其中的图片；请换一个保存路径";
    return target;
  }

  if (const std::string problem = folderProblem(path.parent_path()); !problem.empty()) {
    target.problem = problem;
    return target;
  }
  const fs::file_status file = fs::status(path, ec);
  if (fs::is_directory(file)) {
    target.problem = target.csvPath + " 是一个文件夹";
    return target;
  }
  if (fs::exists(file)) {
    if (!fs::is_regular_file(file)) {
      target.problem = target.csvPath + " 不是普通文件";
      return target;
    }
    target.packageExists = true;
  }
  const fs::file_status folder = fs::status(pictures, ec);
  if (fs::exists(folder)) {
    if (!fs::is_directory(folder)) {
      target.problem = "图片文件夹 " + target.pictureFolder + " 已存在且不是文件夹";
      return target;
    }
    if (!writableFolder(pictures)) {
      target.problem = "图片文件夹 " + target.pictureFolder + " 不可写";
      return target;
    }
  }
  return target;
}

}  // namespace tessaly::cli
