#include "bl_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bl_file.h"
#include "test_temp_dir.h"

namespace {

const char TCP = bl::BlNetwork::COMM_WAY_TCP;
const char UNIX = bl::BlNetwork::COMM_WAY_UNIX;

int BoundPort(int fd) {
  sockaddr_storage addr;
  socklen_t len = sizeof(addr);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// A listening object on loopback, a connected client object, and the accepted descriptor
// wrapped in an object of its own.
struct TcpPair {
  bl::BlNetwork listener;
  bl::BlNetwork client;
  std::unique_ptr<bl::BlNetwork> accepted;

  // True when all three are connected.
  bool Connect(const std::string& loopback) {
    if (listener.NetSetCommWay(TCP) != 0 || listener.NetInit(loopback, 0) != 0 ||
        listener.NetListen() != 0) {
      return false;
    }
    int port = BoundPort(listener.NetGetFd());
    if (client.NetSetCommWay(TCP) != 0 || client.NetConnect(loopback.c_str(), port) != 0) {
      return false;
    }
    sockaddr peer;
    int fd = listener.NetAccept(&peer);
    if (fd < 0) return false;
    accepted.reset(new bl::BlNetwork(fd));
    return true;
  }
};

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  return data;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class BlNetworkTcpTest : public testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Loopback, BlNetworkTcpTest, testing::Values("127.0.0.1", "::1"));

TEST_P(BlNetworkTcpTest, ExactLengthTransfersBothWays) {
  TcpPair pair;
  ASSERT_TRUE(pair.Connect(GetParam()));
  EXPECT_TRUE(pair.client.CheckNet());
  EXPECT_EQ(bl::BlNetwork::NET_ERR_OK, pair.client.GetNetError());
  const std::string data = Pattern(3 * 1024 * 1024 + 17);
  const int len = static_cast<int>(data.size());

  // Instance send against static receive, then static send against instance receive: the
  // sender blocks once the socket buffers are full, so each side runs on its own thread.
  std::string got(data.size(), '\0');
  int send_rc = -9;
  std::thread sender([&] { send_rc = pair.client.NetSend(len, data.data(), false); });
  EXPECT_EQ(0, bl::BlNetwork::NetRecv(pair.accepted->NetGetFd(), len, &got[0], 10));
  sender.join();
  EXPECT_EQ(0, send_rc);
  EXPECT_TRUE(got == data);

  std::string back(data.size(), '\0');
  std::thread static_sender(
      [&] { send_rc = bl::BlNetwork::NetSend(pair.accepted->NetGetFd(), len, data.data()); });
  EXPECT_EQ(0, pair.client.NetRecv(len, &back[0], 10));
  static_sender.join();
  EXPECT_EQ(0, send_rc);
  EXPECT_TRUE(back == data);
  EXPECT_EQ(0, bl::BlNetwork::NetSend(pair.accepted->NetGetFd(), 0, data.data()));
}

TEST_P(BlNetworkTcpTest, PeerCloseGivesMinusTwoAndStaysRecorded) {
  TcpPair pair;
  ASSERT_TRUE(pair.Connect(GetParam()));
  const char partial[] = "abc";
  ASSERT_EQ(0, bl::BlNetwork::NetSend(pair.accepted->NetGetFd(), 3, partial));
  EXPECT_EQ(0, pair.accepted->NetShutdown());
  EXPECT_FALSE(pair.accepted->CheckNet());
  EXPECT_EQ(-1, pair.accepted->NetGetFd());
  EXPECT_GE(pair.accepted->NetGetOldFd(), 0);
  EXPECT_EQ(-1, pair.accepted->NetShutdown());

  char buf[8];
  EXPECT_EQ(-2, pair.client.NetRecv(8, buf, 5));  // three bytes came, then the close
  EXPECT_EQ(bl::BlNetwork::NET_ERR_PEER_CLOSE, pair.client.GetNetError());
  EXPECT_EQ(-2, bl::BlNetwork::NetRecv(pair.client.NetGetFd(), 1, buf, 0));
  // Sending into the closed connection fails without SIGPIPE ending the test program; the
  // first failure stays recorded.
  const std::string data(1 << 20, 'x');
  int rc = 0;
  for (int i = 0; i < 8 && rc == 0; ++i) rc = pair.client.NetSend(1 << 20, data.data(), false);
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(bl::BlNetwork::NET_ERR_PEER_CLOSE, pair.client.GetNetError());
}

TEST(BlNetworkTest, StickyErrorCode) {
  bl::BlNetwork net;
  struct Step {
    int set;
    int want;
  };
  const std::vector<Step> steps = {
      {bl::BlNetwork::NET_ERR_TIMEOUT, bl::BlNetwork::NET_ERR_FAIL},  // a new object: FAIL kept
      {bl::BlNetwork::NET_ERR_OK, bl::BlNetwork::NET_ERR_OK},
      {bl::BlNetwork::NET_ERR_PEER_CLOSE, bl::BlNetwork::NET_ERR_PEER_CLOSE},
      {bl::BlNetwork::NET_ERR_TIMEOUT, bl::BlNetwork::NET_ERR_PEER_CLOSE},
      {bl::BlNetwork::NET_ERR_OK, bl::BlNetwork::NET_ERR_OK},
      {bl::BlNetwork::NET_ERR_UNKNOWN, bl::BlNetwork::NET_ERR_OK},  // out of range: ignored
      {-1, bl::BlNetwork::NET_ERR_OK},
      {bl::BlNetwork::NET_ERR_AUTH_FAIL, bl::BlNetwork::NET_ERR_AUTH_FAIL},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    net.SetNetError(steps[i].set);
    EXPECT_EQ(steps[i].want, net.GetNetError()) << "step " << i;
  }
}

TEST(BlNetworkTest, SettingsAndAddressTexts) {
  bl::BlNetwork net;
  EXPECT_EQ(-1, net.NetSetCommWay(3));
  EXPECT_EQ(-1, net.NetSetCommWay(0));
  EXPECT_EQ(-1, net.NetInitV4("127.0.0.1", 0));  // no communication way chosen
  EXPECT_TRUE(bl::BlNetwork::IsIPv6("::1"));
  EXPECT_FALSE(bl::BlNetwork::IsIPv6("10.0.0.1"));
  EXPECT_EQ(0, net.NetSetCommWay(TCP));
  EXPECT_EQ(-1, net.NetInitV4("not an address", 0));
  EXPECT_EQ(-1, net.NetInitV6("::zz", 0));
  EXPECT_EQ(-1, net.NetInit(-1));
  EXPECT_EQ(-1, net.NetConnect(nullptr, 1));
  EXPECT_EQ(-1, bl::BlNetwork::NetShutdown(-1));

  // Descriptor 0 is a real descriptor.
  bl::BlNetwork adopted;
  int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  ASSERT_EQ(0, dup2(sock, 0));
  close(sock);
  EXPECT_EQ(0, adopted.NetInit(0));
  EXPECT_TRUE(adopted.CheckNet());
  EXPECT_EQ(0, adopted.NetShutdown());
  EXPECT_EQ(0, adopted.NetGetOldFd());
  EXPECT_EQ(-1, fcntl(0, F_GETFD));  // closed
  dup2(saved_stdin, 0);
  close(saved_stdin);
}

TEST(BlNetworkTest, NonblockingAddsTheFlagAndKeepsTheOthers) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  bl::BlNetwork net(pair[0]);  // closes its end
  ASSERT_EQ(0, fcntl(pair[0], F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(0, net.NetSetNonblocking());
  EXPECT_NE(0, fcntl(pair[0], F_GETFL) & O_NONBLOCK);
  // A receive with nothing to read now returns at once instead of waiting for the peer.
  char byte;
  EXPECT_EQ(-1, recv(pair[0], &byte, 1, 0));
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  close(pair[1]);

  // The static form on any descriptor: the flags it had stay.
  TestTempDir dir;
  int fd = open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, bl::BlNetwork::NetSetNonblocking(fd));
  int flags = fcntl(fd, F_GETFL);
  EXPECT_NE(0, flags & O_NONBLOCK);
  EXPECT_NE(0, flags & O_APPEND);
  EXPECT_EQ(O_WRONLY, flags & O_ACCMODE);
  close(fd);

  EXPECT_EQ(-1, bl::BlNetwork::NetSetNonblocking(fd));  // closed
  bl::BlNetwork none;
  EXPECT_EQ(-1, none.NetSetNonblocking());
}

TEST(BlNetworkTest, PortInUseIsRefusedAndV6OnlyBinds) {
  bl::BlNetwork first;
  ASSERT_EQ(0, first.NetSetCommWay(TCP));
  ASSERT_EQ(0, first.NetInit("127.0.0.1", 0));
  ASSERT_EQ(0, first.NetListen());
  bl::BlNetwork second;
  ASSERT_EQ(0, second.NetSetCommWay(TCP));
  EXPECT_EQ(-1, second.NetInit("127.0.0.1", BoundPort(first.NetGetFd())));
  EXPECT_EQ(-1, second.NetGetFd());  // closed after the failed bind
  // The IPv6 socket is IPv6-only, so the same port number is free for it.
  bl::BlNetwork v6;
  ASSERT_EQ(0, v6.NetSetCommWay(TCP));
  EXPECT_EQ(0, v6.NetInit("::", BoundPort(first.NetGetFd())));
}

TEST(BlNetworkTest, TimeoutsOfInstanceAndStaticReceives) {
  TcpPair pair;
  ASSERT_TRUE(pair.Connect("127.0.0.1"));
  char buf[4];
  EXPECT_FALSE(pair.client.SetRecvTimeout(-1));
  EXPECT_FALSE(pair.client.SetRecvTimeout(0));  // option untouched
  timeval tv = {};
  socklen_t len = sizeof(tv);
  ASSERT_EQ(0, getsockopt(pair.client.NetGetFd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len));
  EXPECT_EQ(0, tv.tv_sec);

  EXPECT_EQ(-1, pair.client.NetRecv(4, buf, 1));
  EXPECT_EQ(bl::BlNetwork::NET_ERR_TIMEOUT, pair.client.GetNetError());
  ASSERT_EQ(0, getsockopt(pair.client.NetGetFd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len));
  EXPECT_EQ(1, tv.tv_sec);  // the instance receive's time-out stays on the socket

  // The static receive's time-out applies to its call only.
  const int accepted = pair.accepted->NetGetFd();
  ASSERT_TRUE(pair.accepted->SetRecvTimeout(2));
  EXPECT_EQ(-1, bl::BlNetwork::NetRecv(accepted, 4, buf, 1));
  ASSERT_EQ(0, getsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &tv, &len));
  EXPECT_EQ(2, tv.tv_sec);
  ASSERT_EQ(0, pair.client.NetShutdown());
  EXPECT_EQ(-2, bl::BlNetwork::NetRecv(accepted, 4, buf, 1));
  ASSERT_EQ(0, getsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &tv, &len));
  EXPECT_EQ(2, tv.tv_sec);
}

TEST(BlNetworkTest, AcknowledgementCounterRefusesSendsUntilAReceiveCompletes) {
  TcpPair pair;
  ASSERT_TRUE(pair.Connect("127.0.0.1"));
  const char byte = 'x';
  testing::internal::CaptureStderr();
  for (int i = 0; i <= bl::BlNetwork::MAX_ACK_WAIT; ++i) {
    EXPECT_EQ(0, pair.client.NetSend(1, &byte, true)) << "send " << i;
  }
  EXPECT_EQ(-1, pair.client.NetSend(1, &byte, true));
  EXPECT_EQ(-1, pair.client.NetSend(1, &byte, false));  // every send waits for the receive
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Check ACK wait counter failed.\n"));

  char got[bl::BlNetwork::MAX_ACK_WAIT + 1];
  ASSERT_EQ(0, bl::BlNetwork::NetRecv(pair.accepted->NetGetFd(), sizeof(got), got, 5));
  ASSERT_EQ(0, bl::BlNetwork::NetSend(pair.accepted->NetGetFd(), 1, &byte));
  char ack;
  ASSERT_EQ(0, pair.client.NetRecv(1, &ack, 5));
  EXPECT_EQ(0, pair.client.NetSend(1, &byte, true));
}

// The limit is judged by the rate achieved, bytes over elapsed time, against the limit: a
// limiter that does not wait goes far above it, one that waits too long far below.
TEST(BlNetworkTest, RateLimitsHoldTheTransferNearTheLimit) {
  const uint64_t LIMIT = 4000;
  const int CHUNK = 1000;
  const int CHUNKS = 5;  // four fill the first window, the fifth waits for the second
  const std::string data(CHUNK, 'r');
  for (bool limit_send : {true, false}) {
    TcpPair pair;
    ASSERT_TRUE(pair.Connect("127.0.0.1"));
    if (limit_send) {
      pair.client.SetSendLimit(LIMIT);
    } else {
      pair.accepted->SetRecvLimit(LIMIT);
    }
    std::thread reader([&] {
      std::string buf(CHUNK, '\0');
      for (int i = 0; i < CHUNKS; ++i) pair.accepted->NetRecv(CHUNK, &buf[0], 10);
    });
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < CHUNKS; ++i) ASSERT_EQ(0, pair.client.NetSend(CHUNK, data.data(), false));
    reader.join();
    double elapsed = SecondsSince(start);
    std::string out = testing::internal::GetCapturedStdout();
    double ratio = CHUNK * CHUNKS / elapsed / LIMIT;
    EXPECT_LT(ratio, 2.0) << (limit_send ? "send" : "receive") << " elapsed " << elapsed;
    EXPECT_GT(ratio, 0.5) << (limit_send ? "send" : "receive") << " elapsed " << elapsed;
    if (!limit_send) {
      EXPECT_NE(std::string::npos, out.find("sleep and reset:1000\n"));
    }
  }
}

class BlNetworkUnixTest : public testing::Test {
 protected:
  void SetUp() override {
    _server_path = _dir / "server.sock";
    ASSERT_EQ(0, _server.NetSetCommWay(UNIX));
    ASSERT_EQ(0, _server.NetInit(_server_path, bl::BlNetwork::UNIX_SOCKET_PORT));
    ASSERT_EQ(0, _server.NetListen());
  }

  // A client bound to its own socket file whose access and modification times lie
  // `age_sec` seconds back, connected to the server.
  void ConnectAgedClient(bl::BlNetwork* client, const std::string& path, int age_sec) {
    ASSERT_EQ(0, client->NetSetCommWay(UNIX));
    ASSERT_EQ(0, client->NetInit2(path));
    timespec times[2];
    times[0].tv_sec = time(nullptr) - age_sec;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    ASSERT_EQ(0, client->NetConnect2(_server_path));
  }

  TestTempDir _dir;
  std::string _server_path;
  bl::BlNetwork _server;
};

TEST_F(BlNetworkUnixTest, FreshPeerIsAcceptedAndStalePeersRefused) {
  struct stat st;
  ASSERT_EQ(0, stat(_server_path.c_str(), &st));
  EXPECT_EQ(0660u, st.st_mode & 0777);

  bl::BlNetwork fresh;
  ConnectAgedClient(&fresh, _dir / "fresh.sock", 20);
  int fd = _server.NetAccept2();
  ASSERT_GE(fd, 0);
  bl::BlNetwork accepted(fd);
  const std::string data = Pattern(2 * 1024 * 1024);
  int send_rc = -9;
  std::thread sender(
      [&] { send_rc = fresh.NetSend(static_cast<int>(data.size()), data.data(), false); });
  std::string got(data.size(), '\0');
  EXPECT_EQ(0, accepted.NetRecv(static_cast<int>(got.size()), &got[0], 10));
  sender.join();
  EXPECT_EQ(0, send_rc);
  EXPECT_TRUE(got == data);

  bl::BlNetwork stale;
  ConnectAgedClient(&stale, _dir / "stale.sock", 31);
  EXPECT_EQ(-1, _server.NetAccept2());
  char buf;
  EXPECT_EQ(-2, bl::BlNetwork::NetRecv(stale.NetGetFd(), 1, &buf, 5));  // closed at once

  // A client without a socket file of its own is refused through the failed status read.
  int anonymous = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(anonymous, 0);
  bl::BlNetwork unbound(anonymous);
  ASSERT_EQ(0, unbound.NetConnect2(_server_path));
  EXPECT_EQ(-1, _server.NetAccept2());
  EXPECT_TRUE(_server.CheckNet());  // the listening socket stays usable
}

TEST_F(BlNetworkUnixTest, PathLengthLimitAndExistingFiles) {
  const std::string base = _dir.path() + "/";
  ASSERT_LT(base.size(), bl::BlNetwork::MAX_UNIX_PATH_LEN);
  const std::string longest =
      base + std::string(bl::BlNetwork::MAX_UNIX_PATH_LEN - base.size(), 'p');
  const std::string too_long = longest + "p";
  ASSERT_EQ(107u, longest.size());

  bl::BlNetwork ok;
  ASSERT_EQ(0, ok.NetSetCommWay(UNIX));
  EXPECT_EQ(0, ok.NetInit2(longest));
  EXPECT_TRUE(bl::BlFile::BlFileIsExist(longest));

  bl::BlNetwork refused;
  ASSERT_EQ(0, refused.NetSetCommWay(UNIX));
  EXPECT_EQ(-1, refused.NetInit2(too_long));
  EXPECT_EQ(-1, refused.NetGetFd());
  EXPECT_FALSE(bl::BlFile::BlFileIsExist(too_long));
  EXPECT_EQ(-1, ok.NetConnect2(too_long));
  EXPECT_EQ(-1, ok.NetInit2(""));

  // A stale socket file is replaced; a regular file at the path is left alone.
  bl::BlNetwork again;
  ASSERT_EQ(0, again.NetSetCommWay(UNIX));
  EXPECT_EQ(0, again.NetInit2(longest));
  std::ofstream(_dir / "plain") << "keep";
  bl::BlNetwork on_file;
  ASSERT_EQ(0, on_file.NetSetCommWay(UNIX));
  EXPECT_EQ(-1, on_file.NetInit2(_dir / "plain"));
  EXPECT_EQ("keep", ReadFileText(_dir / "plain"));
}

}  // namespace
