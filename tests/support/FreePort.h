#pragma once
// A TCP port on 127.0.0.1 that nothing listens on now: for a server of a program the
// test starts (the agent server's "agentServer.port"), so that programs of tests side
// by side each listen on their own instead of all on the default one.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevanto::testing {

// 0 when no socket could be bound.
inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

}  // namespace brevanto::testing
