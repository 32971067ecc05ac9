// The host's network adapters: physical adapters with their addresses and byte counters, the
// first usable IPv4 address, name resolution, reachability and setting an adapter's address.
#ifndef BL_NIC_H
#define BL_NIC_H

#include <cstdint>
#include <string>
#include <vector>

namespace bl {

// One physical adapter.
struct NicInfo {
  std::string name;         // as listed in /proc/net/dev
  std::string mac_address;  // "/sys/class/net/<name>/address" as read, its "\n" included
  std::vector<std::string> ip_addresses;  // dotted IPv4, and IPv6 outside fe80::/10
  uint64_t trans_size = 0;                // bytes sent since the adapter came up
  uint64_t recv_size = 0;                 // bytes received since the adapter came up
};

// Static operations; the class is never instantiated. No state; any thread may call. Programs
// (ping, ifconfig) are run from an argument vector, never through a shell, and only with
// arguments that passed the checks named below.
class BlNic {
 public:
  // Appends one record per physical adapter (interfaces under /sys/devices/virtual/net/, such
  // as lo and bridges, are left out), in /proc/net/dev order. False when /proc/net/dev cannot
  // be read.
  static bool GetNicInfo(std::vector<NicInfo>* nics);
  // The first IPv4 address of the host other than "0.0.0.0" and "127.0.0.1"; empty when none.
  // `index_of_adaptor` is not consulted.
  static std::string GetLocalIp(int index_of_adaptor);
  // The local IPv4 address of the socket in dotted form; empty on failure or for non-IPv4.
  static std::string GetLocalIpFromSocket(int socket_fd);
  // `mac_address` of the first physical adapter; empty (and traced) when there is none.
  static std::string GetFirstMacAddress();
  // True when "ping -c 3 <dest_ip>" exits with 0. False for a null text and, without running
  // anything, for a text that is not an IPv4 or IPv6 address.
  static bool TestConnection(const char* dest_ip);
  // Clears `nic_name_vec` and fills it with the interface names of /proc/net/dev from its
  // fourth line on (the two headers and the first interface are skipped), each as it stands
  // before its ":" (leading blanks kept). Always true.
  static bool ScanLocalNics(std::vector<std::string>& nic_name_vec);
  // Runs "ifconfig <iface> <ip> netmask <netmask>"; true when it exits with 0. False, without
  // running anything, for a null argument, an interface name that IsValidNicName refuses, or
  // an address or netmask that is not dotted IPv4.
  static bool ConfigIP(const char* iface, const char* ip, const char* netmask);
  // Resolves `host_name` to IPv4 addresses and appends them as dotted text in the resolver's
  // order (the vector is not cleared). False, traced, when the name does not resolve.
  static bool GetHostIps(const std::string& host_name, std::vector<std::string>* ip_set);
};

// "/sys/class/net/<nic_name>/address" as read, its "\n" included; empty when the file is
// missing, unreadable or empty, or when `nic_name` is not a valid interface name.
std::string GetMacByName(std::string& nic_name);

// Appends the adapter's addresses in getifaddrs order: IPv4 held under exactly this name (not
// under alias labels such as eth0:1) and IPv6 outside fe80::/10. An empty name prints
// "iface can't be NULL!" to standard output and appends nothing.
void GetIpAddrByName(std::string& nic_name, std::vector<std::string>* ip_addr);

// The kernel's rules for an interface name, plus no leading "-" (so it can never be read as a
// program's option): 1 to 15 bytes, not "." or "..", no "/" and no white space. A ":" is
// allowed, for IPv4 alias labels such as eth0:1.
bool IsValidNicName(const std::string& name);

// True when `text` is a dotted IPv4 address (inet_pton AF_INET: four decimal parts, nothing
// around them).
bool IsDottedIPv4(const std::string& text);

// One interface line of /proc/net/dev.
struct NetDevLine {
  std::string name;  // before the ":", leading blanks removed
  uint64_t recv_bytes = 0;
  uint64_t trans_bytes = 0;
};

// Reads the text of /proc/net/dev: two header lines, then one line per interface. Lines
// without ":", and names that are empty or longer than the kernel allows, are skipped.
std::vector<NetDevLine> ParseNetDev(const std::string& text);

// The whole content of a small file such as those under /proc and /sys. False when it cannot
// be opened or read.
bool ReadTextFile(const std::string& path, std::string* text);

}  // namespace bl

#endif  // BL_NIC_H
