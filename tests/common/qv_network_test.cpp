// Tests of the connection checks and the raw socket helpers, against real sockets on loopback
// and, for an address that never answers, inside a network namespace of the test's own.
#include "qv_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A TCP socket listening on an ephemeral loopback port of `family`; closed on destruction.
class Listener {
 public:
  explicit Listener(int family) : _family(family) {
    _fd = socket(family, SOCK_STREAM, 0);
    if (_fd < 0) return;
    sockaddr_storage addr;
    socklen_t len = Fill(&addr, 0);
    if (bind(_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(_fd, 4) != 0 ||
        getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      close(_fd);
      _fd = -1;
      return;
    }
    _port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void Close() {
    if (_fd >= 0) close(_fd);
    _fd = -1;
  }
  int Accept() const { return accept(_fd, nullptr, nullptr); }
  bool ok() const { return _fd >= 0; }
  int port() const { return _port; }
  std::string ip() const { return _family == AF_INET ? "127.0.0.1" : "::1"; }

 private:
  socklen_t Fill(sockaddr_storage* addr, int port) const {
    memset(addr, 0, sizeof(*addr));
    if (_family == AF_INET) {
      sockaddr_in* a = reinterpret_cast<sockaddr_in*>(addr);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return sizeof(*a);
    }
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(addr);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    a->sin6_addr = in6addr_loopback;
    return sizeof(*a);
  }

  int _family;
  int _fd = -1;
  int _port = 0;
};

// A loopback port on which nothing listens (it was just bound and released).
int ClosedPort() {
  Listener gone(AF_INET);
  return gone.ok() ? gone.port() : 0;
}

// Runs `fn` with standard error captured (the log lines echo there) and returns the text.
template <class Fn>
std::string StderrOf(Fn fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

TEST(QvIpTypeCheck, TellsAddressKindsWithoutResolvingNames) {
  struct Case {
    const char* ip;
    int want;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1", 4},    {"255.255.255.255", 4}, {"fe80::1", 6},
      {"::1", 6},         {"::ffff:10.0.0.1", 6}, {"10.0.0.", -1},
      {"10.0.0.256", -1}, {"localhost", -1},      {"", -1},
      {"[fe80::1]", -1},  {" 10.0.0.1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, IpTypeCheck(c.ip)) << c.ip;
}

TEST(QvNetCheck, ReachesListeningLoopbackPortsOfBothFamilies) {
  for (int family : {AF_INET, AF_INET6}) {
    Listener listener(family);
    ASSERT_TRUE(listener.ok()) << family;
    int result = 1;
    std::string log = StderrOf([&] { result = NetCheck(listener.ip(), listener.port()); });
    EXPECT_EQ(0, result) << listener.ip();
    EXPECT_NE(std::string::npos, log.find("Connect to " + listener.ip() + ":" +
                                          std::to_string(listener.port()) + " sccuess!"))
        << log;
  }
}

TEST(QvNetCheck, RefusedPortAndHostNameFail) {
  int port = ClosedPort();
  ASSERT_NE(0, port);
  EXPECT_EQ(-1, NetCheck("127.0.0.1", port));

  int result = 0;
  std::string log = StderrOf([&] { result = NetCheck("localhost", 80); });
  EXPECT_EQ(-1, result);
  std::string::size_type invalid = log.find("ip_type invalid! ip = localhost");
  std::string::size_type init = log.find("NetCheckInit failed! ip = localhost, port = 80");
  ASSERT_NE(std::string::npos, invalid) << log;
  ASSERT_NE(std::string::npos, init) << log;
  EXPECT_LT(invalid, init) << "innermost failure first";
}

// Runs `fn` on a thread of its own inside a fresh network namespace that the thread creates
// (network namespaces are per thread) and that `setup` configures with `ip` commands; the
// namespace goes away with the thread. False when the namespace cannot be made (not root).
template <class Fn>
bool InOwnNetworkNamespace(const std::string& setup, Fn fn) {
  bool made = false;
  std::thread worker([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    if (system(setup.c_str()) != 0) return;
    made = true;
    fn();
  });
  worker.join();
  return made;
}

TEST(QvNetCheck, AddressThatNeverAnswersTimesOutAfterItsWait) {
  // A veth pair whose far end has no address: SYNs to 192.0.2.2 wait on address resolution
  // that nobody answers.
  const std::string setup =
      "ip link set lo up && ip link add qvt0 type veth peer name qvt1 && "
      "ip addr add 192.0.2.1/24 dev qvt0 && ip link set qvt0 up && ip link set qvt1 up";
  int result = 0;
  bool made = false;
  std::string log = StderrOf(
      [&] { made = InOwnNetworkNamespace(setup, [&] { result = NetCheck("192.0.2.2", 80); }); });
  if (!made) GTEST_SKIP() << "cannot create a network namespace here";
  EXPECT_EQ(-1, result);
  EXPECT_NE(std::string::npos, log.find("Connect to 192.0.2.2:80 timeout!")) << log;
}

// Makes descriptor 0 free for the test and gives standard input back afterwards.
class FreeDescriptorZero {
 public:
  FreeDescriptorZero() : _saved(dup(0)) { close(0); }
  ~FreeDescriptorZero() {
    close(0);
    if (_saved >= 0) {
      dup2(_saved, 0);
      close(_saved);
    }
  }
  FreeDescriptorZero(const FreeDescriptorZero&) = delete;
  FreeDescriptorZero& operator=(const FreeDescriptorZero&) = delete;

 private:
  int _saved;
};

TEST(QvNetCheck, DescriptorZeroIsARealSocket) {
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  FreeDescriptorZero zero;

  // NetCheck's own socket gets descriptor 0.
  EXPECT_EQ(0, NetCheck("127.0.0.1", listener.port()));
  int checked = listener.Accept();  // the connection NetCheck made and closed again
  ASSERT_GE(checked, 0);
  close(checked);

  // So does RKConnect's; every raw helper works on it.
  int id = -1;
  ASSERT_TRUE(RKConnect("127.0.0.1", listener.port(), id));
  ASSERT_EQ(0, id);
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(RKSendData(id, "ping", 4));
  char buf[16] = {};
  ASSERT_EQ(4, recv(peer, buf, 4, MSG_WAITALL));
  EXPECT_EQ("ping", std::string(buf, 4));
  ASSERT_EQ(4, send(peer, "pong", 4, 0));
  int got = 0;
  EXPECT_TRUE(RKRcvData(id, buf, sizeof(buf), got));
  EXPECT_EQ("pong", std::string(buf, static_cast<size_t>(got)));
  RKDisConnect(id);
  EXPECT_EQ(0, recv(peer, buf, sizeof(buf), 0)) << "the peer sees the close";
  close(peer);
}

TEST(QvRawSocket, RefusesBadArgumentsBeforeAnySystemCall) {
  // A descriptor number that is not open: any system call on it would set errno to EBADF.
  int stale = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(stale, 0);
  close(stale);
  char buf[8] = {};
  int got = 7;

  errno = 0;
  EXPECT_FALSE(RKSendData(stale, buf, 0));
  EXPECT_FALSE(RKSendData(stale, nullptr, 4));
  EXPECT_FALSE(RKSendData(-1, buf, 4));
  EXPECT_FALSE(RKRcvData(stale, nullptr, 10, got));
  EXPECT_FALSE(RKRcvData(stale, buf, 0, got));
  EXPECT_FALSE(RKRcvData(-1, buf, 8, got));
  EXPECT_EQ(0, errno);
  EXPECT_EQ(7, got);

  int id = 12345;
  EXPECT_FALSE(RKConnect(nullptr, 80, id));
  EXPECT_FALSE(RKConnect("10.0.0.1", 0, id));
  EXPECT_EQ(12345, id);
}

TEST(QvRawSocket, FailedConnectLeavesTheSocketToTheCaller) {
  int port = ClosedPort();
  ASSERT_NE(0, port);
  for (const char* address : {"127.0.0.1", "not-an-address"}) {
    int id = -1;
    EXPECT_FALSE(RKConnect(address, port, id)) << address;
    ASSERT_GE(id, 0) << address;
    RKDisConnect(id);
    errno = 0;
    EXPECT_EQ(-1, fcntl(id, F_GETFD)) << "closed by RKDisConnect";
    EXPECT_EQ(EBADF, errno);
  }
}

void IgnoreSignal(int) {}

TEST(QvRawSocket, SendDataDeliversEveryByteThroughInterruptedWrites) {
  // A large write to a slow reader, interrupted again and again by a signal whose handler does
  // not restart system calls: each interruption ends a write short (or with EINTR), and the
  // helper must carry on until everything is out.
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = IgnoreSignal;  // no SA_RESTART
  struct sigaction old_action;
  ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old_action));

  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  const size_t size = size_t(16) << 20;
  std::vector<char> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + (i >> 12));

  std::atomic<bool> done(false);
  bool sent = false;
  pthread_t sender_id;
  std::atomic<bool> started(false);
  std::thread sender([&] {
    sender_id = pthread_self();
    started = true;
    sent = RKSendData(fds[0], data.data(), static_cast<int>(size));
    done = true;
    close(fds[0]);
  });
  while (!started) std::this_thread::yield();
  std::thread interrupter([&] {
    while (!done) {
      pthread_kill(sender_id, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  std::vector<char> received;
  received.reserve(size);
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fds[1], chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.insert(received.end(), chunk, chunk + n);
  }
  interrupter.join();  // before the sender is joined, so its id stays valid for pthread_kill
  sender.join();
  close(fds[1]);
  sigaction(SIGUSR1, &old_action, nullptr);

  EXPECT_TRUE(sent);
  ASSERT_EQ(size, received.size());
  EXPECT_TRUE(received == data) << "bytes arrive complete and in order";
}

TEST(QvRawSocket, SendToAClosedPeerFailsWithoutSigpipe) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  close(fds[1]);
  EXPECT_FALSE(RKSendData(fds[0], "x", 1)) << "the process is still here: no SIGPIPE";
  close(fds[0]);
}

}  // namespace
