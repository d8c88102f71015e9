// A package from anywhere (ours, another program's, a hand edit) read back by the check:
// whatever its bytes, the check ends without a fault, names rows that exist, and opens
// nothing outside the picture folder, whatever its picture names and descriptions point
// at. Beside the picture folder lies a folder the check must never open a file of (a pipe
// no one writes to, a picture), reached from inside the picture folder through links to
// the picture (link.png, out.tbi) and one to the folder (away); "@OUT@" in the input stands for
// that folder's path and "@PKG@" for the picture folder's, so that seeds can name both.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.hpp"
#include "package/package_check.hpp"
#include "support/file_io.hpp"

namespace {

std::string replaced(std::string text, const std::string& token, const std::string& by) {
  for (std::size_t at = 0; (at = text.find(token, at)) != std::string::npos; at += by.size())
    text.replace(at, token.size(), by);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  static const tessaly::fuzz::ScratchPath scratch("package_check_fuzz");
  const std::string& folder = scratch.path();
  const std::string pictures = folder + "/pkg";
  const std::string outside = folder + "/outside";
  // Watches the outside folder for any file of it being opened or read.
  static const int watch = [&] {
    if (!tessaly::makeDirectories(pictures) || !tessaly::makeDirectories(outside))
      fail("cannot make the folders");
    if (!tessaly::writeWholeFile(outside + "/secret.png", "\x89PNG\r\n\x1a\n").ok ||
        ::mkfifo((outside + "/pipe").c_str(), 0600) != 0 ||
        ::symlink((outside + "/secret.png").c_str(), (pictures + "/link.png").c_str()) != 0 ||
        ::symlink((outside + "/secret.png").c_str(), (pictures + "/out.tbi").c_str()) != 0 ||
        ::symlink(outside.c_str(), (pictures + "/away").c_str()) != 0)
      fail("cannot lay out the outside folder");
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, outside.c_str(), IN_OPEN | IN_ACCESS) < 0)
      fail("cannot watch the outside folder");
    return fd;
  }();
  const std::string bytes =
      replaced(replaced(std::string(tessaly::fuzz::asText(data, size)), "@OUT@", outside), "@PKG@",
               pictures);
  if (!tessaly::writeWholeFile(folder + "/pkg.csv", bytes).ok) fail("cannot write the package");

  // A run's account of its rows, for ids the seeds use: some rows keep their place, some
  // moved, most are unknown.
  static const tessaly::RowOrigins origins = {{3, "1001"}, {1, "1002"}, {2, "100100000954"}};
  const tessaly::PackageCheck check = tessaly::checkPackage(folder + "/pkg.csv", {}, &origins);
  char events[4096];
  if (::read(watch, events, sizeof events) > 0)
    fail("a file outside the picture folder was opened", bytes);
  if (!check.readable) fail("a written package cannot be read", bytes);
  if (check.rows < 0) fail("a negative row count", bytes);
  for (const tessaly::PackageFinding& f : check.findings) {
    if (f.row < 0 || f.row > check.rows) fail("a finding on a row that was not read", bytes);
    if (f.code.empty() || f.text.empty()) fail("a finding without its code or text", bytes);
    if (f.listRow != 0 && (f.row == 0 || f.itemId.empty()))
      fail("a list row named for a finding without a row and id", bytes);
  }
  if (check.verdict().empty()) fail("no verdict", bytes);
  return 0;
}
