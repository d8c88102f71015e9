// The GBK codec: any bytes convert both ways without a fault, text that decodes without a
// replacement character encodes back to the same bytes, and UTF-8 that has been through
// GBK once is stable.
#include <string>

#include "fuzz_support.hpp"
#include "support/gbk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaly::fuzz::fail;
  const std::string_view bytes = tessaly::fuzz::asText(data, size);

  const std::string utf8 = tessaly::gbkToUtf8(bytes);
  std::string reused = "left over from an earlier page";
  tessaly::gbkToUtf8(bytes, reused);
  if (reused != utf8) fail("the buffer-reusing conversion differs", bytes);
  if (utf8.find("\xEF\xBF\xBD") == std::string::npos && tessaly::utf8ToGbk(utf8) != bytes)
    fail("valid GBK -> UTF-8 -> GBK changed the bytes", bytes);

  const std::string gbk = tessaly::utf8ToGbk(bytes);
  if (tessaly::utf8ToGbk(tessaly::gbkToUtf8(gbk)) != gbk)
    fail("GBK made from UTF-8 does not survive GBK -> UTF-8 -> GBK", bytes);
  return 0;
}
