#pragma once
// What the harnesses share: the raw input as text, and a loud end when a property breaks
// (libFuzzer keeps the input that aborted).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly::fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  bytes:");
    for (char c : detail.substr(0, 20000))
      std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

// A file or folder of the harness's own in /tmp, named after the process and removed
// when it ends.
class ScratchPath {
 public:
  explicit ScratchPath(const std::string& name)
      : path_("/tmp/tessaly_" + name + "_" + std::to_string(::getpid())) {}
  ~ScratchPath() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Splits the input at the first occurrence of `mark` (settings before it, document
// after), so that seeds stay readable files with a short prefix.
inline std::string_view takeUntil(std::string_view& text, std::string_view mark) {
  const auto at = text.find(mark);
  if (at == std::string_view::npos) return {};
  const std::string_view head = text.substr(0, at);
  text.remove_prefix(at + mark.size());
  return head;
}

}  // namespace tessaly::fuzz
