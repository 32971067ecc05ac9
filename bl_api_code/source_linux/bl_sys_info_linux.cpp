// BlSysInfo on Linux: /proc files, the release and uname probes, the disk lister.
#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "bl_disk.h"
#include "bl_function.h"
#include "bl_nic.h"
#include "bl_sys_info.h"

namespace bl {

namespace {

// readlink fills at most the buffer and reports no truncation, so a full buffer cannot be told
// apart from a path that was cut off.
const size_t PROGRAM_PATH_BUF_SIZE = 256;  // targets of this length or more are refused
const char PROC_STAT[] = "/proc/stat";
const char PROC_MEMINFO[] = "/proc/meminfo";
const char OS_RELEASE[] = "/etc/os-release";
const char OS_RELEASE_VERSION_PREFIX[] = "VERSION=\"";
const char PROGRAM_DATA_DIR[] = "/etc/opt/";
// Prints a line of the form "Description:\tUbuntu 16.04.3 LTS"; GetLinuxOsType keeps it only when
// it contains a dot.
const char LSB_RELEASE_CMD[] = "sudo lsb_release -d";
const char REDHAT_RELEASE_CMD[] = "cat /etc/redhat-release";
const char UNAME_ALL_CMD[] = "uname -a";
// RootPartitionFromListing reads this output as JSON holding a "blockdevices" array, whose entries
// carry "children" with "name" and "mountpoint".
const char LISTER_JSON_CMD[] = "/usr/bin/bl_lsblk -JOb";
const char ROOT_MOUNTPOINT[] = "/";
const unsigned long long KIB = 1024;  // /proc/meminfo counts in kB
const int SAMPLE_INTERVAL_MS = 1000;
const int PERCENT = 100;
const size_t MAX_HOST_NAME = 1024;

// Processor widths as the distribution tables know them.
const int WIDTH_UNKNOWN = 0;
// WIDTH_UNKNOWN stays below WIDTH_32, so HasVersionAndWidth rejects it. Every width from WIDTH_32
// up passes, and the tables pick their 32-bit entry only for exactly WIDTH_32.
const int WIDTH_32 = 32;
const int WIDTH_64 = 64;
const int WIDTH_AARCH32 = 132;
const int WIDTH_AARCH64 = 164;
const int MAX_MINOR_OFFSET = 9;  // Red Hat and CentOS minors 1 to 9 are added to the base

// Runs a fixed probe through the shell and reports it on standard output as the detection has
// always done; `ok_sep` is the text between the command and ",the output is: " on success.
bool RunProbe(const std::string& cmd, const char* ok_sep, std::string* output) {
  // Both outcomes are echoed; ok_sep only changes the success line.
  bool ok = BlFunction::ExeSystem(cmd, output);
  if (ok) {
    printf("execute cmd: %s%s,the output is: %s\n", cmd.c_str(), ok_sep, output->c_str());
  } else {
    printf("execute cmd: %s failed,the output is: %s\n", cmd.c_str(), output->c_str());
  }
  return ok;
}

// Major and minor within the base table of Red Hat and CentOS.
int MajorMinorType(const std::vector<int>& versions, int base5, int base6, int base7) {
  // Callers must have checked that versions has at least two entries. For versions {7, 4} the
  // result is base7 + 4; a major other than 5, 6 or 7, or a minor above 9, gives 0.
  int base = 0;
  switch (versions[0]) {
    case 5:
      base = base5;
      break;
    case 6:
      base = base6;
      break;
    case 7:
      base = base7;
      break;
    default:
      return 0;
  }
  int minor = versions[1];
  if (minor == 0) return base;
  if (minor >= 1 && minor <= MAX_MINOR_OFFSET) return base + minor;
  return 0;
}

// A major and a minor must both be present, and the width must be known. Any width from WIDTH_32
// up counts, the aarch codes included.
bool HasVersionAndWidth(const std::vector<int>& versions, int width) {
  return versions.size() >= 2 && width >= WIDTH_32;
}

// Adds all ten /proc/stat time counters; CpuRateBetween works on the difference of two such sums.
uint64_t CounterSum(const CpuInfo& c) {
  return c.user + c.nice + c.system + c.idle + c.iowait + c.irq + c.softirq + c.steal + c.guest +
         c.guest_nice;
}

}  // namespace

// ---- Release text and the distribution tables ----

void BlSysInfo::GetOsVerion(std::string in_os_info, std::string& out_release_version,
                            std::vector<int>& out_version_list) {
  // Splits on single spaces, and every piece that contains a dot is split again on dots, each part
  // going through atoi. "CentOS Linux release 7.4.1708 (Core)" gives {7, 4, 1708}, and a part that
  // is empty or not numeric gives 0. out_version_list is appended to, not cleared.
  std::string::size_type start = 0;
  while (start <= in_os_info.size()) {
    std::string::size_type end = in_os_info.find(' ', start);
    if (end == std::string::npos) end = in_os_info.size();
    std::string piece = in_os_info.substr(start, end - start);
    if (piece.find('.') != std::string::npos) {
      std::string::size_type part_start = 0;
      while (part_start <= piece.size()) {
        std::string::size_type part_end = piece.find('.', part_start);
        if (part_end == std::string::npos) part_end = piece.size();
        out_version_list.push_back(atoi(piece.substr(part_start, part_end - part_start).c_str()));
        part_start = part_end + 1;
      }
    }
    start = end + 1;
  }
  // Names are tried in this order, and a later match overwrites an earlier one. If none matches,
  // out_release_version is left unchanged.
  for (const char* name : {"Ubuntu", "Red Hat", "CentOS", "Kylin"}) {
    if (in_os_info.find(name) != std::string::npos) out_release_version = name;
  }
}

// Red Hat has only 64-bit entries, so WIDTH_32 gives 0. Every other accepted width, the aarch
// codes included, uses the 64-bit table.
int BlSysInfo::GetSpecificVersionRedHat(std::vector<int> out_version_list, int version_bit) {
  if (!HasVersionAndWidth(out_version_list, version_bit) || version_bit == WIDTH_32) return 0;
  return MajorMinorType(out_version_list, LINUX_REDHAT_5_0_64, LINUX_REDHAT_6_0_64,
                        LINUX_REDHAT_7_0_64);
}

// WIDTH_32 picks the 32-bit CentOS table and every other accepted width picks the 64-bit one.
int BlSysInfo::GetSpecificVersionCentOS(std::vector<int> out_version_list, int version_bit) {
  if (!HasVersionAndWidth(out_version_list, version_bit)) return 0;
  if (version_bit == WIDTH_32) {
    return MajorMinorType(out_version_list, LINUX_CENTOS_5_0_32, LINUX_CENTOS_6_0_32,
                          LINUX_CENTOS_7_0_32);
  }
  return MajorMinorType(out_version_list, LINUX_CENTOS_5_0_64, LINUX_CENTOS_6_0_64,
                        LINUX_CENTOS_7_0_64);
}

int BlSysInfo::GetSpecificVersionUbuntu(std::vector<int> out_version_list, int version_bit) {
  if (!HasVersionAndWidth(out_version_list, version_bit)) return 0;
  struct Release {
    int major, minor, type32, type64;
  };
  // Rows match on the exact major and minor. atoi turns "04" into 4, so "16.04.3" matches the
  // fourth row. Releases not listed give 0.
  const Release RELEASES[] = {
      {12, 4, LINUX_UBUNTU_12_04_32, LINUX_UBUNTU_12_04_64},
      {14, 4, LINUX_UBUNTU_14_04_32, LINUX_UBUNTU_14_04_64},
      {14, 10, LINUX_UBUNTU_14_10_32, LINUX_UBUNTU_14_10_64},
      {16, 4, LINUX_UBUNTU_16_04_32, LINUX_UBUNTU_16_04_64},
      {16, 10, LINUX_UBUNTU_16_10_32, LINUX_UBUNTU_16_10_64},
  };
  for (const Release& r : RELEASES) {
    if (out_version_list[0] == r.major && out_version_list[1] == r.minor) {
      return version_bit == WIDTH_32 ? r.type32 : r.type64;
    }
  }
  return 0;
}

// Only Kylin 4.0 on WIDTH_AARCH64 maps to a type.
int BlSysInfo::GetSpecificVersionKylin(std::vector<int> out_version_list, int version_bit) {
  if (!HasVersionAndWidth(out_version_list, version_bit)) return 0;
  const int KYLIN_MAJOR = 4, KYLIN_MINOR = 0;
  if (version_bit == WIDTH_AARCH64 && out_version_list[0] == KYLIN_MAJOR &&
      out_version_list[1] == KYLIN_MINOR) {
    return LINUX_KYLYN_4_0_164;
  }
  return 0;
}

// Searched in this order over the whole uname -a text. Anything without one of these machine names
// counts as 32-bit.
int ProcessorWidthFromUname(const std::string& uname_output) {
  if (uname_output.find("x86_64") != std::string::npos) return WIDTH_64;
  if (uname_output.find("aarch64") != std::string::npos) return WIDTH_AARCH64;
  if (uname_output.find("aarch32") != std::string::npos) return WIDTH_AARCH32;
  return WIDTH_32;
}

// Returns 0 when no distribution name is found or the table has no entry; GetOsType turns that 0
// into LINUX_GENERIC.
int OsTypeFromRelease(const std::string& release_text, int width) {
  std::string name;
  std::vector<int> versions;
  BlSysInfo::GetOsVerion(release_text, name, versions);
  if (name.empty()) {
    printf("can't get the out_release_version\n");
    return 0;
  }
  if (name == "Ubuntu") return BlSysInfo::GetSpecificVersionUbuntu(versions, width);
  if (name == "Red Hat") return BlSysInfo::GetSpecificVersionRedHat(versions, width);
  if (name == "CentOS") return BlSysInfo::GetSpecificVersionCentOS(versions, width);
  if (name == "Kylin") return BlSysInfo::GetSpecificVersionKylin(versions, width);
  return 0;
}

// Tries lsb_release first and falls back to /etc/redhat-release when it fails or prints no dotted
// version, returning -1 when both fail. A failed uname leaves the width unknown, which makes every
// table lookup return 0.
int BlSysInfo::GetLinuxOsType() {
  std::string release;
  bool have_release = false;
  if (RunProbe(LSB_RELEASE_CMD, "", &release)) {
    have_release = release.find('.') != std::string::npos;
  } else {
    printf("try another cmd\n");
  }
  if (!have_release) {
    release.clear();
    if (!RunProbe(REDHAT_RELEASE_CMD, " ", &release)) return -1;
  }
  int width = WIDTH_UNKNOWN;
  std::string uname_output;
  if (RunProbe(UNAME_ALL_CMD, "", &uname_output)) width = ProcessorWidthFromUname(uname_output);
  return OsTypeFromRelease(release, width);
}

// A -1 from a failed probe passes through unchanged; only 0 becomes LINUX_GENERIC.
int BlSysInfo::GetOsType() {
  int type = GetLinuxOsType();
  return type == 0 ? LINUX_GENERIC : type;
}

// ---- Processor and memory ----

bool ParseCpuStatLine(const std::string& line, CpuInfo* cpu_stat) {
  // Appends the first word, "cpu" for the summary line, to name, then fills the counters in
  // /proc/stat order. Counters missing from the line keep whatever the struct already held.
  std::istringstream in(line);
  std::string word;
  if (!(in >> word)) return false;
  cpu_stat->name += word;
  uint64_t* counters[] = {&cpu_stat->user,      &cpu_stat->nice,   &cpu_stat->system,
                          &cpu_stat->idle,      &cpu_stat->iowait, &cpu_stat->irq,
                          &cpu_stat->softirq,   &cpu_stat->steal,  &cpu_stat->guest,
                          &cpu_stat->guest_nice};
  for (uint64_t* counter : counters) {
    uint64_t value = 0;
    if (!(in >> value)) break;
    *counter = value;
  }
  return true;
}

int CpuRateBetween(const CpuInfo& first, const CpuInfo& second) {
  // Sums are cut to 32 bits and subtracted in unsigned arithmetic, so the difference comes out
  // modulo 2^32. Example: totals 1000 and 1400 with idle 800 and 1100 give busy 100 of 400, so the
  // rate is 25.
  uint32_t total =
      static_cast<uint32_t>(CounterSum(second)) - static_cast<uint32_t>(CounterSum(first));
  if (total == 0) return 0;
  uint32_t idle = static_cast<uint32_t>(second.idle) - static_cast<uint32_t>(first.idle);
  // Counters are read at slightly different moments; idle never counts for more than the total.
  uint64_t busy = idle < total ? total - idle : 0;
  return static_cast<int>(busy * PERCENT / total);
}

// Parses only the first line, the total over all processors. Gives false only when /proc/stat
// cannot be read.
bool BlSysInfo::GetCpuStat(CpuInfo* cpu_stat) {
  std::string text;
  if (!ReadTextFile(PROC_STAT, &text)) return false;
  ParseCpuStatLine(text.substr(0, text.find('\n')), cpu_stat);
  return true;
}

// Takes the two readings SAMPLE_INTERVAL_MS apart with BlMSleep between them, and returns -1 when
// either read fails.
int BlSysInfo::GetCpuRate() {
  CpuInfo first, second;
  if (!GetCpuStat(&first)) return -1;
  BlFunction::BlMSleep(SAMPLE_INTERVAL_MS);
  if (!GetCpuStat(&second)) return -1;
  return CpuRateBetween(first, second);
}

// Counts the processors currently online; a -1 from sysconf comes through as -1.
int BlSysInfo::GetCpuNumber() {
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

// Values are read in kB and converted to bytes. MemAvailable is preferred; without it, free memory
// is MemFree plus Buffers plus Cached. Example: MemTotal 8000000 and MemAvailable 6000000 give
// 8192000000 and 6144000000 bytes. Gives false when MemTotal is absent.
bool ParseMemInfo(const std::string& text, unsigned long long* mem_total,
                  unsigned long long* mem_free) {
  bool has_total = false, has_available = false;
  unsigned long long total = 0, available = 0, free = 0, buffers = 0, cached = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    unsigned long long kib = 0;
    if (!(fields >> key >> kib)) continue;
    if (key == "MemTotal:") {
      total = kib, has_total = true;
    } else if (key == "MemAvailable:") {
      available = kib, has_available = true;
    } else if (key == "MemFree:") {
      free = kib;
    } else if (key == "Buffers:") {
      buffers = kib;
    } else if (key == "Cached:") {
      cached = kib;
    }
  }
  if (!has_total) return false;
  unsigned long long free_kib = has_available ? available : free + buffers + cached;
  // Keeps the free figure from exceeding the total.
  if (free_kib > total) free_kib = total;
  *mem_total = total * KIB;
  *mem_free = free_kib * KIB;
  return true;
}

bool BlSysInfo::GetMemInfo(unsigned long long* mem_total, unsigned long long* mem_free) {
  std::string text;
  return ReadTextFile(PROC_MEMINFO, &text) && ParseMemInfo(text, mem_total, mem_free);
}

// ---- Disks, names, network, uname ----

bool BlSysInfo::GetStorageInfo(unsigned long long* total_size, unsigned long long* free_size) {
  // The result of GetAllDisksInfo is not checked, so this returns true in every case; with no
  // disks both sizes are 0.
  std::vector<DiskInfo> disks;
  BlDisk::GetAllDisksInfo(&disks);
  unsigned long long total = 0, free = 0;
  for (const DiskInfo& disk : disks) {
    total += disk.total_size;
    free += disk.free_size;
  }
  *total_size = total;
  *free_size = free;
  return true;
}

std::string BlSysInfo::GetSystemName() {
  char name[MAX_HOST_NAME] = {0};
  // The buffer is zeroed and one byte is held back, so the name stays terminated even if
  // gethostname cuts it short.
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

// Parse errors and exceptions give empty text. Only the direct children of each top-level device
// are searched, and the name of the first child mounted at "/" is returned.
std::string RootPartitionFromListing(const std::string& lister_json) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (!reader->parse(lister_json.data(), lister_json.data() + lister_json.size(), &root,
                       &errors)) {
      return "";
    }
  } catch (...) {
    return "";
  }
  if (!root.isObject() || !root["blockdevices"].isArray()) return "";
  for (const Json::Value& device : root["blockdevices"]) {
    if (!device.isObject() || !device["children"].isArray()) continue;
    for (const Json::Value& child : device["children"]) {
      if (JsonMemberText(child, "mountpoint") == ROOT_MOUNTPOINT)
        return JsonMemberText(child, "name");
    }
  }
  return "";
}

std::string BlSysInfo::GetSystemVolume() {
  std::string output;
  // The lister's success is not checked; empty or broken output parses to empty text.
  BlFunction::ExeSystem(LISTER_JSON_CMD, &output);
  return RootPartitionFromListing(output);
}

std::string BlSysInfo::GetProgramDataDir() {
  return PROGRAM_DATA_DIR;
}

std::string BlSysInfo::GetProgramName() {
  char link[64];
  snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(getpid()));
  char target[PROGRAM_PATH_BUF_SIZE] = {0};
  ssize_t len = readlink(link, target, sizeof(target));
  if (len < 0 || static_cast<size_t>(len) >= sizeof(target)) {
    printf("Current System Not Surport Proc.\n");
    return "";
  }
  std::string path(target, static_cast<size_t>(len));
  // Takes the text after the last slash. With no slash, rfind gives npos and npos + 1 wraps to 0,
  // so the whole target is kept.
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.empty()) {
    printf("Get task fail.\n");
    return "";
  }
  return name;
}

// Sums the changes in received and transmitted bytes over one sampling interval, pairing
// interfaces by their position in the two lists. The result is the number of bytes moved in that
// interval.
uint64_t BlSysInfo::GetNetworkSpeed() {
  std::vector<NicInfo> before, after;
  BlNic::GetNicInfo(&before);
  BlFunction::BlMSleep(SAMPLE_INTERVAL_MS);
  BlNic::GetNicInfo(&after);
  uint64_t moved = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    moved +=
        (after[i].recv_size + after[i].trans_size) - (before[i].recv_size + before[i].trans_size);
  }
  return moved;
}

// The last VERSION= line wins, and text after the last quote is cut. VERSION="16.04.3 LTS (Xenial
// Xerus)" gives 16.04.3 LTS (Xenial Xerus). A false result leaves version untouched.
bool VersionFromOsRelease(const std::string& text, std::string* version) {
  bool found = false;
  std::istringstream in(text);
  std::string line;
  const std::string prefix = OS_RELEASE_VERSION_PREFIX;
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = line.substr(prefix.size());
    std::string::size_type quote = rest.rfind('"');
    *version = quote == std::string::npos ? rest : rest.substr(0, quote);
    found = true;
  }
  return found;
}

// echo -n drops the trailing newline of each uname answer. sysname and version are asked of uname
// only while still empty, so a version from /etc/os-release, or a value the caller passed in, is
// kept.
bool BlSysInfo::GetSysInfo(std::string* machine, std::string* processor, std::string* sysname,
                           std::string* release, std::string* version) {
  std::string os_release;
  if (ReadTextFile(OS_RELEASE, &os_release)) VersionFromOsRelease(os_release, version);
  BlFunction::ExeSystem("echo -n `uname -m`", machine);
  BlFunction::ExeSystem("echo -n `uname -p`", processor);
  if (sysname->empty()) BlFunction::ExeSystem("echo -n `uname -o`", sysname);
  BlFunction::ExeSystem("echo -n `uname -r`", release);
  if (version->empty()) BlFunction::ExeSystem("echo -n `uname -v`", version);
  return true;
}

// These three operations are not supported here and always report failure.
bool BlSysInfo::SetRandSytemName() {
  return false;
}
bool BlSysInfo::SetRandSystemNamByReg() {
  return false;
}
bool BlSysInfo::RebootComputer() {
  return false;
}

}  // namespace bl
