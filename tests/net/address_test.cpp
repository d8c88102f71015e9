#include "net/address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/fetch.hpp"
#include "support/gbk.hpp"
#include "support/text.hpp"

namespace tessaly {
namespace {

TEST(AddressParts, HostPortAndPathAsTheWireUsesThem) {
  const std::string gbkHost = "http://" + gbk("店铺") + "Shop.CN/x";
  struct Case {
    std::string address;
    std::string host;
    std::string hostWithPort;
    int port;
    std::string path;
  } cases[] = {
      {"http://Shop.Example.COM:8080/Search.htm?q=1", "shop.example.com", "shop.example.com:8080",
       8080, "/Search.htm?q=1"},
      {"http://shop.example", "shop.example", "shop.example", 80, "/"},
      // No "http://": read from the first character.
      {"shop.example/a/b", "shop.example", "shop.example", 80, "/a/b"},
      // The engine has no TLS: the secure scheme's name becomes the host.
      {"https://shop.example/a", "https", "https:", 0, "//shop.example/a"},
      {"x http://h.example/p", "h.example", "h.example", 80, "/p"},
      // The path starts after the host, wherever the host's letters stand first.
      {"http://A.example/a.example/b", "a.example", "a.example", 80, "/a.example/b"},
      {"http://h.example:99999999999/p", "h.example", "h.example:99999999999", 65536, "/p"},
      // Only Latin letters are lowered; GBK characters keep their bytes.
      {gbkHost, gbk("店铺") + "shop.cn", gbk("店铺") + "shop.cn", 80, "/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostOfAddress(c.address, HostPort::Drop), c.host) << c.address;
    EXPECT_EQ(hostOfAddress(c.address, HostPort::Keep), c.hostWithPort) << c.address;
    EXPECT_EQ(portOfAddress(c.address), c.port) << c.address;
    EXPECT_EQ(pathOfAddress(c.address), c.path) << c.address;
  }
}

TEST(AddressParts, RequestTargetEscapesOnlyWhatMayNotStandThere) {
  EXPECT_EQ(encodeRequestTarget("/a b?x=\"<>\"&y=%20\x01\x7F"),
            "/a%20b?x=%22%3C%3E%22&y=%20%01%7F");
  EXPECT_EQ(encodeRequestTarget("/" + gbk("中") + "?q=a+b&c=/~!*'()"), "/%D6%D0?q=a+b&c=/~!*'()");
}

// Two spellings of one picture address send one request; a download may serve both.
TEST(RequestAddress, SpellingsOfOneRequest) {
  const std::string chinese = gbk("细节图");
  const std::string sep = gbk("億");  // its second byte is "|"
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"http://img.localhost:1/" + chinese + ".png",
       "http://img.localhost:1/" + percentEncodeText(chinese) + ".png", true},
      {"http://img.localhost:1/a.jpg", "img.localhost:1/a.jpg", true},
      {"http://IMG.localhost:1/a.jpg", "http://img.localhost:1/a.jpg", true},
      {"http://img.localhost:1/" + sep + ".png",
       "http://img.localhost:1/" + percentEncodeText(sep) + ".png", false},
      {"http://img.localhost:1/a.jpg?x=1&amp;y=2", "http://img.localhost:1/a.jpg?x=1&y=2", false},
      {"http://img.localhost:1/a.jpg", "http://img.localhost:1/A.jpg", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(requestAddress(c.a) == requestAddress(c.b), c.same) << c.a << " | " << c.b;
  EXPECT_EQ(requestAddress("https://img.localhost:1/a.jpg"), "");
}

// A host with a blank or a control byte would end the request line or forge a header:
// such an address is not sent at all.
TEST(RequestAddress, AHostThatCannotStandOnTheWireIsNotSent) {
  for (const std::string& address : std::vector<std::string>{
           "http://img.localhost:1 /a.jpg", "http://img.localhost\r\nX-Evil: 1/a.jpg",
           std::string("http://img\0.localhost/a.jpg", 27), "http://\x1b[2Jimg/a.jpg",
           "http://img\x7F/a.jpg", "http:///a.jpg"})
    EXPECT_EQ(requestAddress(address), "") << address;
  EXPECT_EQ(requestAddress("http://img.localhost:1/a b.jpg"), "http://img.localhost:1/a%20b.jpg");
}

}  // namespace
}  // namespace tessaly
