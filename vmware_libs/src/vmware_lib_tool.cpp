// Address and endpoint helpers of the vSphere library.
#include "vmware_lib_tool.h"

#include <arpa/inet.h>

#include "bl_util.h"

namespace {

const int IP_TYPE_V4 = 4;
const int IP_TYPE_V6 = 6;
const int IP_TYPE_NONE = -1;

}  // namespace

std::string BuildSDKUrl(std::string vc_address, unsigned int port) {
  std::string host = VmwareIpTypeCheck(vc_address) == IP_TYPE_V6 ? "[" + vc_address + "]"
                                                                  : vc_address;
  return "https://" + host + ":" + bl::BlUtil::BlNumToString<unsigned int>(port) + "/sdk";
}

int VmwareIpTypeCheck(std::string ip) {
  unsigned char addr[sizeof(struct in6_addr)];
  if (inet_pton(AF_INET6, ip.c_str(), addr) == 1) return IP_TYPE_V6;
  if (inet_pton(AF_INET, ip.c_str(), addr) == 1) return IP_TYPE_V4;
  return IP_TYPE_NONE;
}
