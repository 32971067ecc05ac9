/*
 * Tests the system-information helpers. Distribution codes come from release text and uname lines,
 * CPU counters from /proc/stat lines with a busy rate between two samples, and memory from meminfo
 * text. Other helpers find the root partition in a JSON block-device listing, read version
 * strings, and measure network speed from /proc/net/dev. Probes that run commands are fed by
 * scripts placed first on PATH. File reads are redirected by mounting a temporary folder over the
 * real path in a private mount namespace, and a test is skipped when that mount is refused.
 */
#include "bl_sys_info.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_programs.h"
#include "test_mountns.h"
#include "test_temp_dir.h"

namespace {

// These are width values as ProcessorWidthFromUname returns them and OsTypeFromRelease takes them.
const int WIDTH_32 = 32, WIDTH_64 = 64, WIDTH_AARCH64 = 164;

TEST(BlSysInfoTest, DistributionTables) {
  struct Case {
    std::string release;
    int width, want;
  };
  const std::string lsb = "Description:\tUbuntu 16.04.6 LTS\n";
  // In these cases a code needs a known distribution, version and width together; anything else
  // gives 0. The same Red Hat 6.5 text gives a code at WIDTH_64 but 0 at WIDTH_32, Kylin only
  // gives one at WIDTH_AARCH64, and width 0 gives 0.
  const std::vector<Case> cases = {
      {lsb, WIDTH_64, bl::LINUX_UBUNTU_16_04_64},
      {lsb, WIDTH_32, bl::LINUX_UBUNTU_16_04_32},
      {"Description:\tUbuntu 14.10\n", WIDTH_64, bl::LINUX_UBUNTU_14_10_64},
      {"Description:\tUbuntu 18.04.5 LTS\n", WIDTH_64, 0},
      {"CentOS Linux release 7.6.1810 (Core)\n", WIDTH_64, 216},
      {"CentOS Linux release 7.0.1406 (Core)\n", WIDTH_64, bl::LINUX_CENTOS_7_0_64},
      {"CentOS release 6.5 (Final)\n", WIDTH_32, 105},
      {"CentOS release 6.10 (Final)\n", WIDTH_64, 0},
      {"CentOS Linux release 8.2.2004 (Core)\n", WIDTH_64, 0},
      {"Red Hat Enterprise Linux Server release 6.5 (Santiago)\n", WIDTH_64, 305},
      {"Red Hat Enterprise Linux Server release 6.5 (Santiago)\n", WIDTH_32, 0},
      {"Red Hat Enterprise Linux Server release 5.0 (Tikanga)\n", WIDTH_64, 320},
      {"Kylin 4.0.2\n", WIDTH_AARCH64, bl::LINUX_KYLYN_4_0_164},
      {"Kylin 4.0.2\n", WIDTH_64, 0},
      {"CentOS Linux release 7.6\n", 0, 0},  // width unknown
      {"Debian GNU/Linux 12.4\n", WIDTH_64, 0},
      {"", WIDTH_64, 0},
  };
  // OsTypeFromRelease prints to stdout; the output is captured and dropped to keep test output
  // clean.
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, bl::OsTypeFromRelease(c.release, c.width)) << c.release << c.width;
  }
  testing::internal::GetCapturedStdout();
  // The width follows the machine word in the uname line: x86_64 gives 64, aarch64 164, aarch32
  // 132 and i686 32.
  EXPECT_EQ(WIDTH_64, bl::ProcessorWidthFromUname("Linux h 6.1.0 #1 SMP x86_64 GNU/Linux\n"));
  EXPECT_EQ(WIDTH_AARCH64, bl::ProcessorWidthFromUname("Linux h 4.4 aarch64 GNU/Linux"));
  EXPECT_EQ(132, bl::ProcessorWidthFromUname("Linux h 4.4 aarch32"));
  EXPECT_EQ(WIDTH_32, bl::ProcessorWidthFromUname("Linux h 4.4 i686"));

  std::string name = "kept";
  std::vector<int> numbers = {9};
  // The name is overwritten and the version numbers are appended after what the vector held:
  // 16.04.6 adds 16, 4 and 6 after 9.
  bl::BlSysInfo::GetOsVerion("Description:\tUbuntu 16.04.6 LTS\n", name, numbers);
  EXPECT_EQ("Ubuntu", name);
  EXPECT_EQ((std::vector<int>{9, 16, 4, 6}), numbers);
  bl::BlSysInfo::GetOsVerion("no version", name, numbers);
  EXPECT_EQ("Ubuntu", name);  // unchanged without a known name
}

// sudo, cat and uname on PATH print fixture texts; everything else passes to the real cat.
TEST(BlSysInfoTest, OsTypeFromTheReleaseProbes) {
  // Each case gives the text each faked command prints, the expected code, and a piece of the
  // stdout text that must appear.
  struct Case {
    std::string lsb_release, redhat_release, uname;
    int want;
    std::string printed;
  };
  // In the first case lsb_release alone decides. In the second, the CentOS description leads to
  // reading /etc/redhat-release with cat. In the third, an unknown Debian description ends in
  // LINUX_GENERIC with a message.
  const std::vector<Case> cases = {
      {"Description:\tUbuntu 16.04.6 LTS", "", "Linux h 4.4.0 x86_64 GNU/Linux",
       bl::LINUX_UBUNTU_16_04_64, "execute cmd: sudo lsb_release -d,the output is: "},
      {"Description:\tCentOS Linux", "CentOS Linux release 7.6.1810 (Core)",
       "Linux h 3.10 x86_64 GNU/Linux", 216,
       "execute cmd: cat /etc/redhat-release ,the output is: CentOS Linux release 7.6.1810"},
      {"Description:\tDebian GNU/Linux 12 (bookworm)", "", "Linux h 6.1 x86_64 GNU/Linux",
       bl::LINUX_GENERIC, "can't get the out_release_version"},
  };
  for (const Case& c : cases) {
    TestTempDir dir;
    // sudo prints the description only for "lsb_release -d". cat answers only for
    // /etc/redhat-release and execs /bin/cat otherwise, so other reads keep working.
    ASSERT_TRUE(WriteScript(dir / "sudo",
                            "[ \"$*\" = 'lsb_release -d' ] && echo '" + c.lsb_release + "'\n"));
    ASSERT_TRUE(WriteScript(dir / "cat", "if [ \"$1\" = /etc/redhat-release ]; then echo '" +
                                             c.redhat_release +
                                             "'; else exec /bin/cat \"$@\"; fi\n"));
    ASSERT_TRUE(WriteScript(dir / "uname", "echo '" + c.uname + "'\n"));
    ScopedPathPrefix path(dir.path());
    testing::internal::CaptureStdout();
    int type = bl::BlSysInfo::GetOsType();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.want, type) << c.lsb_release;
    EXPECT_NE(std::string::npos, printed.find(c.printed)) << printed;
  }
}

TEST(BlSysInfoTest, CpuSamplesAndRate) {
  CpuInfo first, second;
  // Counters follow /proc/stat order: user first, idle fourth, guest_nice tenth.
  ASSERT_TRUE(bl::ParseCpuStatLine("cpu  10 20 30 40 50 60 70 80 90 100", &first));
  EXPECT_EQ("cpu", first.name);
  EXPECT_EQ(10u, first.user);
  EXPECT_EQ(40u, first.idle);
  EXPECT_EQ(100u, first.guest_nice);
  second = first;
  EXPECT_EQ(0, bl::CpuRateBetween(first, second));  // no tick passed
  second.user += 250;
  second.iowait += 50;  // busy
  second.idle += 100;
  // The rate is busy ticks over all ticks, with iowait counted as busy: 250 + 50 = 300 busy of 400
  // gives 75.
  EXPECT_EQ(75, bl::CpuRateBetween(first, second));
  // Counters near the 32-bit edge wrap without changing the answer.
  CpuInfo edge = first, later;
  // After the wrap, the difference is still 300 user ticks of 400, giving 75.
  edge.user = 0xFFFFFF00u;
  later = edge;
  later.user += 300;
  later.idle += 100;
  EXPECT_EQ(75, bl::CpuRateBetween(edge, later));

  CpuInfo partial;
  partial.name = "x";
  partial.steal = 7;
  // Parsing into a used CpuInfo appends to the name and sets only the counters present: user, nice
  // and system become 1, 2 and 3.
  ASSERT_TRUE(bl::ParseCpuStatLine("cpu 1 2 3", &partial));
  EXPECT_EQ("xcpu", partial.name);  // appended
  EXPECT_EQ(3u, partial.system);
  EXPECT_EQ(7u, partial.steal);  // missing counters left alone
  // An empty line is refused.
  EXPECT_FALSE(bl::ParseCpuStatLine("", &partial));
}

TEST(BlSysInfoTest, MemoryIsReadByKey) {
  struct Case {
    std::string text;
    bool ok;
    unsigned long long total_kib, free_kib;
  };
  // When MemAvailable is present it is the free figure (600). Without it, free is MemFree +
  // Buffers + Cached: 200 + 300 + 50 = 550, whatever the key order. A sum of 160 over a total of
  // 100 is capped at 100, and a missing MemTotal fails. kB values are multiplied by 1024.
  const std::vector<Case> cases = {
      {"MemTotal: 1000 kB\nMemFree: 200 kB\nMemAvailable: 600 kB\nBuffers: 300 kB\n"
       "Cached: 50 kB\n",
       true, 1000, 600},
      {"MemTotal: 1000 kB\nMemFree: 200 kB\nBuffers: 300 kB\nCached: 50 kB\n", true, 1000, 550},
      {"Cached: 50 kB\nBuffers: 300 kB\nMemFree: 200 kB\nMemTotal: 1000 kB\n", true, 1000, 550},
      {"MemTotal: 100 kB\nMemFree: 80 kB\nBuffers: 30 kB\nCached: 50 kB\n", true, 100, 100},
      {"MemFree: 80 kB\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Both values start at 1, so a parse that wrote nothing would show.
    unsigned long long total = 1, free = 1;
    EXPECT_EQ(c.ok, bl::ParseMemInfo(c.text, &total, &free)) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(c.total_kib * 1024, total) << c.text;
    EXPECT_EQ(c.free_kib * 1024, free) << c.text;
  }
}

TEST(BlSysInfoTest, RootPartitionFromTheListing) {
  // Only a "part" child mounted at "/" counts, giving sda2. A whole disk mounted at "/", a
  // non-string mountpoint, a top level that is not an object and invalid JSON all give "".
  const std::string listing =
      R"({"blockdevices": [
           {"name": "sr0", "type": "rom", "mountpoint": null},
           {"name": "sda", "type": "disk", "mountpoint": null, "children": [
             {"name": "sda1", "type": "part", "mountpoint": "/boot"},
             {"name": "sda2", "type": "part", "mountpoint": "/"}]}]})";
  EXPECT_EQ("sda2", bl::RootPartitionFromListing(listing));
  EXPECT_EQ("", bl::RootPartitionFromListing(
                    R"({"blockdevices": [{"name": "vda", "type": "disk", "mountpoint": "/"}]})"));
  EXPECT_EQ(
      "", bl::RootPartitionFromListing(R"({"blockdevices": [{"children": [{"mountpoint": 1}]}]})"));
  EXPECT_EQ("", bl::RootPartitionFromListing("[1, 2]"));
  EXPECT_EQ("", bl::RootPartitionFromListing("not json"));
}

TEST(BlSysInfoTest, SystemStringsFromOsReleaseAndUname) {
  std::string version;
  // The value comes back without quotes. The last VERSION line wins, an unclosed quote keeps the
  // rest of the line, and VERSION_ID alone does not count.
  EXPECT_TRUE(bl::VersionFromOsRelease("NAME=\"x\"\nVERSION=\"7 (Core)\"\nID=x\n", &version));
  EXPECT_EQ("7 (Core)", version);
  EXPECT_TRUE(bl::VersionFromOsRelease("VERSION=\"1\"\nVERSION=\"2 open", &version));
  EXPECT_EQ("2 open", version);
  EXPECT_FALSE(bl::VersionFromOsRelease("VERSION_ID=\"7\"\n", &version));

  TestTempDir dir;
  // The fake uname answers one value per flag; its -v output has runs of spaces.
  ASSERT_TRUE(WriteScript(dir / "uname",
                          "case \"$1\" in -m) echo 'x86_64';; -p) echo 'unknown';;"
                          " -o) echo 'GNU/Linux';; -r) echo '6.1.0-test';;"
                          " -v) echo '#1   SMP  test';; esac\n"));
  ScopedPathPrefix path(dir.path());
  // sysname starts filled to show that GetSysInfo keeps a filled sysname and fills only an empty
  // one, as the second call below shows.
  std::string machine, processor, sysname = "caller's", release, uname_version;
  EXPECT_TRUE(bl::BlSysInfo::GetSysInfo(&machine, &processor, &sysname, &release, &uname_version));
  EXPECT_EQ("x86_64", machine);
  EXPECT_EQ("unknown", processor);
  EXPECT_EQ("caller's", sysname);
  EXPECT_EQ("6.1.0-test", release);
  std::string os_release = ReadFileText("/etc/os-release");
  std::string expected_version;
  // uname_version is the VERSION from /etc/os-release when present; otherwise it is the uname -v
  // text with its spaces collapsed.
  if (!bl::VersionFromOsRelease(os_release, &expected_version)) expected_version = "#1 SMP test";
  EXPECT_EQ(expected_version, uname_version);
  sysname.clear();
  EXPECT_TRUE(bl::BlSysInfo::GetSysInfo(&machine, &processor, &sysname, &release, &uname_version));
  EXPECT_EQ("GNU/Linux", sysname);
}

// The counters of /proc/net/dev as the kernel writes them: a header of two lines, then one
// line per adapter with received bytes first and sent bytes ninth.
std::string NetDev(unsigned long long lo, unsigned long long a_recv, unsigned long long a_sent,
                   unsigned long long b_recv, unsigned long long b_sent) {
  // One adapter line: name and colon, received bytes, seven more fields, sent bytes, then seven
  // more fields.
  auto line = [](const char* name, unsigned long long recv, unsigned long long sent) {
    return std::string(name) + ": " + std::to_string(recv) + " 1 0 0 0 0 0 0 " +
           std::to_string(sent) + " 1 0 0 0 0 0 0\n";
  };
  return "Inter-|   Receive                                                |  Transmit\n"
         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n" +
         line("lo", lo, lo) + line("blnicfake0", a_recv, a_sent) +
         line("blnicfake1", b_recv, b_sent);
}

const int MOVER_WAIT_MS = 30000;  // generous: the first read comes at once

// Bytes moved by the physical adapters within the sampled second: the counters' growth between
// the two reads, summed over the adapters, the loopback (a virtual adapter) left out. The test
// shows its own counters at /proc/net/dev and moves them on once the first read is done.
TEST(BlSysInfoTest, NetworkSpeedIsTheGrowthOfThePhysicalCounters) {
  TestTempDir dir;
  ASSERT_EQ(0, mkdir((dir / "net").c_str(), 0755));
  const std::string counters = dir / "net/dev";
  std::ofstream(counters) << NetDev(5, 1000, 2000, 0, 70);
  // /proc/net/dev resolves through /proc/self/net, so mounting the folder there makes the helper
  // read the fixture.
  int rc = RunWithFilesOver({{dir / "net", "/proc/self/net"}}, [&counters] {
    int watch = inotify_init1(IN_CLOEXEC);
    // IN_CLOSE_NOWRITE fires when a reader closes the file, which marks the end of the first read.
    if (watch < 0 || inotify_add_watch(watch, counters.c_str(), IN_CLOSE_NOWRITE) < 0) return 2;
    std::thread mover([watch, &counters] {
      pollfd ready = {watch, POLLIN, 0};
      // If no read comes within the wait, the counters stay unchanged.
      if (poll(&ready, 1, MOVER_WAIT_MS) != 1) return;  // the first read is done
      std::ofstream(counters, std::ios::trunc) << NetDev(999999, 1500, 2600, 100, 75);
    });
    uint64_t speed = bl::BlSysInfo::GetNetworkSpeed();
    mover.join();
    close(watch);
    // blnicfake0 grows 500 received and 600 sent, blnicfake1 grows 100 and 5, and lo's jump to
    // 999999 is left out: 1205 in all.
    if (speed == 500 + 600 + 100 + 5) return 0;
    fprintf(stderr, "GetNetworkSpeed gave %llu\n", static_cast<unsigned long long>(speed));
    return 1;
  });
  SKIP_IF_MOUNTNS_REFUSED(rc);
  EXPECT_EQ(0, rc);
}

TEST(BlSysInfoTest, HostValuesLoosely) {
  // Host values are checked only for ranges. The program name must match the test binary, and the
  // three calls that would change the system must return false.
  EXPECT_GE(bl::BlSysInfo::GetCpuNumber(), 1);
  int rate = bl::BlSysInfo::GetCpuRate();
  EXPECT_GE(rate, 0);
  EXPECT_LE(rate, 100);
  unsigned long long total = 0, free = 0;
  ASSERT_TRUE(bl::BlSysInfo::GetMemInfo(&total, &free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_TRUE(bl::BlSysInfo::GetStorageInfo(&total, &free));
  EXPECT_LE(free, total);
  char host[256] = {0};
  gethostname(host, sizeof(host) - 1);
  EXPECT_EQ(host, bl::BlSysInfo::GetSystemName());
  EXPECT_EQ("bl_tests", bl::BlSysInfo::GetProgramName());
  EXPECT_EQ("/etc/opt/", bl::BlSysInfo::GetProgramDataDir());
  EXPECT_FALSE(bl::BlSysInfo::SetRandSytemName());
  EXPECT_FALSE(bl::BlSysInfo::SetRandSystemNamByReg());
  EXPECT_FALSE(bl::BlSysInfo::RebootComputer());
}

}  // namespace
