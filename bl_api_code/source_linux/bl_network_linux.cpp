// BlNetwork on Linux.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "bl_function.h"
#include "bl_log_manager.h"
#include "bl_network.h"

namespace bl {

namespace {

// Any negative descriptor means none is held; the destructor, NetShutdown and NetConnect test for
// a negative value rather than for this constant.
const int NO_SOCKET = -1;
const mode_t UNIX_SOCKET_MODE = 0660;  // owner and group may connect
const int MSEC_PER_SEC = 1000;
const int USEC_PER_MSEC = 1000;
// Bytes an accepted peer address may take in NetAccept: an IPv4 socket address.
const socklen_t ACCEPT_ADDR_LEN = sizeof(sockaddr_in);
// Wildcard addresses that NetConnect binds an unconnected client socket to, with port 0, so the
// kernel picks the local address and port.
const char ANY_V4[] = "0.0.0.0";
const char ANY_V6[] = "::";

// The results of the transfer loops.
const int XFER_OK = 0;
const int XFER_FAILED = -1;
// Kept apart from XFER_FAILED so that NetRecv can record NET_ERR_PEER_CLOSE; both reach the caller
// as NetRecv's result.
const int XFER_PEER_CLOSED = -2;

// Fills a zeroed IPv4 or IPv6 socket address from an address text and a port. False when the
// text is not an address of that family (refused rather than bound or connected to a
// stand-in address).
bool MakeTcpAddress(bool is_ipv6, const char* ip, int port, sockaddr_storage* addr,
                    socklen_t* len) {
  // Zeroed first, even when the text is null, so the fields that are never set, such as
  // sin6_flowinfo, sin6_scope_id and padding, go to the kernel as zero.
  memset(addr, 0, sizeof(*addr));
  if (ip == nullptr) return false;
  if (is_ipv6) {
    sockaddr_in6* a6 = reinterpret_cast<sockaddr_in6*>(addr);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    *len = sizeof(*a6);
    // inet_pton returns 1 only for a text of the requested family, so an IPv4 text with is_ipv6
    // set is refused here.
    return inet_pton(AF_INET6, ip, &a6->sin6_addr) == 1;
  }
  sockaddr_in* a4 = reinterpret_cast<sockaddr_in*>(addr);
  a4->sin_family = AF_INET;
  a4->sin_port = htons(static_cast<uint16_t>(port));
  *len = sizeof(*a4);
  return inet_pton(AF_INET, ip, &a4->sin_addr) == 1;
}

// Fills a zeroed Unix-domain address. A path that does not fit is refused before anything is
// copied; `who` names the caller in that trace.
bool MakeUnixAddress(const std::string& path, const char* who, sockaddr_un* addr, socklen_t* len) {
  // The length handed to the kernel excludes any terminating zero: "/tmp/a.sock" (11 bytes) gives
  // offsetof(sun_path) + 11.
  if (path.size() > BlNetwork::MAX_UNIX_PATH_LEN) {
    BL_TRACE("[%s] path[%s] is longer than %zu bytes", who, path.c_str(),
             BlNetwork::MAX_UNIX_PATH_LEN);
    return false;
  }
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  memcpy(addr->sun_path, path.data(), path.size());
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  return true;
}

// Only these errors mean the listening descriptor itself is unusable. Others, such as EAGAIN on a
// nonblocking listener, EINTR or an aborted connection, concern one connection and leave the
// listener marked usable.
bool IsListenerUnusable(int err) {
  return err == EBADF || err == ENOTSOCK || err == EOPNOTSUPP;
}

// Sends every byte, at least one send even for a length of 0. With a positive
// `send_timeout_ms` the socket's send time-out is set before each send.
int SendAll(int fd, int data_len, const char* data_buf, int send_timeout_ms, bool is_static) {
  if (data_len < 0 || (data_buf == nullptr && data_len > 0)) return XFER_FAILED;
  size_t left = static_cast<size_t>(data_len);
  // A do-while, so a zero length still makes one send call.
  do {
    if (send_timeout_ms > 0) {
      timeval tv;
      // For 2500 ms: tv_sec = 2 and tv_usec = 500 * 1000 = 500000.
      tv.tv_sec = send_timeout_ms / MSEC_PER_SEC;
      tv.tv_usec = (send_timeout_ms % MSEC_PER_SEC) * USEC_PER_MSEC;
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    ssize_t n = send(fd, data_buf, left, MSG_NOSIGNAL);
    if (n < 0) {
      if (is_static) {
        BL_TRACE("send data failed, err:%d", errno);
      } else {
        BL_TRACE("send  failed, err:%d", errno);
      }
      return XFER_FAILED;
    }
    // A partial send moves on. For 100 bytes of which send takes 60, the next send starts at
    // offset 60 with 40 left.
    left -= static_cast<size_t>(n);
    data_buf += n;
  } while (left > 0);
  return XFER_OK;
}

// Receives every byte. `*timed_out` tells a time-out from another failure.
int RecvAll(int fd, int data_len, char* data_buf, bool* timed_out) {
  *timed_out = false;
  if (data_len < 0 || (data_buf == nullptr && data_len > 0)) return XFER_FAILED;
  size_t left = static_cast<size_t>(data_len);
  while (left > 0) {
    ssize_t n = recv(fd, data_buf, left, 0);
    // recv returns 0 only on an orderly shutdown by the peer, reported apart from errors.
    if (n == 0) return XFER_PEER_CLOSED;
    if (n < 0 && errno == EINTR) continue;
    // These are what recv gives when SO_RCVTIMEO expires, or when a nonblocking socket has no
    // data.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      *timed_out = true;
      BL_TRACE("recv data failed, err:timeout");
      return XFER_FAILED;
    }
    if (n < 0) {
      BL_TRACE("[BlNetwork::NetRecv] recv len:%d, error:%d", static_cast<int>(n), errno);
      return XFER_FAILED;
    }
    left -= static_cast<size_t>(n);
    data_buf += n;
  }
  return XFER_OK;
}

// One side's rate window: counts `size` into the window that started at `*start`, first
// sleeping out the window when its `limit` is already reached. True when it slept.
bool CountIntoWindow(uint64_t limit, uint64_t size, uint64_t* count, BlTime* start, BlMutex* lock) {
  // A limit of 0 turns throttling off; nothing is counted.
  if (limit == 0) return false;
  BlAutoLocker locker(lock);
  int64_t elapsed = BlTime::Now(BlTime::MONOTONIC).ToMilliSeconds() - start->ToMilliSeconds();
  if (elapsed >= BlNetwork::RATE_WINDOW_MS) {
    *start = BlTime::Now(BlTime::MONOTONIC);
    *count = size;
    return false;
  }
  // Counted while below the limit, even past it. With limit 1000, count 900 and size 500 the count
  // becomes 1400, and the next call in the same window sleeps.
  if (*count < limit) {
    *count += size;
    return false;
  }
  // Sleeps out the rest of the window while holding the side's lock, so other callers on the same
  // side wait as well; the size is then counted into a fresh window.
  BlFunction::BlMSleep(static_cast<int>(BlNetwork::RATE_WINDOW_MS - elapsed));
  *start = BlTime::Now(BlTime::MONOTONIC);
  *count = size;
  return true;
}

// Seconds as the socket option wants them; milliseconds are remembered in an int.
int SecondsToMs(int seconds) {
  // Guards the multiplication. INT_MAX / 1000 is 2147483, and anything larger is clamped to
  // INT_MAX milliseconds.
  if (seconds > INT_MAX / MSEC_PER_SEC) return INT_MAX;
  return seconds * MSEC_PER_SEC;
}

// Whole seconds only; tv_usec stays 0.
bool SetTimeoutOption(int fd, int option, int seconds) {
  timeval tv;
  tv.tv_sec = seconds;
  tv.tv_usec = 0;
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) == 0;
}

}  // namespace

// Storage for the static constants declared with initializers in the class, needed wherever they
// are odr-used, such as when bound to a reference.
const char BlNetwork::COMM_WAY_TCP;
const char BlNetwork::COMM_WAY_UNIX;
const int BlNetwork::UNIX_SOCKET_PORT;
const size_t BlNetwork::MAX_UNIX_PATH_LEN;
const int BlNetwork::MAX_ACK_WAIT;
const int64_t BlNetwork::MAX_PEER_SOCKET_AGE_SEC;
const int64_t BlNetwork::RATE_WINDOW_MS;
const int BlNetwork::_kMAX_CONN_QUEUE_NUM;

// _error_code starts as NET_ERR_FAIL, and SetNetError records errors only after NetListen or
// NetConnect has set NET_ERR_OK. Both rate windows start at construction.
BlNetwork::BlNetwork()
    : _socket_fd(NO_SOCKET),
      _old_sockfd(NO_SOCKET),
      _comm_way(0),
      _is_ipv6(false),
      _recv_timeout(0),
      _send_timeout(0),
      _error_code(NET_ERR_FAIL),
      _ack_wait_counter(0),
      _send_limit(0),
      _send_size(0),
      _send_start_time(BlTime::Now(BlTime::MONOTONIC)),
      _recv_limit(0),
      _recv_size(0),
      _recv_start_time(BlTime::Now(BlTime::MONOTONIC)),
      _wsa_init(false),
      _is_net_ok(false) {}

// Takes ownership of fd: the destructor closes it. The object is not marked usable and the ack
// counter is not reset, unlike in NetInit(int).
BlNetwork::BlNetwork(int fd) : BlNetwork() {
  _socket_fd = fd;
}

// Only the current descriptor is closed. One moved to _old_sockfd by NetShutdown was closed there
// already.
BlNetwork::~BlNetwork() {
  if (_socket_fd >= 0) close(_socket_fd);
  _socket_fd = NO_SOCKET;
}

// An unknown code is refused and the previous way is kept. The initial 0 is neither way, so
// InitTcpSocket returns -1 until a way is set.
int BlNetwork::NetSetCommWay(char code) {
  if (code != COMM_WAY_TCP && code != COMM_WAY_UNIX) return -1;
  _comm_way = code;
  return 0;
}

int BlNetwork::NetGetFd() {
  return _socket_fd;
}

int BlNetwork::NetGetOldFd() {
  return _old_sockfd;
}

int BlNetwork::GetNetError() {
  BlAutoLocker locker(&_error_code_lock);
  return _error_code;
}

// The first error after NET_ERR_OK sticks. After OK, TIMEOUT is stored, and a later FAIL is
// ignored until OK is set again.
void BlNetwork::SetNetError(int err) {
  if (err < NET_ERR_OK || err > NET_ERR_AUTH_FAIL) return;
  BlAutoLocker locker(&_error_code_lock);
  if (_error_code == NET_ERR_OK || err == NET_ERR_OK) _error_code = err;
}

bool BlNetwork::CheckNet() {
  return _is_net_ok;
}

void BlNetwork::SetSendLimit(uint64_t size) {
  _send_limit = size;
}

void BlNetwork::SetRecvLimit(uint64_t size) {
  _recv_limit = size;
}

// A timeout of 0 returns false without touching the socket, so its current receive time-out stays.
bool BlNetwork::SetRecvTimeout(int timeout) {
  if (timeout < 0) return false;
  _recv_timeout = SecondsToMs(timeout);
  if (_recv_timeout <= 0) return false;
  // The option gets the caller's seconds; the clamped milliseconds are only remembered.
  return SetTimeoutOption(_socket_fd, SO_RCVTIMEO, timeout);
}

bool BlNetwork::SetSendTimeout(int timeout) {
  if (timeout < 0) return false;
  // Stored in milliseconds because SendAll reapplies it as SO_SNDTIMEO before every send.
  _send_timeout = SecondsToMs(timeout);
  if (_send_timeout <= 0) return false;
  return SetTimeoutOption(_socket_fd, SO_SNDTIMEO, timeout);
}

// Only a colon is checked, so any text holding one, valid or not, takes the IPv6 path.
bool BlNetwork::IsIPv6(const std::string& ip) {
  return ip.find(':') != std::string::npos;
}

int BlNetwork::NetInit(int fd) {
  if (fd < 0) return -1;
  _socket_fd = fd;
  _ResetAckWaitCounter();
  _is_net_ok = true;
  return 0;
}

// A port equal to UNIX_SOCKET_PORT sends the address to NetInit2 as a socket path. COMM_WAY_UNIX
// is kept once set; any other way becomes TCP.
int BlNetwork::NetInit(const std::string& address, int port) {
  if (_comm_way != COMM_WAY_UNIX) _comm_way = COMM_WAY_TCP;
  if (port == UNIX_SOCKET_PORT) return NetInit2(address);
  if (IsIPv6(address)) return NetInitV6(address.c_str(), port);
  return NetInitV4(address.c_str(), port);
}

int BlNetwork::NetInitV4(const char* ip, int port) {
  return InitTcpSocket(false, ip, port);
}

int BlNetwork::NetInitV6(const char* ipv6, int port) {
  return InitTcpSocket(true, ipv6, port);
}

// With COMM_WAY_UNIX no socket is created; only the family is recorded and the object marked
// usable. Any other way except TCP fails.
int BlNetwork::InitTcpSocket(bool is_ipv6, const char* ip, int port) {
  if (_comm_way == COMM_WAY_TCP) {
    sockaddr_storage addr;
    socklen_t addr_len = 0;
    if (!MakeTcpAddress(is_ipv6, ip, port, &addr, &addr_len)) {
      BL_TRACE("[NetInit] bad address[%s]", ip == nullptr ? "" : ip);
      return -1;
    }
    _socket_fd = socket(is_ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_socket_fd < 0) {
      BL_TRACE("[NetInit] create socket failed, err:%d", errno);
      _socket_fd = NO_SOCKET;
      return -1;
    }
    int on = 1;
    // SO_REUSEADDR lets a new bind take a port whose earlier connections are still in TIME_WAIT.
    bool opts_set = setsockopt(_socket_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0;
    // An IPv6 socket never takes IPv4-mapped traffic.
    if (opts_set && is_ipv6) {
      opts_set = setsockopt(_socket_fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) == 0;
    }
    if (!opts_set) {
      BL_TRACE("[NetInit] setsockopt failed, err:%d", errno);
      CloseFailedSocket();
      return -1;
    }
    if (bind(_socket_fd, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0) {
      BL_TRACE("[NetInit] bind failed, err:%d", errno);
      CloseFailedSocket();
      return -1;
    }
  } else if (_comm_way != COMM_WAY_UNIX) {
    return -1;
  }
  _is_ipv6 = is_ipv6;
  _is_net_ok = true;
  _ResetAckWaitCounter();
  return 0;
}

int BlNetwork::NetInit2(const std::string& sock_path) {
  if (sock_path.empty()) return -1;
  sockaddr_un addr;
  socklen_t addr_len = 0;
  if (!MakeUnixAddress(sock_path, "NetInit2", &addr, &addr_len)) return -1;
  // A socket file left by an earlier run would stop the bind; nothing else is removed.
  struct stat st;
  // lstat does not follow a symbolic link at the path. A path that holds anything other than a
  // socket stays, and the bind below then fails.
  if (lstat(sock_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(sock_path.c_str());
  _socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_socket_fd < 0) {
    BL_TRACE("[NetInit2] create socket failed, err:%d", errno);
    _socket_fd = NO_SOCKET;
    return -1;
  }
  if (bind(_socket_fd, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0) {
    BL_TRACE("[NetInit2] bind path[%s] failed, err:%d", sock_path.c_str(), errno);
    CloseFailedSocket();
    return -1;
  }
  // Done after bind because bind creates the file. Its result is not checked.
  chmod(sock_path.c_str(), UNIX_SOCKET_MODE);
  _is_net_ok = true;
  return 0;
}

// A successful listen sets NET_ERR_OK so that later failures can be recorded.
int BlNetwork::NetListen() {
  if ((_comm_way == COMM_WAY_TCP || _comm_way == COMM_WAY_UNIX) &&
      listen(_socket_fd, _kMAX_CONN_QUEUE_NUM) == 0) {
    SetNetError(NET_ERR_OK);
    return 0;
  }
  _is_net_ok = false;
  return -1;
}

int BlNetwork::NetSetNonblocking() {
  return NetSetNonblocking(_socket_fd);
}

int BlNetwork::NetSetNonblocking(int fd) {
  // The current flags are read first so that only O_NONBLOCK is added.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  return 0;
}

int BlNetwork::NetAccept(sockaddr* client_addr) {
  // accept writes at most this many bytes of the peer address into client_addr.
  socklen_t len = ACCEPT_ADDR_LEN;
  int fd = accept4(_socket_fd, client_addr, client_addr == nullptr ? nullptr : &len, SOCK_CLOEXEC);
  if (fd < 0) {
    _is_net_ok = !IsListenerUnusable(errno);
    return -1;
  }
  _ResetAckWaitCounter();
  _is_net_ok = true;
  return fd;
}

int BlNetwork::NetAccept2() {
  sockaddr_un addr;
  socklen_t len = sizeof(addr);
  memset(&addr, 0, sizeof(addr));
  int fd = accept4(_socket_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    _is_net_ok = !IsListenerUnusable(err);
    BL_TRACE("[NetAccept2] accept failed, fd:%d, err:%d", _socket_fd, err);
    return -1;
  }
  // The peer's own socket file: the bytes after the family field, up to the first zero byte.
  size_t path_len = 0;
  // A client that never bound its socket gives a length no longer than the family field. The path
  // stays empty, stat("") fails, and the connection is closed.
  if (len > offsetof(sockaddr_un, sun_path)) {
    path_len =
        std::min(static_cast<size_t>(len) - offsetof(sockaddr_un, sun_path), sizeof(addr.sun_path));
  }
  std::string peer_path(addr.sun_path, strnlen(addr.sun_path, path_len));

  struct stat st;
  if (stat(peer_path.c_str(), &st) != 0) {
    BL_TRACE("[NetAccept2] stat[%s] failed, err:%d", peer_path.c_str(), errno);
    close(fd);
    return -1;
  }
  // With an age limit of 60 s and a current time of 1000000, any of the three times below 999940
  // refuses the peer.
  int64_t threshold = BlTime::Now(BlTime::REALTIME).ToSeconds() - MAX_PEER_SOCKET_AGE_SEC;
  if (st.st_atime < threshold || st.st_ctime < threshold || st.st_mtime < threshold) {
    BL_TRACE("[NetAccept2] socket[%s] is too old", peer_path.c_str());
    close(fd);
    return -1;
  }
  BL_TRACE("[NetAccept2] client socket[%s]", peer_path.c_str());
  _ResetAckWaitCounter();
  _is_net_ok = true;
  return fd;
}

int BlNetwork::NetConnect(const char* server_ip, int server_port) {
  if (server_ip == nullptr) return -1;
  if (_socket_fd < 0) {
    // The family follows the colon test on server_ip. MakeTcpAddress below then uses the _is_ipv6
    // that this init recorded.
    int rc = IsIPv6(server_ip) ? NetInitV6(ANY_V6, 0) : NetInitV4(ANY_V4, 0);
    if (rc < 0) return rc;
  }
  if (_comm_way == COMM_WAY_TCP) {
    sockaddr_storage addr;
    socklen_t addr_len = 0;
    if (!MakeTcpAddress(_is_ipv6, server_ip, server_port, &addr, &addr_len) ||
        connect(_socket_fd, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0) {
      BL_TRACE("Connect {%s:%d} failed, err:%d", server_ip, server_port, errno);
      return -1;
    }
  } else if (_comm_way != COMM_WAY_UNIX) {
    return -1;
  }
  _ResetAckWaitCounter();
  SetNetError(NET_ERR_OK);
  _is_net_ok = true;
  return 0;
}

// Needs _socket_fd to be an AF_UNIX socket already; none is created. Success neither marks the
// object usable nor resets the ack counter.
int BlNetwork::NetConnect2(const std::string& sock_path) {
  if (sock_path.empty()) return -1;
  sockaddr_un addr;
  socklen_t addr_len = 0;
  if (!MakeUnixAddress(sock_path, "NetConnect2", &addr, &addr_len)) return -1;
  if (connect(_socket_fd, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0) {
    BL_TRACE("[NetConnect2] connect[%s] failed, err:%d", sock_path.c_str(), errno);
    return -1;
  }
  return 0;
}

int BlNetwork::NetShutdown() {
  _is_net_ok = false;
  if (_socket_fd < 0) return -1;
  NetShutdown(_socket_fd);
  // The closed number is kept for NetGetOldFd; the object no longer owns a descriptor.
  _old_sockfd = _socket_fd;
  _socket_fd = NO_SOCKET;
  return 0;
}

int BlNetwork::NetShutdown(int sock_fd) {
  if (sock_fd < 0) return -1;
  // shutdown ends the connection itself, also for any duplicate of the descriptor that close alone
  // would leave open.
  shutdown(sock_fd, SHUT_RDWR);
  close(sock_fd);
  return 0;
}

int BlNetwork::NetSend(int data_len, const char* data_buf, bool need_ack) {
  if (data_len < 0 || (data_buf == nullptr && data_len > 0)) return -1;
  // The counter is reset by a complete NetRecv, by NetInit, NetInitV4, NetInitV6, NetAccept,
  // NetAccept2 and NetConnect; sends that need an ack count up until then.
  if (!_CheckAckCounter()) {
    BL_TRACE("check ack counter failed");
    return -1;
  }
  // Counted before sending, so a send that then fails still counts as waiting for an ack.
  if (need_ack) _IncrAckWaitCounter();
  // Throttling happens before the send and may sleep for the rest of the rate window.
  _UpdateSendSize(static_cast<uint64_t>(data_len));
  if (SendAll(_socket_fd, data_len, data_buf, _send_timeout, false) != XFER_OK) {
    SetNetError(NET_ERR_FAIL);
    return -1;
  }
  return 0;
}

int BlNetwork::NetRecv(int data_len, char* data_buf, uint32_t timeout) {
  if (data_len < 0 || (data_buf == nullptr && data_len > 0)) return -1;
  _UpdateRecvSize(static_cast<uint64_t>(data_len));
  // Goes through SetRecvTimeout, so the time-out stays on the socket for later receives too.
  if (timeout != 0) SetRecvTimeout(static_cast<int>(timeout));
  bool timed_out = false;
  int rc = RecvAll(_socket_fd, data_len, data_buf, &timed_out);
  if (rc == XFER_PEER_CLOSED) {
    SetNetError(NET_ERR_PEER_CLOSE);
  } else if (rc != XFER_OK) {
    SetNetError(timed_out ? NET_ERR_TIMEOUT : NET_ERR_FAIL);
  } else {
    // Any complete receive counts as the acknowledgement of every send waiting for one.
    _ResetAckWaitCounter();
  }
  return rc;
}

// Unlike the member variant: no time-out, throttling, ack counting or error recording.
int BlNetwork::NetSend(int sock_fd, int data_len, const char* data_buf) {
  return SendAll(sock_fd, data_len, data_buf, 0, true);
}

int BlNetwork::NetRecv(int sock_fd, int data_len, char* data_buf, uint32_t timeout) {
  if (data_len < 0 || (data_buf == nullptr && data_len > 0)) return -1;
  timeval saved;
  if (timeout != 0) {
    socklen_t saved_len = sizeof(saved);
    // The socket's own time-out is saved so that the caller's setting survives this call.
    if (getsockopt(sock_fd, SOL_SOCKET, SO_RCVTIMEO, &saved, &saved_len) != 0) return -1;
    timeval tv;
    tv.tv_sec = timeout;
    tv.tv_usec = 0;
    if (setsockopt(sock_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) return -1;
  }
  bool timed_out = false;
  int rc = RecvAll(sock_fd, data_len, data_buf, &timed_out);
  // Restored on every outcome of the receive.
  if (timeout != 0) setsockopt(sock_fd, SOL_SOCKET, SO_RCVTIMEO, &saved, sizeof(saved));
  return rc;
}

void BlNetwork::_IncrAckWaitCounter() {
  BlAutoLocker locker(&_ack_wait_counter_lock);
  ++_ack_wait_counter;
}

void BlNetwork::_ResetAckWaitCounter() {
  BlAutoLocker locker(&_ack_wait_counter_lock);
  _ack_wait_counter = 0;
}

bool BlNetwork::_CheckAckCounter() {
  BlAutoLocker locker(&_ack_wait_counter_lock);
  // A strict comparison. With MAX_ACK_WAIT 3, four sends needing an ack pass and the fifth is
  // refused.
  if (_ack_wait_counter > MAX_ACK_WAIT) {
    fprintf(stderr, "Check ACK wait counter failed.\n");
    return false;
  }
  return true;
}

void BlNetwork::_UpdateSendSize(uint64_t size) {
  CountIntoWindow(_send_limit, size, &_send_size, &_send_start_time, &_send_lock);
}

void BlNetwork::_UpdateRecvSize(uint64_t size) {
  // True only when the window was full and the call slept.
  if (CountIntoWindow(_recv_limit, size, &_recv_size, &_recv_start_time, &_recv_lock)) {
    printf("sleep and reset:%llu\n", static_cast<unsigned long long>(size));
  }
}

void BlNetwork::CloseFailedSocket() {
  // Called only after socket() succeeded. Setting NO_SOCKET keeps the destructor from closing the
  // number again.
  close(_socket_fd);
  _socket_fd = NO_SOCKET;
}

}  // namespace bl
