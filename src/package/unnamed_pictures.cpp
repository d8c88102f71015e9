#include "package/unnamed_pictures.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "support/file_io.hpp"

namespace tessaly {

namespace {

bool isLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A picture name, 16 or 32 lower-case hexadecimal characters, as its bits: a run of tens
// of thousands of items names some hundred thousand pictures, and a set of them as text
// would take five times the memory.
struct NameBits {
  std::uint64_t high = 0, low = 0;
  std::uint8_t length = 0;
  auto operator<=>(const NameBits&) const = default;
};

NameBits bitsOf(std::string_view hex) {
  NameBits bits;
  bits.length = static_cast<std::uint8_t>(hex.size());
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    const std::uint64_t digit =
        c <= '9' ? static_cast<std::uint64_t>(c - '0') : static_cast<std::uint64_t>(c - 'a' + 10);
    std::uint64_t& half = i < 16 ? bits.high : bits.low;
    half = half << 4 | digit;
  }
  return bits;
}

// Every run of 16 or 32 lower-case hexadecimal characters in the file: the names its rows
// give pictures, sorted, each once. Read in pieces, never whole; kept in blocks, so that
// growing never copies them all at once.
std::deque<NameBits> namesIn(const std::string& fileSystemFile) {
  std::deque<NameBits> names;
  std::ifstream in(fileSystemFile, std::ios::binary);
  std::string run;
  const auto end = [&] {
    if (run.size() == 16 || run.size() == 32) names.push_back(bitsOf(run));
    run.clear();
  };
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      if (!isLowerHex(chunk[i])) {
        end();
      } else if (run.size() <= 32) {
        run += chunk[i];
      }
    }
  }
  end();
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  names.shrink_to_fit();
  return names;
}

bool isHexName(std::string_view stem, std::size_t length) {
  if (stem.size() != length) return false;
  for (char c : stem)
    if (!isLowerHex(c)) return false;
  return true;
}

}  // namespace

int removeUnnamedPictures(const std::string& packagePath, const std::string& pictureFolder,
                          long long sinceMillis) {
  namespace fs = std::filesystem;
  const std::deque<NameBits> named = namesIn(fileSystemPath(packagePath));
  if (named.empty()) return 0;  // a package that cannot be read names nothing we can trust
  int removed = 0;
  // A regular file (not a link) of ours, written since the run began and named nowhere.
  const auto sweep = [&](const fs::path& file, std::size_t length, bool tbi) {
    const std::string stem = file.stem().string();
    if (!isHexName(stem, length) || (tbi && file.extension() != ".tbi")) return;
    // The name first: most pictures are named, and those need no look at the disk.
    if (std::binary_search(named.begin(), named.end(), bitsOf(stem))) return;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<long long>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000 <
            sinceMillis)
      return;
    if (::unlink(file.c_str()) == 0) ++removed;
  };
  std::error_code ec;
  for (fs::directory_iterator it(fileSystemPath(pictureFolder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_regular_file(status)) {
      sweep(it->path(), 32, true);
    } else if (fs::is_directory(status)) {
      std::error_code inner;
      for (fs::directory_iterator copy(it->path(), inner), copyEnd; !inner && copy != copyEnd;
           copy.increment(inner))
        sweep(copy->path(), 16, false);
    }
  }
  return removed;
}

}  // namespace tessaly
