/*
 * Cuts an address into host, port and path with byte searches and percent-encodes request targets.
 * The port and path are both found from hostOfAddress's result, so where the host ends decides
 * where they are looked for.
 */
#include "net/address.hpp"

#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {

std::string hostOfAddress(std::string_view address, HostPort port) {
  std::size_t start = findText(address, "http://");
  start = start == kNotFound ? 0 : start + 7;
  std::string_view host = address.substr(start);
  host = host.substr(0, findText(host, "/"));
  if (port == HostPort::Drop) host = host.substr(0, findText(host, ":"));
  // Only Latin letters are lowered: the second byte of a GBK character may look like one.
  std::string out(host);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    // The byte after a GBK lead byte is skipped whole, so a trail byte in 'A'..'Z' stays as it is.
    if (gbkCharLength(out, i) == 2)
      ++i;
    else if (c >= 'A' && c <= 'Z')
      out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isWireHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  return true;
}

int portOfAddress(std::string_view address) {
  const std::string host = hostOfAddress(address, HostPort::Keep);
  const std::size_t colon = host.find(':');
  if (colon == std::string::npos) return 80;
  const double port = readDecimal(std::string_view(host).substr(colon + 1));
  // Out-of-range numbers stay out of range (and fail to connect) without overflowing.
  if (port < -1) return -1;
  if (port > 65536) return 65536;
  return static_cast<int>(port);
}

std::string pathOfAddress(std::string_view address) {
  const std::string host = hostOfAddress(address, HostPort::Drop);
  const std::size_t at = findText(address, host, 0, LetterCase::Ignored);
  if (at == kNotFound) return "/";
  const std::size_t slash = findText(address, "/", at + host.size());
  return slash == kNotFound ? "/" : std::string(address.substr(slash));
}

std::string encodeRequestTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (const char byte : target) {
    const auto c = static_cast<unsigned char>(byte);
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
      out += '%';
      // High nibble, then low nibble: a blank becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tessaly
