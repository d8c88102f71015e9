#include "package/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/file_io.hpp"
#include "support/gbk.hpp"

namespace tessaly {
namespace {

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isLetterOrDigit(char c) {
  return isLetter(c) || (c >= '0' && c <= '9');
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() < lowerCase.size()) return false;
  for (std::size_t i = 0; i < lowerCase.size(); ++i)
    if ((isLetter(text[i]) ? (text[i] | 0x20) : text[i]) != lowerCase[i]) return false;
  return true;
}

// The character before a position: none at the start, a Chinese character, or one byte.
struct Before {
  bool single = false;
  char byte = '\0';
};

// A drive path or a share starts a value: at the start of the text, after a Chinese
// character, a blank or a character that opens an attribute's value, so that neither
// "http://" nor a path inside an address ("/x:/y") reads as one.
bool startsValue(Before before) {
  if (!before.single) return true;
  const auto b = static_cast<unsigned char>(before.byte);
  return b <= 0x20 || std::string_view("\"'=(<>,;").find(before.byte) != std::string_view::npos;
}

// What ends a reference that follows `opener`.
const char* stopsAfter(Before before) {
  if (before.single && before.byte == '"') return "\"\r\n";
  if (before.single && before.byte == '\'') return "'\r\n";
  if (before.single && before.byte == '(') return ")\"' \t>\r\n";
  return "\"' \t>\r\n";
}

// The local path a "file:" address names, from what follows "file:"; empty when it names
// none of this machine. Two slashes put a host before the path ("file://host/share"), and
// only "localhost" is this machine; a drive letter or a backslash is a Windows path.
std::string filePath(std::string_view rest) {
  std::size_t slashes = 0;
  while (slashes < rest.size() && rest[slashes] == '/') ++slashes;
  std::string_view tail = rest.substr(slashes);
  if (tail.find('\\') != std::string_view::npos) return {};
  if (tail.size() >= 2 && isLetter(tail[0]) && (tail[1] == ':' || tail[1] == '|')) return {};
  if (slashes == 2) {
    static constexpr std::string_view kThisMachine = "localhost/";
    if (!startsWithIgnoringCase(tail, kThisMachine)) return {};
    tail.remove_prefix(kThisMachine.size() - 1);
    return std::string(tail);
  }
  return "/" + std::string(tail);
}

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<LocalReference> localReferences(std::string_view desc) {
  std::vector<LocalReference> found;
  Before before;
  for (std::size_t at = 0; at < desc.size();) {
    const std::size_t length = gbkCharLength(desc, at);
    if (length == 2) {
      before = {};
      at += 2;
      continue;
    }
    const std::string_view rest = desc.substr(at);
    const bool file =
        (!before.single || !isLetterOrDigit(before.byte)) && startsWithIgnoringCase(rest, "file:");
    const bool drive = startsValue(before) && rest.size() >= 3 && isLetter(rest[0]) &&
                       rest[1] == ':' && (rest[2] == '\\' || rest[2] == '/');
    const bool share = startsValue(before) && rest.size() >= 3 && rest[0] == '\\' &&
                       rest[1] == '\\' && rest[2] != '\\';
    if (!file && !drive && !share) {
      before = {true, desc[at]};
      ++at;
      continue;
    }
    // Stops are ASCII below 0x40, never the second byte of a Chinese character.
    std::size_t end = desc.find_first_of(stopsAfter(before), at);
    if (end == std::string_view::npos) end = desc.size();
    LocalReference reference;
    reference.at = at;
    reference.text = desc.substr(at, end - at);
    if (file) reference.path = filePath(desc.substr(at + 5, end - at - 5));
    found.push_back(std::move(reference));
    before = {true, desc[end - 1]};
    at = end;
  }
  return found;
}

FolderFiles::FolderFiles(const std::string& gbkFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = fs::absolute(fileSystemPath(gbkFolder), ec);
  if (ec) folder = fileSystemPath(gbkFolder);
  folder_ = fs::weakly_canonical(folder, ec);
  if (ec) folder_ = folder.lexically_normal();
  if (!folder_.has_filename() && folder_.has_relative_path()) folder_ = folder_.parent_path();
}

// The path resolved as std::filesystem::weakly_canonical resolves it. A name that is no
// link adds nothing to the resolution of its folder, so its folder's is taken (and kept
// for the next files there); a link, a name like "." or a name the system cannot even
// look at is resolved in full.
std::filesystem::path FolderFiles::resolved(const std::filesystem::path& given,
                                            std::error_code& ec) const {
  namespace fs = std::filesystem;
  const fs::path name = given.filename();
  struct stat info {};
  const bool looked = ::lstat(given.c_str(), &info) == 0;
  if (name.empty() || name == "." || name == ".." || (looked && S_ISLNK(info.st_mode)) ||
      (!looked && errno != ENOENT && errno != ENOTDIR))
    return fs::weakly_canonical(given, ec);
  fs::path folder = given.parent_path();
  auto it = folders_.find(folder);
  if (it == folders_.end()) {
    // Each item has a folder of its own: a large package's would all be kept otherwise.
    if (folders_.size() >= kKeptFolders) folders_.clear();
    it = folders_.emplace(std::move(folder), Resolved{}).first;
    it->second.path = fs::weakly_canonical(it->first, it->second.error);
  }
  ec = it->second.error;
  return ec ? fs::path() : it->second.path / name;
}

FolderFiles::~FolderFiles() {
  if (lastFolderFd_ >= 0) ::close(lastFolderFd_);
}

LocalFile FolderFiles::probe(const std::string& gbkPath, std::size_t headBytes) const {
  namespace fs = std::filesystem;
  LocalFile file;
  std::error_code ec;
  const fs::path given = fs::absolute(fileSystemPath(gbkPath), ec);
  if (ec) {
    file.place = LocalFile::Place::Outside;  // where it is cannot be told
    return file;
  }
  // Links are followed by name only (no file is opened to resolve them); a path that
  // cannot be followed to its end (a link loop, a folder that may not be entered) is
  // judged by its text and never opened.
  const fs::path real = resolved(given, ec);
  const bool followed = !ec;
  const fs::path relative =
      (followed ? real : given.lexically_normal()).lexically_relative(folder_);
  if (relative.empty() || *relative.begin() == "..") {
    file.place = LocalFile::Place::Outside;
    return file;
  }
  if (!followed) return file;

  // Down from the folder one name at a time, never through a link: a folder swapped for
  // a link since the look above makes the file missing rather than somewhere else.
  const std::vector<fs::path> names(relative.begin(), relative.end());
  for (const fs::path& name : names)
    if (name.empty() || name == "." || name == "..") return file;
  std::string below;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) below += names[i].string() + '/';
  if (lastFolderFd_ < 0 || below != lastFolder_) {
    if (lastFolderFd_ >= 0) ::close(std::exchange(lastFolderFd_, -1));
    Descriptor folder(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return file;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      folder.reset(
          ::openat(folder.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (folder.get() < 0) return file;
    }
    lastFolderFd_ = folder.release();
    lastFolder_ = below;
  }
  const int folder = lastFolderFd_;
  const char* const last = names.back().c_str();
  struct stat info {};
  if (::fstatat(folder, last, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
    return file;
  // Read without touching its access time where the file is ours (the system allows that
  // to the owner only): a check leaves the files it looks at as they were.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int descriptor = ::openat(folder, last, kFlags | O_NOATIME);
  if (descriptor < 0 && errno == EPERM) descriptor = ::openat(folder, last, kFlags);
  const Descriptor opened(descriptor);
  if (opened.get() < 0 || ::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode)) return file;
  file.head.resize(headBytes);
  std::size_t got = 0;
  while (got < headBytes) {
    const ssize_t n = ::read(opened.get(), file.head.data() + got, headBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return file;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.head.resize(got);
  file.size = info.st_size;
  file.place = LocalFile::Place::File;
  return file;
}

}  // namespace tessaly
