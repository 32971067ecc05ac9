/*
 * Tests BlFunction calls that reach the system: UUID text, IP address checks, disk serial lookup,
 * the regex matcher and the local port probe. For the disk serial, RunWithFilesOver puts a script
 * over the fixed lister path for the run of a lambda whose return code is checked, and
 * ScopedPathPrefix puts the temporary directory on the search path so a fake udevadm is found
 * there. That test is skipped when the environment refuses the setup. ListenOn opens real loopback
 * listeners, so the probe is checked against an open port, the same port closed, and the port
 * reopened.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "bl_function.h"
#include "bl_regex.h"
#include "fake_programs.h"
#include "test_mountns.h"
#include "test_temp_dir.h"

namespace {

// The layout is 8-4-4-4-12 hex digits with dashes at offsets 8, 13, 18 and 23. The compact form
// drops the four dashes, 36 - 4 = 32. A hundred draws with no repeat show the value is not fixed.
TEST(BlFunctionSystemTest, UUIDTexts) {
  std::string uuid = bl::BlFunction::BlGenerateUUID();
  ASSERT_EQ(36u, uuid.size());
  for (size_t i = 0; i < uuid.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ('-', uuid[i]) << uuid;
    } else {
      // The cast keeps isxdigit defined for bytes above 127; isupper then rules out A-F, so only
      // lower case passes.
      EXPECT_TRUE(isxdigit(static_cast<unsigned char>(uuid[i])) && !isupper(uuid[i])) << uuid;
    }
  }
  std::string compact = bl::BlFunction::BlGenerateUUID2();
  EXPECT_EQ(32u, compact.size());
  EXPECT_EQ(std::string::npos, compact.find('-'));
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(bl::BlFunction::BlGenerateUUID2());
  EXPECT_EQ(100u, seen.size());
}

// The whole text must be one address. Trailing or leading newlines or spaces fail, and so does
// text after an embedded NUL. Those cases are built with an explicit length so the bytes past the
// NUL stay in the string, and a check stopping at the first NUL would see a valid address. A zone
// after "%" must be a local interface or a number, and may appear once.
TEST(BlFunctionSystemTest, IsValidIPChecksTheWholeText) {
  struct Case {
    std::string ip;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"192.168.1.1", true},
      {"1.2.3.4", true},
      {"001.2.3.4", true},
      {"255.255.255.255", true},
      {"10.0.0.0", true},
      {"::1", true},
      {"2001:db8::5", true},
      {"::ffff:10.0.0.1", true},
      {"fe80::1%lo", true},  // scoped by an interface of this machine, or by a zone number
      {"fe80::1%1", true},
      {"ff02::1%lo", true},
      {"fe80::1%no-such-if9", false},
      {"fe80::1%", false},
      {"fe80::1%lo%lo", false},
      {"a:b%lo", false},
      {"%lo", false},
      {"fe80::1%lo\n", false},
      {std::string("fe80::1%lo\0x", 12), false},
      {"0.1.2.3", false},
      {"256.1.1.1", false},
      {"01.2.3.4", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"1.2.3.4\nx", false},
      {"x\n1.2.3.4", false},
      {"1.2.3.4 ", false},
      {" 1.2.3.4", false},
      {"a:b", false},
      {":", false},
      {"::1\n", false},
      {std::string("1.2.3.4\0x", 9), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, bl::BlFunction::IsValidIP(c.ip)) << c.ip;
}

TEST(BlFunctionSystemTest, DiskSerialOfWhatIsNoAtaDriveIsEmpty) {
  // Neither a missing path nor a regular proc file yields a serial; both give empty text rather
  // than an error.
  EXPECT_EQ("", bl::BlFunction::BlGetHardDiskIDByName("/nonexistent/disk"));
  EXPECT_EQ("", bl::BlFunction::BlGetHardDiskIDByName("/proc/self/status"));  // request refused
}

// The system disk's serial: the disk that holds the partition mounted at "/", not the first
// disk listed. The lister's path is fixed, so the test shows its own lister there.
TEST(BlFunctionSystemTest, SystemDiskSerialIsThatOfTheDiskHoldingTheRoot) {
  // The root partition sits on the second disk, sdb, so a lookup that took the first disk listed
  // would return BOOT_DISK_1 instead.
  TestTempDir dir;
  ASSERT_TRUE(WriteScript(dir / "listing.json", R"({"blockdevices": [
    {"name": "sda", "type": "disk", "size": 1000, "children": [
      {"name": "sda1", "type": "part", "fstype": "ext4", "size": 1000, "mountpoint": "/boot"}]},
    {"name": "sdb", "type": "disk", "size": 2000, "children": [
      {"name": "sdb1", "type": "part", "fstype": "swap", "size": 500, "mountpoint": "[SWAP]"},
      {"name": "sdb2", "type": "part", "fstype": "ext4", "size": 1500, "mountpoint": "/"}]}]})"));
  // The fake lister prints the listing file from its second line on for -JOb, and the two device
  // paths for -p; any other first argument prints nothing.
  ASSERT_TRUE(WriteScript(dir / "lister", "case \"$1\" in -JOb) tail -n +2 '" +
                                              dir / "listing.json" +
                                              "';; -p) printf '/dev/sda\\n/dev/sdb\\n';; esac\n"));
  // The third argument picks the device; both disks report ID_ATA=1 and differ only in ID_SERIAL.
  ASSERT_TRUE(WriteScript(dir / "udevadm",
                          "case \"$3\" in\n"
                          "--name=/dev/sda) printf 'E: ID_ATA=1\\nE: ID_SERIAL=BOOT_DISK_1\\n';;\n"
                          "--name=/dev/sdb) printf 'E: ID_ATA=1\\nE: ID_SERIAL=ROOT_DISK_2\\n';;\n"
                          "esac\n"));
  ScopedPathPrefix path(dir.path());
  int rc = RunWithFilesOver({{dir / "lister", "/usr/bin/bl_lsblk"}}, [] {
    std::string serial = bl::BlFunction::BlGetHardDiskID();
    // The serial is expected with its trailing newline, exactly as the fake printed it.
    if (serial == "ROOT_DISK_2\n") return 0;
    fprintf(stderr, "BlGetHardDiskID gave [%s]\n", serial.c_str());
    return 1;
  });
  SKIP_IF_MOUNTNS_REFUSED(rc);
  EXPECT_EQ(0, rc);
}

TEST(BlFunctionSystemTest, RegexMatchesPerLineAndRefusesBadPatterns) {
  EXPECT_TRUE(bl::BlRegex::MatchConent("abc", "b"));
  EXPECT_TRUE(bl::BlRegex::MatchConent("x\nabc\ny", "^abc$"));  // newline-sensitive
  EXPECT_FALSE(bl::BlRegex::MatchConent("a\nb", "a.b"));
  EXPECT_TRUE(bl::BlRegex::MatchConent("aaa", "^a{3}$"));  // extended syntax
  EXPECT_FALSE(bl::BlRegex::MatchConent("abc", "("));
  EXPECT_FALSE(bl::BlRegex::MatchConent("abc", "^b"));
}

// A listening TCP socket on `*port` (0: the system chooses; `*port` then tells which).
int ListenOn(int family, const char* address, int* port) {
  // The socket result is checked only inside the combined condition below, so one branch closes
  // and returns -1 for a failed socket, bind, listen or getsockname.
  int fd = socket(family, SOCK_STREAM, 0);
  sockaddr_storage storage = {};
  socklen_t len = 0;
  if (family == AF_INET) {
    sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(*port));
    inet_pton(AF_INET, address, &v4->sin_addr);
    len = sizeof(*v4);
  } else {
    sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(*port));
    inet_pton(AF_INET6, address, &v6->sin6_addr);
    len = sizeof(*v6);
  }
  // getsockname reads back the bound address so a request for port 0 learns which port the system
  // chose.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return fd;
}

// For each family, an open listener reads as in use and the same port reads free once closed. A
// new listener on that port then succeeds.
TEST(BlFunctionSystemTest, PortProbeOnLoopback) {
  for (int family : {AF_INET, AF_INET6}) {
    const char* address = family == AF_INET ? "127.0.0.1" : "::1";
    int port = 0;
    int fd = ListenOn(family, address, &port);
    if (fd < 0 && family == AF_INET6) continue;  // no IPv6 loopback on this host
    ASSERT_GE(fd, 0) << address;
    EXPECT_TRUE(bl::BlFunction::CheckPortIsInUse(address, port)) << address;
    close(fd);
    EXPECT_FALSE(bl::BlFunction::CheckPortIsInUse(address, port)) << address;
    // The probe released the port: it can be listened on again.
    int again = ListenOn(family, address, &port);
    EXPECT_GE(again, 0) << address;
    if (again >= 0) close(again);
  }
  // Ports outside 0..65535 are reported as in use, never as free.
  for (int port : {-1, 65536, 1 << 20}) {
    EXPECT_TRUE(bl::BlFunction::CheckPortIsInUse("127.0.0.1", port)) << port;
  }
  EXPECT_TRUE(bl::BlFunction::CheckPortIsInUse("192.0.2.1", 0));  // not an address of ours
}

}  // namespace
