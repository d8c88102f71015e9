// The object fetch used for the key list and the plain picture download.
#include <gtest/gtest.h>

#include <chrono>

#include "net/fetch.hpp"
#include "wire_helpers.hpp"

namespace tessaly {
namespace {

using testing::at;
using testing::headOf;
using testing::hostLine;
using testing::kAcceptLine;
using testing::kUserAgentLine;
using testing::RawHttpServer;

// The response's cookies are appended to cookiesOut after "; " instead of replacing it. A second
// identical response appends n=2 again, so duplicates are not merged.
TEST(FetchWithHttpObject, SendsItsOwnHeaderSetAndAppendsCookies) {
  RawHttpServer server([](const std::string&) {
    return RawHttpServer::response(200, "<keys/>", "Set-Cookie: n=2; path=/\r\n");
  });
  std::string cookies = "old=1";
  ObjectFetchOptions options;
  options.cookiesOut = &cookies;
  // The doubled slash in the path reaches the wire unchanged.
  const std::string address = at(server, "object", "/kvrt_api//app2.xml");
  EXPECT_EQ(fetchWithHttpObject(address, options), "<keys/>");
  EXPECT_EQ(cookies, "old=1; n=2");

  // "Referrer" is this fetch's own header name; Content-Type goes out with GET too.
  options.cookies = "c=3";
  // Given cookies go out in a Cookie line but do not change what is appended to cookiesOut.
  options.referer = "http://elsewhere.example/";
  EXPECT_EQ(fetchWithHttpObject(address, options), "<keys/>");
  EXPECT_EQ(cookies, "old=1; n=2; n=2");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The fixed order is Host, User-Agent, Referrer, Accept, Accept-Language and Content-Type, with
  // Cookie last and only when cookies are given. Without a referer, the Referrer line carries the
  // address itself.
  const std::string defaults =
      std::string(kAcceptLine) +
      "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  EXPECT_EQ(headOf(requests[0]), "GET /kvrt_api//app2.xml HTTP/1.1\r\n" +
                                     hostLine(server, "object") + kUserAgentLine +
                                     "Referrer: " + address + "\r\n" + defaults + "\r\n");
  EXPECT_EQ(headOf(requests[1]),
            "GET /kvrt_api//app2.xml HTTP/1.1\r\n" + hostLine(server, "object") + kUserAgentLine +
                "Referrer: http://elsewhere.example/\r\n" + defaults + "Cookie: c=3\r\n\r\n");
}

TEST(FetchWithHttpObject, PostsItsBodyAndGivesUpOnASilentServer) {
  RawHttpServer server([](const std::string& request) -> RawHttpServer::Reply {
    if (request.starts_with("POST /form ")) return RawHttpServer::response(200, "posted");
    return std::string();  // never answers
  });
  ObjectFetchOptions post;
  post.method = "POST";
  post.body = "a=1";
  EXPECT_EQ(fetchWithHttpObject(at(server, "object", "/form"), post), "posted");
  ASSERT_EQ(server.requests().size(), 1u);
  // The body goes after its own Content-Length, following the fixed Content-Type line.
  EXPECT_TRUE(
      server.requests()[0].ends_with("Content-Type: application/x-www-form-urlencoded\r\n"
                                     "Content-Length: 3\r\n\r\na=1"))
      << server.requests()[0];

  // A failed transfer gives nothing and leaves the caller's cookies alone.
  std::string cookies = "old=1";
  ObjectFetchOptions silent;
  // One second per phase ends the wait on a server that never answers.
  silent.timeoutSeconds = 1;
  silent.cookiesOut = &cookies;
  EXPECT_EQ(fetchWithHttpObject(at(server, "object", "/silent"), silent), "");
  EXPECT_EQ(cookies, "old=1");
}

TEST(FetchWithHttpObject, ATotalLimitEndsABodyThatNeverFinishes) {
  // Headers and a little of the body, then nothing: the per-phase limit alone would wait
  // its 30 s (a service trickling a byte now and then would be waited for for ever).
  RawHttpServer server([](const std::string&) {
    return RawHttpServer::Reply(
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<?xml version=\"1.0\"?>", true);
  });
  ObjectFetchOptions options;
  options.timeoutSeconds = 30;
  // The per-phase limit of 30 s would outwait the stalled body; the 1 s total limit ends it
  // instead.
  options.totalSeconds = 1;
  FetchOutcome outcome;
  options.outcome = &outcome;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetchWithHttpObject(at(server, "object", "/trickle"), options), "");
  // Finishing well under 10 s shows that the total limit ended the exchange, not the per-phase
  // one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(outcome.failure, FetchFailure::TimedOut);
}

TEST(FetchWithHttpObject, GoesThroughTheNamedProxyWithItsCredentials) {
  RawHttpServer proxy([](const std::string&) { return RawHttpServer::response(200, "via proxy"); });
  ObjectFetchOptions options;
  options.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  options.proxyUser = "u";
  options.proxyPassword = "p";
  EXPECT_EQ(fetchWithHttpObject("http://far.example/app2.xml", options), "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  const std::string request = proxy.requests()[0];
  // Through a proxy, the request line carries the whole address.
  EXPECT_TRUE(request.starts_with("GET http://far.example/app2.xml HTTP/1.1\r\n")) << request;
  // Basic credentials built from proxyUser and proxyPassword go to the proxy, with no
  // Proxy-Connection line.
  EXPECT_NE(request.find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("Proxy-Connection"), std::string::npos) << request;
}

TEST(DownloadBytes, BodyBytesOrNothing) {
  // The picture holds a zero byte, so the result must keep binary bytes past it.
  const std::string picture("\xFF\xD8\xFF\xE0\0JFIF", 9);
  RawHttpServer server([&](const std::string& request) -> RawHttpServer::Reply {
    if (request.starts_with("GET /a.jpg ")) return RawHttpServer::response(200, picture);
    if (request.starts_with("GET /moved.jpg "))
      return RawHttpServer::response(302, "", "Location: /a.jpg\r\n");
    if (request.starts_with("GET /missing.jpg "))
      return RawHttpServer::response(404, "<html>no</html>");
    if (request.starts_with("GET /broken.jpg ")) return RawHttpServer::response(500, "oops");
    // Every unmatched path, including /short.jpg, gets a body cut short after two bytes.
    return "HTTP/1.1 200 X\r\nContent-Length: 100\r\nConnection: close\r\n\r\n\xFF\xD8";  // cut
                                                                                          // short
  });
  struct Case {
    std::string address;
    std::string expected;
  } cases[] = {
      {at(server, "img", "/a.jpg"), picture},
      {at(server, "img", "/moved.jpg"), picture},
      // An error page is never taken for a picture.
      {at(server, "img", "/missing.jpg"), ""},
      {at(server, "img", "/broken.jpg"), ""},
      {at(server, "img", "/short.jpg"), ""},
      // No TLS here: the secure scheme fails without reaching any server.
      {"https://img.localhost:" + std::to_string(server.port()) + "/a.jpg", ""},
  };
  // Called with only the address, so the defaults for cancellation and outcome apply.
  for (const auto& c : cases) EXPECT_EQ(downloadBytes(c.address), c.expected) << c.address;

  const auto requests = server.requests();
  // Five cases reach the server and /moved.jpg adds its redirect hop to /a.jpg, giving 6. The
  // https case sends nothing.
  ASSERT_EQ(requests.size(), 6u);
  // The first request shows that the download sends the program's User-Agent line.
  EXPECT_NE(requests[0].find(kUserAgentLine), std::string::npos) << requests[0];
}

}  // namespace
}  // namespace tessaly
