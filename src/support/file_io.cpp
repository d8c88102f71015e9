/*
 * Reads and writes files named by GBK path texts, converting each path to the file system's UTF-8
 * form just before the system call. Whole writes come in three kinds: in place, as a new file that
 * never goes through a link, or atomically through a temporary file renamed over the target.
 * writeFileAtomically takes its contents piece by piece from a producer and gathers them into
 * large writes. Failures come back as a WriteResult naming the path and the system's reason for
 * the errno.
 */
#include "support/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/gbk.hpp"

namespace tessaly {
namespace {

// The standard text for an errno value; it is appended to the path without conversion.
std::string reason(int error) {
  return std::generic_category().message(error);
}

WriteResult failure(std::string_view gbkPath, int error) {
  return {false, std::string(gbkPath) + ": " + reason(error)};
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the close's own error (a full disk may only show here).
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// 0 or the errno of the first failing write.
int writeAll(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the rest is retried until all are written, and an
  // interrupted call is simply repeated.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

constexpr std::size_t kGatherBytes = 1 << 18;

// a.json gives ., /a.json gives /, and x/y/a.json gives x/y.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string fileSystemPath(std::string_view gbkPath) {
  return pathTextToUtf8(gbkPath);
}

std::string gbkPath(std::string_view fileSystemPath) {
  return utf8ToPathText(fileSystemPath);
}

std::optional<std::string> readWholeFile(std::string_view gbkPath) {
  FileDescriptor file(::open(fileSystemPath(gbkPath).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  // A folder can be opened read-only, so it is turned away here.
  if (::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  std::string bytes;
  // The size is only a hint for reserving. The loop reads until end of file, which also covers
  // pipes and files that grow meanwhile.
  if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

WriteResult writeWholeFile(std::string_view gbkPath, std::string_view bytes) {
  if (gbkPath.empty()) return failure(gbkPath, ENOENT);
  FileDescriptor file(
      ::open(fileSystemPath(gbkPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return failure(gbkPath, errno);
  if (const int error = writeAll(file.get(), bytes)) return failure(gbkPath, error);
  if (const int error = file.close()) return failure(gbkPath, error);
  return {true, {}};
}

int openNewFile(std::string_view gbkPath, int flags) {
  if (gbkPath.empty()) {
    errno = ENOENT;
    return -1;
  }
  const std::string path = fileSystemPath(gbkPath);
  // What stands at the name (a file, a link) is removed and never written through;
  // another process may put something back in between: a few tries. Mostly nothing is
  // there, so the file is made first and removed only when it was.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | flags, 0666);
    // Any error other than an existing name ends the attempt with that errno. O_NOFOLLOW together
    // with O_EXCL means even a link at the name counts as existing.
    if (fd >= 0 || errno != EEXIST) return fd;
    // Another process may already have removed the name, which is fine; any other unlink error is
    // returned with its errno.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  }
  errno = EEXIST;
  return -1;
}

WriteResult writeNewFile(std::string_view gbkPath, std::string_view bytes) {
  FileDescriptor file(openNewFile(gbkPath));
  if (!file.valid()) return failure(gbkPath, errno);
  if (const int error = writeAll(file.get(), bytes)) return failure(gbkPath, error);
  if (const int error = file.close()) return failure(gbkPath, error);
  return {true, {}};
}

WriteResult writeFileAtomically(std::string_view gbkPath, const FileProducer& produce,
                                AtLink atLink) {
  if (gbkPath.empty()) return failure(gbkPath, ENOENT);
  std::string target = fileSystemPath(gbkPath);
  struct stat info {};
  // With ReplaceIt, lstat sees a link as a link, so a link counts as no existing file: its
  // permissions are not copied and the rename replaces the link itself.
  const bool exists = atLink == AtLink::FollowIt
                          ? ::stat(target.c_str(), &info) == 0
                          : ::lstat(target.c_str(), &info) == 0 && !S_ISLNK(info.st_mode);
  if (exists && S_ISDIR(info.st_mode)) return failure(gbkPath, EISDIR);
  struct stat linkInfo {};
  if (atLink == AtLink::FollowIt && ::lstat(target.c_str(), &linkInfo) == 0 &&
      S_ISLNK(linkInfo.st_mode)) {
    // Replace what the link points at, not the link itself.
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  // The temporary file must sit in the target's folder: rename is only atomic within
  // one file system. A hidden name with the process id and a counter never collides
  // with another writer, and O_EXCL makes sure of it.
  static std::atomic<unsigned> counter{0};
  const std::string folder = folderOf(target);
  const std::string baseName = target.substr(target.rfind('/') + 1);
  std::string temporary;
  int fd = -1;
  // For example, target /d/r.json from process 42 with counter 7 tries /d/.r.json.42-7.tmp. Only a
  // name clash moves on to the next counter, up to 100 times.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + "/." + baseName + "." + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1)) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failure(gbkPath, errno);
  FileDescriptor file(fd);

  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return failure(gbkPath, error);
  };
  // Only the permission bits are copied; owner and times are those of the new file.
  if (exists) ::fchmod(file.get(), info.st_mode & 07777);
  // Pieces are gathered into large writes: a package arrives one row at a time.
  std::string pending;
  int writeError = 0;
  const auto flush = [&] {
    if (!writeError) writeError = writeAll(file.get(), pending);
    pending.clear();
    return writeError == 0;
  };
  const FileSink put = [&](std::string_view piece) {
    if (writeError) return false;
    // A piece that still leaves the buffer under 256 KiB is kept. Otherwise the buffer is written
    // and then the piece itself, unbuffered, so a large piece is never copied.
    if (pending.size() + piece.size() < kGatherBytes) {
      pending += piece;
      return true;
    }
    return flush() && (writeError = writeAll(file.get(), piece)) == 0;
  };
  // A producer's error text goes back unchanged, without the path, and the temporary is removed.
  const std::string producerError = produce(put);
  if (!producerError.empty()) {
    ::unlink(temporary.c_str());
    return {false, producerError};
  }
  if (!flush()) return fail(writeError);
  // fsync runs before rename, so after a crash the name points at complete contents rather than a
  // file whose data never reached the disk.
  if (::fsync(file.get()) != 0) return fail(errno);
  if (const int error = file.close()) return fail(error);
  // rename replaces the target in one step. On failure the temporary is removed and the old file
  // is left untouched.
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  return {true, {}};
}

void removeLeftTemporaries(std::string_view gbkPath) {
  const std::string target = fileSystemPath(gbkPath);
  const std::size_t slash = target.rfind('/');
  const std::string folder = folderOf(target);
  const std::string prefix =
      "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".";
  // The names writeFileAtomically gives: prefix, process id, "-", counter, ".tmp".
  const auto isTemporary = [&prefix](const std::string& name) {
    // For target r.json, .r.json.42-7.tmp matches. .r.json.42.tmp has no dash and .r.json.a-7.tmp
    // has a non-digit, so neither is removed.
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return false;
    const std::string_view middle(name.data() + prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t dash = middle.find('-');
    const auto digits = [](std::string_view text) {
      return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(middle.substr(0, dash)) &&
           digits(middle.substr(dash + 1));
  };
  std::error_code ec;
  // An unreadable folder or an error partway stops the scan silently, and unlink failures are
  // ignored too.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (isTemporary(name)) ::unlink((folder + "/" + name).c_str());
  }
}

WriteResult writeWholeFileAtomically(std::string_view gbkPath, std::string_view bytes,
                                     AtLink atLink) {
  return writeFileAtomically(
      gbkPath,
      [bytes](const FileSink& put) {
        // The sink's result is not checked here: a failed write is already recorded and is
        // reported when writeFileAtomically flushes.
        put(bytes);
        return std::string();
      },
      atLink);
}

bool makeDirectories(std::string_view gbkPath) {
  if (gbkPath.empty()) return false;
  const std::filesystem::path folder(fileSystemPath(gbkPath));
  // Mostly only the last folder is missing: one call makes it.
  if (::mkdir(folder.c_str(), 0777) == 0) return true;
  std::error_code error;
  // An EEXIST from mkdir means something is already there, so only is_directory decides. Any other
  // error leads to an attempt to create the parents as well.
  if (errno != EEXIST) std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error);
}

std::string parentFolder(std::string_view gbkPath) {
  // "/" never occurs as a GBK trail byte, so a byte search is safe here.
  const std::size_t slash = gbkPath.rfind('/');
  if (slash == std::string_view::npos) return {};
  // x/a gives x, /a gives /, and a bare a gives empty text.
  if (slash == 0) return "/";
  return std::string(gbkPath.substr(0, slash));
}

bool fileExists(std::string_view gbkPath) {
  struct stat info {};
  return !gbkPath.empty() && ::stat(fileSystemPath(gbkPath).c_str(), &info) == 0;
}

bool isSymbolicLink(std::string_view gbkPath) {
  struct stat info {};
  return !gbkPath.empty() && ::lstat(fileSystemPath(gbkPath).c_str(), &info) == 0 &&
         S_ISLNK(info.st_mode);
}

std::optional<std::uint64_t> freeDiskBytes(std::string_view gbkPath) {
  struct statvfs info {};
  if (gbkPath.empty() || ::statvfs(fileSystemPath(gbkPath).c_str(), &info) != 0) return {};
  // The block count is widened to 64 bits before multiplying, so the product is taken in 64-bit
  // arithmetic.
  return std::uint64_t{info.f_bavail} * info.f_frsize;
}

}  // namespace tessaly
