#include "support/picture_type.hpp"

#include <utility>

#include "support/gbk.hpp"

namespace tessaly {

std::string pictureSignature(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string signature;
  for (const char byte : bytes.substr(0, 10)) {
    const auto b = static_cast<unsigned char>(byte);
    if (b == 0) {
      signature += "00";
      continue;
    }
    if (b >> 4) signature += kHex[b >> 4];
    signature += kHex[b & 0xF];
  }
  return signature;
}

namespace {

// "RIFF", four bytes of length, "WEBP".
bool isWebp(std::string_view bytes) {
  return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

}  // namespace

std::string detectPictureType(std::string_view bytes) {
  // Ahead of the table, whose "RIFF" row would name it an animated cursor.
  if (isWebp(bytes)) return "webp";
  static const std::pair<const char*, const char*> kTable[] = {
      {"FFD8", "jpg"},         {"3C21444F435459504520", "jpg"},
      {"0000100000", "tga"},   {"474946383961", "gif"},
      {"474946383761", "gif"}, {"89504E47", "png"},
      {"424D", "bmp"},         {"4D4D", "tiff"},
      {"4949", "tiff"},        {"00001001002020", "ico"},
      {"464F524D", "iff"},     {"52494646", "ani"},
  };
  const std::string signature = pictureSignature(bytes);
  for (const auto& [prefix, type] : kTable)
    if (std::string_view(signature).starts_with(prefix)) return type;
  static const std::string kUnknown = gbk("你杯具了 无法识别 特征码:");
  return kUnknown + signature;
}

bool isKnownPicture(std::string_view bytes) {
  return detectPictureType(bytes).find(':') == std::string::npos &&
         !pictureSignature(bytes).starts_with("3C21444F435459504520");  // "<!DOCTYPE "
}

bool isWebPicture(std::string_view bytes) {
  // By the bytes themselves: the signature text's short bytes can line up into a
  // pattern that no byte holds.
  static constexpr std::string_view kOpenings[] = {"\xFF\xD8", "\x89PNG", "GIF89a", "GIF87a", "BM"};
  for (const std::string_view opening : kOpenings)
    if (bytes.starts_with(opening)) return true;
  return isWebp(bytes);
}

}  // namespace tessaly
