// Tests of the framed messages, the connection checks and the raw socket helpers, against real
// sockets (socket pairs, loopback and, for an address that never answers, a network namespace
// of the test's own).
#include "qv_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "qv_own_netns.h"

// The allocator of this test program records the largest request a watched thread makes, so
// the receiver's refusals can be shown to allocate nothing for the length a frame claims.
namespace {
thread_local bool g_watch_allocations = false;
thread_local size_t g_largest_allocation = 0;
}  // namespace

namespace {
void* WatchedAllocate(size_t size) {
  if (g_watch_allocations) g_largest_allocation = std::max(g_largest_allocation, size);
  return std::malloc(size ? size : 1);
}
}  // namespace

// Every single-object form is replaced, the nothrow one included: a form left to the runtime
// (or to AddressSanitizer's interceptors) would hand out memory that the delete below frees.
void* operator new(size_t size) {
  if (void* p = WatchedAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return WatchedAllocate(size);
}
// The compiler cannot see that operator new above is malloc; the pairing is right.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// Watches the calling thread's allocations while in scope.
class AllocationWatch {
 public:
  AllocationWatch() {
    g_largest_allocation = 0;
    g_watch_allocations = true;
  }
  ~AllocationWatch() { g_watch_allocations = false; }
  size_t largest() const { return g_largest_allocation; }
};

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

TEST(QvNetCheck, AddressThatNeverAnswersTimesOutAfterItsWait) {
  // A veth pair whose far end has no address: SYNs to 192.0.2.2 wait on address resolution
  // that nobody answers.
  const std::string setup =
      "ip link set lo up && ip link add qvt0 type veth peer name qvt1 && "
      "ip addr add 192.0.2.1/24 dev qvt0 && ip link set qvt0 up && ip link set qvt1 up";
  int result = 0;
  bool made = false;
  std::string log = StderrOf([&] {
    made = qv_test::InOwnNetworkNamespace(setup, [&] { result = NetCheck("192.0.2.2", 80); });
  });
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

// ---------------------------------------------------------------------------------------------
// Framed messages
// ---------------------------------------------------------------------------------------------

// A connected pair of stream sockets, closed on destruction.
struct SocketPair {
  SocketPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) fd[0] = fd[1] = -1;
  }
  ~SocketPair() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  // Everything that can be read from fd[1] without waiting.
  std::string Pending() const {
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd[1], buf, sizeof(buf), MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  int fd[2];
};

void PutLe32(std::string& frame, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void PutLe64(std::string& frame, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) frame[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A frame made by hand, byte by byte as the wire format lays it out; lengths default to the
// ones that agree with `body`.
struct FrameSpec {
  std::string body;
  uint32_t magic = FW_PACKET_MAGIC_NUM;
  int64_t packet_len = -1;  // -1: body + 32
  int64_t module_len = -1;  // -1: body + 8
  int64_t msg_len = -1;     // -1: body
  uint8_t source = QV_CT_WEB;
  uint64_t operation_id = 0x1122334455667788ULL;
};

std::string MakeFrame(const FrameSpec& f) {
  const int64_t n = static_cast<int64_t>(f.body.size());
  std::string frame(QV_MSG_HEADERS_LEN, '\0');
  PutLe32(frame, 48, f.magic);
  // Bits 0 to 27 of the word at 52 are the packet length; bits 28 to 31 the flag (0).
  PutLe32(frame, 52, static_cast<uint32_t>(f.packet_len < 0 ? n + 32 : f.packet_len) & 0x0fffffff);
  frame[60] = static_cast<char>(QV_MT_VM);
  frame[61] = static_cast<char>(f.source);
  PutLe64(frame, 64, f.operation_id);
  PutLe32(frame, 76, static_cast<uint32_t>(f.module_len < 0 ? n + 8 : f.module_len));
  PutLe32(frame, 84, static_cast<uint32_t>(f.msg_len < 0 ? n : f.msg_len));
  return frame + f.body;
}

TEST(QvVmSendMsg, WritesTheFrameByteForByte) {
  SocketPair pair;
  ASSERT_GE(pair.fd[0], 0);
  ASSERT_EQ(0, VmSendMsg(pair.fd[0], "{}"));

  std::string want(90, '\0');
  const unsigned char magic[] = {0xFC, 0xFE, 0xFC, 0xFE};
  memcpy(&want[48], magic, sizeof(magic));
  want[52] = 0x22;  // 34 bytes after the packet header, flag 0
  want[60] = 2;     // QV_MT_VM
  want[61] = 5;     // QV_CT_VM_SERVER
  want[76] = 10;    // 10 bytes after the module header
  want[84] = 2;     // the text's length
  want[88] = '{';
  want[89] = '}';
  EXPECT_EQ(want, pair.Pending());
}

TEST(QvVmSendMsg, RefusesWhatAFrameCannotCarryWithoutSendingAnything) {
  SocketPair pair;
  ASSERT_GE(pair.fd[0], 0);
  const std::string too_long(size_t(QV_MSG_MAX_BODY_LEN) + 1, 'x');
  EXPECT_EQ(-1, VmSendMsg(-1, "x"));
  EXPECT_EQ(-1, VmSendMsg(pair.fd[0], ""));
  EXPECT_EQ(-1, VmSendMsg(pair.fd[0], too_long));
  EXPECT_EQ("", pair.Pending());
}

TEST(QvVmSendMsg, DescriptorZeroCarriesFrames) {
  SocketPair pair;
  ASSERT_GE(pair.fd[0], 0);
  FreeDescriptorZero zero;
  ASSERT_EQ(0, dup2(pair.fd[0], 0));
  EXPECT_EQ(0, VmSendMsg(0, "x"));
  EXPECT_EQ(89u, pair.Pending().size());
}

TEST(QvVmRecvMsg, RoundTripOfAFewMebibytes) {
  SocketPair pair;
  ASSERT_GE(pair.fd[0], 0);
  std::string body = "{\"data\":\"";
  for (size_t i = 0; body.size() < (size_t(3) << 20); ++i) body += static_cast<char>('a' + i % 26);
  body += "\"}";

  int sent = -1;
  std::thread sender([&] { sent = VmSendMsg(pair.fd[0], body); });
  QvVmMessage message;
  uint8_t source = 0;
  uint64_t operation_id = 99;
  EXPECT_EQ(0, VmRecvMsg(pair.fd[1], &message, source, operation_id));
  sender.join();
  EXPECT_EQ(0, sent);
  EXPECT_TRUE(message.message == body) << "the text arrives whole";
  EXPECT_EQ(QV_CT_VM_SERVER, source);
  EXPECT_EQ(0u, operation_id);
}

TEST(QvVmRecvMsg, TextEndsAtTheFirstNul) {
  SocketPair pair;
  ASSERT_GE(pair.fd[0], 0);
  FrameSpec f;
  f.body = std::string("ab\0cd", 5);
  const std::string frame = MakeFrame(f);
  ASSERT_EQ(static_cast<ssize_t>(frame.size()), write(pair.fd[0], frame.data(), frame.size()));
  QvVmMessage message;
  uint8_t source = 0;
  uint64_t operation_id = 0;
  EXPECT_EQ(0, VmRecvMsg(pair.fd[1], &message, source, operation_id));
  EXPECT_EQ("ab", message.message);
  EXPECT_EQ(QV_CT_WEB, source);
  EXPECT_EQ(f.operation_id, operation_id);
}

// Frames the receiver must refuse, each written whole before the peer shuts its side: a
// receiver that trusted a claimed length would read past the frame and see the close (-2), or
// allocate what the frame claims.
struct RefusalCase {
  const char* name;
  FrameSpec frame;
  int32_t max_body_len;
  bool header_set;  // the module header was read: source and operation id are filled
};

std::vector<RefusalCase> RefusalCases() {
  const std::string body = "{\"a\":1}";  // 7 bytes
  const int64_t n = static_cast<int64_t>(body.size());
  std::vector<RefusalCase> cases;
  auto add = [&](const char* name, bool header_set, auto change,
                 int32_t max_body_len = QV_MSG_MAX_BODY_LEN) {
    RefusalCase c{name, FrameSpec(), max_body_len, header_set};
    c.frame.body = body;
    change(c.frame);
    cases.push_back(c);
  };
  add("wrong magic number", false, [](FrameSpec& f) { f.magic = 0xFEFCFEFD; });
  add("packet length 0", false, [](FrameSpec& f) { f.packet_len = 0; });
  add("packet length negative (bit 27 set)", false, [](FrameSpec& f) { f.packet_len = 1 << 27; });
  add("module length 0", true, [](FrameSpec& f) { f.module_len = 0; });
  add("module length negative", true, [](FrameSpec& f) { f.module_len = 0xFFFFFFF0; });
  add("packet length one too long", true, [&](FrameSpec& f) { f.packet_len = n + 33; });
  add("module length one too long", true, [&](FrameSpec& f) { f.module_len = n + 9; });
  add("message length 0", true, [](FrameSpec& f) { f.msg_len = 0; });
  add("message length negative", true, [](FrameSpec& f) { f.msg_len = 0xFFFFFFFF; });
  add("message length 2^31-1", true, [](FrameSpec& f) { f.msg_len = 0x7FFFFFFF; });
  add("all lengths claim 2^31-1", true, [](FrameSpec& f) {
    f.msg_len = 0x7FFFFFFF;
    f.module_len = 0x7FFFFFFF;
    f.packet_len = 0x7FFFFFF;  // the most the 28-bit field holds
  });
  add("message length one short", true, [&](FrameSpec& f) { f.msg_len = n - 1; });
  add(
      "text longer than the caller's cap", true, [](FrameSpec&) {}, 6);
  add("text is empty (first byte NUL)", true, [](FrameSpec& f) { f.body = std::string(7, '\0'); });
  return cases;
}

TEST(QvVmRecvMsg, RefusesFramesThatDoNotHoldTogetherWithoutAllocatingTheirClaims) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    ASSERT_GE(pair.fd[0], 0);
    const std::string frame = MakeFrame(c.frame);
    ASSERT_EQ(static_cast<ssize_t>(frame.size()), write(pair.fd[0], frame.data(), frame.size()));
    shutdown(pair.fd[0], SHUT_WR);

    QvVmMessage message;
    message.message = "before";
    uint8_t source = 0;
    uint64_t operation_id = 0;
    int rc = 0;
    size_t largest = 0;
    {
      AllocationWatch watch;
      rc = VmRecvMsg(pair.fd[1], &message, source, operation_id, c.max_body_len);
      largest = watch.largest();
    }
    EXPECT_EQ(-1, rc);
    EXPECT_LT(largest, size_t(64) << 10) << "nothing sized by the frame's claim";
    EXPECT_EQ(c.header_set ? c.frame.source : 0, source);
    EXPECT_EQ(c.header_set ? c.frame.operation_id : 0, operation_id);
  }
}

TEST(QvVmRecvMsg, AllocationWatchSeesTheTextOfAnAcceptedFrame) {
  // The refusal test above relies on the watch; here it must see a real allocation.
  SocketPair pair;
  ASSERT_GE(pair.fd[0], 0);
  FrameSpec f;
  f.body = std::string(200000, 'j');
  std::thread sender([&] {
    const std::string frame = MakeFrame(f);
    EXPECT_EQ(static_cast<ssize_t>(frame.size()), write(pair.fd[0], frame.data(), frame.size()));
  });
  QvVmMessage message;
  uint8_t source = 0;
  uint64_t operation_id = 0;
  AllocationWatch watch;
  EXPECT_EQ(0, VmRecvMsg(pair.fd[1], &message, source, operation_id));
  EXPECT_GE(watch.largest(), f.body.size());
  sender.join();
}

TEST(QvVmRecvMsg, HeaderChecksAreLogged) {
  SocketPair pair;
  ASSERT_GE(pair.fd[0], 0);
  FrameSpec f;
  f.body = "{}";
  f.module_len = 0;
  const std::string frame = MakeFrame(f);
  ASSERT_EQ(static_cast<ssize_t>(frame.size()), write(pair.fd[0], frame.data(), frame.size()));
  QvVmMessage message;
  uint8_t source = 0;
  uint64_t operation_id = 0;
  int rc = 0;
  std::string log = StderrOf([&] { rc = VmRecvMsg(pair.fd[1], &message, source, operation_id); });
  EXPECT_EQ(-1, rc);
  EXPECT_NE(std::string::npos, log.find("RecvMsg error 7!")) << log;
}

TEST(QvVmRecvMsg, PeerClosingMidFrameAndBadArguments) {
  {
    SocketPair pair;
    ASSERT_GE(pair.fd[0], 0);
    FrameSpec f;
    f.body = "{}";
    const std::string frame = MakeFrame(f);
    ASSERT_EQ(56, write(pair.fd[0], frame.data(), 56));  // the packet header only
    close(pair.fd[0]);
    pair.fd[0] = -1;
    QvVmMessage message;
    uint8_t source = 0;
    uint64_t operation_id = 0;
    EXPECT_EQ(-2, VmRecvMsg(pair.fd[1], &message, source, operation_id));
  }
  {
    SocketPair pair;
    ASSERT_GE(pair.fd[0], 0);
    uint8_t source = 0;
    uint64_t operation_id = 0;
    EXPECT_EQ(-1, VmRecvMsg(pair.fd[1], nullptr, source, operation_id));
  }
}

// The process's resident set in bytes, 0 when it cannot be read.
size_t ResidentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0, resident = 0;
  int got = fscanf(f, "%lu %lu", &pages, &resident);
  fclose(f);
  return got == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Bytes waiting in the receive queue of `fd`.
int Unread(int fd) {
  int n = -1;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Peers that send the three headers of a frame claiming the longest text and then only a little
// of it: the receivers' memory follows what arrived, not what was claimed.
TEST(QvVmRecvMsg, MemoryFollowsTheBytesThatArriveNotTheClaim) {
  const int PEERS = 8;
  const size_t SENT = 1000;  // text bytes each peer sends of its claim
  FrameSpec f;
  f.body = std::string(SENT, 'x');
  f.msg_len = QV_MSG_MAX_BODY_LEN;
  f.module_len = QV_MSG_MAX_BODY_LEN + 8;
  f.packet_len = QV_PACKET_MAX_BODY_LEN;
  const std::string frame = MakeFrame(f);

  std::vector<std::unique_ptr<SocketPair>> pairs;
  for (int i = 0; i < PEERS; ++i) {
    pairs.emplace_back(new SocketPair);
    ASSERT_GE(pairs.back()->fd[0], 0);
  }
  const size_t rss_before = ResidentBytes();
  std::vector<int> results(PEERS, 0);
  std::vector<size_t> largest(PEERS, 0);
  std::vector<std::thread> receivers;
  for (int i = 0; i < PEERS; ++i) {
    receivers.emplace_back([&, i] {
      QvVmMessage message;
      uint8_t source = 0;
      uint64_t operation_id = 0;
      AllocationWatch watch;
      results[i] = VmRecvMsg(pairs[i]->fd[1], &message, source, operation_id);
      largest[i] = watch.largest();
    });
  }
  for (int i = 0; i < PEERS; ++i) {
    EXPECT_TRUE(RKSendData(pairs[i]->fd[0], frame.data(), static_cast<int>(frame.size())));
  }
  // Every receiver has taken in all that was sent once its queue is empty.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < PEERS; ++i) {
    while (Unread(pairs[i]->fd[1]) != 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const size_t rss_during = ResidentBytes();
  for (int i = 0; i < PEERS; ++i) {
    close(pairs[i]->fd[0]);
    pairs[i]->fd[0] = -1;
  }
  for (std::thread& t : receivers) t.join();

  for (int i = 0; i < PEERS; ++i) {
    EXPECT_EQ(-2, results[i]) << "peer " << i << " closed mid-text";
    // The first piece of the text (64 KiB) and its string's own slack, far below the claim.
    EXPECT_LT(largest[i], size_t(256) << 10) << "peer " << i;
  }
  // Eight claims of 128 MiB: the resident set grows by far less than even one of them.
  ASSERT_GT(rss_before, 0u);
  EXPECT_LT(rss_during, rss_before + (size_t(64) << 20))
      << "before " << rss_before << ", during " << rss_during;
}

// With a receive time-out on the socket, a frame must come in within that time-out plus an
// allowance for what arrived: a peer trickling a byte now and then is cut off, while a peer
// sending steadily for longer than the time-out is not.
TEST(QvVmRecvMsg, FrameDeadlineFollowsTheSocketsReceiveTimeOut) {
  const timeval ONE_SECOND = {1, 0};
  {
    SCOPED_TRACE("trickling peer");
    SocketPair pair;
    ASSERT_GE(pair.fd[0], 0);
    ASSERT_EQ(0, setsockopt(pair.fd[1], SOL_SOCKET, SO_RCVTIMEO, &ONE_SECOND, sizeof(ONE_SECOND)));
    FrameSpec f;
    f.body = std::string(1000, 't');
    const std::string frame = MakeFrame(f);
    std::atomic<bool> done(false);
    std::thread peer([&] {
      // The headers, then one byte every 200 ms (well within each one-second wait), for at
      // most 12 s.
      RKSendData(pair.fd[0], frame.data(), QV_MSG_HEADERS_LEN);
      const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(12);
      for (size_t i = QV_MSG_HEADERS_LEN; i < frame.size() && !done; ++i) {
        if (std::chrono::steady_clock::now() > stop) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!RKSendData(pair.fd[0], &frame[i], 1)) break;
      }
      shutdown(pair.fd[0], SHUT_WR);
    });
    QvVmMessage message;
    uint8_t source = 0;
    uint64_t operation_id = 0;
    const auto start = std::chrono::steady_clock::now();
    int rc = 0;
    std::string log = StderrOf([&] { rc = VmRecvMsg(pair.fd[1], &message, source, operation_id); });
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    peer.join();
    EXPECT_EQ(-1, rc);
    EXPECT_LT(took, std::chrono::seconds(8)) << "a one-second time-out bounds the frame";
    EXPECT_NE(std::string::npos, log.find("recv data failed, err:timeout")) << log;
  }
  {
    SCOPED_TRACE("steady peer");
    SocketPair pair;
    ASSERT_GE(pair.fd[0], 0);
    const timeval TWO_SECONDS = {2, 0};
    ASSERT_EQ(0,
              setsockopt(pair.fd[1], SOL_SOCKET, SO_RCVTIMEO, &TWO_SECONDS, sizeof(TWO_SECONDS)));
    FrameSpec f;
    f.body = std::string(size_t(40) << 16, 's');
    const std::string frame = MakeFrame(f);
    std::thread peer([&] {
      // 40 pieces of 64 KiB, 75 ms apart: about 3 s in all, longer than the time-out, while
      // each gap stays far below it.
      const size_t PIECE = size_t(64) << 10;
      for (size_t at = 0; at < frame.size(); at += PIECE) {
        size_t n = std::min(PIECE, frame.size() - at);
        if (!RKSendData(pair.fd[0], &frame[at], static_cast<int>(n))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(75));
      }
    });
    QvVmMessage message;
    uint8_t source = 0;
    uint64_t operation_id = 0;
    EXPECT_EQ(0, VmRecvMsg(pair.fd[1], &message, source, operation_id));
    peer.join();
    EXPECT_TRUE(message.message == f.body) << "the text arrives whole";
  }
}

TEST(QvVmMessage, PushMessageReplacesTheText) {
  QvVmMessage message;
  EXPECT_TRUE(message.PushMessage("{\"a\":1}"));
  EXPECT_EQ("{\"a\":1}", message.message);
  EXPECT_FALSE(message.PushMessage(""));
  EXPECT_EQ("", message.message);
}

}  // namespace
