#pragma once
// Local files as a package names them. A package may come from anywhere, so the files it
// names are looked at only inside its picture folder: a path is resolved first (".", "..",
// symbolic links, as the system would follow them) and compared with the folder's own
// resolved path, and a file inside is opened one folder at a time from the picture folder
// down, never through a link, and only when it is a regular file. Nothing outside the
// folder is ever opened (a pipe would block, a device never end).
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessaly {

// A description's reference to a local file: a "file:" address in any letter case with
// any number of slashes, a Windows drive path ("C:\...", "c:/..."), or a network share
// ("\\host\share").
struct LocalReference {
  std::size_t at = 0;  // where it starts in the description
  std::string text;    // as the description writes it (GBK)
  // The local path it names (GBK); empty when that is no path of this machine (a drive
  // letter, a share, a "file:" address naming another host or holding a backslash).
  std::string path;
};

// Every local reference in a description, in order. A reference ends where the quote that
// opened it closes (a folder named after a title may hold the other quote and blanks), or
// at a blank, quote or ">" when no quote opened it.
std::vector<LocalReference> localReferences(std::string_view desc);

// What a path names, seen from the picture folder.
struct LocalFile {
  enum class Place { Outside, Missing, File } place = Place::Missing;
  long long size = 0;
  std::string head;  // its first bytes
};

class FolderFiles {
 public:
  explicit FolderFiles(const std::string& gbkFolder);
  ~FolderFiles();
  FolderFiles(const FolderFiles&) = delete;
  FolderFiles& operator=(const FolderFiles&) = delete;

  // The file at `gbkPath` (absolute, or relative to the working folder): Outside when it
  // resolves outside the folder, Missing when it is no regular file inside it; its size
  // and first `headBytes` bytes otherwise.
  LocalFile probe(const std::string& gbkPath, std::size_t headBytes) const;

 private:
  std::filesystem::path resolved(const std::filesystem::path& given, std::error_code& ec) const;

  std::filesystem::path folder_;  // resolved
  // The folders resolved last (at most kKeptFolders), with the error of each that could
  // not be: a package names its files folder by folder, several in each.
  struct Resolved {
    std::filesystem::path path;
    std::error_code error;
  };
  static constexpr std::size_t kKeptFolders = 16;
  mutable std::map<std::filesystem::path, Resolved> folders_;
  // The folder the last file was found in, kept open for the next (a package's files come
  // folder by folder): gone down to one name at a time and never through a link, as for
  // every file. Its names below the folder, and its descriptor (-1: none).
  mutable std::string lastFolder_;
  mutable int lastFolderFd_ = -1;
};

}  // namespace tessaly
