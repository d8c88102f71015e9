// Pictures downloaded side by side: the same bytes and request lines as one by one, the
// results in the order asked for, few connections, and Stop and Pause reaching every
// transfer at once.
#include "net/picture_transfers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "net/fetch.hpp"
#include "sim_server.hpp"
#include "support/run_control.hpp"
#include "wire_helpers.hpp"

namespace tessaly {
namespace {

using testing::at;
using testing::headOf;
using testing::RawHttpServer;

// Every picture address of the first items of the catalogue, in the items' order.
std::vector<std::string> pictureAddresses(const sim::SimServer& server, int items) {
  std::vector<std::string> out;
  const std::string host = "http://" + server.hosts().picture;
  for (int i = 0; i < items; ++i) {
    const sim::Item& item = server.catalogue().items()[static_cast<std::size_t>(i)];
    for (const auto& path : item.mainPictures) out.push_back(host + path);
    for (const auto& p : item.propertyPictures) out.push_back(host + p.path);
  }
  return out;
}

TEST(PictureTransfers, SameRequestBytesAndResultsAsOneByOne) {
  RawHttpServer server([](const std::string& request) -> RawHttpServer::Reply {
    if (request.starts_with("GET /a.jpg ")) return RawHttpServer::response(200, "\xFF\xD8 a");
    if (request.starts_with("GET /moved.jpg "))
      return RawHttpServer::response(302, "", "Location: /a.jpg\r\n");
    if (request.starts_with("GET /missing.jpg ")) return RawHttpServer::response(404, "<html/>");
    if (request.starts_with("GET /empty.jpg ")) return RawHttpServer::response(200, "");
    return "HTTP/1.1 200 X\r\nContent-Length: 100\r\nConnection: close\r\n\r\n\xFF\xD8";
  });
  const std::vector<std::string> addresses = {
      at(server, "pic", "/a.jpg"),
      at(server, "pic", "/moved.jpg"),
      at(server, "pic", "/missing.jpg"),
      at(server, "pic", "/empty.jpg"),
      at(server, "pic", "/short.jpg"),
      at(server, "pic", "/%E7%BB%86.jpg?a=1&b=2"),
      "https://pic.localhost:" + std::to_string(server.port()) + "/a.jpg",
  };
  std::vector<std::pair<std::string, FetchOutcome>> alone;
  for (const auto& address : addresses) {
    FetchOutcome outcome;
    std::string bytes = downloadBytes(address, CancelToken(), &outcome);
    alone.emplace_back(std::move(bytes), outcome);
  }
  const auto aloneRequests = server.requests();

  PictureTransfers transfers(6);
  std::vector<PictureTransfers::Ticket> tickets;
  for (const auto& address : addresses) tickets.push_back(transfers.add(address));
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    FetchOutcome outcome;
    EXPECT_EQ(transfers.take(tickets[i], &outcome), alone[i].first) << addresses[i];
    EXPECT_EQ(outcome.failure, alone[i].second.failure) << addresses[i];
    EXPECT_EQ(outcome.httpStatus, alone[i].second.httpStatus) << addresses[i];
  }
  // The raw server answers one connection at a time, in arrival order; the request heads
  // are byte for byte those of the one-by-one downloads.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2 * aloneRequests.size());
  std::multiset<std::string> aloneHeads, heads;
  for (std::size_t i = 0; i < aloneRequests.size(); ++i) {
    aloneHeads.insert(headOf(aloneRequests[i]));
    heads.insert(headOf(requests[aloneRequests.size() + i]));
  }
  EXPECT_EQ(heads, aloneHeads);
}

TEST(PictureTransfers, ResultsInTheOrderAskedWhateverTheArrivalAndConnectionsKept) {
  sim::SimOptions options;
  options.catalogue.shops = 1;
  options.catalogue.itemsPerShop = 3;
  options.reversePictureStepMs = 15;  // every item's first picture arrives last
  sim::SimServer server(options);
  ASSERT_TRUE(server.start());
  const auto addresses = pictureAddresses(server, 3);
  std::vector<std::string> expected;
  for (const auto& address : addresses) expected.push_back(downloadBytes(address));
  EXPECT_EQ(server.pictureConnections(), static_cast<int>(addresses.size()));
  server.resetCounters();

  PictureTransfers transfers(6);
  for (int round = 0; round < 2; ++round) {  // the second round finds the connections open
    std::vector<PictureTransfers::Ticket> tickets;
    for (const auto& address : addresses) tickets.push_back(transfers.add(address));
    for (std::size_t i = 0; i < addresses.size(); ++i)
      EXPECT_EQ(transfers.take(tickets[i]), expected[i]) << addresses[i];
  }
  EXPECT_EQ(server.requestCount("picture"), static_cast<int>(2 * addresses.size()));
  // One host: never more connections than pictures at once, each used again and again.
  EXPECT_LE(server.pictureConnections(), static_cast<int>(addresses.size()));
  EXPECT_GE(server.pictureConnections(), 1);
}

// How many requests a batch of `addresses` has in flight at once.
int inFlight(const PictureTransfers& transfers, const std::vector<std::string>& addresses) {
  return std::min(transfers.connections(), static_cast<int>(addresses.size()));
}

TEST(PictureTransfers, StopEndsEveryTransferAtOnce) {
  sim::SimServer server;
  ASSERT_TRUE(server.start());
  server.setFault("img", sim::Fault::Hang);
  RunControl control;
  PictureTransfers transfers(6, &control);
  const auto addresses = pictureAddresses(server, 2);
  std::vector<PictureTransfers::Ticket> tickets;
  for (const auto& address : addresses) tickets.push_back(transfers.add(address));
  std::thread stopper([&] {
    server.waitForRequests("picture", inFlight(transfers, addresses), std::chrono::seconds(30));
    control.stop();
  });
  const auto start = std::chrono::steady_clock::now();
  FetchOutcome first;
  EXPECT_EQ(transfers.take(tickets[0], &first), "");
  stopper.join();
  EXPECT_EQ(first.failure, FetchFailure::Cancelled);
  // Far below the 90-second limit of a picture; only a working Stop gets here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Every other transfer has ended too, and none is sent any more.
  const int sent = server.requestCount("picture");
  for (std::size_t i = 1; i < tickets.size(); ++i) {
    FetchOutcome outcome;
    EXPECT_EQ(transfers.take(tickets[i], &outcome), "");
    EXPECT_EQ(outcome.failure, FetchFailure::Cancelled);
  }
  EXPECT_FALSE(transfers.checkpoint());
  EXPECT_EQ(server.requestCount("picture"), sent);
}

TEST(PictureTransfers, PauseHoldsEveryRequestAndTheBatchCompletesAfterIt) {
  sim::SimServer server;
  ASSERT_TRUE(server.start());
  const auto addresses = pictureAddresses(server, 3);
  std::vector<std::string> expected;
  for (const auto& address : addresses) expected.push_back(downloadBytes(address));
  server.resetCounters();
  server.setFault("img", sim::Fault::Hang);

  RunControl control;
  PictureTransfers transfers(6, &control);
  std::vector<PictureTransfers::Ticket> tickets;
  for (const auto& address : addresses) tickets.push_back(transfers.add(address));
  std::vector<std::string> got(addresses.size());
  std::thread worker([&] {
    for (std::size_t i = 0; i < tickets.size(); ++i) {
      ASSERT_TRUE(transfers.checkpoint());
      got[i] = transfers.take(tickets[i]);
    }
  });
  ASSERT_TRUE(
      server.waitForRequests("picture", inFlight(transfers, addresses), std::chrono::seconds(30)));
  control.pause();
  // The hanging transfers are broken off within a tenth of a second (a second is given
  // for a loaded machine); once the pause is seen nothing more is sent.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int duringPause = server.requestCount("picture");
  server.clearFaults();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.requestCount("picture"), duringPause);
  control.unpause();
  worker.join();
  EXPECT_EQ(got, expected);
}

// Threads of one pool take turns at running its transfers, and the turn may pass to the
// thread whose picture just came in. That thread may leave for good instead (its item
// left half-way, its other picture never taken): the one still waiting gets its picture
// all the same.
TEST(PictureTransfers, AQueueLeftHalfWayHoldsUpNoOtherQueueOfItsPool) {
  sim::SimOptions options;
  options.catalogue.shops = 1;
  options.catalogue.itemsPerShop = 1;
  options.slowPictureMs = 300;
  sim::SimServer server(options);
  ASSERT_TRUE(server.start());
  const auto addresses = pictureAddresses(server, 1);
  ASSERT_GE(addresses.size(), 2u);
  const std::string host = "http://" + server.hosts().picture;
  const auto slow = [&host](const std::string& address) {
    return host + "/slow" + address.substr(host.size());
  };
  const std::string expected = downloadBytes(addresses[0]);
  ASSERT_FALSE(expected.empty());
  server.resetCounters();

  auto pool = std::make_unique<PicturePool>(4);
  std::promise<std::string> waited;
  std::thread waiter([&] {
    PictureTransfers mine(*pool, 4);
    waited.set_value(mine.take(mine.add(slow(addresses[0]))));
  });
  // The waiter runs the pool's transfers once its request is out.
  ASSERT_TRUE(server.waitForRequests("picture", 1, std::chrono::seconds(30)));
  {
    PictureTransfers leaving(*pool, 4);
    const auto first = leaving.add(addresses[1]);
    leaving.add(slow(addresses[1]));
    EXPECT_FALSE(leaving.take(first).empty());
  }
  auto result = waited.get_future();
  const bool ready = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(ready) << "the waiting thread was left without anyone running the transfers";
  if (!ready) pool.reset();  // lets the waiter go
  waiter.join();
  if (ready) {
    EXPECT_EQ(result.get(), expected);
  }
}

TEST(PictureTransfers, BodiesPastTheLimitFailAsTooLarge) {
  sim::SimServer server;
  ASSERT_TRUE(server.start());
  const auto addresses = pictureAddresses(server, 1);
  PictureTransfers transfers(6, nullptr, 16);
  std::vector<PictureTransfers::Ticket> tickets;
  for (const auto& address : addresses) tickets.push_back(transfers.add(address));
  for (const auto ticket : tickets) {
    FetchOutcome outcome;
    EXPECT_EQ(transfers.take(ticket, &outcome), "");
    EXPECT_EQ(outcome.failure, FetchFailure::TooLarge);
  }
}

}  // namespace
}  // namespace tessaly
