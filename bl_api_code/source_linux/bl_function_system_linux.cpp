// The system functions of BlFunction on Linux: UUID texts, the address check, disk serials and
// the port probe. The command runners live in bl_function_linux.cpp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/hdreg.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cstring>

#include "bl_disk.h"
#include "bl_function.h"
#include "bl_log_manager.h"
#include "bl_network.h"
#include "bl_regex.h"
#include "bl_sys_info.h"

namespace bl {

namespace {

const size_t UUID_TEXT_SIZE = 37;  // 36 characters and the terminating zero
const size_t ATA_SERIAL_SIZE = 20;
const int MAX_PORT = 65535;

// A dotted IPv4 address: the first part 1 to 255 (or three digits starting with 0 or 1), the
// middle parts also 0, the last any single digit too.
const char IPV4_PATTERN[] =
    "^(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9])\\."
    "(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9]|0)\\."
    "(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9]|0)\\."
    "(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[0-9])$";

}  // namespace

std::string BlFunction::BlGenerateUUID() {
  uuid_t uuid;
  uuid_generate(uuid);
  char text[UUID_TEXT_SIZE] = {0};
  uuid_unparse(uuid, text);
  return text;
}

std::string BlFunction::BlGenerateUUID2() {
  std::string text = BlGenerateUUID();
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

bool BlFunction::IsValidIP(const std::string& ip) {
  // The pattern is matched line by line: a line feed would let "1.2.3.4\nanything" pass, and a
  // zero byte would hide the rest of the text from the C library.
  if (ip.find_first_of(std::string("\n\0", 2)) != std::string::npos) return false;
  if (ip.find(':') != std::string::npos) {
    if (ip.find('%') == std::string::npos) {
      in6_addr addr;
      return inet_pton(AF_INET6, ip.c_str(), &addr) == 1;
    }
    // A scoped address ("fe80::1%eth0"): the resolver checks the address and its zone, an
    // interface of this machine or a zone number, without looking anything up.
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(ip.c_str(), nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
  }
  return BlRegex::MatchConent(ip, IPV4_PATTERN);
}

std::string BlFunction::BlGetHardDiskIDByName(const std::string& dev_name) {
  int fd = open(dev_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct hd_driveid identity;
  memset(&identity, 0, sizeof(identity));
  int rc = ioctl(fd, HDIO_GET_IDENTITY, &identity);
  close(fd);
  if (rc != 0) return "";
  const char* serial = reinterpret_cast<const char*>(identity.serial_no);
  return std::string(serial, strnlen(serial, ATA_SERIAL_SIZE));
}

std::string BlFunction::BlGetHardDiskID() {
  std::string volume = BlSysInfo::GetSystemVolume();
  BL_TRACE("sys_volume_name:%s", volume.c_str());
  return BlDisk::VolumeGetDiskSerial(volume);
}

bool BlFunction::CheckPortIsInUse(const std::string& server_ip, int server_port) {
  // Checked first: NetInit reads the port -1 as "a Unix-domain socket at the path server_ip".
  if (server_port < 0 || server_port > MAX_PORT) return true;
  BlNetwork probe;
  probe.NetSetCommWay(BlNetwork::COMM_WAY_TCP);
  int rc = BlNetwork::IsIPv6(server_ip) ? probe.NetInitV6(server_ip.c_str(), server_port)
                                        : probe.NetInit(server_ip, server_port);
  return rc != 0;  // the probe's destructor closes the socket
}

}  // namespace bl
