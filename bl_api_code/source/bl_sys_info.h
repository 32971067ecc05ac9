// Facts about the host and the running program: distribution and version, processor load and
// count, memory, disk space, host name, root device, network throughput, uname strings.
#ifndef BL_SYS_INFO_H
#define BL_SYS_INFO_H

#include <cstdint>
#include <string>
#include <vector>

// One sample of the first line of /proc/stat, in the kernel's clock ticks.
struct CpuInfo {
  std::string name;  // the line's first word ("cpu" for the summary line)
  uint64_t user = 0;
  uint64_t nice = 0;
  uint64_t system = 0;
  uint64_t idle = 0;
  uint64_t iowait = 0;
  uint64_t irq = 0;
  uint64_t softirq = 0;
  uint64_t steal = 0;
  uint64_t guest = 0;
  uint64_t guest_nice = 0;
};

namespace bl {

// Operating-system types. Detection also yields values between the named ones: a CentOS or
// Red Hat base plus a minor version 1 to 9 (CentOS 7.6 on x86-64 is 216).
enum QvOsType {
  OTHER_OS = 0,
  WINXP_X32 = 1,
  WINXP_X64 = 2,
  WIN_SERVER_03_X32 = 3,
  WIN_SERVER_03_X64 = 4,
  WIN_SERVER_03_X32_R2 = 5,
  WIN_SERVER_03_X64_R2 = 6,
  WIN7_X32 = 7,
  WIN7_X64 = 8,
  WIN_SERVER_08_X32 = 9,
  WIN_SERVER_08_X64 = 10,
  WIN_SERVER_08_X32_R2 = 11,
  WIN_SERVER_08_X64_R2 = 12,
  WIN8_X32 = 13,
  WIN8_X64 = 14,
  WIN8_1_X32 = 15,
  WIN8_1_X64 = 16,
  WIN_SERVER_12_X32 = 17,
  WIN_SERVER_12_X64 = 18,
  WIN_SERVER_12_X32_R2 = 19,
  WIN_SERVER_12_X64_R2 = 20,
  WIN10_X32 = 21,
  WIN10_X64 = 22,
  WIN_SERVER_16_X32 = 23,
  WIN_SERVER_16_X64 = 24,
  WIN_2000 = 25,
  WIN_VISTIA_X32 = 26,
  WIN_VISITA_X64 = 27,
  LINUX_CENTOS_6_0_32 = 100,
  LINUX_CENTOS_7_0_32 = 110,
  LINUX_CENTOS_5_0_32 = 120,
  LINUX_UBUNTU_12_04_32 = 150,
  LINUX_UBUNTU_14_04_32 = 151,
  LINUX_UBUNTU_14_10_32 = 152,
  LINUX_UBUNTU_16_04_32 = 153,
  LINUX_UBUNTU_16_10_32 = 154,
  LINUX_CENTOS_6_0_64 = 200,
  LINUX_CENTOS_7_0_64 = 210,
  LINUX_CENTOS_5_0_64 = 220,
  LINUX_UBUNTU_12_04_64 = 250,
  LINUX_UBUNTU_14_04_64 = 251,
  LINUX_UBUNTU_14_10_64 = 252,
  LINUX_UBUNTU_16_04_64 = 253,
  LINUX_UBUNTU_16_10_64 = 254,
  LINUX_REDHAT_6_0_64 = 300,
  LINUX_REDHAT_7_0_64 = 310,
  LINUX_REDHAT_5_0_64 = 320,
  LINUX_REDHAT_5_0_32 = 330,
  LINUX_REDHAT_6_0_32 = 340,
  LINUX_REDHAT_7_0_32 = 350,
  LINUX_KYLYN_4_0_164 = 400,
  LINUX_KYLYN_4_0_64 = 410,
  LINUX_GENERIC = 500
};

// Static operations; the class is never instantiated. No state: any thread may call.
// The release and uname probes run fixed command lines through the shell runner (nothing from
// outside the program reaches them); the OS-type detection reports its steps on standard output.
class BlSysInfo {
 public:
  // The OS type: GetLinuxOsType, with 0 (not recognised) turned into LINUX_GENERIC; -1 when no
  // release text could be read.
  static int GetOsType();
  // The OS type from the release text ("sudo lsb_release -d" when its output holds a ".", else
  // "cat /etc/redhat-release") and the processor width ("uname -a"); 0 when not recognised,
  // -1 when the fallback command cannot be run.
  static int GetLinuxOsType();
  // The numbers of `in_os_info` (every blank-separated piece that holds "." split at "." and
  // read with atoi) appended to `out_version_list`; `out_release_version` becomes the last of
  // "Ubuntu", "Red Hat", "CentOS", "Kylin" that the text holds, unchanged when none.
  static void GetOsVerion(std::string in_os_info, std::string& out_release_version,
                          std::vector<int>& out_version_list);
  // The distribution tables: the OS type of (major, minor, ...) at the processor width
  // `version_bit` (32, 64, 132 aarch32, 164 aarch64); 0 when not recognised.
  static int GetSpecificVersionRedHat(std::vector<int> out_version_list, int version_bit);
  static int GetSpecificVersionCentOS(std::vector<int> out_version_list, int version_bit);
  static int GetSpecificVersionUbuntu(std::vector<int> out_version_list, int version_bit);
  static int GetSpecificVersionKylin(std::vector<int> out_version_list, int version_bit);

  // One sample of /proc/stat's first line: the word is APPENDED to `name`, the counters found
  // are stored (missing ones left as they were). False when /proc/stat cannot be read.
  static bool GetCpuStat(CpuInfo* cpu_stat);
  // Busy percentage of all processors over one second (blocks one second); -1 when a sample
  // cannot be read.
  static int GetCpuRate();
  // Processors online.
  static int GetCpuNumber();
  // Memory in bytes: the total, and the free amount (MemAvailable, or MemFree + Buffers +
  // Cached on kernels without it, never above the total). False when /proc/meminfo cannot be
  // read or has no MemTotal.
  static bool GetMemInfo(unsigned long long* mem_total, unsigned long long* mem_free);
  // Sums of total and free bytes over the disks of BlDisk::GetAllDisksInfo. Always true.
  static bool GetStorageInfo(unsigned long long* total_size, unsigned long long* free_size);
  // Host name; empty when gethostname fails.
  static std::string GetSystemName();
  // Kernel name of the partition mounted at "/" as the disk lister shows it (only partitions
  // are examined); empty when none or when the lister's output does not parse.
  static std::string GetSystemVolume();
  // "/etc/opt/".
  static std::string GetProgramDataDir();
  // File name of the running executable (last component of "/proc/<pid>/exe"). Empty, with
  // "Current System Not Surport Proc." on standard output, when the link cannot be read or its
  // target has 256 bytes or more; empty, with "Get task fail.", when the name is empty.
  static std::string GetProgramName();
  // Bytes moved by the physical adapters within one second (blocks one second); adapters are
  // paired by position, 0 when there is none.
  static uint64_t GetNetworkSpeed();
  // `version` from /etc/os-release's VERSION="..." line when there is one; `machine`,
  // `processor`, `release` from "uname -m", "-p", "-r"; `sysname` from "uname -o" only when it
  // is empty on entry; `version` from "uname -v" when still empty. Always true.
  static bool GetSysInfo(std::string* machine, std::string* processor, std::string* sysname,
                         std::string* release, std::string* version);
  // Do nothing; always false.
  static bool SetRandSytemName();
  static bool SetRandSystemNamByReg();
  static bool RebootComputer();
};

// Text readers behind BlSysInfo, for callers (and tests) that hold the text already.

// Reads a first line of /proc/stat into `cpu_stat` as GetCpuStat does. False for a line without
// a first word.
bool ParseCpuStatLine(const std::string& line, CpuInfo* cpu_stat);
// Busy percentage between two samples: the growth of the sum of the ten counters (32-bit
// wrapping) is the elapsed total, the total less the growth of `idle` is busy time (iowait
// counts as busy); 0 when no tick passed.
int CpuRateBetween(const CpuInfo& first, const CpuInfo& second);
// Reads /proc/meminfo text by key as GetMemInfo describes; false without MemTotal.
bool ParseMemInfo(const std::string& text, unsigned long long* mem_total,
                  unsigned long long* mem_free);
// The processor width that GetLinuxOsType takes from "uname -a" output: 64 for "x86_64", 164 for
// "aarch64", 132 for "aarch32", else 32.
int ProcessorWidthFromUname(const std::string& uname_output);
// The OS type of a release text at a processor width (GetLinuxOsType's steps after the probes).
int OsTypeFromRelease(const std::string& release_text, int width);
// The kernel name of the first partition ("children" element) mounted at "/" in the disk
// lister's JSON output; empty when none or when the text does not parse.
std::string RootPartitionFromListing(const std::string& lister_json);
// The text of the last line of /etc/os-release that begins with VERSION=" (up to the line's last
// double quote); false when there is none.
bool VersionFromOsRelease(const std::string& text, std::string* version);

}  // namespace bl

#endif  // BL_SYS_INFO_H
