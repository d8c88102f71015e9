// The key-list parser takes whatever the vendor's service sends.
#include "fuzz_support.hpp"
#include "openapi/key_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::size_t total = 0;
  for (const auto& pair : tessaly::parseKeyList(tessaly::fuzz::asText(data, size)))
    total += pair.appkey.size() + pair.appsecret.size();
  return total > size * 4 ? -1 : 0;
}
