// NetWorkMgt on Linux: the scan (/proc/net/dev, getifaddrs, /proc/net/route), address and route
// changes through ioctl, and the interface files of the Red Hat 7 network scripts.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "bl_directory.h"
#include "bl_function.h"
#include "bl_lock_wait.h"
#include "bl_log_manager.h"
#include "bl_mutex.h"
#include "bl_network_mgt.h"
#include "bl_nic.h"

namespace bl {

const char NETWORK_SCRIPTS_DIR[] = "/etc/sysconfig/network-scripts/";

namespace {

const char NET_DEV_PATH[] = "/proc/net/dev";
const char ROUTE_PATH[] = "/proc/net/route";
const char SCAN_REGNAME[] = "null";
const char ANY_V4[] = "0.0.0.0";
const char NO_GATEWAY_FIELD[] = "00000000";
const size_t ROUTE_ADDR_HEX_DIGITS = 8;
const char PING_COUNT[] = "3";
const char IFCFG_PREFIX[] = "ifcfg-";
const char IPADDR_KEY[] = "IPADDR";
const size_t IFCFG_MAX_PATH = 256;  // paths and lines of interface files stay below this
// The kernel stores a route's metric as the request's value less one (route(8) adds the one).
const short ROUTE_METRIC = 100;
const short ROUTE_METRIC_REQUEST = ROUTE_METRIC + 1;
const mode_t IFCFG_FILE_MODE = 0644;
// Per-interface switch that keeps the secondary addresses of a deleted primary (kernel
// interface, "1" or "0").
const char PROMOTE_SECONDARIES_FORMAT[] = "/proc/sys/net/ipv4/conf/%s/promote_secondaries";
// Removals in different processes take turns at that switch through a flock on this file. Its
// folder must be one that only its owner, root or this process's user, can write to: in a
// world-writable folder such as /run/lock any user could put a file of theirs there first.
const char PROMOTE_LOCK_DIR[] = "/run";
const char PROMOTE_LOCK_NAME[] = "bl_promote_secondaries.lock";
const mode_t PROMOTE_LOCK_MODE = 0600;
// How long a removal waits for that lock before it goes on without it. A removal holds the
// lock for a few netlink requests and two writes of the switch; a holder that keeps it longer
// has stopped or hangs.
const std::chrono::seconds PROMOTE_LOCK_WAIT(5);
const size_t NETLINK_REPLY_SIZE = 8192;
const char REWRITE_TEMP_NAME[] = ".bl_rewrite_XXXXXX";  // no "ifcfg-": never read as one

// A socket for one request (AF_INET stream unless told), closed when it goes out of scope.
class RequestSocket {
 public:
  explicit RequestSocket(int domain = AF_INET, int type = SOCK_STREAM, int protocol = 0)
      : _fd(socket(domain, type, protocol)) {
    if (_fd < 0) {
      int err = errno;
      BL_TRACE("socket error! errno = %d\n", err);
      errno = err;  // kept for the caller
    }
  }
  ~RequestSocket() {
    if (_fd >= 0) close(_fd);
  }
  RequestSocket(const RequestSocket&) = delete;
  RequestSocket& operator=(const RequestSocket&) = delete;
  bool Ok() const { return _fd >= 0; }
  int Fd() const { return _fd; }
  // The ioctl's result; errno is kept for the caller.
  int Ioctl(unsigned long request, void* arg) const { return ioctl(_fd, request, arg); }

 private:
  int _fd;
};

bool IsIPAddress(const std::string& text) {
  unsigned char buf[sizeof(in6_addr)];
  return text.find('\0') == std::string::npos && (inet_pton(AF_INET, text.c_str(), buf) == 1 ||
                                                  inet_pton(AF_INET6, text.c_str(), buf) == 1);
}

void SetV4(sockaddr* target, const in_addr& addr) {
  sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(target);
  memset(v4, 0, sizeof(*v4));
  v4->sin_family = AF_INET;
  v4->sin_addr = addr;
}

std::string V4Text(const in_addr& addr) {
  char text[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &addr, text, sizeof(text));
  return text;
}

// Text of an AF_INET or AF_INET6 socket address; empty for others and for null.
std::string SockaddrText(const sockaddr* addr) {
  if (!addr) return "";
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof(text));
  } else if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
              sizeof(text));
  }
  return text;
}

// "0101A8C0" (least significant byte first) as "192.168.1.1"; false unless eight hex digits.
bool RouteHexToDotted(const std::string& field, std::string* dotted) {
  if (field.size() != ROUTE_ADDR_HEX_DIGITS) return false;
  for (char c : field) {
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  }
  unsigned bytes[4];
  for (size_t i = 0; i < 4; ++i) bytes[i] = strtoul(field.substr(2 * i, 2).c_str(), nullptr, 16);
  char text[INET_ADDRSTRLEN];
  snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[3], bytes[2], bytes[1], bytes[0]);
  *dotted = text;
  return true;
}

// Interface files are sourced by the network scripts' shell: an interface name written there
// holds only characters that mean nothing to a shell.
bool IsPlainIfcfgName(const std::string& name) {
  if (!IsValidNicName(name)) return false;
  for (char c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr("_.-:", c)) return false;
  }
  return true;
}

// Replaces `path` with `content` through a temporary file in the same directory, flushed to
// disk and renamed over it, so readers see the old file or the new one, never a part. A new
// file gets IFCFG_FILE_MODE, an existing one keeps its mode.
bool ReplaceFile(const std::string& path, const std::string& content) {
  std::string dir = BlDirectory::BlGetParentPath(path);
  std::string temp = (dir.empty() ? std::string(".") : dir) + "/" + REWRITE_TEMP_NAME;
  int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    BL_TRACE("errno = %d\n", errno);
    return false;
  }
  struct stat st;
  mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : IFCFG_FILE_MODE;
  bool ok = fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  int write_errno = errno;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    BL_TRACE("errno = %d\n", errno ? errno : write_errno);
    unlink(temp.c_str());
  }
  return ok;
}

// Splits into lines, each keeping its "\n" (the last may have none).
std::vector<std::string> SplitKeepingEnds(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string WithoutLineEnd(const std::string& line) {
  return line.size() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

// Rewrites `path` without the lines (judged without their "\n") for which `drop` is true. True
// when rewritten or nothing had to go; false when unreadable or not replaced.
bool RemoveFileLines(const std::string& path, const std::function<bool(const std::string&)>& drop) {
  std::string text;
  if (!ReadTextFile(path, &text)) {
    BL_TRACE("can't read %s, errno = %d\n", path.c_str(), errno);
    return false;
  }
  std::string kept;
  bool removed = false;
  for (const std::string& line : SplitKeepingEnds(text)) {
    if (drop(WithoutLineEnd(line))) {
      removed = true;
    } else {
      kept += line;
    }
  }
  return !removed || ReplaceFile(path, kept);
}

// The value of a KEY=VALUE line with one pair of enclosing quotes removed; false without "=".
bool IfcfgValue(const std::string& line, std::string* key, std::string* value) {
  std::string::size_type eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = line.substr(0, eq);
  *value = line.substr(eq + 1);
  if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') &&
      value->back() == value->front()) {
    *value = value->substr(1, value->size() - 2);
  }
  return true;
}

bool HoldsAddress(const std::string& line, const std::string& address) {
  std::string key, value;
  return IfcfgValue(line, &key, &value) && value == address;
}

// Largest alias number among the labels of `nic` ("eth0:3" gives 3) plus one, or 0 without
// aliases. False when a label is not "<name>:<decimal number>".
bool NextAliasNumber(const BlNicInfo& nic, unsigned* next) {
  bool seen = false;
  unsigned largest = 0;
  for (const IPInfo& info : nic.ipinfo_list) {
    std::string::size_type colon = info.ifname.find(':');
    if (colon == std::string::npos) continue;
    std::string number = info.ifname.substr(colon + 1);
    if (number.empty() || !isdigit(static_cast<unsigned char>(number[0]))) return false;
    errno = 0;
    unsigned long value = strtoul(number.c_str(), nullptr, 10);
    if (errno == ERANGE || value >= UINT32_MAX) return false;
    if (!seen || value > largest) largest = static_cast<unsigned>(value);
    seen = true;
  }
  *next = seen ? largest + 1 : 0;
  return true;
}

// The last record of `ip` on the adapter with hardware address `mac` in `nics`, that adapter
// in `*owner`; nullptr when no such adapter carries the address.
const IPInfo* FindAddress(const std::vector<BlNicInfo>& nics, const std::string& mac,
                          const std::string& ip, const BlNicInfo** owner) {
  const IPInfo* found = nullptr;
  for (const BlNicInfo& nic : nics) {
    if (nic.macaddr != mac) continue;
    for (const IPInfo& info : nic.ipinfo_list) {
      if (info.ip == ip) {
        *owner = &nic;
        found = &info;
      }
    }
  }
  return found;
}

// Prefix length of a netmask of contiguous leading one bits; -1 for a mask with a hole (such as
// 255.0.255.0), which the kernel refuses only after the address has been set.
int PrefixLength(const in_addr& mask) {
  uint32_t inverse = ~ntohl(mask.s_addr);
  if ((inverse & (inverse + 1)) != 0) return -1;
  return __builtin_popcount(ntohl(mask.s_addr));
}

// Removals in this process take turns through this mutex, whatever becomes of the lock file.
// Never destroyed: a thread may still remove an address while the process exits.
BlMutex& PromoteMutex() {
  static BlMutex* mutex = new BlMutex();
  return *mutex;
}

// The lock file "<PROMOTE_LOCK_DIR>/<PROMOTE_LOCK_NAME>", created when missing; -1 with errno
// set when it cannot be opened or is not ours: a folder that others may write to, or a file
// other than a regular file of this process's user with a single link (another user, or the
// owner of another file a hard link at the path names, could hold its lock forever).
int OpenPromoteLockFile() {
  int dir = open(PROMOTE_LOCK_DIR, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st;
  int fd = -1;
  if (fstat(dir, &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid()) &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    fd = openat(dir, PROMOTE_LOCK_NAME, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                PROMOTE_LOCK_MODE);
  } else {
    errno = EPERM;
  }
  const int err = errno;
  close(dir);
  if (fd < 0) {
    errno = err;
    return -1;
  }
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1) {
    return fd;
  }
  close(fd);
  errno = EPERM;
  return -1;
}

// The turn of one removal at the promote_secondaries switch, held while the object lives.
// Removals in this process always take turns, through PromoteMutex. Removals in other processes
// take turns through an exclusive flock on the lock file; each object opens the file anew, so
// threads wait for it as processes do. A removal goes on without the flock, traced, rather than
// failing or waiting without end, when the file cannot be had (OpenPromoteLockFile) or another
// holder keeps its lock for PROMOTE_LOCK_WAIT (a removal stopped or hung midway). The flock is
// waited for before the mutex, so that no thread waits for the file while it holds the mutex.
class PromoteLock {
 public:
  PromoteLock() : _fd(TakeFileLock()), _in_process(&PromoteMutex()) {}
  ~PromoteLock() {
    if (_fd >= 0) close(_fd);  // releases the flock
  }
  PromoteLock(const PromoteLock&) = delete;
  PromoteLock& operator=(const PromoteLock&) = delete;

  // True when removals in other processes wait for this one too.
  bool AcrossProcesses() const { return _fd >= 0; }

 private:
  // The lock file, its flock taken; -1, traced, when the removal goes on without it.
  static int TakeFileLock() {
    const std::string path = std::string(PROMOTE_LOCK_DIR) + "/" + PROMOTE_LOCK_NAME;
    int fd = OpenPromoteLockFile();
    int err = fd >= 0 ? BlFlockWithin(fd, PROMOTE_LOCK_WAIT) : errno;
    if (err == 0) return fd;
    if (err == EWOULDBLOCK) {
      BL_TRACE("can't lock %s, busy for %lld s, going on without it\n", path.c_str(),
               static_cast<long long>(PROMOTE_LOCK_WAIT.count()));
    } else {
      BL_TRACE("can't lock %s, errno = %d, going on without it\n", path.c_str(), err);
    }
    if (fd >= 0) close(fd);
    return -1;
  }

  int _fd;
  BlAutoLocker _in_process;  // after _fd: taken once the flock is settled
};

// Deleting a primary IPv4 address takes the secondaries of its subnet with it unless the
// interface promotes them. For the life of this object the interface promotes them. The object
// holds PromoteLock from before the setting is read until after it is put back: another removal
// that read the setting in between would otherwise put back a value that this one's request
// still needs changed, or the reverse. The setting the interface had is put back afterwards
// only when removals in other processes waited for this one too; otherwise it is left on, as
// such a removal may be in the middle of its request.
class SecondariesPromoted {
 public:
  explicit SecondariesPromoted(const std::string& dev) {
    char path[IFCFG_MAX_PATH];
    snprintf(path, sizeof(path), PROMOTE_SECONDARIES_FORMAT, dev.c_str());
    _path = path;
    std::string value;
    if (!ReadTextFile(_path, &value) || value.compare(0, 1, "0") != 0) return;
    if (!Write("1")) {
      BL_TRACE("can't set %s, errno = %d\n", _path.c_str(), errno);
    } else if (_lock.AcrossProcesses()) {
      _restore = true;
    } else {
      BL_TRACE("%s left on: other processes' removals may still need it\n", _path.c_str());
    }
  }
  ~SecondariesPromoted() {
    if (_restore && !Write("0")) BL_TRACE("can't restore %s, errno = %d\n", _path.c_str(), errno);
  }
  SecondariesPromoted(const SecondariesPromoted&) = delete;
  SecondariesPromoted& operator=(const SecondariesPromoted&) = delete;

 private:
  bool Write(const char* value) const {
    int fd = open(_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, value, 1) == 1;
    return close(fd) == 0 && ok;
  }

  PromoteLock _lock;  // first: taken before the setting is read, released after it is put back
  std::string _path;
  bool _restore = false;
};

// Appends the attribute `type` with `len` bytes of `data` to the netlink message that starts
// `buf`, a buffer of `capacity` bytes. False when it does not fit.
bool AddNetlinkAttr(char* buf, size_t capacity, unsigned short type, const void* data, size_t len) {
  nlmsghdr* msg = reinterpret_cast<nlmsghdr*>(buf);
  size_t at = NLMSG_ALIGN(msg->nlmsg_len);
  if (at + RTA_SPACE(len) > capacity) return false;
  rtattr attr;
  attr.rta_type = type;
  attr.rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
  memcpy(buf + at, &attr, sizeof(attr));
  memcpy(buf + at + RTA_LENGTH(0), data, len);
  msg->nlmsg_len = static_cast<uint32_t>(at + RTA_SPACE(len));
  return true;
}

// Sends `msg` to the kernel's routing netlink and hands `take` each answer of its sequence until
// `take` returns true (the exchange is over). Returns 0 or an errno: the socket's, or the one
// `take` stored.
int NetlinkExchange(nlmsghdr* msg, const std::function<bool(nlmsghdr*, int*)>& take) {
  RequestSocket sock(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (!sock.Ok()) return errno;
  int fd = sock.Fd();
  sockaddr_nl kernel = {};
  kernel.nl_family = AF_NETLINK;
  msg->nlmsg_flags |= NLM_F_REQUEST;
  if (sendto(fd, msg, msg->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) <
      0) {
    return errno;
  }
  std::unique_ptr<char[]> reply(new char[NETLINK_REPLY_SIZE]);
  while (true) {
    // MSG_TRUNC: the length of the whole message, so a cut one is not read as complete.
    ssize_t got = recv(fd, reply.get(), NETLINK_REPLY_SIZE, MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // no answer will come
    if (static_cast<size_t>(got) > NETLINK_REPLY_SIZE) return EMSGSIZE;
    int left = static_cast<int>(got);
    for (nlmsghdr* answer = reinterpret_cast<nlmsghdr*>(reply.get()); NLMSG_OK(answer, left);
         answer = NLMSG_NEXT(answer, left)) {
      if (answer->nlmsg_seq != msg->nlmsg_seq) continue;
      int err = 0;
      if (take(answer, &err)) return err;
    }
  }
}

// The errno an NLMSG_ERROR answer carries; 0 for an acknowledgement.
int NetlinkErrno(const nlmsghdr* answer) {
  return -static_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error;
}

// Sends one request to the kernel's routing netlink and returns its answer: 0 or an errno.
int NetlinkRequest(nlmsghdr* msg) {
  msg->nlmsg_flags |= NLM_F_ACK;
  return NetlinkExchange(msg, [](nlmsghdr* answer, int* err) {
    if (answer->nlmsg_type != NLMSG_ERROR) return false;
    *err = NetlinkErrno(answer);
    return true;
  });
}

// The kernel's record of one IPv4 address.
struct V4Record {
  in_addr address;  // IFA_ADDRESS: the peer of a point-to-point address, else the local one
  int prefix_len;
};

// True when the RTM_NEWADDR message `msg` is the IPv4 address `local` under `label` on the
// interface `index`, with `prefix_len` unless that is -1; then `*record` holds it.
bool MatchV4Record(nlmsghdr* msg, unsigned index, const std::string& label, const in_addr& local,
                   int prefix_len, V4Record* record) {
  if (msg->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return false;
  ifaddrmsg* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(msg));
  if (ifa->ifa_family != AF_INET || ifa->ifa_index != index) return false;
  if (prefix_len >= 0 && ifa->ifa_prefixlen != prefix_len) return false;
  bool local_matches = false, label_matches = false, has_address = false;
  in_addr address;
  int left = static_cast<int>(IFA_PAYLOAD(msg));
  for (rtattr* attr = IFA_RTA(ifa); RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
    const char* data = static_cast<const char*>(RTA_DATA(attr));
    size_t len = RTA_PAYLOAD(attr);
    if (attr->rta_type == IFA_LOCAL && len == sizeof(in_addr)) {
      local_matches = memcmp(data, &local, sizeof(in_addr)) == 0;
    } else if (attr->rta_type == IFA_ADDRESS && len == sizeof(in_addr)) {
      memcpy(&address, data, sizeof(in_addr));
      has_address = true;
    } else if (attr->rta_type == IFA_LABEL) {
      label_matches =
          strnlen(data, len) == label.size() && memcmp(data, label.data(), label.size()) == 0;
    }
  }
  if (!local_matches || !label_matches) return false;
  record->address = has_address ? address : local;
  record->prefix_len = ifa->ifa_prefixlen;
  return true;
}

// Searches the kernel's IPv4 address records (an RTM_GETADDR dump) for `local` under `label`
// on the interface `index`, with `prefix_len` unless that is -1. True when the records were
// read: `*found` tells whether one matched, and `*record` then holds the last match. False,
// traced, when the dump fails.
bool FindV4Record(unsigned index, const std::string& label, const in_addr& local, int prefix_len,
                  bool* found, V4Record* record) {
  struct {
    nlmsghdr hdr;
    ifaddrmsg ifa;
  } req;
  memset(&req, 0, sizeof(req));
  req.hdr.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  req.hdr.nlmsg_type = RTM_GETADDR;
  req.hdr.nlmsg_flags = NLM_F_DUMP;
  req.hdr.nlmsg_seq = 1;
  req.ifa.ifa_family = AF_INET;
  *found = false;
  int err = NetlinkExchange(&req.hdr, [&](nlmsghdr* answer, int* result) {
    if (answer->nlmsg_type == NLMSG_ERROR) {
      *result = NetlinkErrno(answer);
      return true;
    }
    if (answer->nlmsg_type == NLMSG_DONE) {
      // A dump cut short says why in the int after the header.
      if (answer->nlmsg_len >= NLMSG_LENGTH(sizeof(int))) {
        memcpy(result, NLMSG_DATA(answer), sizeof(int));
        *result = -*result;
      }
      return true;
    }
    if (answer->nlmsg_type == RTM_NEWADDR &&
        MatchV4Record(answer, index, label, local, prefix_len, record)) {
      *found = true;
    }
    return false;
  });
  if (err != 0) BL_TRACE("RTM_GETADDR error! errno = %d\n", err);
  return err == 0;
}

// The RTM_DELADDR request for `record` of the local address `local` under `label` on the
// interface `index`: 0 or the kernel's errno.
int RequestV4Deletion(unsigned index, const std::string& label, const in_addr& local,
                      const V4Record& record) {
  struct {
    nlmsghdr hdr;
    ifaddrmsg ifa;
    char attrs[RTA_SPACE(sizeof(in_addr)) * 2 + RTA_SPACE(IFNAMSIZ)];
  } req;
  memset(&req, 0, sizeof(req));
  req.hdr.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  req.hdr.nlmsg_type = RTM_DELADDR;
  req.hdr.nlmsg_seq = 1;
  req.ifa.ifa_family = AF_INET;
  req.ifa.ifa_index = index;
  // With IFA_ADDRESS the kernel also matches the prefix length and the address field, which
  // holds the peer of a point-to-point address.
  req.ifa.ifa_prefixlen = static_cast<unsigned char>(record.prefix_len);
  char* buf = reinterpret_cast<char*>(&req);
  // A label too long for an interface name does not fit (the caller refuses one anyway).
  bool built =
      AddNetlinkAttr(buf, sizeof(req), IFA_LOCAL, &local, sizeof(local)) &&
      AddNetlinkAttr(buf, sizeof(req), IFA_ADDRESS, &record.address, sizeof(record.address)) &&
      AddNetlinkAttr(buf, sizeof(req), IFA_LABEL, label.c_str(), label.size() + 1);
  return built ? NetlinkRequest(&req.hdr) : EINVAL;
}

// Removes exactly the IPv4 address `addr` with `prefix_len` (-1: any) under the label `label`
// from the interface `dev` (RTM_DELADDR), leaving its other addresses, its aliases and its
// routes. Clearing the label instead would remove the label's first address, whichever it is.
// The request carries the kernel's own record of the address (its peer, its prefix length). True
// when removed or no longer there.
bool DeleteV4Address(const std::string& dev, const std::string& label, const in_addr& addr,
                     int prefix_len) {
  unsigned index = if_nametoindex(dev.c_str());
  if (index == 0) {
    int err = errno;
    BL_TRACE("interface %s is not exist, errno = %d\n", dev.c_str(), err);
    return err == ENODEV;  // gone with its addresses
  }
  if (label.size() >= IFNAMSIZ) {
    BL_TRACE("invalid interface name\n");
    return false;
  }
  // The record is read under the lock too: another removal's promotion reorders the list.
  SecondariesPromoted promoted(dev);
  V4Record record;
  bool found = false;
  if (!FindV4Record(index, label, addr, prefix_len, &found, &record)) return false;
  int err = found ? RequestV4Deletion(index, label, addr, record) : EADDRNOTAVAIL;
  // The kernel's "not found" counts as gone only when no record of the address is left.
  if (err == EADDRNOTAVAIL && found &&
      !FindV4Record(index, label, addr, prefix_len, &found, &record)) {
    return false;
  }
  if (err == 0) return true;
  if (err == EADDRNOTAVAIL && !found) {
    BL_TRACE("RTM_DELADDR Warning! errno = %d ,the ip address is not exist\n ", err);
    return true;
  }
  BL_TRACE("RTM_DELADDR error! errno = %d\n", err);
  return false;
}

}  // namespace

// ---- Reading the configuration ----

bool GetMacAddr(std::string ifname, std::string& macaddr) {
  if (ifname.empty() || ifname.size() >= IFNAMSIZ) return false;
  RequestSocket sock;
  if (!sock.Ok()) return false;
  ifreq req = {};
  memcpy(req.ifr_name, ifname.data(), ifname.size());
  if (sock.Ioctl(SIOCGIFHWADDR, &req) < 0) {
    BL_TRACE("ioctl SIOCGIFHWADDR error! errno = %d\n", errno);
    return false;
  }
  const unsigned char* hw = reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data);
  char text[sizeof("00:00:00:00:00:00")];
  snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", hw[0], hw[1], hw[2], hw[3], hw[4],
           hw[5]);
  macaddr = text;
  return true;
}

bool AppendNicRecords(const std::vector<std::string>& names, std::vector<BlNicInfo>& nic_list) {
  for (const std::string& name : names) {
    BlNicInfo nic;
    nic.name = name;
    nic.regname = SCAN_REGNAME;
    if (!GetMacAddr(name, nic.macaddr)) {
      if (if_nametoindex(name.c_str()) != 0) return false;
      BL_TRACE("interface %s went away during the scan, left out\n", name.c_str());
      continue;
    }
    nic_list.push_back(nic);
  }
  return true;
}

bool GetAllNic(std::vector<BlNicInfo>& nic_list) {
  std::string text;
  if (!ReadTextFile(NET_DEV_PATH, &text)) return false;
  std::vector<std::string> names;
  for (const NetDevLine& dev : ParseNetDev(text)) names.push_back(dev.name);
  return AppendNicRecords(names, nic_list);
}

bool GetIPInfo(std::vector<IPInfo>& ip_list) {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    BL_TRACE("getifaddrs error! errno = %d\n", errno);
    return false;
  }
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);
  for (ifaddrs* it = list.get(); it; it = it->ifa_next) {
    if (!it->ifa_addr) continue;
    int family = it->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    IPInfo info;
    info.ifname = it->ifa_name ? it->ifa_name : "";
    info.ip = SockaddrText(it->ifa_addr);
    info.mask = SockaddrText(it->ifa_netmask);
    if (!info.ip.empty()) ip_list.push_back(info);
  }
  return true;
}

bool GetNSInfo() {
  // res_ninit on a state of our own: the process-wide _res is shared with every other thread.
  struct __res_state state;
  memset(&state, 0, sizeof(state));
  if (res_ninit(&state) != 0) {
    BL_TRACE("res_init failed! errno = %d\n", errno);
    return false;
  }
  for (int i = 0; i < state.nscount; ++i) {
    if (state.nsaddr_list[i].sin_family != AF_INET) continue;
    BL_TRACE("Name Server:  %s\n", V4Text(state.nsaddr_list[i].sin_addr).c_str());
  }
  res_nclose(&state);
  return true;
}

std::vector<GatewayInfo> ParseRouteTable(const std::string& text) {
  std::vector<GatewayInfo> routes;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ifname, dest, gateway;
    if (!(fields >> ifname >> dest >> gateway)) continue;
    if (gateway.compare(0, strlen(NO_GATEWAY_FIELD), NO_GATEWAY_FIELD) == 0) continue;
    GatewayInfo route;
    route.ifname = ifname;
    if (!RouteHexToDotted(gateway, &route.gateway) ||
        !RouteHexToDotted(dest, &route.dest_sub_net)) {
      continue;
    }
    routes.push_back(route);
  }
  return routes;
}

bool GetGateway(std::vector<GatewayInfo>& gateway_list) {
  std::string text;
  if (!ReadTextFile(ROUTE_PATH, &text)) {
    BL_TRACE("errno = %d\n", errno);
    return false;
  }
  std::vector<GatewayInfo> routes = ParseRouteTable(text);
  gateway_list.insert(gateway_list.end(), routes.begin(), routes.end());
  return true;
}

void AttachAddresses(const std::vector<IPInfo>& addresses, std::vector<BlNicInfo>& nicinfo_list) {
  for (const IPInfo& info : addresses) {
    std::string name = info.ifname.substr(0, info.ifname.find(':'));
    for (BlNicInfo& nic : nicinfo_list) {
      if (nic.name == name) {
        nic.ipinfo_list.push_back(info);
        break;
      }
    }
  }
}

void AttachRoutes(const std::vector<GatewayInfo>& routes, std::vector<BlNicInfo>& nicinfo_list) {
  for (const GatewayInfo& route : routes) {
    for (BlNicInfo& nic : nicinfo_list) {
      if (nic.name == route.ifname) {
        nic.gateway_list.push_back(route);
        break;
      }
    }
  }
  for (BlNicInfo& nic : nicinfo_list) {
    if (!nic.gateway_list.empty()) continue;
    for (const IPInfo& info : nic.ipinfo_list) {
      in_addr ip, mask;
      if (inet_pton(AF_INET, info.ip.c_str(), &ip) != 1 ||
          inet_pton(AF_INET, info.mask.c_str(), &mask) != 1) {
        continue;
      }
      for (const GatewayInfo& route : routes) {
        in_addr gateway;
        if (inet_pton(AF_INET, route.gateway.c_str(), &gateway) != 1) continue;
        if ((gateway.s_addr & mask.s_addr) == (ip.s_addr & mask.s_addr)) {
          nic.gateway_list.push_back(route);
          break;
        }
      }
    }
  }
}

bool NetWorkMgt::ScanAllNetWorkInfo(std::vector<BlNicInfo>& nicinfo_list) {
  if (!GetAllNic(nicinfo_list)) return false;
  std::vector<IPInfo> addresses;
  if (!GetIPInfo(addresses)) return false;
  AttachAddresses(addresses, nicinfo_list);
  std::vector<GatewayInfo> routes;
  if (!GetGateway(routes)) return false;
  AttachRoutes(routes, nicinfo_list);
  return true;
}

int CountPingReplies(const std::string& output) {
  int replies = 0;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("icmp_seq") != std::string::npos && line.find("ttl") != std::string::npos &&
        line.find("time") != std::string::npos) {
      ++replies;
    }
  }
  return replies;
}

bool TestConnection(const char* ip) {
  if (!ip || !IsIPAddress(ip)) return false;
  std::string output;
  // The exit status is not consulted: the reply lines decide.
  BlFunction::ExeProgram({"ping", "-c", PING_COUNT, ip}, &output, false);
  return CountPingReplies(output) > 0;
}

bool NetWorkMgt::CheckIP(std::string ip) {
  return TestConnection(ip.c_str());
}

bool GetAdapterMajorNameByMac(std::string macaddr, std::string& majorname) {
  std::vector<BlNicInfo> nics;
  if (!NetWorkMgt::ScanAllNetWorkInfo(nics)) return false;
  for (const BlNicInfo& nic : nics) {
    if (nic.macaddr == macaddr) {
      majorname = nic.name;
      return true;
    }
  }
  return false;
}

int GetAdapterSubNameByMacAndIp(std::string macaddr, std::string ip, std::string& subname) {
  std::vector<BlNicInfo> nics;
  if (!NetWorkMgt::ScanAllNetWorkInfo(nics)) return -1;
  const BlNicInfo* owner = nullptr;
  const IPInfo* found = FindAddress(nics, macaddr, ip, &owner);
  if (found == nullptr) return 0;
  subname = found->ifname;
  return 1;
}

// ---- Changing the running system ----

bool AddIPAddr(const char* ifname, const char* IPaddr, const char* IPmask) {
  if (!ifname || !IPaddr || !IPmask || !IsValidNicName(ifname)) {
    BL_TRACE("invalid interface name\n");
    return false;
  }
  in_addr addr, mask;
  if (inet_pton(AF_INET, IPaddr, &addr) != 1) {
    BL_TRACE("inet_aton error! errno = %d\n", errno);
    return false;
  }
  if (inet_pton(AF_INET, IPmask, &mask) != 1) {
    BL_TRACE("inet_pton error! errno = %d\n", errno);
    return false;
  }
  // The kernel would take the address and refuse only the mask, leaving the address behind.
  if (PrefixLength(mask) < 0) {
    BL_TRACE("invalid netmask %s\n", IPmask);
    return false;
  }
  RequestSocket sock;
  if (!sock.Ok()) return false;
  ifreq req = {};
  strncpy(req.ifr_name, ifname, IFNAMSIZ - 1);
  // A name that carried no address before is a new alias: a failure below removes it again.
  ifreq probe = req;
  const bool is_new_name = sock.Ioctl(SIOCGIFADDR, &probe) < 0;
  SetV4(&req.ifr_addr, addr);
  if (sock.Ioctl(SIOCSIFADDR, &req) < 0) {
    if (errno != EEXIST) {
      BL_TRACE("ioctl SIOCSIFADDR error! errno = %d\n", errno);
      return false;
    }
    BL_TRACE("ioctl SIOCSIFADDR Warning! errno = %d\n , the ip address is already exist", errno);
  }
  SetV4(&req.ifr_netmask, mask);
  if (sock.Ioctl(SIOCSIFNETMASK, &req) < 0) {
    if (errno != EADDRNOTAVAIL) {
      BL_TRACE("ioctl SIOCSIFNETMASK error! errno = %d\n", errno);
      if (is_new_name) {
        ifreq undo = {};
        strncpy(undo.ifr_name, ifname, IFNAMSIZ - 1);
        SetV4(&undo.ifr_addr, in_addr());
        sock.Ioctl(SIOCSIFADDR, &undo);
      }
      return false;
    }
    BL_TRACE("ioctl SIOCSIFNETMASK Warning! errno = %d\n , the ip netmask is already exist", errno);
  }
  return true;
}

bool DelIPAddr(const char* ifname) {
  if (!ifname || !IsValidNicName(ifname)) {
    BL_TRACE("invalid interface name\n");
    return false;
  }
  RequestSocket sock;
  if (!sock.Ok()) return false;
  ifreq req = {};
  strncpy(req.ifr_name, ifname, IFNAMSIZ - 1);
  in_addr any = {};
  SetV4(&req.ifr_addr, any);
  if (sock.Ioctl(SIOCSIFADDR, &req) == 0) return true;
  if (errno == ENODEV) {
    BL_TRACE("ioctl SIOCSIFADDR Warning! errno = %d ,the ip address is not exist\n ", errno);
    return true;
  }
  BL_TRACE("ioctl SIOCSIFADDR error! errno = %d\n", errno);
  return false;
}

bool IsDefaultGateWayExist(std::string ifname) {
  std::vector<GatewayInfo> routes;
  if (!GetGateway(routes)) {
    BL_TRACE("get gate way info failed");
    return false;
  }
  for (const GatewayInfo& route : routes) {
    if (route.ifname == ifname && route.dest_sub_net == ANY_V4) return true;
  }
  return false;
}

bool AddGatewayInfo(const char* gateway, const char* ip_addr, const char* net_mask,
                    bool is_default_gateway_exist) {
  in_addr gw, ip, mask;
  if (!gateway || !ip_addr || !net_mask || inet_pton(AF_INET, gateway, &gw) != 1 ||
      inet_pton(AF_INET, ip_addr, &ip) != 1 || inet_pton(AF_INET, net_mask, &mask) != 1) {
    BL_TRACE("inet_aton error! errno = %d\n", EINVAL);
    return false;
  }
  in_addr dest = {}, dest_mask = {};
  if (is_default_gateway_exist) {
    dest.s_addr = ip.s_addr & mask.s_addr;
    dest_mask = mask;
  }
  RequestSocket sock;
  if (!sock.Ok()) return false;
  rtentry route = {};
  SetV4(&route.rt_gateway, gw);
  SetV4(&route.rt_dst, dest);
  SetV4(&route.rt_genmask, dest_mask);
  route.rt_flags = RTF_UP | RTF_GATEWAY;
  route.rt_metric = ROUTE_METRIC_REQUEST;
  if (sock.Ioctl(SIOCADDRT, &route) == 0) return true;
  int err = errno;
  BL_TRACE("ioctl SIOCADDRT error! errno = %d\n", err);
  BL_TRACE("gatewey[%s],dest net[%s]", gateway, V4Text(dest).c_str());
  return err == ESRCH || err == EEXIST;
}

bool DelGatewayInfo(const char* gateway) {
  in_addr gw;
  if (!gateway || inet_pton(AF_INET, gateway, &gw) != 1) {
    BL_TRACE("inet_aton error! errno = %d\n", EINVAL);
    return false;
  }
  RequestSocket sock;
  if (!sock.Ok()) return false;
  rtentry route = {};
  in_addr any = {};
  SetV4(&route.rt_gateway, gw);
  SetV4(&route.rt_dst, any);
  SetV4(&route.rt_genmask, any);
  route.rt_flags = RTF_GATEWAY;
  if (sock.Ioctl(SIOCDELRT, &route) == 0) return true;
  BL_TRACE("ioctl SIOCDELRT error! errno = %d\n", errno);
  return false;
}

bool NetWorkMgt::AddIP(std::string mac, std::string ip, std::string mask, std::string gateway,
                       bool /*is_update_conf*/) {
  if (!IsDottedIPv4(ip) || !IsDottedIPv4(mask) || (!gateway.empty() && !IsDottedIPv4(gateway))) {
    BL_TRACE("invalid address ip[%s] mask[%s] gateway[%s]\n", ip.c_str(), mask.c_str(),
             gateway.c_str());
    return false;
  }
  std::string adapter;
  if (!GetAdapterMajorNameByMac(mac, adapter)) return false;
  std::vector<BlNicInfo> nics;
  if (!ScanAllNetWorkInfo(nics)) return false;
  unsigned alias_number = 0;
  for (const BlNicInfo& nic : nics) {
    if (nic.name == adapter) {
      if (!NextAliasNumber(nic, &alias_number)) return false;
      break;
    }
  }
  std::string alias = adapter + ":" + std::to_string(alias_number);
  if (!AddIPAddr(alias.c_str(), ip.c_str(), mask.c_str())) return false;
  if (gateway.empty()) return true;
  for (const BlNicInfo& nic : nics) {
    if (nic.macaddr != mac) continue;
    for (const GatewayInfo& route : nic.gateway_list) {
      if (route.gateway == gateway) {
        BL_TRACE("the gateway[%s] in nic[%s] is exist", gateway.c_str(), adapter.c_str());
        return true;
      }
    }
    break;
  }
  // A route that cannot be added leaves the address in place: the call still succeeds.
  AddGatewayInfo(gateway.c_str(), ip.c_str(), mask.c_str(), IsDefaultGateWayExist(adapter));
  return true;
}

bool NetWorkMgt::DelIP(std::string mac, std::string ip, std::string /*mask*/,
                       std::string /*gateway*/, bool /*is_update_conf*/) {
  // Only IPv4 aliases are removed: clearing the address of the label that carries an IPv6
  // address would drop the interface's own IPv4 address instead.
  if (!IsDottedIPv4(ip)) {
    BL_TRACE("invalid address ip[%s]\n", ip.c_str());
    return false;
  }
  std::vector<BlNicInfo> nics;
  if (!ScanAllNetWorkInfo(nics)) return false;
  const BlNicInfo* owner = nullptr;
  const IPInfo* found = FindAddress(nics, mac, ip, &owner);
  std::string subname;
  // An address that is gone already needs no request; its stale file entries are still cleaned.
  if (found != nullptr) {
    subname = found->ifname;
    in_addr addr, mask;
    inet_pton(AF_INET, ip.c_str(), &addr);
    int prefix_len = inet_pton(AF_INET, found->mask.c_str(), &mask) == 1 ? PrefixLength(mask) : -1;
    if (!DeleteV4Address(owner->name, subname, addr, prefix_len)) return false;
  }
  return DelIPInfoFromFileForRH7(subname.c_str(), ip.c_str());
}

bool NetWorkMgt::DelAllIPs() {
  return false;
}

// ---- Interface files ----

bool AddIPInfoToFile(const std::string& config_dir, const char* ifname, const char* IPaddr,
                     const char* IPmask, const char* Gateway) {
  if (!ifname || !IPaddr || !IPmask || !Gateway || !IsPlainIfcfgName(ifname) ||
      !IsDottedIPv4(IPaddr) || !IsDottedIPv4(IPmask) ||
      (Gateway[0] != '\0' && !IsDottedIPv4(Gateway))) {
    BL_TRACE("refused interface file values for [%s]\n", ifname ? ifname : "");
    return false;
  }
  std::string path = BlDirectory::BlAppendBackSlash(config_dir) + IFCFG_PREFIX + ifname;
  if (path.size() >= IFCFG_MAX_PATH) {
    BL_TRACE("path too long: %s\n", path.c_str());
    return false;
  }
  std::string content;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !ReadTextFile(path, &content)) {
    BL_TRACE("errno = %d\n", errno);
    return false;
  }
  // The new lines start on a line of their own even when the old file lacks its last "\n".
  if (!content.empty() && content.back() != '\n') content += "\n";
  const std::string lines[] = {std::string("DEVICE=") + ifname,
                               "NM_CONTROLLED=yes",
                               "ONBOOT=yes",
                               "IPV6INIT=yes",
                               std::string("IPADDR=") + IPaddr,
                               "BOOTPROTO=static",
                               std::string("NETMASK=") + IPmask,
                               std::string("GATEWAY=") + Gateway};
  for (const std::string& line : lines) content += line + "\n";
  return ReplaceFile(path, content);
}

bool AddIPInfoToFileForRH7(const char* ifname, const char* IPaddr, const char* IPmask,
                           const char* Gateway) {
  return AddIPInfoToFile(NETWORK_SCRIPTS_DIR, ifname, IPaddr, IPmask, Gateway);
}

bool DelIPInfoFromFileForRH7(const char* /*ifname*/, const char* ip_addr) {
  if (!BlDirectory::BlDirIsExist(NETWORK_SCRIPTS_DIR)) {
    BL_TRACE("the dir %s is not exist , so return ", NETWORK_SCRIPTS_DIR);
    return true;
  }
  return DeleteNicIpaddrRecord(NETWORK_SCRIPTS_DIR, ip_addr ? ip_addr : "");
}

bool DeleteNicIpaddrRecord(std::string config_dir, std::string ip_addr) {
  if (!IsIPAddress(ip_addr)) {
    BL_TRACE("invalid address ip[%s]\n", ip_addr.c_str());
    return false;
  }
  std::vector<std::string> files;
  if (!BlDirectory::BlGetFileNameList(config_dir, &files)) {
    BL_TRACE("get file nam list failed");
    return false;
  }
  for (const std::string& path : files) {
    if (path.find(IFCFG_PREFIX) == std::string::npos) continue;
    if (!DelFileLineByCondition(path.c_str(), ip_addr.c_str())) {
      BL_TRACE("delete record ip (%s) failed", ip_addr.c_str());
      return false;
    }
  }
  return true;
}

bool DelFileLineByCondition(const char* file, const char* address) {
  if (!file || !address || address[0] == '\0') return false;
  std::string path = file;
  std::string addr = address;
  std::string text;
  if (!ReadTextFile(path, &text)) {
    BL_TRACE("can't read %s, errno = %d\n", path.c_str(), errno);
    return false;
  }
  std::vector<std::string> lines = SplitKeepingEnds(text);
  bool holds = false;
  std::string suffix;
  bool has_ipaddr_line = false;
  for (const std::string& raw : lines) {
    std::string key, value;
    if (!IfcfgValue(WithoutLineEnd(raw), &key, &value) || value != addr) continue;
    holds = true;
    std::string::size_type at = key.find(IPADDR_KEY);
    if (!has_ipaddr_line && at != std::string::npos) {
      has_ipaddr_line = true;
      suffix = key.substr(at + strlen(IPADDR_KEY));
    }
  }
  if (!holds) return true;
  if (has_ipaddr_line) {
    for (const std::string& condition : {"NETMASK" + suffix + "=", "PREFIX" + suffix + "="}) {
      if (!DeleteFileLineByCondition(path, condition)) {
        BL_TRACE("delete [%s] line failed", condition.c_str());
        return false;
      }
    }
  }
  if (!RemoveFileLines(path,
                       [&addr](const std::string& line) { return HoldsAddress(line, addr); })) {
    BL_TRACE("delete [%s] line failed", addr.c_str());
    return false;
  }
  return true;
}

bool DeleteFileLineByCondition(std::string file_path, std::string condition) {
  condition = GetFrontStrByCondition(GetFrontStrByCondition(condition, "\n"), "\r");
  if (condition.empty()) {
    std::string text;
    return ReadTextFile(file_path, &text);
  }
  return RemoveFileLines(file_path, [&condition](const std::string& line) {
    return line.find(condition) != std::string::npos;
  });
}

std::string GetFrontStrByCondition(std::string source_str, std::string delete_condition) {
  std::string::size_type at = source_str.find(delete_condition);
  return at == std::string::npos ? source_str : source_str.substr(0, at);
}

int DelIpAdressByReSetReg(const std::string& /*ip_addr*/, const std::string& /*net_mask*/,
                          const std::string& /*gate_way*/, bool /*is_dhcp*/) {
  return 0;
}

}  // namespace bl
