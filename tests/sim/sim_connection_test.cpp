// The faults that close a connection act on the request's own connection, even when
// another socket of the process has the same port numbers on other loopback addresses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "sim/sim_test_support.hpp"

namespace tessaly::sim {
namespace {

struct Socket {
  int fd = -1;
  Socket() : fd(::socket(AF_INET, SOCK_STREAM, 0)) {}
  explicit Socket(int f) : fd(f) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

sockaddr_in loopback(const char* address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

bool bindTo(const Socket& s, const char* address, int port) {
  const sockaddr_in a = loopback(address, port);
  return ::bind(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool connectTo(const Socket& s, const char* address, int port) {
  const sockaddr_in a = loopback(address, port);
  return ::connect(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

int localPort(const Socket& s) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

// Everything the peer sends until it closes or falls silent for `waitMs`.
std::string readAll(const Socket& s, int waitMs) {
  std::string got;
  char buffer[4096];
  for (pollfd p{s.fd, POLLIN, 0}; ::poll(&p, 1, waitMs) > 0;) {
    const ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool closedByPeer(const Socket& s) {
  pollfd p{s.fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 200) > 0 && (p.revents & (POLLRDHUP | POLLHUP));
}

TEST(SimConnection, ADroppedAnswerClosesTheRequestsOwnConnectionOnly) {
  SimServer sim;
  ASSERT_TRUE(sim.start());
  const int port = sim.port();

  // A bystander connection on 127.0.0.2:<port> from 127.0.0.3:<C>, opened first...
  Socket listener;
  ASSERT_TRUE(bindTo(listener, "127.0.0.2", port));
  ASSERT_EQ(::listen(listener.fd, 1), 0);
  // The client's port is taken on 127.0.0.1 first, where other tests running at the
  // same time hold their ports, and the bystander then binds the same number on
  // 127.0.0.3, which nothing else uses.
  Socket client;
  Socket bystander;
  ASSERT_TRUE(bindTo(client, "127.0.0.1", 0));
  const int clientPort = localPort(client);
  ASSERT_TRUE(bindTo(bystander, "127.0.0.3", clientPort));
  ASSERT_TRUE(connectTo(bystander, "127.0.0.2", port));
  Socket accepted(::accept(listener.fd, nullptr, nullptr));
  ASSERT_GE(accepted.fd, 0);

  // ...and the request from 127.0.0.1:<C>: both server-side sockets have local port
  // <port> and peer port <C>.
  sim.setFault("*", Fault::Drop);
  ASSERT_TRUE(connectTo(client, "127.0.0.1", port));
  const std::string request =
      "GET /search.htm?&pageNum=1 HTTP/1.1\r\nHost: " + sim.host("shop1") + "\r\n\r\n";
  ASSERT_EQ(::send(client.fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));

  EXPECT_EQ(readAll(client, 10000), "") << "the request was answered instead of dropped";
  EXPECT_FALSE(closedByPeer(bystander)) << "the bystander's connection was shut";
  ASSERT_EQ(::send(bystander.fd, "ping", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(readAll(accepted, 1000), "ping");
}

}  // namespace
}  // namespace tessaly::sim
