// Why an exchange gave no usable answer, as each of the three ways to the web reports it.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "net/fetch.hpp"
#include "support/gbk.hpp"
#include "wire_helpers.hpp"

namespace tessaly {
namespace {

using testing::at;
using testing::RawHttpServer;

using Way = std::function<std::string(const std::string& address, FetchOutcome& outcome)>;

// The three ways, each with a one-second limit where it has one to set.
const std::pair<const char*, Way> kWays[] = {
    {"fetchUrl",
     [](const std::string& address, FetchOutcome& outcome) {
       FetchOptions options;
       options.timeoutSeconds = 1;
       options.outcome = &outcome;
       return fetchUrl(address, options);
     }},
    {"fetchWithHttpObject",
     [](const std::string& address, FetchOutcome& outcome) {
       ObjectFetchOptions options;
       options.timeoutSeconds = 1;
       options.outcome = &outcome;
       return fetchWithHttpObject(address, options);
     }},
    {"downloadBytes",
     [](const std::string& address, FetchOutcome& outcome) {
       // downloadBytes has no time limit to set here; it gets a fresh CancelToken that nothing
       // trips.
       return downloadBytes(address, CancelToken(), &outcome);
     }},
};

TEST(FetchOutcome, NamesTheCauseForEveryWay) {
  // Requests are routed by their request line; anything unmatched gets an empty reply, which
  // leaves the client waiting.
  RawHttpServer server([](const std::string& request) -> RawHttpServer::Reply {
    if (request.starts_with("GET /ok ")) return RawHttpServer::response(200, "body");
    if (request.starts_with("GET /missing "))
      return RawHttpServer::response(404, "<html>no</html>");
    if (request.starts_with("GET /moved "))
      return RawHttpServer::response(302, "", "Location: /missing\r\n");
    if (request.starts_with("GET /empty ")) return RawHttpServer::response(200, "");
    // Content-Length promises 100 bytes, but 4 arrive before the close, so the transfer fails as
    // Other while fetchUrl still returns the part it got.
    if (request.starts_with("GET /short "))
      return "HTTP/1.1 200 X\r\nContent-Length: 100\r\nConnection: close\r\n\r\npart";
    return std::string();  // silent
  });
  // The server lives only in this block, so its port is closed afterwards and connecting gives
  // Refused.
  int closedPort;
  {
    RawHttpServer closed([](const std::string&) { return std::string(); });
    closedPort = closed.port();
  }
  struct Case {
    std::string address;
    FetchFailure failure;
    int status;
    std::string pageBody;  // what fetchUrl still gives
  } cases[] = {
      {at(server, "outcome", "/ok"), FetchFailure::None, 200, "body"},
      // An error page is a result for pages, never a picture; both tell the status.
      {at(server, "outcome", "/missing"), FetchFailure::HttpStatus, 404, "<html>no</html>"},
      {at(server, "outcome", "/moved"), FetchFailure::HttpStatus, 404, "<html>no</html>"},
      {at(server, "outcome", "/empty"), FetchFailure::Empty, 200, ""},
      {at(server, "outcome", "/short"), FetchFailure::Other, 200, "part"},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", FetchFailure::Refused, 0, ""},
      {"https://outcome.localhost:" + std::to_string(server.port()) + "/ok", FetchFailure::Other, 0,
       ""},
  };
  // Every case runs through every way: the classification must match across all three, and only
  // the returned bodies differ.
  for (const auto& [name, way] : kWays) {
    for (const Case& c : cases) {
      FetchOutcome outcome;
      // A way that never writes the outcome would leave Cancelled and fail every case.
      outcome.failure = FetchFailure::Cancelled;  // must be overwritten
      const std::string body = way(c.address, outcome);
      EXPECT_EQ(outcome.failure, c.failure) << name << " " << c.address << " " << outcome.detail;
      EXPECT_EQ(outcome.httpStatus, c.status) << name << " " << c.address;
      EXPECT_EQ(outcome.ok(), c.failure == FetchFailure::None);
      // Only Other carries a detail text; every other failure is described by its kind and status
      // alone.
      EXPECT_EQ(outcome.detail.empty(), c.failure != FetchFailure::Other) << name << c.address;
      // The bodies stay what they always were.
      const std::string expected =
          std::string(name) == "fetchUrl"   ? c.pageBody
          : c.failure == FetchFailure::None ? "body"
          : std::string(name) == "fetchWithHttpObject" && c.failure == FetchFailure::HttpStatus
              ? "<html>no</html>"
              : "";
      EXPECT_EQ(body, expected) << name << " " << c.address;
    }
  }
  // A silent server runs into the limit (downloadBytes has no limit below 90 seconds).
  for (const auto& [name, way] : kWays) {
    // Skipped so the test does not wait out the long download limit.
    if (std::string(name) == "downloadBytes") continue;
    FetchOutcome outcome;
    // "/silent" falls to the empty reply, so the one-second limit gives TimedOut and an empty
    // body.
    EXPECT_EQ(way(at(server, "outcome", "/silent"), outcome), "") << name;
    EXPECT_EQ(outcome.failure, FetchFailure::TimedOut) << name << " " << outcome.detail;
  }
}

TEST(FetchOutcome, StopAndATrippedTokenAreCancellations) {
  RawHttpServer stalling([](const std::string&) {
    // The true flag keeps the connection open after "first", so 95 promised bytes never arrive.
    return RawHttpServer::Reply("HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\nfirst", true);
  });
  CancelToken tripped;
  tripped.cancel();
  FetchOutcome before;
  // The token is tripped before the call, so the outcome is Cancelled from the start.
  EXPECT_EQ(downloadBytes(at(stalling, "stop", "/"), tripped, &before), "");
  EXPECT_EQ(before.failure, FetchFailure::Cancelled);

  CancelToken token;
  std::thread stopper([&] {
    // Cancelling only after the first reply is sent makes the cancellation land mid-transfer
    // rather than before the request.
    stalling.waitForReplies(1);
    token.cancel();
  });
  FetchOptions options;
  options.cancel = token;
  FetchOutcome during;
  options.outcome = &during;
  EXPECT_EQ(fetchUrl(at(stalling, "stop", "/"), options), "");
  stopper.join();
  EXPECT_EQ(during.failure, FetchFailure::Cancelled);
}

// A body past the limit breaks the transfer off: the server below never ends its body,
// so only the limit can end the exchange before the time limit.
TEST(FetchOutcome, BodiesPastTheLimitAreBrokenOff) {
  // One byte over kMaxPictureBytes, so the picture download passes its fixed limit.
  const std::string big(kMaxPictureBytes + 1, 'x');
  RawHttpServer server([&](const std::string& request) -> RawHttpServer::Reply {
    // A length of 4000000000 on a connection held open means the body never completes by itself.
    const std::string endless = "HTTP/1.1 200 X\r\nContent-Length: 4000000000\r\n\r\n";
    if (request.starts_with("GET /picture ")) return {endless + big, true};
    if (request.starts_with("GET /exact "))
      return RawHttpServer::response(200, big.substr(0, 1000));
    // 1001 bytes is one over the maxBodyBytes of 1000 set below for the page and object fetches.
    return {endless + big.substr(0, 1001), true};
  });
  std::string cookies = "keep";
  FetchOutcome page;
  FetchOptions options;
  options.maxBodyBytes = 1000;
  options.outcome = &page;
  options.cookiesOut = &cookies;
  EXPECT_EQ(fetchUrl(at(server, "large", "/page"), options), "");
  EXPECT_EQ(page.failure, FetchFailure::TooLarge);
  // A transfer broken off for size leaves cookiesOut as it was.
  EXPECT_EQ(cookies, "keep");
  // Exactly 1000 bytes is still accepted, and the same outcome object is reset to success.
  EXPECT_EQ(fetchUrl(at(server, "large", "/exact"), options), big.substr(0, 1000));
  EXPECT_TRUE(page.ok());

  FetchOutcome object;
  ObjectFetchOptions objectOptions;
  objectOptions.maxBodyBytes = 1000;
  objectOptions.outcome = &object;
  // A ten-minute limit leaves the byte limit as the only thing that ends this exchange in time.
  objectOptions.timeoutSeconds = 600;
  EXPECT_EQ(fetchWithHttpObject(at(server, "large", "/keys"), objectOptions), "");
  EXPECT_EQ(object.failure, FetchFailure::TooLarge);

  FetchOutcome picture;
  EXPECT_EQ(downloadBytes(at(server, "large", "/picture"), CancelToken(), &picture), "");
  EXPECT_EQ(picture.failure, FetchFailure::TooLarge);
  EXPECT_EQ(picture.code(), "too-large");
}

TEST(FetchOutcome, TextAndCode) {
  struct Case {
    FetchOutcome outcome;
    const char* text;  // UTF-8 here, GBK from text()
    const char* code;
  } cases[] = {
      {{FetchFailure::None, 200, ""}, "", ""},
      {{FetchFailure::Refused, 0, ""}, "连接被拒绝", "refused"},
      {{FetchFailure::TimedOut, 0, ""}, "超时", "timeout"},
      {{FetchFailure::HttpStatus, 404, ""}, "HTTP 状态 404", "http-404"},
      {{FetchFailure::Empty, 200, ""}, "返回内容为空", "empty"},
      {{FetchFailure::TooLarge, 200, ""}, "内容过大", "too-large"},
      {{FetchFailure::Cancelled, 0, ""}, "已取消", "cancelled"},
      {{FetchFailure::Other, 0, "Failure when receiving data from the peer"},
       "网络错误：Failure when receiving data from the peer",
       "network"},
  };
  for (const Case& c : cases) {
    // text() yields GBK, so the UTF-8 expectation is converted before comparing. HttpStatus puts
    // its number into both text and code (404 gives "http-404"), and Other appends its detail.
    EXPECT_EQ(c.outcome.text(), gbk(c.text)) << c.code;
    EXPECT_EQ(c.outcome.code(), c.code);
  }
}

}  // namespace
}  // namespace tessaly
