#include "qv_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "bl_network.h"
#include "qv_common_error.h"
#include "qv_log.h"

namespace {

// How long NetCheck waits for a connection to be made.
const int NET_CHECK_WAIT_MS = 1000;

// IpTypeCheck's results.
const int IP_TYPE_V4 = 4;
const int IP_TYPE_V6 = 6;
const int IP_TYPE_INVALID = -1;

// The wait for `fd` to become writable, in poll's terms: >0 ready, 0 time-out, <0 failure.
// An interrupted wait goes on for what is left of the time.
int WaitWritable(int fd, int wait_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    pollfd pfd = {fd, POLLOUT, 0};
    int left_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    int rc = poll(&pfd, 1, left_ms > 0 ? left_ms : 0);
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

// A received text grows by at most this much before the peer has sent more: memory follows
// what arrived, never what a header claims.
const size_t RECV_FIRST_PIECE = size_t(64) << 10;
// Beyond the socket's receive time-out, a frame is allowed one more second per this many bytes
// that arrived, so a large frame on a slow but steady link still gets in while a peer that
// trickles a byte now and then does not.
const int64_t FRAME_MIN_BYTES_PER_SEC = int64_t(16) << 10;
const int64_t MS_PER_SEC = 1000;
const int64_t USEC_PER_MS = 1000;

// Results of FrameReceiver::Recv, those of bl::BlNetwork::NetRecv.
const int RECV_OK = 0;
const int RECV_FAILED = -1;
const int RECV_PEER_CLOSED = -2;

// Receives the bytes of one frame. Each wait is bounded by the socket's own receive time-out,
// if it has one; then the frame as a whole must also be in within that time-out counted from
// its first byte, plus the allowance of FRAME_MIN_BYTES_PER_SEC for what has arrived. Failures
// are traced in the words of bl::BlNetwork::NetRecv, whose place this takes for frames.
class FrameReceiver {
 public:
  explicit FrameReceiver(int fd) : _fd(fd) {
    timeval tv = {0, 0};
    socklen_t len = sizeof(tv);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) == 0) {
      // Rounded up: a time-out below a millisecond is still a time-out.
      _timeout_ms = int64_t(tv.tv_sec) * MS_PER_SEC + (tv.tv_usec + USEC_PER_MS - 1) / USEC_PER_MS;
    }
  }

  // Receives exactly `len` bytes into `buf`: RECV_OK, RECV_PEER_CLOSED, or RECV_FAILED (an
  // error, the socket's time-out or the frame's deadline).
  int Recv(char* buf, size_t len) {
    while (len > 0) {
      if (_timeout_ms > 0 && _received > 0) {
        int64_t left_ms = LeftMs();
        if (left_ms <= 0) return TimedOut();
        pollfd pfd = {_fd, POLLIN, 0};
        int64_t wait_ms = std::min<int64_t>({left_ms, _timeout_ms, INT_MAX});
        int ready = poll(&pfd, 1, static_cast<int>(wait_ms));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return TimedOut();
        if (ready < 0) return Failed(ready);
      }
      ssize_t n = recv(_fd, buf, len, 0);
      if (n == 0) return RECV_PEER_CLOSED;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TimedOut();
      if (n < 0) return Failed(static_cast<int>(n));
      if (_received == 0) _first_byte = std::chrono::steady_clock::now();
      _received += static_cast<uint64_t>(n);
      buf += n;
      len -= static_cast<size_t>(n);
    }
    return RECV_OK;
  }

 private:
  // Milliseconds left of the frame's deadline.
  int64_t LeftMs() const {
    int64_t allowed_ms =
        _timeout_ms + static_cast<int64_t>(_received) * MS_PER_SEC / FRAME_MIN_BYTES_PER_SEC;
    int64_t spent_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - _first_byte)
                           .count();
    return allowed_ms - spent_ms;
  }
  static int TimedOut() {
    QV_TRACE("recv data failed, err:timeout");
    return RECV_FAILED;
  }
  static int Failed(int result) {
    QV_TRACE("[BlNetwork::NetRecv] recv len:%d, error:%d", result, errno);
    return RECV_FAILED;
  }

  int _fd;
  int64_t _timeout_ms = 0;  // the socket's receive time-out; 0 when it has none
  uint64_t _received = 0;   // bytes of the frame so far
  std::chrono::steady_clock::time_point _first_byte;
};

}  // namespace

bool QvVmMessage::PushMessage(const std::string& msg) {
  message.clear();
  message = msg;
  return !message.empty();
}

// ---------------------------------------------------------------------------------------------
// Frame transfer
// ---------------------------------------------------------------------------------------------

int VmSendMsg(int socket_fd, std::string msg_body) {
  if (socket_fd < 0 || msg_body.empty() || msg_body.size() > size_t(QV_MSG_MAX_BODY_LEN)) {
    return -1;
  }
  const int32_t body_len = static_cast<int32_t>(msg_body.size());

  fw::FwPacketHeader packet;
  memset(&packet, 0, sizeof(packet));
  packet.magic_num = FW_PACKET_MAGIC_NUM;
  packet.body_len = body_len + int32_t(sizeof(QvModuleHeader) + sizeof(QvMsgHeader));
  packet.flag = 0;
  QvModuleHeader module;
  memset(&module, 0, sizeof(module));
  module.module_type = QV_MT_VM;
  module.source = QV_CT_VM_SERVER;
  module.body_len = body_len + int32_t(sizeof(QvMsgHeader));
  QvMsgHeader header = {0, body_len};

  // The three headers go out together, then the body.
  char headers[QV_MSG_HEADERS_LEN];
  memcpy(headers, &packet, sizeof(packet));
  memcpy(headers + sizeof(packet), &module, sizeof(module));
  memcpy(headers + sizeof(packet) + sizeof(module), &header, sizeof(header));
  int rc = bl::BlNetwork::NetSend(socket_fd, QV_MSG_HEADERS_LEN, headers);
  if (rc != 0) return rc;
  return bl::BlNetwork::NetSend(socket_fd, body_len, msg_body.data());
}

int VmRecvMsg(int socket_fd, QvVmMessage* vm_message, uint8_t& source, uint64_t& operation_id,
              int32_t max_body_len) {
  if (vm_message == nullptr) return -1;

  FrameReceiver receiver(socket_fd);
  fw::FwPacketHeader packet;
  int rc = receiver.Recv(reinterpret_cast<char*>(&packet), sizeof(packet));
  if (rc != 0) return rc;
  // Lengths are compared in 64 bits: every field comes from the peer.
  const int64_t packet_len = packet.body_len;
  if (packet.magic_num != FW_PACKET_MAGIC_NUM || packet_len <= 0) return -1;

  QvModuleHeader module;
  rc = receiver.Recv(reinterpret_cast<char*>(&module), sizeof(module));
  if (rc != 0) return rc;
  source = module.source;
  operation_id = module.operation_id;
  const int64_t module_len = module.body_len;
  if (module_len <= 0 || module_len + int64_t(sizeof(QvModuleHeader)) != packet_len) {
    QV_ERROR("RecvMsg error 7!\r\n");
    return -1;
  }

  QvMsgHeader header;
  rc = receiver.Recv(reinterpret_cast<char*>(&header), sizeof(header));
  if (rc != 0) return rc;
  const int64_t body_len = header.len;
  const int64_t limit = std::min<int64_t>(max_body_len, QV_MSG_MAX_BODY_LEN);
  if (body_len <= 0 || body_len + int64_t(sizeof(QvMsgHeader)) != module_len || body_len > limit) {
    QV_ERROR("RecvMsg error 7!\r\n");
    return -1;
  }

  // The text is taken in pieces, each no larger than what has already arrived (the first one
  // excepted), so a peer that claims much and sends little holds little memory.
  std::string body;
  const size_t want = static_cast<size_t>(body_len);
  while (body.size() < want) {
    const size_t got = body.size();
    const size_t piece = std::min(want - got, std::max(RECV_FIRST_PIECE, got));
    try {
      body.resize(got + piece);
    } catch (const std::exception&) {
      return -1;
    }
    rc = receiver.Recv(&body[got], piece);
    if (rc != 0) return rc;
  }
  // The text ends at the first NUL.
  body.resize(strnlen(body.c_str(), body.size()));
  CommonLog(BL_LOG_LEVEL_SEC, VMWARE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__,
            "message = %s\r\n", body.c_str());
  return vm_message->PushMessage(body) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Connection checks
// ---------------------------------------------------------------------------------------------

int IpTypeCheck(const std::string& ip) {
  in6_addr addr6;
  if (inet_pton(AF_INET6, ip.c_str(), &addr6) == 1) return IP_TYPE_V6;
  in_addr addr4;
  if (inet_pton(AF_INET, ip.c_str(), &addr4) == 1) return IP_TYPE_V4;
  return IP_TYPE_INVALID;
}

int NetCheckConnect(int sock_fd, sockaddr* addr, int addr_size) {
  int flags = fcntl(sock_fd, F_GETFL, 0);
  if (flags < 0 || fcntl(sock_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    QV_ERROR("fcntl failed! errno = %d", errno);
    return -1;
  }
  if (connect(sock_fd, addr, static_cast<socklen_t>(addr_size)) == 0 || errno == EINPROGRESS) {
    return 0;
  }
  QV_ERROR("connect failed! errno = %d", errno);
  return -1;
}

namespace {

// Creates a TCP socket of `addr`'s family and starts connecting it (NetCheckConnect). The
// descriptor, or -1 with nothing left open.
int StartCheckConnection(sockaddr* addr, socklen_t addr_size) {
  int fd = socket(addr->sa_family, SOCK_STREAM, 0);
  if (fd < 0) {
    QV_ERROR("socket failed! errno = %d", errno);
    return -1;
  }
  if (NetCheckConnect(fd, addr, static_cast<int>(addr_size)) != 0) {
    close(fd);
    QV_ERROR("NetCheckConnect failed!");
    return -1;
  }
  return fd;
}

}  // namespace

int NetCheckInit4(const std::string& ip, int port) {
  sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    QV_ERROR("inet_pton failed! ip = %s, errno = %d", ip.c_str(), errno);
    return -1;
  }
  return StartCheckConnection(reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
}

int NetCheckInit6(const std::string& ip, int port, int& /*if_index*/, std::string& /*if_name*/) {
  sockaddr_in6 addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET6, ip.c_str(), &addr.sin6_addr) != 1) {
    QV_ERROR("inet_pton failed! ip = %s, errno = %d", ip.c_str(), errno);
    return -1;
  }
  return StartCheckConnection(reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
}

int NetCheckInit(const std::string& ip, int port) {
  switch (IpTypeCheck(ip)) {
    case IP_TYPE_V4:
      return NetCheckInit4(ip, port);
    case IP_TYPE_V6: {
      int if_index = -1;
      std::string if_name;
      return NetCheckInit6(ip, port, if_index, if_name);
    }
    default:
      QV_ERROR("ip_type invalid! ip = %s", ip.c_str());
      return -1;
  }
}

int NetCheck(const std::string& ip, int port) {
  int fd = NetCheckInit(ip, port);
  if (fd < 0) {
    QV_ERROR("NetCheckInit failed! ip = %s, port = %d", ip.c_str(), port);
    return -1;
  }

  int result = -1;
  int ready = WaitWritable(fd, NET_CHECK_WAIT_MS);
  if (ready < 0) {
    perror("select()");
  } else if (ready == 0) {
    QV_DEBUG("Connect to %s:%d timeout!\r\n", ip.c_str(), port);
  } else {
    int pending = 0;
    socklen_t len = sizeof(pending);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0 || pending != 0) {
      QV_DEBUG("Connect to %s:%d failed!\r\n", ip.c_str(), port);
    } else {
      QV_DEBUG("Connect to %s:%d sccuess!\r\n", ip.c_str(), port);
      result = 0;
    }
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Raw IPv4 socket helpers
// ---------------------------------------------------------------------------------------------

bool RKConnect(const char* host_address, int port, int& sock_id) {
  if (host_address == nullptr || port == 0) return false;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sock_id = fd;
  sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host_address, &addr.sin_addr) != 1) return false;
  return connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

void RKDisConnect(int sock_id) {
  if (sock_id >= 0) close(sock_id);
}

bool RKSendData(int sock_id, const char* data, int data_len) {
  if (sock_id < 0 || data == nullptr || data_len <= 0) return false;
  int sent = 0;
  while (sent < data_len) {
    ssize_t n = send(sock_id, data + sent, static_cast<size_t>(data_len - sent), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<int>(n);
  }
  return true;
}

bool RKRcvData(int sock_id, char* buf, int buf_len, int& rcv_len) {
  if (sock_id < 0 || buf == nullptr || buf_len <= 0) return false;
  ssize_t n;
  do {
    n = read(sock_id, buf, static_cast<size_t>(buf_len));
  } while (n < 0 && errno == EINTR);
  rcv_len = static_cast<int>(n);
  return n >= 0;
}
