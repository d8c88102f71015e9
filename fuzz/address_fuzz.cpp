// Addresses on their way to the wire: whatever a page, an answer or a list file puts into
// an address, the host, the request target and the address libcurl gets hold no blank
// and no control byte, so nothing can end the request line or start a header of its own.
#include <string>

#include "fuzz_support.hpp"
#include "net/address.hpp"
#include "net/fetch.hpp"

namespace {

bool holdsBlankOrControl(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  const std::string_view address = tessaly::fuzz::asText(data, size);

  for (const tessaly::HostPort port : {tessaly::HostPort::Keep, tessaly::HostPort::Drop}) {
    const std::string host = tessaly::hostOfAddress(address, port);
    if (host.find('/') != std::string::npos) fail("a host holds a slash", address);
    if (port == tessaly::HostPort::Drop && host.find(':') != std::string::npos)
      fail("a host without its port holds a colon", address);
  }

  const std::string target = tessaly::encodeRequestTarget(tessaly::pathOfAddress(address));
  if (target.empty() || target.front() != '/')
    fail("a request target does not start with /", address);
  for (const char c : target) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '"' || c == '<' || c == '>')
      fail("a request target holds a byte that may not stand there", address);
  }

  const std::string wire = tessaly::requestAddress(address);
  if (wire.empty()) return 0;  // not sent at all
  if (!wire.starts_with("http://")) fail("a wire address is not plain http", address);
  if (holdsBlankOrControl(wire)) fail("a wire address holds a blank or a control byte", address);
  const std::string host = tessaly::hostOfAddress(wire, tessaly::HostPort::Keep);
  if (!tessaly::isWireHost(host)) fail("a wire address has a host that cannot be sent", address);
  return 0;
}
