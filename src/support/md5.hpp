#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace tessaly {

// MD5 of the bytes as 32 hexadecimal characters, lower case (picture names).
std::string md5Hex(std::string_view bytes);
// The same digest in upper case (request signatures).
std::string md5HexUpper(std::string_view bytes);

// The same digest over bytes that come piece by piece: md5Hex of their concatenation,
// without ever holding it whole.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(std::string_view bytes);
  std::string hex();  // ends the digest

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
