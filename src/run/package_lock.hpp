#pragma once
// One writer per package. A run holds an exclusive lock on a file beside its journal
// (".tessaly-lock" in the picture folder) from before it touches anything until its last
// worker has ended; the file names the holder's process. The kernel drops the lock with
// the process, so a crash never leaves the package held.
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// pictureFolder + "/.tessaly-lock".
std::string packageLockPath(std::string_view pictureFolder);

// The process that holds the lock of the package whose picture folder this is (0 when
// its id cannot be read); nothing when none does. Creates nothing.
std::optional<long> packageHolder(std::string_view pictureFolder);

class PackageLock {
 public:
  enum class Result { Taken, Held, Failed };

  PackageLock() = default;
  ~PackageLock();
  PackageLock(const PackageLock&) = delete;
  PackageLock& operator=(const PackageLock&) = delete;

  // Takes the lock of the package whose picture folder (which must exist) this is. Held:
  // another run has it, holder() says which process. Failed: the lock file cannot be
  // made, error() says why.
  Result acquire(std::string_view pictureFolder);
  // Removes the lock file and lets the lock go; the next run may take it at once.
  void release();
  bool held() const { return fd_ >= 0; }
  long holder() const { return holder_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string path_;  // as the file system names it
  long holder_ = 0;
  std::string error_;
};

}  // namespace tessaly
