// Stream sockets: TCP over IPv4 or IPv6, and Unix-domain sockets, moving exact lengths.
#ifndef BL_NETWORK_H
#define BL_NETWORK_H

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "bl_mutex.h"
#include "bl_time.h"

namespace bl {

// One object owns one socket descriptor (descriptors are valid when >= 0; -1 means none) and
// closes it in its destructor. The layer does no framing: callers choose every length.
// Lengths are bytes; time-outs given as arguments are whole seconds. Results are 0 on success,
// -1 on failure and -2 when the peer closed the connection, unless a function says otherwise.
// Failures are traced through TraceLog.
//
// Threads: an object's set-up (NetInit*, NetListen, NetConnect*, NetShutdown, the time-outs)
// belongs to one thread. Its error code, acknowledgement counter and each direction's rate
// window have their own locks, so one thread may send while another receives. The static
// transfers touch nothing but their arguments and may run on any thread.
class BlNetwork {
 public:
  enum NetErrorCode {
    NET_ERR_OK = 0,
    NET_ERR_FAIL = 1,
    NET_ERR_PEER_CLOSE = 2,
    NET_ERR_TIMEOUT = 3,
    NET_ERR_AUTH_FAIL = 4,
    NET_ERR_UNKNOWN = 5,
  };

  // Communication ways.
  static const char COMM_WAY_TCP = 1;
  static const char COMM_WAY_UNIX = 2;
  // `port` of NetInit(address, port) that selects a Unix-domain socket at `address`.
  static const int UNIX_SOCKET_PORT = -1;
  // Longest Unix-domain socket path: the address field holds 108 bytes with the terminator.
  static const size_t MAX_UNIX_PATH_LEN = 107;
  // Instance sends allowed with `need_ack` before a complete receive; more are refused.
  static const int MAX_ACK_WAIT = 10;
  // A Unix-domain peer whose socket file was touched longer ago than this is refused.
  static const int64_t MAX_PEER_SOCKET_AGE_SEC = 30;
  // Length of one rate-limit window.
  static const int64_t RATE_WINDOW_MS = 1000;

  BlNetwork();
  // Adopts an open socket, such as an accepted one.
  explicit BlNetwork(int fd);
  // Closes the socket when one is held.
  ~BlNetwork();
  BlNetwork(const BlNetwork&) = delete;
  BlNetwork& operator=(const BlNetwork&) = delete;

  // Accepts COMM_WAY_TCP or COMM_WAY_UNIX; -1 (nothing changed) for any other value.
  int NetSetCommWay(char code);
  int NetGetFd();
  // The descriptor the last NetShutdown() closed; -1 before any.
  int NetGetOldFd();
  // The sticky error code (a NetErrorCode value); NET_ERR_FAIL for a new object.
  int GetNetError();
  // Ignores values outside NET_ERR_OK..NET_ERR_AUTH_FAIL. Stores `err` only when the stored
  // code is NET_ERR_OK or `err` is NET_ERR_OK: the first failure after a success is kept until
  // the next success clears it.
  void SetNetError(int err);
  // Whether the socket is usable, as last judged by an operation.
  bool CheckNet();
  // Bytes allowed per RATE_WINDOW_MS on each side; 0 (the default) switches limiting off. A
  // transfer that finds its side's window spent sleeps, holding that side's lock, until the
  // window is over; the transfer that crosses the limit still passes at once.
  void SetSendLimit(uint64_t size);
  void SetRecvLimit(uint64_t size);
  // Sets the socket's receive (send) time-out to `timeout` seconds and remembers it; the send
  // time-out is applied again before every instance send. False, nothing changed, for a
  // negative `timeout`; false with the socket option untouched (the remembered value becomes
  // 0) for 0; otherwise whether the option could be set.
  bool SetRecvTimeout(int timeout);
  bool SetSendTimeout(int timeout);
  // True when the text contains ":".
  static bool IsIPv6(const std::string& ip);

  // Adopts an open descriptor (-1 for a negative one) and resets the acknowledgement counter.
  int NetInit(int fd);
  // Makes the communication way TCP unless it is Unix-domain, then: a `port` of
  // UNIX_SOCKET_PORT gives NetInit2(address); an address with ":" NetInitV6, else NetInitV4.
  int NetInit(const std::string& address, int port);
  // TCP: creates a stream socket, sets SO_REUSEADDR (and IPV6_V6ONLY for V6) and binds it to
  // the address text and port (0: the system chooses). -1, traced, when the text is not an
  // address of the family or a step fails (the socket is then closed). With the Unix-domain way
  // they create nothing and only record the family; with no way chosen they give -1.
  int NetInitV4(const char* ip, int port);
  int NetInitV6(const char* ipv6, int port);
  // Creates a Unix-domain stream socket bound to `sock_path`, with permission bits 0660. A stale
  // socket file at the path is removed first; any other kind of file is left alone (the bind
  // then fails). -1 for an empty path, for a path longer than MAX_UNIX_PATH_LEN (traced, before
  // anything is touched), or when a step fails (traced; the socket is closed).
  int NetInit2(const std::string& sock_path);
  // Listens with a backlog of _kMAX_CONN_QUEUE_NUM; success clears the error code.
  int NetListen();
  int NetSetNonblocking();
  static int NetSetNonblocking(int fd);

  // Accepts one TCP connection: its descriptor (>= 0), or -1. The peer address is written to
  // `client_addr` (may be null) cut to 16 bytes (an IPv4 socket address).
  int NetAccept(sockaddr* client_addr);
  // Accepts one Unix-domain connection whose peer bound its own socket file and touched it
  // within MAX_PEER_SOCKET_AGE_SEC (access, change and modification time); its descriptor, or
  // -1 (traced; a refused connection is closed, the listening socket stays usable).
  int NetAccept2();
  // TCP: connects to the address text and port, first creating and binding a local socket
  // (any address, a port the system chooses) when none is held. -1 (traced) on failure; the
  // socket then stays open. With the Unix-domain way nothing is connected here and the result
  // is 0.
  int NetConnect(const char* server_ip, int server_port);
  // Connects the held socket to the Unix-domain socket at `sock_path`. -1 for an empty path or
  // one longer than MAX_UNIX_PATH_LEN (traced), or a failed connect (traced).
  int NetConnect2(const std::string& sock_path);
  // Shuts the socket down both ways and closes it, remembering its number; -1 when none is
  // held. The object is no longer usable (CheckNet false).
  int NetShutdown();
  // Shuts a descriptor down both ways and closes it; -1 for a negative one.
  static int NetShutdown(int sock_fd);

  // Sends exactly `data_len` bytes (never raising SIGPIPE). Refused with -1 before any I/O when
  // more than MAX_ACK_WAIT sends with `need_ack` went out since the last complete receive
  // ("check ack counter failed"). -1 with NET_ERR_FAIL when a send fails or times out; -1 for a
  // negative length or a null buffer.
  int NetSend(int data_len, const char* data_buf, bool need_ack);
  // Receives exactly `data_len` bytes into `data_buf`; a non-zero `timeout` becomes the
  // socket's receive time-out (SetRecvTimeout) and stays. 0 (acknowledgement counter reset),
  // -2 with NET_ERR_PEER_CLOSE, -1 with NET_ERR_TIMEOUT or NET_ERR_FAIL. A length of 0 reads
  // nothing and gives 0; a negative length or a null buffer -1.
  int NetRecv(int data_len, char* data_buf, uint32_t timeout);
  // Sends exactly `data_len` bytes on any socket (never raising SIGPIPE): 0 or -1 (traced as
  // "send data failed, err:<errno>").
  static int NetSend(int sock_fd, int data_len, const char* data_buf);
  // Receives exactly `data_len` bytes from any socket: 0, -2 when the peer closed, -1 on a
  // time-out or error (traced); a length of 0 reads nothing and gives 0. A non-zero `timeout`
  // applies to this call only: the socket's previous receive time-out is put back whatever the
  // outcome (-1 when it cannot be read or set).
  static int NetRecv(int sock_fd, int data_len, char* data_buf, uint32_t timeout);

 private:
  static const int _kMAX_CONN_QUEUE_NUM = 20;

  void _IncrAckWaitCounter();
  void _ResetAckWaitCounter();
  bool _CheckAckCounter();
  void _UpdateSendSize(uint64_t size);
  void _UpdateRecvSize(uint64_t size);
  // The TCP set-up shared by NetInitV4 and NetInitV6.
  int InitTcpSocket(bool is_ipv6, const char* ip, int port);
  // Closes a socket whose set-up failed, so nothing later touches the closed number.
  void CloseFailedSocket();

  int _socket_fd;
  int _old_sockfd;
  char _comm_way;
  bool _is_ipv6;
  int _recv_timeout;  // milliseconds
  int _send_timeout;  // milliseconds
  int _error_code;
  BlMutex _error_code_lock;
  int _ack_wait_counter;
  BlMutex _ack_wait_counter_lock;
  uint64_t _send_limit;
  uint64_t _send_size;
  BlTime _send_start_time;
  BlMutex _send_lock;
  uint64_t _recv_limit;
  uint64_t _recv_size;
  BlTime _recv_start_time;
  BlMutex _recv_lock;
  bool _wsa_init;
  bool _is_net_ok;
};

}  // namespace bl

#endif  // BL_NETWORK_H
