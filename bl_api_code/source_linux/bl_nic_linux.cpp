// BlNic on Linux: /proc/net/dev, /sys/class/net, getifaddrs, the resolver, ping and ifconfig.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "bl_function.h"
#include "bl_log_manager.h"
#include "bl_nic.h"

namespace bl {

namespace {

const char NET_DEV_PATH[] = "/proc/net/dev";
const char SYS_CLASS_NET[] = "/sys/class/net/";
const char SYS_VIRTUAL_NET[] = "/sys/devices/virtual/net/";
// /proc/net/dev opens with two column-heading lines before the first "name: counters" row.
const size_t NET_DEV_HEADER_LINES = 2;
// ScanLocalNics skips one line more than the headers: the first interface is never listed.
const size_t SCAN_LOCAL_NICS_SKIPPED_LINES = 3;
const size_t RECV_BYTES_FIELD = 0;   // first counter after the ":"
const size_t TRANS_BYTES_FIELD = 8;  // ninth counter
const char PING_COUNT[] = "3";
const char LOOPBACK_V4[] = "127.0.0.1";
const char ANY_V4[] = "0.0.0.0";

// Deleter for the getifaddrs list, so the list is released on every return path of the walks
// below.
struct IfaddrsFree {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
typedef std::unique_ptr<ifaddrs, IfaddrsFree> IfaddrsList;

// Devices with no hardware behind them, such as the loopback, have a directory under
// /sys/devices/virtual/net; GetNicInfo uses this test to leave them out.
bool IsVirtualNic(const std::string& name) {
  struct stat st;
  std::string dir = SYS_VIRTUAL_NET + name + "/";
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Text form of an AF_INET or AF_INET6 socket address; empty for other families.
std::string AddressText(const sockaddr* addr) {
  // Zeroed and sized for the longest IPv6 text, so either family fits with its terminating NUL.
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr->sa_family == AF_INET) {
    const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(addr);
    if (!inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text))) return "";
  } else if (addr->sa_family == AF_INET6) {
    const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (!inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text))) return "";
  } else {
    return "";
  }
  return text;
}

// Reads the address as IPv6 without checking the family, so callers test for AF_INET6 first.
bool IsIPv6LinkLocal(const sockaddr* addr) {
  const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
  return IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr);
}

// The scratch buffer is sized for in6_addr, which also holds the smaller in_addr.
bool IsIPAddress(const char* text) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, text, buf) == 1 || inet_pton(AF_INET6, text, buf) == 1;
}

}  // namespace

// Reads the whole file unchanged. Gives false when the file cannot be opened or a read error
// occurs; an empty file gives true and empty text.
bool ReadTextFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return false;
  *text = out.str();
  return true;
}

// Names go into /sys paths and onto the ifconfig command line, so path separators, the dot entries
// and a leading dash that would read as an option are refused. IFNAMSIZ counts the terminating
// NUL, so at most IFNAMSIZ - 1 characters pass.
bool IsValidNicName(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
  if (name[0] == '-') return false;
  for (char c : name) {
    if (c == '/' || c == '\0' || isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsDottedIPv4(const std::string& text) {
  in_addr addr;
  return text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

// For a row "  eth0: 1234 10 0 0 0 0 0 0 5678 ..." the name is eth0, recv_bytes 1234 and
// trans_bytes 5678. Reading stops after the ninth counter or at the first one that does not parse,
// and later fields keep their NetDevLine defaults.
std::vector<NetDevLine> ParseNetDev(const std::string& text) {
  std::vector<NetDevLine> result;
  std::istringstream in(text);
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (number <= NET_DEV_HEADER_LINES) continue;
    std::string::size_type colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string::size_type start = line.find_first_not_of(' ');
    // Also catches a row of only spaces, where find_first_not_of gives npos.
    if (start >= colon) continue;
    NetDevLine dev;
    dev.name = line.substr(start, colon - start);
    if (dev.name.size() >= IFNAMSIZ) continue;
    std::istringstream counters(line.substr(colon + 1));
    uint64_t value = 0;
    for (size_t field = 0; field <= TRANS_BYTES_FIELD && counters >> value; ++field) {
      if (field == RECV_BYTES_FIELD) dev.recv_bytes = value;
      if (field == TRANS_BYTES_FIELD) dev.trans_bytes = value;
    }
    result.push_back(dev);
  }
  return result;
}

// Returns the sysfs text as read, trailing newline included; empty for a refused name or an
// unreadable file.
std::string GetMacByName(std::string& nic_name) {
  if (!IsValidNicName(nic_name)) return "";
  std::string text;
  if (!ReadTextFile(SYS_CLASS_NET + nic_name + "/address", &text)) return "";
  return text;
}

// Appends to ip_addr without clearing it. getifaddrs lists one entry per address, and entries of
// other families, such as link-layer ones, give empty text and are dropped.
void GetIpAddrByName(std::string& nic_name, std::vector<std::string>* ip_addr) {
  if (nic_name.empty()) {
    printf("iface can't be NULL!\n");
    return;
  }
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    perror("getifaddrs error");
    return;
  }
  IfaddrsList list(raw);
  for (ifaddrs* it = list.get(); it; it = it->ifa_next) {
    if (!it->ifa_addr || !it->ifa_name || nic_name != it->ifa_name) continue;
    // Link-local IPv6 addresses (fe80::/10) are skipped.
    if (it->ifa_addr->sa_family == AF_INET6 && IsIPv6LinkLocal(it->ifa_addr)) continue;
    std::string text = AddressText(it->ifa_addr);
    if (!text.empty()) ip_addr->push_back(text);
  }
}

// Appends to nics. Gives false only when /proc/net/dev cannot be read; a missing MAC or address
// just leaves that field empty.
bool BlNic::GetNicInfo(std::vector<NicInfo>* nics) {
  std::string text;
  if (!ReadTextFile(NET_DEV_PATH, &text)) return false;
  for (NetDevLine& dev : ParseNetDev(text)) {
    if (IsVirtualNic(dev.name)) continue;
    NicInfo nic;
    nic.name = dev.name;
    nic.mac_address = GetMacByName(dev.name);
    GetIpAddrByName(dev.name, &nic.ip_addresses);
    nic.recv_size = dev.recv_bytes;
    nic.trans_size = dev.trans_bytes;
    nics->push_back(nic);
  }
  return true;
}

std::string BlNic::GetLocalIp(int /*index_of_adaptor*/) {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return "";
  IfaddrsList list(raw);
  for (ifaddrs* it = list.get(); it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    std::string text = AddressText(it->ifa_addr);
    if (!text.empty() && text != ANY_V4 && text != LOOPBACK_V4) return text;
  }
  return "";
}

// Gives the local address the socket is bound to; empty on failure or when the socket is not IPv4.
std::string BlNic::GetLocalIpFromSocket(int socket_fd) {
  sockaddr_storage storage = {};
  socklen_t len = sizeof(storage);
  if (getsockname(socket_fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) return "";
  if (storage.ss_family != AF_INET) return "";
  return AddressText(reinterpret_cast<sockaddr*>(&storage));
}

// First means first in /proc/net/dev order after virtual devices are removed.
std::string BlNic::GetFirstMacAddress() {
  std::vector<NicInfo> nics;
  if (!GetNicInfo(&nics)) {
    BL_TRACE("GetNicInfo failed");
    return "";
  }
  if (nics.empty()) {
    BL_TRACE("GetNicInfo:No Mac found");
    return "";
  }
  return nics[0].mac_address;
}

bool BlNic::TestConnection(const char* dest_ip) {
  // Only literal addresses reach ping, so a host name or an option-like string never becomes an
  // argument.
  if (!dest_ip || !IsIPAddress(dest_ip)) return false;
  // ping exits with 0 when it got replies, and that is taken as a working connection.
  return BlFunction::ExeProgram({"ping", "-c", PING_COUNT, dest_ip}, nullptr, true) == 0;
}

// Returns true even when the file cannot be read, with the vector left empty. Names keep the
// leading spaces of their row.
bool BlNic::ScanLocalNics(std::vector<std::string>& nic_name_vec) {
  nic_name_vec.clear();
  std::string text;
  if (!ReadTextFile(NET_DEV_PATH, &text)) return true;
  std::istringstream in(text);
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (number <= SCAN_LOCAL_NICS_SKIPPED_LINES) continue;
    std::string::size_type colon = line.find(':');
    if (colon != std::string::npos) nic_name_vec.push_back(line.substr(0, colon));
  }
  return true;
}

bool BlNic::ConfigIP(const char* iface, const char* ip, const char* netmask) {
  if (!iface || !ip || !netmask) return false;
  // Every argument is checked before it is handed to ifconfig.
  if (!IsValidNicName(iface) || !IsDottedIPv4(ip) || !IsDottedIPv4(netmask)) return false;
  return BlFunction::ExeProgram({"ifconfig", iface, ip, "netmask", netmask}, nullptr, true) == 0;
}

bool BlNic::GetHostIps(const std::string& host_name, std::vector<std::string>* ip_set) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* raw = nullptr;
  // getaddrinfo is not called for an empty name. ip_set is appended to, not cleared.
  if (host_name.empty() || getaddrinfo(host_name.c_str(), nullptr, &hints, &raw) != 0) {
    BL_TRACE("gethostbyname failed:host_name = %s", host_name.c_str());
    return false;
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, &freeaddrinfo);
  for (addrinfo* it = list.get(); it; it = it->ai_next) {
    std::string text = AddressText(it->ai_addr);
    if (!text.empty()) ip_set->push_back(text);
  }
  return true;
}

}  // namespace bl
