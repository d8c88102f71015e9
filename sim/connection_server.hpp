#pragma once
// The HTTP server of the simulator, which also tells a handler the socket of the
// connection its request came on: the faults that close a connection without an answer,
// or hold it until the client gives up, act on exactly that socket and no other.
//
// The server library does not hand the socket to handlers, so this server serves each
// connection itself (the keep-alive loop and the socket stream, with the library's time
// limits) and lets the library parse requests and route them.
#include <httplib.h>

namespace tessaly::sim {

class ConnectionServer : public httplib::Server {
 public:
  // The socket of the connection whose request the calling thread is handling; -1 on
  // any other thread. Valid until the handler returns: only then is it closed.
  static int currentSocket();

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace tessaly::sim
