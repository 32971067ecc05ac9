#include "bl_network_mgt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bl_directory.h"
#include "bl_nic.h"
#include "test_bounded_child.h"
#include "test_mountns.h"
#include "test_netns.h"
#include "test_temp_dir.h"

namespace {

// ---- Readers of the configuration ----

TEST(BlNetworkMgtTest, RouteTableKeepsGatewayRoutesOnly) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
      "eth1\t0071CBCB\t0200000A\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "short\t00000000\n"
      "bad\t00000000\t0101A8CZ\t0003\n";
  std::vector<bl::GatewayInfo> routes = bl::ParseRouteTable(table);
  ASSERT_EQ(2u, routes.size());
  EXPECT_EQ("eth0", routes[0].ifname);
  EXPECT_EQ("192.168.1.1", routes[0].gateway);
  EXPECT_EQ("0.0.0.0", routes[0].dest_sub_net);
  EXPECT_EQ("eth1", routes[1].ifname);
  EXPECT_EQ("10.0.0.2", routes[1].gateway);
  EXPECT_EQ("203.203.113.0", routes[1].dest_sub_net);
  EXPECT_TRUE(bl::ParseRouteTable("").empty());
}

TEST(BlNetworkMgtTest, PingRepliesAreLinesWithSequenceTtlAndTime) {
  EXPECT_EQ(
      1, bl::CountPingReplies("PING 10.0.0.1 (10.0.0.1) 56(84) bytes of data.\n"
                              "64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=0.3 ms\n"
                              "From 10.0.0.9 icmp_seq=2 Destination Host Unreachable\n"
                              "--- 10.0.0.1 ping statistics ---\n"
                              "3 packets transmitted, 1 received, 66% packet loss, time 2002ms\n"));
  EXPECT_EQ(0, bl::CountPingReplies("3 packets transmitted, 0 received, 100% packet loss\n"));
}

bl::BlNicInfo Nic(const std::string& name) {
  bl::BlNicInfo nic;
  nic.name = name;
  return nic;
}

TEST(BlNetworkMgtTest, AddressesGoToTheirInterfaceAndRoutesBySubnet) {
  std::vector<bl::BlNicInfo> nics = {Nic("eth0"), Nic("eth1"), Nic("eth2")};
  bl::AttachAddresses({{"eth0", "192.168.1.10", "255.255.255.0"},
                       {"eth0:1", "192.168.1.11", "255.255.255.0"},
                       {"eth1", "10.0.0.5", "255.255.255.0"},
                       {"eth1", "2001:db8::5", "ffff:ffff:ffff:ffff::"},
                       {"eth2", "fe80::1", "ffff:ffff:ffff:ffff::"},
                       {"gone0", "172.16.0.1", "255.255.0.0"}},
                      nics);
  ASSERT_EQ(2u, nics[0].ipinfo_list.size());
  EXPECT_EQ("eth0:1", nics[0].ipinfo_list[1].ifname);  // the label is kept
  ASSERT_EQ(2u, nics[1].ipinfo_list.size());

  bl::AttachRoutes({{"eth0", "192.168.1.1", "0.0.0.0"}, {"eth0", "10.0.0.1", "172.17.0.0"}}, nics);
  // eth0's own routes; eth1 has none, so its IPv4 address 10.0.0.5/24 takes the route whose
  // gateway is in its subnet; eth2 with only IPv6 gets nothing.
  ASSERT_EQ(2u, nics[0].gateway_list.size());
  ASSERT_EQ(1u, nics[1].gateway_list.size());
  EXPECT_EQ("10.0.0.1", nics[1].gateway_list[0].gateway);
  EXPECT_EQ("eth0", nics[1].gateway_list[0].ifname);
  EXPECT_TRUE(nics[2].gateway_list.empty());
}

TEST(BlNetworkMgtTest, VanishedInterfaceIsLeftOutOfTheList) {
  std::vector<bl::BlNicInfo> nics;
  EXPECT_TRUE(bl::AppendNicRecords({"lo", "bl_gone_nic0"}, nics));
  ASSERT_EQ(1u, nics.size());
  EXPECT_EQ("lo", nics[0].name);
  EXPECT_EQ("null", nics[0].regname);
  EXPECT_EQ("00:00:00:00:00:00", nics[0].macaddr);
}

TEST(BlNetworkMgtTest, UnchangingOperationsDoNothing) {
  EXPECT_FALSE(bl::NetWorkMgt::DelAllIPs());
  EXPECT_EQ(0, bl::DelIpAdressByReSetReg("10.0.0.5", "255.255.255.0", "10.0.0.1", false));
  EXPECT_EQ("ab", bl::GetFrontStrByCondition("ab\ncd", "\n"));
  EXPECT_EQ("abcd", bl::GetFrontStrByCondition("abcd", "x"));
  EXPECT_TRUE(bl::GetNSInfo());  // reads the resolver's configuration, changes nothing
}

// ---- Interface files ----

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(BlNetworkMgtTest, AddedAddressAppendsEightLinesToTheInterfaceFile) {
  TestTempDir dir;
  ASSERT_TRUE(bl::AddIPInfoToFile(dir.path(), "eth0:1", "10.0.0.5", "255.255.255.0", "10.0.0.1"));
  const std::string lines =
      "DEVICE=eth0:1\nNM_CONTROLLED=yes\nONBOOT=yes\nIPV6INIT=yes\nIPADDR=10.0.0.5\n"
      "BOOTPROTO=static\nNETMASK=255.255.255.0\nGATEWAY=10.0.0.1\n";
  EXPECT_EQ(lines, ReadFileText(dir / "ifcfg-eth0:1"));
  struct stat st;
  ASSERT_EQ(0, stat((dir / "ifcfg-eth0:1").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);

  // An existing file keeps its content (and mode); the lines follow on a line of their own.
  WriteFile(dir / "ifcfg-eth1", "TYPE=Ethernet");
  chmod((dir / "ifcfg-eth1").c_str(), 0600);
  ASSERT_TRUE(bl::AddIPInfoToFile(dir.path(), "eth1", "10.0.0.6", "255.255.255.0", ""));
  std::string text = ReadFileText(dir / "ifcfg-eth1");
  EXPECT_EQ(0u, text.find("TYPE=Ethernet\nDEVICE=eth1\n"));
  EXPECT_NE(std::string::npos, text.find("\nGATEWAY=\n"));
  ASSERT_EQ(0, stat((dir / "ifcfg-eth1").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(BlNetworkMgtTest, ShellDangerousValuesNeverReachAnInterfaceFile) {
  TestTempDir dir;
  struct Case {
    const char *ifname, *ip, *mask, *gateway;
  };
  const std::vector<Case> cases = {
      {"eth0$(reboot)", "10.0.0.5", "255.255.255.0", "10.0.0.1"},
      {"eth0\nONBOOT=no", "10.0.0.5", "255.255.255.0", "10.0.0.1"},
      {"eth0'", "10.0.0.5", "255.255.255.0", "10.0.0.1"},
      {"../eth0", "10.0.0.5", "255.255.255.0", "10.0.0.1"},
      {"eth0;id", "10.0.0.5", "255.255.255.0", "10.0.0.1"},
      {"abcdefghijklmnop", "10.0.0.5", "255.255.255.0", "10.0.0.1"},
      {"eth0", "10.0.0.5\nGATEWAY=1.1.1.1", "255.255.255.0", "10.0.0.1"},
      {"eth0", "10.0.0.5", "255.255.255.0\"", "10.0.0.1"},
      {"eth0", "10.0.0.5", "255.255.255.0", "$(id)"},
      {"eth0", "10.0.0.300", "255.255.255.0", "10.0.0.1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(bl::AddIPInfoToFile(dir.path(), c.ifname, c.ip, c.mask, c.gateway)) << c.ifname;
  }
  std::vector<std::string> left;
  EXPECT_TRUE(bl::BlDirectory::BlGetFileNameList(dir.path(), &left));
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST(BlNetworkMgtTest, AddressRecordRemovalTakesItsMaskAndPrefixLines) {
  TestTempDir dir;
  struct Case {
    std::string name, before, after;
  };
  const std::vector<Case> cases = {
      {"suffixed record", "IPADDR1=10.0.0.5\nPREFIX1=24\nIPADDR2=10.0.0.50\nPREFIX10=16\n",
       "IPADDR2=10.0.0.50\nPREFIX10=16\n"},
      {"plain record", "DEVICE=eth0\nIPADDR=10.0.0.5\nNETMASK=255.255.255.0\nONBOOT=yes\n",
       "DEVICE=eth0\nONBOOT=yes\n"},
      {"quoted value", "IPADDR0=\"10.0.0.5\"\nNETMASK0='255.255.255.0'\nGATEWAY0=10.0.0.1\n",
       "GATEWAY0=10.0.0.1\n"},
      {"not held", "IPADDR=10.0.0.50\r\nNETMASK=255.0.0.0",
       "IPADDR=10.0.0.50\r\nNETMASK=255.0.0.0"},
  };
  for (const Case& c : cases) {
    std::string path = dir / "ifcfg-test";
    WriteFile(path, c.before);
    EXPECT_TRUE(bl::DelFileLineByCondition(path.c_str(), "10.0.0.5")) << c.name;
    EXPECT_EQ(c.after, ReadFileText(path)) << c.name;
  }
  EXPECT_FALSE(bl::DelFileLineByCondition((dir / "missing").c_str(), "10.0.0.5"));
  EXPECT_FALSE(bl::DelFileLineByCondition((dir / "ifcfg-test").c_str(), ""));
}

TEST(BlNetworkMgtTest, LineDeletionByConditionKeepsOtherBytes) {
  TestTempDir dir;
  std::string path = dir / "file";
  WriteFile(path, "keep 1\r\ndrop A\nkeep 2\ndrop B");
  EXPECT_TRUE(bl::DeleteFileLineByCondition(path, "drop\nignored"));
  EXPECT_EQ("keep 1\r\nkeep 2\n", ReadFileText(path));
  EXPECT_TRUE(bl::DeleteFileLineByCondition(path, ""));  // removes nothing
  EXPECT_EQ("keep 1\r\nkeep 2\n", ReadFileText(path));
  EXPECT_FALSE(bl::DeleteFileLineByCondition(dir / "missing", "x"));
  // No temporary file is left beside it.
  std::vector<std::string> files;
  ASSERT_TRUE(bl::BlDirectory::BlGetFileNameList(dir.path(), &files));
  EXPECT_EQ(1u, files.size());
}

TEST(BlNetworkMgtTest, RecordRemovalCleansEveryInterfaceFileBelowTheDirectory) {
  TestTempDir dir;
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
  WriteFile(dir / "ifcfg-eth0", "IPADDR=10.0.0.5\nNETMASK=255.255.255.0\n");
  WriteFile(dir / "sub/ifcfg-eth1", "IPADDR3=10.0.0.5\nPREFIX3=24\nDEVICE=eth1\n");
  WriteFile(dir / "other", "IPADDR=10.0.0.5\n");
  EXPECT_TRUE(bl::DeleteNicIpaddrRecord(dir.path(), "10.0.0.5"));
  EXPECT_EQ("", ReadFileText(dir / "ifcfg-eth0"));
  EXPECT_EQ("DEVICE=eth1\n", ReadFileText(dir / "sub/ifcfg-eth1"));
  EXPECT_EQ("IPADDR=10.0.0.5\n", ReadFileText(dir / "other"));
  EXPECT_FALSE(bl::DeleteNicIpaddrRecord(dir.path(), ""));
  EXPECT_FALSE(bl::DeleteNicIpaddrRecord(dir / "missing", "10.0.0.5"));
}

TEST(BlNetworkMgtTest, CleaningWithoutNetworkScriptsDirectorySucceeds) {
  if (bl::BlDirectory::BlDirIsExist(bl::NETWORK_SCRIPTS_DIR)) {
    GTEST_SKIP() << bl::NETWORK_SCRIPTS_DIR << " exists on this host";
  }
  EXPECT_TRUE(bl::DelIPInfoFromFileForRH7("eth0", "10.0.0.5"));
  EXPECT_FALSE(bl::BlDirectory::BlDirIsExist(bl::NETWORK_SCRIPTS_DIR));
}

// ---- Inside a network namespace ----

// Moves this process into a mount namespace of its own, in which an empty tmpfs mounted with
// `flags` and `options` lies over the folder `path`. Meant for the inner run of a network test,
// whose process is that test's alone. False when the kernel refused a step.
bool EmptyFolderOver(const char* path, unsigned long flags = 0, const char* options = "mode=0755") {
  return ShowFilesOver({}) && mount("tmpfs", path, "tmpfs", flags, options) == 0;
}

// DelIP cleans the interface files in NETWORK_SCRIPTS_DIR of the address it removes. Where the
// host has that folder, the test's removals see an empty one in its place, so that they never
// touch the host's files.
bool HideInterfaceFiles() {
  return !bl::BlDirectory::BlDirIsExist(bl::NETWORK_SCRIPTS_DIR) ||
         EmptyFolderOver(bl::NETWORK_SCRIPTS_DIR);
}

// The folder of the lock file removals in different processes take turns through, and the file.
const char PROMOTE_LOCK_DIR[] = "/run";
const char PROMOTE_LOCK_FILE[] = "/run/bl_promote_secondaries.lock";
// Owner of the files another user plants.
const uid_t NOBODY = 65534;

// Gives this test a lock folder of its own, an empty tmpfs mounted with `flags` and `options`
// over PROMOTE_LOCK_DIR (EmptyFolderOver): the lock file a test's removals take, or the test
// holds, plants or leaves out, is so seen by no other test nor the host, nor the host's by it.
// False when refused.
bool PrivateLockFolder(unsigned long flags = 0, const char* options = "mode=0755") {
  return EmptyFolderOver(PROMOTE_LOCK_DIR, flags, options);
}

// v0 and v1 are the two ends of a veth pair. v0 carries 192.0.2.1/24, the alias v0:1 and IPv6
// documentation addresses and the default route through 192.0.2.254; v1 has 192.0.2.5/24 and
// 198.51.100.5/24 and no gateway route of its own. The interface files and the lock folder that
// DelIP uses are the test's own.
#define ENTER_SCAN_NETNS()                                                                         \
  ENTER_TEST_NETNS("link set lo up", "link add v0 type veth peer name v1", "link set v0 up",       \
                   "link set v1 up", "addr add 192.0.2.1/24 dev v0",                               \
                   "addr add 192.0.2.11/24 dev v0 label v0:1",                                     \
                   "addr add 2001:db8::1/64 dev v0 nodad", "addr add 192.0.2.5/24 dev v1",         \
                   "addr add 198.51.100.5/24 dev v1", "route add default via 192.0.2.254 dev v0"); \
  ASSERT_TRUE(HideInterfaceFiles());                                                               \
  ASSERT_TRUE(PrivateLockFolder())

const bl::BlNicInfo* FindNic(const std::vector<bl::BlNicInfo>& nics, const std::string& name) {
  for (const bl::BlNicInfo& nic : nics) {
    if (nic.name == name) return &nic;
  }
  return nullptr;
}

std::string SysMac(const std::string& name) {
  std::string mac = ReadFileText("/sys/class/net/" + name + "/address");
  return mac.substr(0, mac.find('\n'));
}

bool HasAddress(const bl::BlNicInfo& nic, const std::string& label, const std::string& ip,
                const std::string& mask) {
  for (const bl::IPInfo& info : nic.ipinfo_list) {
    if (info.ifname == label && info.ip == ip && info.mask == mask) return true;
  }
  return false;
}

std::vector<bl::IPInfo> Addresses() {
  std::vector<bl::IPInfo> list;
  EXPECT_TRUE(bl::GetIPInfo(list));
  return list;
}

std::string LabelOf(const std::string& ip) {
  for (const bl::IPInfo& info : Addresses()) {
    if (info.ip == ip) return info.ifname;
  }
  return "";
}

// The gateway routes of the namespace as "ip route" lists them.
std::string IpRoutes() {
  std::string out;
  RunForTest({"ip", "route", "show"}, &out);
  std::istringstream in(out);
  std::string line, via;
  while (std::getline(in, line)) {
    if (line.find(" via ") != std::string::npos) via += line + "\n";
  }
  return via;
}

bool AddLabel(const std::string& address, const std::string& label) {
  std::string out;
  return RunForTest({"ip", "addr", "add", address, "dev", "v0", "label", label}, &out) == 0;
}

TEST(BlNetworkMgtNetnsTest, ScanAttachesAddressesAndRoutes) {
  ENTER_SCAN_NETNS();
  std::vector<bl::BlNicInfo> nics;
  ASSERT_TRUE(bl::NetWorkMgt::ScanAllNetWorkInfo(nics));
  const bl::BlNicInfo* v0 = FindNic(nics, "v0");
  const bl::BlNicInfo* v1 = FindNic(nics, "v1");
  const bl::BlNicInfo* lo = FindNic(nics, "lo");
  ASSERT_TRUE(v0 && v1 && lo);
  EXPECT_EQ(SysMac("v0"), v0->macaddr);
  EXPECT_EQ("null", v0->regname);
  EXPECT_TRUE(HasAddress(*v0, "v0", "192.0.2.1", "255.255.255.0"));
  EXPECT_TRUE(HasAddress(*v0, "v0:1", "192.0.2.11", "255.255.255.0"));
  EXPECT_TRUE(HasAddress(*v0, "v0", "2001:db8::1", "ffff:ffff:ffff:ffff::"));
  EXPECT_TRUE(HasAddress(*lo, "lo", "127.0.0.1", "255.0.0.0"));
  ASSERT_EQ(1u, v0->gateway_list.size());
  EXPECT_EQ("192.0.2.254", v0->gateway_list[0].gateway);
  EXPECT_EQ("0.0.0.0", v0->gateway_list[0].dest_sub_net);
  // v1 has no route of its own: its 192.0.2.5/24 takes v0's route, its 198.51.100.5 none.
  ASSERT_EQ(1u, v1->gateway_list.size());
  EXPECT_EQ("v0", v1->gateway_list[0].ifname);
  EXPECT_TRUE(lo->gateway_list.empty());

  std::string name;
  EXPECT_TRUE(bl::GetAdapterMajorNameByMac(SysMac("v1"), name));
  EXPECT_EQ("v1", name);
  EXPECT_FALSE(bl::GetAdapterMajorNameByMac("02:00:00:00:00:99", name));
  std::string sub = "unchanged";
  EXPECT_EQ(1, bl::GetAdapterSubNameByMacAndIp(SysMac("v0"), "192.0.2.11", sub));
  EXPECT_EQ("v0:1", sub);
  sub = "unchanged";
  EXPECT_EQ(0, bl::GetAdapterSubNameByMacAndIp(SysMac("v0"), "192.0.2.99", sub));
  EXPECT_EQ("unchanged", sub);
  EXPECT_TRUE(bl::IsDefaultGateWayExist("v0"));
  EXPECT_FALSE(bl::IsDefaultGateWayExist("v1"));
}

TEST(BlNetworkMgtNetnsTest, AddIPNumbersAliasesAndFollowsTheGatewayRules) {
  ENTER_SCAN_NETNS();
  // v1 has no alias: the first is v1:0. Its only gateway route is v0's, so a new gateway
  // becomes a default route of metric 100.
  EXPECT_TRUE(
      bl::NetWorkMgt::AddIP(SysMac("v1"), "198.51.100.7", "255.255.255.0", "198.51.100.1", false));
  EXPECT_EQ("v1:0", LabelOf("198.51.100.7"));
  EXPECT_NE(std::string::npos, IpRoutes().find("default via 198.51.100.1 dev v1 metric 100"))
      << IpRoutes();

  // v0 has aliases 1 and 3: the next is 4. The gateway it already has adds no route.
  ASSERT_TRUE(AddLabel("192.0.2.13/24", "v0:3"));
  std::string before = IpRoutes();
  EXPECT_TRUE(
      bl::NetWorkMgt::AddIP(SysMac("v0"), "203.0.113.9", "255.255.255.0", "192.0.2.254", false));
  EXPECT_EQ("v0:4", LabelOf("203.0.113.9"));
  EXPECT_EQ(before, IpRoutes());

  // With its default route present, a new gateway routes the new address's network only.
  EXPECT_TRUE(
      bl::NetWorkMgt::AddIP(SysMac("v0"), "203.0.113.10", "255.255.255.0", "192.0.2.253", false));
  EXPECT_EQ("v0:5", LabelOf("203.0.113.10"));
  std::string routes = IpRoutes();
  EXPECT_NE(std::string::npos, routes.find("203.0.113.0/24 via 192.0.2.253")) << routes;
  EXPECT_EQ(std::string::npos, routes.find("default via 192.0.2.253")) << routes;

  // An alias label that is not a number stops it before anything changes.
  ASSERT_TRUE(AddLabel("192.0.2.14/24", "v0:x"));
  EXPECT_FALSE(
      bl::NetWorkMgt::AddIP(SysMac("v0"), "203.0.113.11", "255.255.255.0", "192.0.2.254", false));
  EXPECT_EQ("", LabelOf("203.0.113.11"));
  // An unknown adapter, likewise.
  EXPECT_FALSE(
      bl::NetWorkMgt::AddIP("02:00:00:00:00:99", "203.0.113.12", "255.255.255.0", "", false));
}

TEST(BlNetworkMgtNetnsTest, DelIPRemovesTheAliasCarryingTheAddress) {
  ENTER_SCAN_NETNS();
  EXPECT_TRUE(bl::NetWorkMgt::DelIP(SysMac("v0"), "192.0.2.11", "", "", false));
  EXPECT_EQ("", LabelOf("192.0.2.11"));
  EXPECT_EQ("v0", LabelOf("192.0.2.1"));  // the adapter's own address stays
  // Gone already: still true (stale files are cleaned all the same).
  EXPECT_TRUE(bl::NetWorkMgt::DelIP(SysMac("v0"), "192.0.2.11", "", "", false));
  // An IPv6 address is not removed through the IPv4 label, and nothing else goes instead.
  EXPECT_FALSE(bl::NetWorkMgt::DelIP(SysMac("v0"), "2001:db8::1", "", "", false));
  EXPECT_EQ("v0", LabelOf("192.0.2.1"));
  EXPECT_EQ("v0", LabelOf("2001:db8::1"));
  // A missing interface counts as removed.
  EXPECT_TRUE(bl::DelIPAddr("v9:9"));
}

// Every route of the namespace, as "ip route show" lists them.
std::string AllRoutes() {
  std::string out;
  RunForTest({"ip", "route", "show"}, &out);
  return out;
}

bool IpCommand(const std::vector<std::string>& words) {
  std::vector<std::string> args = {"ip"};
  args.insert(args.end(), words.begin(), words.end());
  std::string out;
  bool ok = RunForTest(args, &out) == 0;
  EXPECT_TRUE(ok) << out;
  return ok;
}

// Addresses of one subnet share a label and differ only in being primary or secondary: only
// the named one may go, and a removed primary must not take its secondaries along.
TEST(BlNetworkMgtNetnsTest, DelIPRemovesExactlyTheNamedAddress) {
  ENTER_SCAN_NETNS();
  const std::string promote_path = "/proc/sys/net/ipv4/conf/v1/promote_secondaries";
  const std::string promote = ReadFileText(promote_path);
  ASSERT_TRUE(IpCommand({"addr", "add", "10.50.0.5/24", "dev", "v1"}));
  ASSERT_TRUE(IpCommand({"addr", "add", "10.50.0.6/24", "dev", "v1"}));
  ASSERT_TRUE(IpCommand({"route", "add", "203.0.113.0/24", "via", "10.50.0.1"}));

  struct Step {
    std::string added_first;  // an address added before the removal, or empty
    const char* removed;
    std::vector<const char*> kept;
  };
  const std::vector<Step> steps = {
      {"", "10.50.0.6", {"10.50.0.5", "192.0.2.5", "198.51.100.5"}},  // a secondary
      // The primary, with 10.50.0.7 as its secondary.
      {"10.50.0.7/24", "10.50.0.5", {"10.50.0.7", "192.0.2.5", "198.51.100.5"}},
  };
  for (const Step& step : steps) {
    if (!step.added_first.empty()) {
      ASSERT_TRUE(IpCommand({"addr", "add", step.added_first, "dev", "v1"}));
    }
    EXPECT_TRUE(bl::NetWorkMgt::DelIP(SysMac("v1"), step.removed, "", "", false)) << step.removed;
    EXPECT_EQ("", LabelOf(step.removed));
    for (const char* kept : step.kept)
      EXPECT_EQ("v1", LabelOf(kept)) << step.removed << " " << kept;
    EXPECT_NE(std::string::npos, AllRoutes().find("203.0.113.0/24 via 10.50.0.1 dev v1"))
        << step.removed << ":\n"
        << AllRoutes();
  }
  EXPECT_EQ("v0", LabelOf("192.0.2.1"));
  EXPECT_EQ("v0:1", LabelOf("192.0.2.11"));
  EXPECT_EQ(promote, ReadFileText(promote_path));  // the interface's setting is put back
}

// Every IPv4 address of the namespace as "label ip mask", the one at `without` left out. (IPv6
// link-local addresses may still come after the set-up.)
std::multiset<std::string> V4AddressSet(const std::string& without = "") {
  std::multiset<std::string> set;
  for (const bl::IPInfo& info : Addresses()) {
    if (info.ip.find(':') == std::string::npos && info.ip != without)
      set.insert(info.ifname + " " + info.ip + " " + info.mask);
  }
  return set;
}

// A point-to-point address keeps its peer in the kernel's address field: a removal that names
// the local address there matches nothing, and the address stays.
TEST(BlNetworkMgtNetnsTest, DelIPRemovesAnAddressWithAPeer) {
  ENTER_SCAN_NETNS();
  // Beside each: an address of the local subnet and one of the peer's.
  ASSERT_TRUE(IpCommand({"addr", "add", "10.3.0.2/24", "dev", "v0", "label", "v0:5"}));
  ASSERT_TRUE(IpCommand({"addr", "add", "10.4.0.1/24", "dev", "v0"}));
  struct Case {
    std::vector<std::string> add;
    const char* removed;
  };
  const std::vector<Case> cases = {
      {{"10.3.0.1", "peer", "10.4.0.9/24", "dev", "v0", "label", "v0:6"}, "10.3.0.1"},
      {{"10.7.0.1", "peer", "10.8.0.9", "dev", "v0"}, "10.7.0.1"},  // a /32 under the adapter
  };
  for (const Case& c : cases) {
    std::vector<std::string> add = {"addr", "add"};
    add.insert(add.end(), c.add.begin(), c.add.end());
    ASSERT_TRUE(IpCommand(add));
    const std::multiset<std::string> others = V4AddressSet(c.removed);
    EXPECT_TRUE(bl::NetWorkMgt::DelIP(SysMac("v0"), c.removed, "", "", false)) << c.removed;
    EXPECT_EQ("", LabelOf(c.removed));
    EXPECT_EQ(others, V4AddressSet()) << c.removed;
    std::string shown;
    RunForTest({"ip", "-4", "addr", "show", "dev", "v0"}, &shown);
    EXPECT_EQ(std::string::npos, shown.find(" peer ")) << shown;
  }
}

// A file of `owner` at `path`, as another user may leave one.
bool PlantFile(const std::string& path, uid_t owner) {
  std::ofstream(path) << "";
  return chown(path.c_str(), owner, owner) == 0;
}

// Turns promote_secondaries off for `dev` and for all interfaces: a removed primary then takes
// its secondaries along unless the removal itself turns promotion on.
void TurnOffPromotion(const std::string& dev) {
  for (const std::string& conf : {std::string("all"), dev}) {
    std::ofstream("/proc/sys/net/ipv4/conf/" + conf + "/promote_secondaries") << "0";
  }
}

// Where the removals of ConcurrentDelIPsKeepTheSecondaries run at once.
enum Workers { THREADS, PROCESSES };

// Runs `remove(k)` for each k below `count` at once, in threads or in forked processes; the
// number of them that returned false.
int RemoveAtOnce(Workers kind, int count, const std::function<bool(int)>& remove) {
  std::atomic<int> failed(0);
  if (kind == THREADS) {
    std::atomic<bool> go(false);
    std::vector<std::thread> workers;
    for (int k = 0; k < count; ++k) {
      workers.emplace_back([&, k] {
        while (!go) std::this_thread::yield();
        if (!remove(k)) ++failed;
      });
    }
    go = true;
    for (std::thread& worker : workers) worker.join();
    return failed;
  }
  // The processes wait for the end of this pipe, which comes to all of them when the parent
  // closes its write end. The caller bounds how long they may take.
  int go[2];
  if (pipe(go) != 0) return count;
  fflush(nullptr);
  std::vector<pid_t> workers;
  for (int k = 0; k < count; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char byte;
      _exit(read(go[0], &byte, 1) == 0 && remove(k) ? 0 : 1);
    }
    if (pid < 0) ++failed;
    if (pid > 0) workers.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : workers) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  return failed;
}

// Removals of primaries on one interface at once: each turns on promote_secondaries for its
// request, and none may put the old setting back while another's request still needs it, or
// that primary takes its secondary along. Threads of one process always take turns; processes
// take turns through the lock file, and when they cannot have it, leave the setting on.
TEST(BlNetworkMgtNetnsTest, ConcurrentDelIPsKeepTheSecondaries) {
  ENTER_SCAN_NETNS();
  const std::string promote_path = "/proc/sys/net/ipv4/conf/v1/promote_secondaries";
  const std::string went_on = std::string("can't lock ") + PROMOTE_LOCK_FILE + ", ";
  const std::string left_on = promote_path + " left on";
  struct Case {
    const char* name;
    Workers workers;
    unsigned long folder_flags;
    const char* folder_options;
    bool others_file;  // a file of another user at the lock path
    bool locked;       // whether the removals can have the lock file
  };
  const std::vector<Case> cases = {
      {"threads", THREADS, 0, "mode=0755", false, true},
      {"processes", PROCESSES, 0, "mode=0755", false, true},
      {"threads, another user's lock file", THREADS, 0, "mode=0755", true, false},
      {"processes, another user's lock file", PROCESSES, 0, "mode=0755", true, false},
      {"processes, a world-writable folder", PROCESSES, 0, "mode=1777", false, false},
      {"threads, a folder that takes no file", THREADS, MS_RDONLY, "mode=0755", false, false},
  };
  const std::string mac = SysMac("v1");
  const int WORKERS = 4;
  // Fewer rounds for processes, each of which costs a fork; either kind loses a secondary in
  // most rounds when the removals do not take turns.
  const int THREAD_ROUNDS = 300;
  const int PROCESS_ROUNDS = 100;
  for (const Case& c : cases) {
    // Each row in a process of its own, so that each has a lock folder of its own.
    testing::internal::CaptureStderr();
    BoundedChild row([&] {
      if (!PrivateLockFolder(c.folder_flags, c.folder_options)) return 3;
      if (c.others_file && !PlantFile(PROMOTE_LOCK_FILE, NOBODY)) return 4;
      const int rounds = c.workers == THREADS ? THREAD_ROUNDS : PROCESS_ROUNDS;
      for (int round = 0; round < rounds; ++round) {
        TurnOffPromotion("v1");
        // Worker k's subnet 10.(100+k).0.0/24: primary .1 under v1:(2k+1), secondary .2 beside
        // it.
        for (int k = 0; k < WORKERS; ++k) {
          std::string net = "10." + std::to_string(100 + k) + ".0.";
          if (!bl::AddIPAddr(("v1:" + std::to_string(2 * k + 1)).c_str(), (net + "1").c_str(),
                             "255.255.255.0") ||
              !bl::AddIPAddr(("v1:" + std::to_string(2 * k + 2)).c_str(), (net + "2").c_str(),
                             "255.255.255.0")) {
            return 5;
          }
        }
        int failed = RemoveAtOnce(c.workers, WORKERS, [&](int k) {
          return bl::NetWorkMgt::DelIP(mac, "10." + std::to_string(100 + k) + ".0.1", "", "",
                                       false);
        });
        if (failed != 0) return 6;
        bool lost = false;
        for (int k = 0; k < WORKERS; ++k) {
          std::string net = "10." + std::to_string(100 + k) + ".0.";
          if (!LabelOf(net + "1").empty()) return 7;
          lost = lost || LabelOf(net + "2").empty();
          bl::DelIPAddr(("v1:" + std::to_string(2 * k + 2)).c_str());
        }
        if (lost) {
          fprintf(stderr, "a secondary was lost in round %d\n", round);
          return 8;
        }
        // With the lock the setting is put back; without it, it is left on.
        if (ReadFileText(promote_path) != (c.locked ? "0\n" : "1\n")) return 9;
      }
      return 0;
    });
    const std::string status = row.Wait(std::chrono::minutes(5));
    const std::string err = testing::internal::GetCapturedStderr();
    // 3: no private folder; 4: no planted file; 5: addresses not added; 6: a removal failed;
    // 7: a primary stayed; 8: a secondary was lost; 9: the setting not as it should be.
    EXPECT_EQ("exit 0", status) << c.name << "\n" << err.substr(0, 2000);
    EXPECT_EQ(!c.locked, err.find(went_on) != std::string::npos) << c.name;
    EXPECT_EQ(!c.locked, err.find(left_on) != std::string::npos) << c.name;
  }
}

// How long another process keeps a lock a removal is kept waiting for: far beyond the
// removal's own bound, and beyond HANG_GUARD, so a removal that waits for it fails its test.
const std::chrono::seconds LOCK_HOLD(60);
// Far beyond the removal's bound on its wait for the lock; only a wait without end reaches it.
const std::chrono::seconds HANG_GUARD(30);

// A child process holding an exclusive flock on `path` (created when missing) for LOCK_HOLD, or
// until the returned object ends and reaps it; null when the lock cannot be taken or the child
// not started.
std::unique_ptr<BoundedChild> HoldFlock(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::unique_ptr<BoundedChild> holder;
  // The child shares the open file description, and the lock with it, after this process
  // closes its own descriptor.
  if (flock(fd, LOCK_EX) == 0) {
    holder.reset(new BoundedChild([] {
      std::this_thread::sleep_for(LOCK_HOLD);
      return 0;
    }));
  }
  close(fd);
  if (!holder || !holder->Started()) return nullptr;
  return holder;
}

// Another process keeps a lock the removal cannot have: that of the lock file (a removal
// stopped midway), or that of another file a hard link at the lock path names. The removal
// waits a bounded time at most, says why it went on without the lock, and still promotes the
// secondaries of the primary it removes, leaving the setting on.
TEST(BlNetworkMgtNetnsTest, DelIPGoesOnWithoutALockItCannotHave) {
  ENTER_SCAN_NETNS();
  TurnOffPromotion("v1");
  const std::string promote_path = "/proc/sys/net/ipv4/conf/v1/promote_secondaries";
  const std::string other = std::string(PROMOTE_LOCK_DIR) + "/another_programs_file";
  const std::string other_content = "another program's file\n";
  const std::string cant_lock = std::string("can't lock ") + PROMOTE_LOCK_FILE + ", ";
  struct Case {
    const char* name;
    bool through_link;
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"lock held", false, cant_lock + "busy for "},
      {"hard link to a held file", true, cant_lock + "errno = " + std::to_string(EPERM)},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A primary .1 and its secondary .2, a subnet for each case.
    const std::string net = "10." + std::to_string(60 + i) + ".0.";
    ASSERT_TRUE(IpCommand({"addr", "add", net + "1/24", "dev", "v1"})) << c.name;
    ASSERT_TRUE(IpCommand({"addr", "add", net + "2/24", "dev", "v1"})) << c.name;
    unlink(PROMOTE_LOCK_FILE);
    if (c.through_link) {
      std::ofstream(other, std::ios::binary) << other_content;
      ASSERT_EQ(0, link(other.c_str(), PROMOTE_LOCK_FILE)) << c.name;
    }
    std::unique_ptr<BoundedChild> holder = HoldFlock(c.through_link ? other : PROMOTE_LOCK_FILE);
    ASSERT_TRUE(holder != nullptr) << c.name;

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const bool deleted = bl::NetWorkMgt::DelIP(SysMac("v1"), net + "1", "", "", false);
    const auto took =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(deleted) << c.name;
    EXPECT_LT(took.count(), HANG_GUARD.count()) << c.name << ": the wait for the lock has no end";
    EXPECT_NE(std::string::npos, err.find(c.trace)) << c.name << "\n" << err;
    EXPECT_NE(std::string::npos, err.find(promote_path + " left on")) << c.name << "\n" << err;
    EXPECT_EQ("", LabelOf(net + "1")) << c.name;
    EXPECT_EQ("v1", LabelOf(net + "2")) << c.name;
    EXPECT_EQ("1\n", ReadFileText(promote_path)) << c.name;
    if (c.through_link) {
      EXPECT_EQ(other_content, ReadFileText(other)) << c.name;
    }
    TurnOffPromotion("v1");
  }
}

// A netmask the kernel refuses comes after the address it accepted: nothing may stay.
TEST(BlNetworkMgtNetnsTest, FailedAddIPLeavesNothingBehind) {
  ENTER_SCAN_NETNS();
  const std::string routes = AllRoutes();
  std::vector<bl::IPInfo> before = Addresses();
  EXPECT_FALSE(bl::NetWorkMgt::AddIP(SysMac("v0"), "10.60.0.9", "255.0.255.0", "", false));
  EXPECT_FALSE(bl::AddIPAddr("v0:7", "10.60.0.9", "255.0.255.0"));
  EXPECT_EQ("", LabelOf("10.60.0.9"));
  EXPECT_EQ(before.size(), Addresses().size());
  EXPECT_EQ(routes, AllRoutes());
  // Contiguous masks, the extremes included, still go through.
  EXPECT_TRUE(bl::AddIPAddr("v0:7", "10.60.0.9", "255.255.255.255"));
  EXPECT_EQ("v0:7", LabelOf("10.60.0.9"));
}

TEST(BlNetworkMgtNetnsTest, RoutesAddAndDeleteThroughTheKernel) {
  ENTER_SCAN_NETNS();
  EXPECT_TRUE(bl::DelGatewayInfo("192.0.2.254"));
  EXPECT_FALSE(bl::IsDefaultGateWayExist("v0"));
  EXPECT_TRUE(bl::AddGatewayInfo("192.0.2.254", "192.0.2.1", "255.255.255.0", false));
  EXPECT_TRUE(bl::IsDefaultGateWayExist("v0"));
  EXPECT_TRUE(bl::AddGatewayInfo("192.0.2.254", "192.0.2.1", "255.255.255.0", false));  // exists
  EXPECT_FALSE(bl::DelGatewayInfo("192.0.2.200"));
}

TEST(BlNetworkMgtNetnsTest, HostileNamesAndAddressesChangeNothing) {
  ENTER_SCAN_NETNS();
  std::vector<bl::IPInfo> before = Addresses();
  std::string routes = IpRoutes();
  struct Case {
    const char *ifname, *ip, *mask;
  };
  const std::vector<Case> cases = {
      {"v0", "10.0.0.300", "255.255.255.0"},   {"v0", "192.0.2.50 ", "255.255.255.0"},
      {"v0", "192.0.2.50", "255.255.255.0x"},  {"", "192.0.2.50", "255.255.255.0"},
      {"-v0", "192.0.2.50", "255.255.255.0"},  {"v0/x", "192.0.2.50", "255.255.255.0"},
      {"v0 x", "192.0.2.50", "255.255.255.0"}, {"abcdefghijklmnop", "192.0.2.50", "255.255.255.0"},
  };
  for (const Case& c : cases) EXPECT_FALSE(bl::AddIPAddr(c.ifname, c.ip, c.mask)) << c.ifname;
  EXPECT_FALSE(bl::DelIPAddr("v0 x"));
  EXPECT_FALSE(bl::DelIPAddr(""));
  EXPECT_FALSE(bl::AddGatewayInfo("192.0.2.254;", "192.0.2.1", "255.255.255.0", false));
  EXPECT_FALSE(bl::DelGatewayInfo("-f"));
  EXPECT_FALSE(bl::NetWorkMgt::AddIP(SysMac("v0"), "192.0.2.60\n", "255.255.255.0", "", false));
  EXPECT_FALSE(
      bl::NetWorkMgt::AddIP(SysMac("v0"), "192.0.2.60", "255.255.255.0", "192.0.2.1; id", false));
  EXPECT_FALSE(bl::NetWorkMgt::DelIP(SysMac("v0"), "192.0.2.1 ", "", "", false));
  EXPECT_FALSE(bl::TestConnection("-c 1 192.0.2.1"));
  std::vector<bl::IPInfo> after = Addresses();
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].ip, after[i].ip);
  EXPECT_EQ(routes, IpRoutes());
}

TEST(BlNetworkMgtNetnsTest, TestConnectionCountsReplies) {
  ENTER_SCAN_NETNS();
  EXPECT_TRUE(bl::NetWorkMgt::CheckIP("192.0.2.1"));
}

}  // namespace
