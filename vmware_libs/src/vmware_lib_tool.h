// Address and endpoint helpers of the vSphere library.
#ifndef VMWARE_LIB_TOOL_H
#define VMWARE_LIB_TOOL_H

#include <string>

// The vim25 endpoint: "https://" + address (in brackets when it is an IPv6 address) + ":" +
// port in decimal + "/sdk". No range check on the port.
std::string BuildSDKUrl(std::string vc_address, unsigned int port);

// 6 for an IPv6 address, 4 for a dotted IPv4 address, -1 otherwise (host names, empty text,
// an address in brackets, an IPv6 address with a zone suffix).
int VmwareIpTypeCheck(std::string ip);

#endif  // VMWARE_LIB_TOOL_H
