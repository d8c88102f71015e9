#include "run/package_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "support/file_io.hpp"

namespace tessaly {
namespace {

// The holder's process id as it wrote it; 0 when there is none (yet).
long readHolder(int fd) {
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  long pid = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    pid = pid * 10 + (text[i] - '0');
  return pid;
}

// A holder writes its id right after taking the lock: give it a moment.
long waitForHolder(int fd) {
  long pid = readHolder(fd);
  for (int i = 0; pid == 0 && i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pid = readHolder(fd);
  }
  return pid;
}

bool sameFile(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

std::string packageLockPath(std::string_view pictureFolder) {
  std::string path(pictureFolder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + ".tessaly-lock";
}

std::optional<long> packageHolder(std::string_view pictureFolder) {
  const std::string path = fileSystemPath(packageLockPath(pictureFolder));
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<long> holder;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) holder = waitForHolder(fd);
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return holder;
}

PackageLock::~PackageLock() {
  release();
}

PackageLock::Result PackageLock::acquire(std::string_view pictureFolder) {
  release();
  holder_ = 0;
  error_.clear();
  const std::string path = fileSystemPath(packageLockPath(pictureFolder));
  // A look at the lock by check or another run takes it for a moment: only a lock that
  // stays taken is a holder's.
  for (int attempt = 0; attempt < 40; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // A link in its place is never followed: it goes, and a file of our own replaces it.
      if (errno == ELOOP && ::unlink(path.c_str()) == 0) continue;
      error_ = gbkPath(path) + ": " + std::generic_category().message(errno);
      return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) holder_ = attempt % 8 == 7 ? waitForHolder(fd) : readHolder(fd);
      ::close(fd);
      if (error != EWOULDBLOCK) {
        error_ = gbkPath(path) + ": " + std::generic_category().message(error);
        return Result::Failed;
      }
      if (attempt >= 7) return Result::Held;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Its last holder may have removed the file between our open and our lock: then the
    // lock is on a file nobody else can find, and the one now at the path counts.
    if (!sameFile(fd, path)) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
      error_ = gbkPath(path) + ": " + std::generic_category().message(errno);
      ::close(fd);
      return Result::Failed;
    }
    fd_ = fd;
    path_ = path;
    return Result::Taken;
  }
  error_ = gbkPath(path) + ": " + std::generic_category().message(EAGAIN);
  return Result::Failed;
}

void PackageLock::release() {
  if (fd_ < 0) return;
  // Removed while still held, so no run can take the lock of a file that is going.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace tessaly
