// Ports for servers that tests start on a number they pick. A port that was free a moment ago
// is no promise: while the suite runs in parallel, other tests open thousands of connections,
// and the kernel may give any free port to one of them as its own end. So the port is held
// from the moment it is picked until the server listens on it: by a socket bound with address
// reuse that does not listen. Such a socket keeps every other bind and every outgoing
// connection off the port, yet a server that binds with address reuse (ours do) can still
// listen on it.
#ifndef TESTS_SERVICE_TEST_PORTS_H
#define TESTS_SERVICE_TEST_PORTS_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test_fixtures {

// The any-address of `family` at `port`, in `addr`; its length.
inline socklen_t AnyAddress(int family, int port, sockaddr_storage* addr) {
  *addr = sockaddr_storage{};
  if (family == AF_INET6) {
    sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(addr);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_any;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof(*in6);
  }
  sockaddr_in* in4 = reinterpret_cast<sockaddr_in*>(addr);
  in4->sin_family = AF_INET;
  in4->sin_addr.s_addr = htonl(INADDR_ANY);
  in4->sin_port = htons(static_cast<uint16_t>(port));
  return sizeof(*in4);
}

// A socket on the any-address of `family` at `port` (0: one the kernel picks); for IPv6,
// `v6only` says whether it takes IPv6 alone. With `listening`, a plain listening socket;
// otherwise bound with address reuse and not listening (a hold, see above). The descriptor,
// and the port in `*bound`, or -1.
inline int BindAny(int family, int port, bool v6only, bool listening, int* bound) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  const int v6only_value = v6only ? 1 : 0;
  if (!listening) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (family == AF_INET6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only_value, sizeof(v6only_value));
  }
  sockaddr_storage addr;
  socklen_t len = AnyAddress(family, port, &addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || (listening && listen(fd, 1) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *bound = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  return fd;
}

// A port the kernel picks, held on every address of both families (on IPv4 alone where the
// kernel has no IPv6) until destruction or Release.
class PortHold {
 public:
  PortHold() {
    _fd = BindAny(AF_INET6, 0, false, false, &_port);
    if (_fd < 0) _fd = BindAny(AF_INET, 0, false, false, &_port);
  }
  ~PortHold() { Release(); }
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;

  // The port held; 0 when none could be had.
  int Port() const { return _fd >= 0 ? _port : 0; }
  // Lets the port go (once the server listens on it).
  void Release() {
    if (_fd >= 0) close(_fd);
    _fd = -1;
  }

 private:
  int _fd = -1;
  int _port = 0;
};

// A port taken on the IPv6 any-address for IPv6 alone by a listening socket, as another
// program may take it, and held on the IPv4 any-address meanwhile, so that there it is free
// for the server under test alone. Ports taken on IPv6 already are passed over.
class IPv6OnlyTakenPort {
 public:
  IPv6OnlyTakenPort() {
    const int ATTEMPTS = 50;
    for (int i = 0; i < ATTEMPTS && _listener < 0; ++i) {
      Close();
      _hold = BindAny(AF_INET, 0, false, false, &_port);
      int taken = 0;
      if (_hold >= 0) _listener = BindAny(AF_INET6, _port, true, true, &taken);
    }
    if (_listener < 0) Close();
  }
  ~IPv6OnlyTakenPort() { Close(); }
  IPv6OnlyTakenPort(const IPv6OnlyTakenPort&) = delete;
  IPv6OnlyTakenPort& operator=(const IPv6OnlyTakenPort&) = delete;

  // The port; 0 when none could be had.
  int Port() const { return _listener >= 0 ? _port : 0; }

 private:
  void Close() {
    if (_hold >= 0) close(_hold);
    if (_listener >= 0) close(_listener);
    _hold = _listener = -1;
  }

  int _hold = -1;
  int _listener = -1;
  int _port = 0;
};

}  // namespace test_fixtures

#endif  // TESTS_SERVICE_TEST_PORTS_H
