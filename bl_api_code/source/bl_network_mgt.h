// The host's network configuration: interfaces with their addresses and gateway routes (the
// scan), and changes to it: secondary IPv4 addresses as numbered alias interfaces with a gateway
// route, and the interface files of the Red Hat 7 network scripts.
#ifndef BL_NETWORK_MGT_H
#define BL_NETWORK_MGT_H

#include <cstdint>
#include <string>
#include <vector>

namespace bl {

// One address of an interface.
struct IPInfo {
  std::string ifname;  // the kernel's label: the interface name or an IPv4 alias such as eth0:1
  std::string ip;      // dotted IPv4 or standard IPv6 text
  std::string mask;    // in the notation of `ip`; empty when the kernel gave none
};

// One route through a gateway.
struct GatewayInfo {
  std::string ifname;        // interface of the route
  std::string gateway;       // dotted IPv4
  std::string dest_sub_net;  // dotted IPv4 destination, "0.0.0.0" for a default route
};

// One network interface.
struct BlNicInfo {
  std::string name;     // as listed in /proc/net/dev, no alias suffix
  std::string macaddr;  // six lower-case hexadecimal bytes joined by ":"
  uint64_t index = 0;   // not filled by the scan
  std::string regname;  // "null" when built by the scan
  std::vector<IPInfo> ipinfo_list;
  std::vector<GatewayInfo> gateway_list;
};

// Static operations; the class is never instantiated. No state: any thread may call, but two
// concurrent changes of the same adapter are the callers' to avoid, except for DelIP (see
// there). No operation goes through a shell; addresses and interface names are checked before
// any request reaches the kernel or a file.
class NetWorkMgt {
 public:
  // Appends every interface of /proc/net/dev with its hardware address, its addresses (alias
  // labels attributed to their interface) and the gateway routes that serve it: its own routes,
  // else for each of its IPv4 addresses the first route whose gateway lies in that address's
  // subnet. An interface that vanishes while the scan runs is left out (traced). True when the
  // interface list, the address list and the route table were all read; records appended before
  // a failure stay.
  static bool ScanAllNetWorkInfo(std::vector<BlNicInfo>& nicinfo_list);
  // TestConnection(ip).
  static bool CheckIP(std::string ip);

  // Adds the dotted IPv4 `ip`/`mask` to the adapter whose hardware address is exactly `mac`, as
  // the next free alias number ("<adapter>:<n>", one more than the largest alias present, 0
  // when there is none). Then, unless `gateway` is empty or already a gateway of the adapter,
  // adds a route through `gateway` (metric 100): a default route when the adapter has none,
  // else a route to the new address's network; a failed route does not fail the call.
  // False, changing nothing, when `ip`, `mask` or a non-empty `gateway` is not dotted IPv4,
  // `mask` is not contiguous ones (such as 255.0.255.0), the adapter is not found, the scan
  // fails, an alias label is not a number (such as eth0:x) or the address cannot be set.
  // `is_update_conf` is not consulted: no interface file is written (AddIPInfoToFileForRH7).
  static bool AddIP(std::string mac, std::string ip, std::string mask, std::string gateway,
                    bool is_update_conf);
  // Removes exactly the address `ip`, with its prefix length and label as the scan finds them,
  // from the adapter with hardware address `mac` (nothing when the address is not present any
  // more), and then cleans every interface file of the address (DelIPInfoFromFileForRH7). A
  // point-to-point address goes with its peer. The adapter's other addresses, under the same
  // label or another, stay: for the request the interface promotes the secondaries of a removed
  // primary (promote_secondaries), and its setting is put back after. Concurrent calls take
  // turns from reading that setting to putting it back: calls in one process always (a mutex);
  // calls in different processes through a flock on /run/bl_promote_secondaries.lock, waited
  // for at most 5 s. A call goes on without the flock, traced, when that file cannot be had (its
  // folder is writable by others than its owner, root or this user, or it is missing; the file
  // is not a regular file of this process's user with a single link) or another holder keeps
  // its lock that long; such a call leaves promote_secondaries on rather than putting back a
  // value another process's call may still need, and its trace says so.
  // False when `ip` is not dotted IPv4, the scan fails, the address cannot be removed or the
  // files cannot be cleaned. No route is removed; `mask`, `gateway` and `is_update_conf` are not
  // consulted.
  static bool DelIP(std::string mac, std::string ip, std::string mask, std::string gateway,
                    bool is_update_conf);
  // Does nothing; always false.
  static bool DelAllIPs();
};

// Reading the configuration.

// Hardware address of `ifname` (SIOCGIFHWADDR) as six "%02x" bytes joined by ":". False, traced,
// when the socket or the request fails or the name is empty or longer than 15 bytes.
bool GetMacAddr(std::string ifname, std::string& macaddr);
// Appends one record per interface of /proc/net/dev (name, "null" regname, hardware address).
// False when the file cannot be read, or when an interface that still exists has no readable
// hardware address; an interface that vanished meanwhile is left out and traced.
bool GetAllNic(std::vector<BlNicInfo>& nic_list);
// Appends one record per IPv4 and IPv6 address that getifaddrs reports. False, traced, when
// getifaddrs fails.
bool GetIPInfo(std::vector<IPInfo>& ip_list);
// Traces the resolver's IPv4 name servers ("Name Server:  %s\n"). False when res_init fails.
bool GetNSInfo();
// Appends one record per route of /proc/net/route that goes through a gateway. False, traced,
// when the file cannot be read.
bool GetGateway(std::vector<GatewayInfo>& gateway_list);
// Runs "ping -c 3 <ip>" (no shell) and counts reply lines (holding "icmp_seq", "ttl" and
// "time"). True when at least one came. False, without running anything, for a text that is
// not an IPv4 or IPv6 address.
bool TestConnection(const char* ip);
// Name of the first scanned interface whose hardware address equals `macaddr` exactly. False
// when the scan fails or no interface matches (`majorname` unchanged).
bool GetAdapterMajorNameByMac(std::string macaddr, std::string& majorname);
// 1 with `subname` set to the label of the (last) address `ip` on an interface with hardware
// address `macaddr`; 0 when there is none (`subname` unchanged); -1 when the scan fails.
int GetAdapterSubNameByMacAndIp(std::string macaddr, std::string ip, std::string& subname);

// Reading helpers, for callers that hold the text already.

// Routes through a gateway in the text of /proc/net/route (one header line, then interface,
// destination and gateway as eight hexadecimal digits, least significant byte first). Lines
// with fewer than three fields, with a gateway of 00000000 or with fields that are not eight
// hexadecimal digits are skipped.
std::vector<GatewayInfo> ParseRouteTable(const std::string& text);
// Number of reply lines in ping's output: lines holding "icmp_seq", "ttl" and "time".
int CountPingReplies(const std::string& output);
// Records for the interface names `names` (hardware addresses read as GetAllNic does), appended
// to `nic_list`; a name that no longer exists is left out and traced. False when an existing
// interface's hardware address cannot be read.
bool AppendNicRecords(const std::vector<std::string>& names, std::vector<BlNicInfo>& nic_list);
// Step of the scan: each address goes, a copy with its label kept, to the first interface named
// as its label cut at the first ":"; an address of an unlisted interface is dropped.
void AttachAddresses(const std::vector<IPInfo>& addresses, std::vector<BlNicInfo>& nicinfo_list);
// Step of the scan: each route goes to the first interface of its name; then every interface
// still without a route receives, per IPv4 address in order, the first route whose gateway is in
// that address's subnet (the same route may come more than once).
void AttachRoutes(const std::vector<GatewayInfo>& routes, std::vector<BlNicInfo>& nicinfo_list);

// Changing the running system. Each opens an AF_INET socket for its request and closes it.

// Sets the dotted IPv4 `IPaddr` and `IPmask` on `ifname` (an alias such as eth0:2 is created).
// An address already present is accepted (traced as a warning). False, with nothing changed,
// when `ifname` breaks the interface name rules, an address is not dotted IPv4 (traced
// "inet_aton error!" or "inet_pton error!") or the mask is not contiguous ones. False when a
// request fails; a name that carried no address before is then left without one again.
bool AddIPAddr(const char* ifname, const char* IPaddr, const char* IPmask);
// True when a default route (destination 0.0.0.0) goes through `ifname`; false when not or
// when the route table cannot be read.
bool IsDefaultGateWayExist(std::string ifname);
// Adds a route through `gateway` with metric 100: with `is_default_gateway_exist` to the network
// of `ip_addr`/`net_mask`, otherwise a default route. An existing route (ESRCH, EEXIST) counts as
// success. False, without any request, when an argument is not dotted IPv4.
bool AddGatewayInfo(const char* gateway, const char* ip_addr, const char* net_mask,
                    bool is_default_gateway_exist);
// Removes the address of `ifname` (sets 0.0.0.0), which removes an alias interface with it. A
// missing interface (ENODEV) counts as success. False for an invalid name or a failed request.
bool DelIPAddr(const char* ifname);
// Removes the default route through the dotted IPv4 `gateway`.
bool DelGatewayInfo(const char* gateway);

// Interface files of the Red Hat 7 network scripts.

// The directory of the interface files, "/etc/sysconfig/network-scripts/".
extern const char NETWORK_SCRIPTS_DIR[];

// Appends the eight lines DEVICE, NM_CONTROLLED, ONBOOT, IPV6INIT, IPADDR, BOOTPROTO, NETMASK
// and GATEWAY to "ifcfg-<ifname>" in NETWORK_SCRIPTS_DIR, after whatever the file held. The file
// is replaced whole through a temporary file and a rename, so it is never left half-written.
// False, writing nothing, when `ifname` is not a plain interface name (letters, digits and
// "_.-:" only, as the file is sourced by a shell), or `IPaddr`, `IPmask` or a non-empty `Gateway`
// is not dotted IPv4.
bool AddIPInfoToFileForRH7(const char* ifname, const char* IPaddr, const char* IPmask,
                           const char* Gateway);
// AddIPInfoToFileForRH7 into the directory `config_dir` instead of NETWORK_SCRIPTS_DIR.
bool AddIPInfoToFile(const std::string& config_dir, const char* ifname, const char* IPaddr,
                     const char* IPmask, const char* Gateway);
// Cleans every interface file of NETWORK_SCRIPTS_DIR of `ip_addr` (DeleteNicIpaddrRecord); true,
// traced, when the directory does not exist. `ifname` is not consulted.
bool DelIPInfoFromFileForRH7(const char* ifname, const char* ip_addr);
// DelFileLineByCondition on every file whose path contains "ifcfg-" below `config_dir`, in
// listing order; the first failure stops and gives false. False for an address that is not an
// IPv4 or IPv6 address.
bool DeleteNicIpaddrRecord(std::string config_dir, std::string ip_addr);
// Removes the record of `address` from one interface file: the lines whose value (after the
// first "=", one pair of enclosing quotes removed) is exactly `address`, and, for the first such
// IPADDR<suffix> line, the NETMASK<suffix>= and PREFIX<suffix>= lines. True when done or when
// the file does not hold the address (then it is not touched); false when it cannot be read or
// replaced, or `address` is empty.
bool DelFileLineByCondition(const char* file, const char* address);
// Rewrites `file_path` without the lines that contain `condition` (cut at its first "\n", then
// at its first "\r"); other lines keep their bytes and order. The file is replaced through a
// temporary file and a rename, and only when a line goes. True when rewritten or nothing had to
// go (an empty condition removes nothing); false when it cannot be read or replaced.
bool DeleteFileLineByCondition(std::string file_path, std::string condition);
// `source_str` before the first `delete_condition`; the whole text when it does not occur.
std::string GetFrontStrByCondition(std::string source_str, std::string delete_condition);
// Does nothing; always 0.
int DelIpAdressByReSetReg(const std::string& ip_addr, const std::string& net_mask,
                          const std::string& gate_way, bool is_dhcp);

}  // namespace bl

#endif  // BL_NETWORK_MGT_H
