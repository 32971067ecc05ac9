/*
 * Tests the network-adapter helpers. They parse /proc/net/dev text, check adapter names, wrap ping
 * and ifconfig, look up host names, read a socket's local address, and list adapters on the host
 * and inside a test network namespace built from ip commands. The program tests put a temporary
 * folder first on PATH, holding scripts named ping and ifconfig. Those scripts log every start to
 * a calls file, so the file shows exactly which arguments reached a program.
 */
#include "bl_nic.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_programs.h"
#include "test_netns.h"
#include "test_temp_dir.h"

namespace {

// Besides the two-line header, the text has two valid counter lines and two lines to drop: one
// without a colon and one whose name has sixteen characters. The expected count of two shows that
// all four are skipped.
TEST(BlNicTest, NetDevLinesGiveNamesAndByteCounters) {
  const std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
      "    lo:    1000      10    0    0    0     0          0         0     2000      20"
      "    0    0    0     0       0          0\n"
      "  eth0: 123456789 5 0 0 0 0 0 0 987654321 6 0 0 0 0 0 0\n"
      "no colon on this line\n"
      "abcdefghijklmnop: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
  std::vector<bl::NetDevLine> lines = bl::ParseNetDev(text);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("lo", lines[0].name);
  // recv_bytes is the first number after the colon and trans_bytes the ninth: 1000 and 2000 for
  // lo.
  EXPECT_EQ(1000u, lines[0].recv_bytes);
  EXPECT_EQ(2000u, lines[0].trans_bytes);
  EXPECT_EQ("eth0", lines[1].name);
  EXPECT_EQ(123456789u, lines[1].recv_bytes);
  EXPECT_EQ(987654321u, lines[1].trans_bytes);
}

TEST(BlNicTest, InterfaceNameRules) {
  // The cases set the length limit between 15 characters, which pass, and 16, which fail. A colon
  // and an inner dash are allowed.
  for (const char* good : {"eth0", "eth0:1", "v", "abcdefghijklmno", "br-lan"}) {
    EXPECT_TRUE(bl::IsValidNicName(good)) << good;
  }
  for (const char* bad :
       {"", ".", "..", "-a", "--help", "a/b", "a b", "a\nb", "a\tb", "abcdefghijklmnop"}) {
    EXPECT_FALSE(bl::IsValidNicName(bad)) << bad;
  }
}

// ping and ifconfig that record their arguments: hostile input must never start them.
class BlNicProgramsTest : public testing::Test {
 protected:
  // Each script appends its own path ($0) and its arguments as one line to the calls file, so any
  // start of either program leaves text there.
  void SetUp() override {
    for (const char* name : {"ping", "ifconfig"}) {
      ASSERT_TRUE(WriteScript(_dir / name, "echo \"$0 $*\" >> '" + _dir / "calls" + "'\n"));
    }
  }
  std::string Calls() { return ReadFileText(_dir / "calls"); }

  TestTempDir _dir;
  // Members are built in declaration order, so _dir exists before its path goes first on PATH.
  ScopedPathPrefix _path{_dir.path()};
};

TEST_F(BlNicProgramsTest, HostileArgumentsRunNothing) {
  EXPECT_FALSE(bl::BlNic::TestConnection(nullptr));
  // Options, extra words, a shell separator, a trailing newline and a bare word that is not an
  // address are all refused, as is a null pointer.
  for (const char* bad : {"-f", "-c 100000 10.0.0.1", "10.0.0.1;reboot", "10.0.0.1\n", "host"}) {
    EXPECT_FALSE(bl::BlNic::TestConnection(bad)) << bad;
  }
  struct Case {
    const char *iface, *ip, *mask;
  };
  // Each case breaks exactly one argument: an option or two words as the interface, a leading dash
  // or an octet above 255 in the address, an extra word after the mask, or a null pointer.
  const std::vector<Case> cases = {
      {"-a", "10.0.0.5", "255.255.255.0"},     {"eth0 up", "10.0.0.5", "255.255.255.0"},
      {"eth0", "-10.0.0.5", "255.255.255.0"},  {"eth0", "10.0.0.5", "255.255.255.0 up"},
      {"eth0", "10.0.0.300", "255.255.255.0"}, {"eth0", nullptr, "255.255.255.0"},
      {"eth0", "10.0.0.5", nullptr},           {nullptr, "10.0.0.5", "255.255.255.0"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(bl::BlNic::ConfigIP(c.iface, c.ip, c.mask)) << (c.iface ? c.iface : "null");
  }
  // An empty calls file shows that none of the refused calls started either program.
  EXPECT_EQ("", Calls());
  // Valid arguments reach the program one by one.
  EXPECT_TRUE(bl::BlNic::TestConnection("2001:db8::7"));
  EXPECT_TRUE(bl::BlNic::ConfigIP("eth0:1", "10.0.0.5", "255.255.255.0"));
  // Each argument arrives as its own word, and ping is given -c 3 ahead of the address.
  EXPECT_EQ(
      _dir / "ping -c 3 2001:db8::7\n" + _dir / "ifconfig eth0:1 10.0.0.5 netmask 255.255.255.0\n",
      Calls());
}

TEST(BlNicTest, HostNamesResolveToIPv4) {
  // The vector is not cleared: results are appended after "kept", and a failed lookup leaves an
  // empty vector empty.
  std::vector<std::string> ips = {"kept"};
  EXPECT_TRUE(bl::BlNic::GetHostIps("127.0.0.1", &ips));
  EXPECT_EQ((std::vector<std::string>{"kept", "127.0.0.1"}), ips);
  EXPECT_TRUE(bl::BlNic::GetHostIps("localhost", &ips));
  EXPECT_NE(ips.end(), std::find(ips.begin() + 2, ips.end(), "127.0.0.1"));
  std::vector<std::string> none;
  EXPECT_FALSE(bl::BlNic::GetHostIps("no-such-host.invalid", &none));
  EXPECT_TRUE(none.empty());
}

TEST(BlNicTest, LocalAddressOfASocket) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  EXPECT_EQ("127.0.0.1", bl::BlNic::GetLocalIpFromSocket(fd));
  close(fd);
  // Once closed, the descriptor gives the empty string.
  EXPECT_EQ("", bl::BlNic::GetLocalIpFromSocket(fd));
}

TEST(BlNicTest, HostAdaptersAreListedWithoutVirtualOnes) {
  std::vector<bl::NicInfo> nics;
  ASSERT_TRUE(bl::BlNic::GetNicInfo(&nics));
  for (const bl::NicInfo& nic : nics) {
    EXPECT_NE("lo", nic.name);
    // The MAC text is 17 characters plus the newline ending it, as read from the adapter's address
    // file.
    EXPECT_EQ(18u, nic.mac_address.size()) << nic.name;  // "xx:xx:xx:xx:xx:xx\n"
    EXPECT_EQ('\n', nic.mac_address.back()) << nic.name;
  }
  std::vector<std::string> names;
  EXPECT_TRUE(bl::BlNic::ScanLocalNics(names));
  std::string dev = ReadFileText("/proc/net/dev");
  // Every scanned name must appear in /proc/net/dev followed by a colon.
  for (const std::string& name : names) EXPECT_NE(std::string::npos, dev.find(name + ":"));
}

// Only virtual interfaces here: lo, and the veth pair v0/v1 with IPv4 on v0, an alias label and
// IPv6 addresses.
TEST(BlNicNetnsTest, AdaptersAddressesAndReachabilityInANamespace) {
  // The arguments are ip commands run in a fresh network namespace, so only lo, v0 and v1 exist
  // here.
  ENTER_TEST_NETNS("link set lo up", "link add v0 type veth peer name v1", "link set v0 up",
                   "link set v1 up", "addr add 192.0.2.10/24 dev v0",
                   "addr add 192.0.2.11/24 dev v0 label v0:1",
                   "addr add 2001:db8::5/64 dev v0 nodad", "addr add fe80::1/64 dev v0 nodad");
  std::string v0 = "v0";
  std::vector<std::string> ips;
  bl::GetIpAddrByName(v0, &ips);
  std::sort(ips.begin(), ips.end());
  // The labelled second IPv4 address and the fe80:: link-local address are not reported for v0.
  EXPECT_EQ((std::vector<std::string>{"192.0.2.10", "2001:db8::5"}), ips);
  std::string mac = bl::GetMacByName(v0);
  EXPECT_EQ(ReadFileText("/sys/class/net/v0/address"), mac);
  EXPECT_EQ('\n', mac.back());
  std::string missing = "v9", hostile = "../v0";
  EXPECT_EQ("", bl::GetMacByName(missing));
  // A missing adapter and a name with a path part both give the empty string.
  EXPECT_EQ("", bl::GetMacByName(hostile));

  std::vector<bl::NicInfo> nics;
  EXPECT_TRUE(bl::BlNic::GetNicInfo(&nics));
  // GetNicInfo succeeds but lists nothing because every adapter here is virtual, so there is no
  // first MAC either.
  EXPECT_TRUE(nics.empty());
  EXPECT_EQ("", bl::BlNic::GetFirstMacAddress());
  // GetLocalIp(0) gives v0's first IPv4 address, not the labelled one.
  EXPECT_EQ("192.0.2.10", bl::BlNic::GetLocalIp(0));

  std::vector<std::string> names;
  EXPECT_TRUE(bl::BlNic::ScanLocalNics(names));
  EXPECT_EQ(2u, names.size());  // three interfaces, the first is never listed

  EXPECT_TRUE(bl::BlNic::TestConnection("192.0.2.10"));
  // Here ConfigIP runs the real ifconfig, and the new address is read back from v1.
  EXPECT_TRUE(bl::BlNic::ConfigIP("v1", "198.51.100.20", "255.255.255.0"));
  std::string v1 = "v1";
  std::vector<std::string> v1_ips;
  bl::GetIpAddrByName(v1, &v1_ips);
  EXPECT_NE(v1_ips.end(), std::find(v1_ips.begin(), v1_ips.end(), "198.51.100.20"));
}

}  // namespace
