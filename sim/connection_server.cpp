#include "connection_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace tessaly::sim {
namespace {

thread_local int tCurrentSocket = -1;

// Waits up to `timeout` for `events` on the socket; true when one came.
bool waitFor(int sock, short events, std::chrono::microseconds timeout) {
  pollfd p{sock, events, 0};
  const int ms = static_cast<int>((timeout.count() + 999) / 1000);
  int n;
  do n = ::poll(&p, 1, ms);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

std::string addressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                sizeof text);
  else if (address.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                sizeof text);
  return text;
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// A connection's socket as the library's request reader and response writer see it,
// with a small read buffer (the reader takes header lines a byte at a time).
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(int sock, std::chrono::microseconds readTimeout,
               std::chrono::microseconds writeTimeout)
      : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  bool is_readable() const override { return waitFor(sock_, POLLIN, readTimeout_); }
  bool is_writable() const override { return waitFor(sock_, POLLOUT, writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < filled_) {
      const size_t n = std::min(size, filled_ - offset_);
      std::memcpy(ptr, buffer_.data() + offset_, n);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!is_readable()) return -1;
    offset_ = filled_ = 0;
    if (size >= buffer_.size()) return receive(ptr, size);
    const ssize_t got = receive(buffer_.data(), buffer_.size());
    if (got <= 0) return got;
    filled_ = static_cast<size_t>(got);
    return read(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    ip = addressText(address);
    port = portOf(address);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    ip = addressText(address);
    port = portOf(address);
  }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t receive(char* ptr, size_t size) {
    ssize_t n;
    do n = ::recv(sock_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }

  int sock_;
  std::chrono::microseconds readTimeout_, writeTimeout_;
  std::array<char, 4096> buffer_{};
  size_t offset_ = 0, filled_ = 0;
};

std::chrono::microseconds span(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
}

}  // namespace

int ConnectionServer::currentSocket() {
  return tCurrentSocket;
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  tCurrentSocket = sock;
  // An answer goes out as its header and then its body. Held back until the first is
  // acknowledged, the body would wait out the client's delayed acknowledgement (40 ms)
  // on every kept-alive connection, which no real picture host makes its clients do.
  const int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  SocketStream stream(sock, span(read_timeout_sec_, read_timeout_usec_),
                      span(write_timeout_sec_, write_timeout_usec_));
  // Requests follow one another on a kept-alive connection until the client closes it,
  // stays silent past the keep-alive time, reaches the request limit or the server stops.
  bool served = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    const auto idleSince = std::chrono::steady_clock::now();
    bool readable = false;
    while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() - idleSince <
                                              std::chrono::seconds(keep_alive_timeout_sec_))
      if ((readable = waitFor(sock, POLLIN, std::chrono::milliseconds(10)))) break;
    if (!readable) break;
    bool closedByClient = false;
    served = process_request(stream, left == 1, closedByClient, nullptr);
    if (!served || closedByClient) break;
  }
  tCurrentSocket = -1;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace tessaly::sim
