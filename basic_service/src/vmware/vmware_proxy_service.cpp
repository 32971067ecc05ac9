#include "vmware/vmware_proxy_service.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/resource_quota.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bl_thread.h"
#include "bs_string_helper.h"
#include "qv_log.h"
#include "vmware_service.h"

namespace bs {
namespace vmware {

namespace {
// How long calls still open when the wrapper is destroyed may go on before they are cancelled.
const std::chrono::seconds DESTROY_SHUTDOWN_GRACE(5);

// Keepalive pings from the server, so that a caller that vanished without closing its
// connection (host down, network cut) is found and its calls cancelled: a ping after a minute
// without traffic, the connection dropped when its answer does not come within 20 s. Pings go
// on while calls are open but quiet (an idle disk stream sends nothing) and on connections
// without calls, whose descriptors a vanished caller would otherwise hold for good.
const int KEEPALIVE_TIME_MS = 60 * 1000;
const int KEEPALIVE_TIMEOUT_MS = 20 * 1000;
const int PINGS_WITHOUT_DATA_UNLIMITED = 0;
// Largest HTTP/2 frame callers may send us (1 MiB; the protocol's default is 16 KiB): a write
// stream's 1 MiB range then arrives in a frame or two instead of 64, each parsed and handed on
// separately.
const int MAX_RECEIVE_FRAME_SIZE = 1 << 20;
// A caller sends the HTTP/2 preface and its settings right after connecting; a connection that
// has not done so within this time is dropped (gRPC's default is 120 s), so connections that
// say nothing cannot pile up.
const int HANDSHAKE_TIMEOUT_MS = 5 * 1000;
// When the process has no descriptor (or memory) left to accept with, the listener waits this
// long and tries again.
const int ACCEPT_RETRY_MS = 100;
// At the connection bound, the connections handed to the server are checked for those that have
// ended at most this often (a check looks at every one of them).
const std::chrono::milliseconds CONNECTION_CHECK_INTERVAL(50);
// The kernel hands the listener a connection once its caller has sent something (a gRPC caller
// sends the HTTP/2 preface at once), or after this long when it sends nothing. A caller that
// resets its connection before sending anything (health checks, port scans) is never accepted:
// gRPC, which asks for the peer's address of every connection handed to it, would log a line
// for each.
const int DEFER_ACCEPT_SEC = 1;
// Refused connections and a lack of descriptors are logged at most this often.
const std::chrono::seconds LISTENER_LOG_INTERVAL(60);

// Closes every descriptor in `fds` and empties it.
void CloseAll(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}
}  // namespace

// Accepts callers' connections on listening sockets of its own and hands each to the gRPC
// server. gRPC's own accept loop (1.51) ends for good at the first EMFILE, which left the
// server alive but deaf once enough connections had been opened. This one keeps at most
// `max_connections` open: it remembers each connection it handed on by descriptor and socket
// inode, and one whose descriptor is closed or now names another socket has ended. A
// connection past the bound is closed at once; when the process has no descriptor left at all
// it waits ACCEPT_RETRY_MS and accepts again. Listen and Hand run on the controlling thread,
// then Run on the listener's own thread until StopThread.
class VsConnectionListener : public bl::BlThread {
 public:
  VsConnectionListener() = default;
  ~VsConnectionListener() override {
    StopThread();
    JoinThread();
    CloseAll(_fds);
    if (_wake_fd >= 0) close(_wake_fd);
  }

  // Listens at `port` (0 for one the system chooses) on what `host` names: for the wildcard
  // ("0.0.0.0", "::" or the empty host) one IPv6 socket that takes IPv4 connections too, or an
  // IPv4 one where the kernel has no IPv6, as gRPC's own listener did; otherwise every address
  // the host resolves to (a numeric address, an IPv6 one in square brackets or not, or a name).
  // Succeeds when at least one address is bound, with a warning line for each address left out;
  // false with `err` set to the errno value of the last step that failed, nothing open then.
  bool Listen(const std::string& host, int port, int& err) {
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
      name = name.substr(1, name.size() - 2);
    }
    const bool listened =
        IsWildcard(name) ? ListenOnWildcard(port, err) : ListenOnResolved(name, port, err);
    if (!listened) {
      CloseAll(_fds);
      return false;
    }
    _wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wake_fd < 0) {
      err = errno;
      CloseAll(_fds);
      return false;
    }
    for (const std::string& left_out : _left_out) {
      QV_WARN("can't listen on %s; listening on the other addresses only", left_out.c_str());
    }
    return true;
  }

  // The port listened on after a successful Listen.
  int Port() const { return _port; }

  // Starts handing accepted connections to `acceptor`, at most `max_connections` open at once.
  // False when the thread cannot start.
  // REQUIRES: Listen succeeded; the server behind `acceptor` is started.
  bool Hand(std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor,
            int max_connections) {
    _acceptor = std::move(acceptor);
    _max_connections = static_cast<size_t>(max_connections);
    return StartThread();
  }

  // Ends Run (it checks the stop flag when woken); any thread.
  void StopThread() override {
    bl::BlThread::StopThread();
    if (_wake_fd >= 0) {
      const uint64_t one = 1;
      ssize_t ignored = write(_wake_fd, &one, sizeof(one));
      (void)ignored;
    }
  }

 protected:
  bool Run() override {
    // The wake descriptor first: while the process is short of descriptors only it is watched,
    // as the listening sockets stay readable until a connection can be taken.
    std::vector<pollfd> watched = {{_wake_fd, POLLIN, 0}};
    for (int fd : _fds) watched.push_back({fd, POLLIN, 0});
    bool short_of_descriptors = false;
    while (!IsStopped()) {
      const int rc = poll(watched.data(), short_of_descriptors ? 1 : watched.size(),
                          short_of_descriptors ? ACCEPT_RETRY_MS : -1);
      if (rc < 0 && errno != EINTR) {
        // Only a lack of kernel memory fails poll here: wait, as for a lack of descriptors.
        if (LogDue(_last_short_log)) QV_ERROR("poll failed! errno = %d", errno);
        usleep(ACCEPT_RETRY_MS * 1000);
      }
      if (IsStopped()) break;
      short_of_descriptors = false;
      for (int fd : _fds) {
        if (!AcceptAll(fd)) short_of_descriptors = true;
      }
    }
    return true;
  }

 private:
  // How a listening IPv6 socket treats IPv4 connections.
  enum V6Only { V6ONLY_SYSTEM_DEFAULT, V6ONLY_ON, V6ONLY_OFF };

  static bool IsWildcard(const std::string& name) {
    return name.empty() || name == "0.0.0.0" || name == "::";
  }

  // The IPv6 wildcard with IPv4 connections taken too; where that socket cannot be had, or
  // takes IPv6 alone, the IPv4 wildcard besides.
  bool ListenOnWildcard(int port, int& err) {
    sockaddr_in6 any6 = {};
    any6.sin6_family = AF_INET6;
    any6.sin6_addr = in6addr_any;
    any6.sin6_port = htons(static_cast<uint16_t>(port));
    bool dual_stack = false;
    if (ListenOn(reinterpret_cast<const sockaddr*>(&any6), sizeof(any6), V6ONLY_OFF, err,
                 &dual_stack) &&
        dual_stack) {
      return true;
    }
    sockaddr_in any4 = {};
    any4.sin_family = AF_INET;
    any4.sin_addr.s_addr = htonl(INADDR_ANY);
    any4.sin_port = htons(static_cast<uint16_t>(port));
    ListenOn(reinterpret_cast<const sockaddr*>(&any4), sizeof(any4), V6ONLY_SYSTEM_DEFAULT, err,
             nullptr);
    return !_fds.empty();
  }

  // Every address `name` resolves to; an IPv6 socket beside others takes IPv6 alone, so that
  // the IPv4 ones can be bound too.
  bool ListenOnResolved(const std::string& name, int port, int& err) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0) {
      err = EADDRNOTAVAIL;
      return false;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
    const V6Only v6only = found->ai_next != nullptr ? V6ONLY_ON : V6ONLY_SYSTEM_DEFAULT;
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
      ListenOn(ai->ai_addr, ai->ai_addrlen, v6only, err, nullptr);
    }
    return !_fds.empty();
  }

  // Binds a listening socket to `where` (the port of the first socket bound, when one was,
  // so every socket serves the same port). False with `err` set when a step fails; true with
  // `*dual_stack` (when given) telling whether an IPv6 socket takes IPv4 connections too.
  bool ListenOn(const sockaddr* where, socklen_t len, V6Only v6only, int& err, bool* dual_stack) {
    sockaddr_storage addr = {};
    if (len > sizeof(addr)) {
      err = EINVAL;
      return false;
    }
    memcpy(&addr, where, len);
    if (_port != 0) SetPort(&addr, _port);
    const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      err = errno;
      // A kernel without the family has no such address to serve.
      if (err != EAFNOSUPPORT) LeaveOut(addr, len, err);
      return false;
    }
    const int on = 1;
    // Address reuse lets a restarted daemon bind while old connections linger in TIME_WAIT; no
    // SO_REUSEPORT, so that a port another process listens on makes the bind fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &DEFER_ACCEPT_SEC, sizeof(DEFER_ACCEPT_SEC));
    if (addr.ss_family == AF_INET6 && v6only != V6ONLY_SYSTEM_DEFAULT) {
      const int value = v6only == V6ONLY_ON ? 1 : 0;
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof(value));
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      err = errno;
      close(fd);
      LeaveOut(addr, len, err);
      return false;
    }
    if (dual_stack != nullptr) {
      int v6_only = 1;
      socklen_t size = sizeof(v6_only);
      *dual_stack = addr.ss_family == AF_INET6 &&
                    getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, &size) == 0 && v6_only == 0;
    }
    _port = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    _fds.push_back(fd);
    return true;
  }

  // Notes that the address `addr` could not be listened on, `err` telling why.
  void LeaveOut(const sockaddr_storage& addr, socklen_t len, int err) {
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof(host), port,
                sizeof(port), NI_NUMERICHOST | NI_NUMERICSERV);
    const bool v6 = addr.ss_family == AF_INET6;
    _left_out.push_back(bs::string_helper::sprintf("%s%s%s:%s, errno = %d", v6 ? "[" : "", host,
                                                   v6 ? "]" : "", port, err));
  }

  static void SetPort(sockaddr_storage* addr, int port) {
    const uint16_t net_port = htons(static_cast<uint16_t>(port));
    if (addr->ss_family == AF_INET6) {
      reinterpret_cast<sockaddr_in6*>(addr)->sin6_port = net_port;
    } else if (addr->ss_family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(addr)->sin_port = net_port;
    }
  }

  // Takes every connection waiting on `listen_fd`. False when the process is short of
  // descriptors (or memory) to take one, so the caller waits before trying again.
  bool AcceptAll(int listen_fd) {
    for (;;) {
      const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO || errno == EPERM) continue;
        // EMFILE, ENFILE, ENOBUFS, ENOMEM, or anything unforeseen: wait and try again.
        if (LogDue(_last_short_log)) {
          QV_ERROR("accept failed! errno = %d, accepting again in %d ms", errno, ACCEPT_RETRY_MS);
        }
        return false;
      }
      if (!PeerStillThere(fd)) {
        // Reset by the caller after its first bytes, before it could be handed on: gRPC would
        // only log that it found no peer, a line on standard error per such connection.
        close(fd);
        ++_gone;
        if (LogDue(_last_gone_log)) {
          QV_DEBUG("connections gone before the hand-off so far = %llu", _gone);
        }
        continue;
      }
      if (!Admit(fd)) {
        close(fd);
        ++_refused;
        if (LogDue(_last_refused_log)) {
          QV_ERROR(
              "connection refused: %zu connections open! refused so far = %llu, gone "
              "before the hand-off so far = %llu",
              _handed.size(), _refused, _gone);
        }
        continue;
      }
      const int on = 1;
      // As on gRPC's own listening sockets: small messages go out at once.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      grpc::experimental::ExternalConnectionAcceptor::NewConnectionParameters conn;
      conn.listener_fd = listen_fd;
      // The server owns it from here on. One that is shutting down (gRPC 1.51) would log the
      // connection and leave it open: the listener is always stopped before the server.
      conn.fd = fd;
      _acceptor->HandleNewConnection(&conn);
    }
  }

  // False when the caller of the connection `fd` is gone already (it reset the connection),
  // so that gRPC, which asks for the peer's address first, never sees it.
  static bool PeerStillThere(int fd) {
    sockaddr_storage peer;
    socklen_t len = sizeof(peer);
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
  }

  // Records `fd` as a connection handed on, unless `max_connections` are open already.
  bool Admit(int fd) {
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (_handed.size() >= _max_connections && now - _last_check >= CONNECTION_CHECK_INTERVAL) {
      _last_check = now;
      for (auto it = _handed.begin(); it != _handed.end();) {
        struct stat st;
        const bool open = fstat(it->first, &st) == 0 && st.st_ino == it->second;
        it = open ? std::next(it) : _handed.erase(it);
      }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    // A connection that ended may have left its descriptor number to this one.
    _handed.erase(fd);
    if (_handed.size() >= _max_connections) return false;
    _handed[fd] = st.st_ino;
    return true;
  }

  // True, and `last` set to now, when LISTENER_LOG_INTERVAL has passed since `last`.
  static bool LogDue(std::chrono::steady_clock::time_point& last) {
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (last != std::chrono::steady_clock::time_point() && now - last < LISTENER_LOG_INTERVAL) {
      return false;
    }
    last = now;
    return true;
  }

  std::vector<int> _fds;  // listening sockets
  // Addresses that could not be listened on, with the errno value of the failed step.
  std::vector<std::string> _left_out;
  int _wake_fd = -1;  // eventfd written by StopThread
  int _port = 0;
  size_t _max_connections = 0;
  std::unordered_map<int, ino_t> _handed;  // connections handed on: descriptor, socket inode
  std::chrono::steady_clock::time_point _last_check;  // of _handed for ended connections
  unsigned long long _refused = 0;                    // connections closed for the bound so far
  unsigned long long _gone = 0;  // connections whose caller was gone before the hand-off
  std::chrono::steady_clock::time_point _last_refused_log;
  std::chrono::steady_clock::time_point _last_short_log;
  std::chrono::steady_clock::time_point _last_gone_log;
  std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> _acceptor;
};

int MaxConnections(unsigned long long open_files, int max_threads) {
  const unsigned long long for_calls =
      static_cast<unsigned long long>(DESCRIPTORS_PER_CALL) * std::max(max_threads, 0);
  const unsigned long long left = open_files > for_calls ? open_files - for_calls : 0;
  const unsigned long long share = std::min<unsigned long long>(
      std::max(left, open_files / 4), static_cast<unsigned long long>(CONNECTION_DESCRIPTORS));
  const unsigned long long own = static_cast<unsigned long long>(OWN_DESCRIPTORS);
  const unsigned long long bound = share >= 2 * own ? share - own : share / 2;
  return static_cast<int>(std::max<unsigned long long>(bound, 1));
}

VsProxyServiceImpl::VsProxyServiceImpl() = default;

VsProxyServiceImpl::~VsProxyServiceImpl() {
  // No new connection, then the server, so that no call can reach the service once it is
  // deleted.
  _listener.reset();
  if (_server) {
    _server->Shutdown(std::chrono::system_clock::now() + DESTROY_SHUTDOWN_GRACE);
    _server.reset();
  }
  _service.reset();
}

bs::BsStatus VsProxyServiceImpl::Init(const std::string& host, int port, VsPorxyApiMaker* maker) {
  _host = bs::string_helper::sprintf("%s:%u", host.c_str(), static_cast<unsigned>(port));
  _bind_host = host;
  _bind_port = port;
  _service.reset(new VsapiService(maker));
  return bs::BsStatusOk;
}

bs::BsStatus VsProxyServiceImpl::Start() {
  if (_server) return bs::BsStatus(BS_ERROR_BAD_STATUS, "server already started.");
  if (!_service) return bs::BsStatus(BS_ERROR_BAD_STATUS, "service not initialised.");

  std::unique_ptr<VsConnectionListener> listener(new VsConnectionListener());
  int err = 0;
  if (!listener->Listen(_bind_host, _bind_port, err)) {
    return bs::BsStatus(BS_ERROR_NETWORK_ABNORMAL, "listen failed! host = %s, errno = %d",
                        _host.c_str(), err);
  }
  struct rlimit open_files = {};
  getrlimit(RLIMIT_NOFILE, &open_files);

  grpc::ServerBuilder builder;
  // The server takes its connections from the listener, never from a socket of its own.
  std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor =
      builder.experimental().AddExternalConnectionAcceptor(
          grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD,
          grpc::InsecureServerCredentials());
  builder.AddChannelArgument(GRPC_ARG_SERVER_HANDSHAKE_TIMEOUT_MS, HANDSHAKE_TIMEOUT_MS);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, KEEPALIVE_TIME_MS);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, KEEPALIVE_TIMEOUT_MS);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, PINGS_WITHOUT_DATA_UNLIMITED);
  // Every call holds one server thread for its whole length: the quota bounds them, and a call
  // that finds none free is refused at once with RESOURCE_EXHAUSTED instead of waiting.
  grpc::ResourceQuota quota("vsapi_server_threads");
  quota.SetMaxThreads(_max_threads);
  builder.SetResourceQuota(quota);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_FRAME_SIZE, MAX_RECEIVE_FRAME_SIZE);
  // gRPC inflates a compressed message whole before it checks its size, so a few small
  // messages could take gigabytes. Callers send none (the stubs compress only when asked), and
  // a call that names a disabled algorithm is refused as soon as its headers arrive.
  builder.SetCompressionAlgorithmSupportStatus(GRPC_COMPRESS_DEFLATE, false);
  builder.SetCompressionAlgorithmSupportStatus(GRPC_COMPRESS_GZIP, false);
  builder.RegisterService(_service.get());
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) {
    return bs::BsStatus(BS_ERROR_NETWORK_ABNORMAL, "BuildAndStart failed! host = %s",
                        _host.c_str());
  }
  if (!listener->Hand(std::move(acceptor), MaxConnections(open_files.rlim_cur, _max_threads))) {
    server->Shutdown(std::chrono::system_clock::now());
    return bs::BsStatus(BS_ERROR_NETWORK_ABNORMAL, "listener thread failed! host = %s",
                        _host.c_str());
  }
  _bound_port = listener->Port();
  _listener = std::move(listener);
  _server = std::move(server);
  return bs::BsStatusOk;
}

bs::BsStatus VsProxyServiceImpl::SetMaxThreads(int max_threads) {
  if (_server) return bs::BsStatus(BS_ERROR_BAD_STATUS, "server already started.");
  if (max_threads < MIN_SERVER_THREADS) {
    return bs::BsStatus(BS_ERROR_PARAM, "max threads %d below %d.", max_threads,
                        MIN_SERVER_THREADS);
  }
  _max_threads = max_threads;
  return bs::BsStatusOk;
}

bs::BsStatus VsProxyServiceImpl::Stop() {
  if (!_server) return bs::BsStatus(BS_ERROR_BAD_STATUS, "server not started.");
  _listener.reset();
  _server->Shutdown();
  return bs::BsStatusOk;
}

bs::BsStatus VsProxyServiceImpl::Shutdown(std::chrono::system_clock::time_point deadline) {
  if (!_server) return bs::BsStatus(BS_ERROR_BAD_STATUS, "server not started.");
  // No new connection; then waits for the open calls until the deadline, cancels the rest,
  // and waits for every server thread to leave its handler.
  _listener.reset();
  _server->Shutdown(deadline);
  return bs::BsStatusOk;
}

bs::BsStatus MakeVsProxyService(const std::string& host, int port, VsPorxyApiMaker* maker,
                                VsProxyService*& svc) {
  VsProxyServiceImpl* impl = new VsProxyServiceImpl();
  const bs::BsStatus status = impl->Init(host, port, maker);
  if (status.Failure()) {
    delete impl;
    return status;
  }
  svc = impl;
  return bs::BsStatusOk;
}

}  // namespace vmware
}  // namespace bs
