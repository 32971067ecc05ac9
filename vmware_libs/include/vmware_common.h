// Records that travel between the vSphere library, the VDDK layer and the proxy service.
// Plain data only: nothing here sees the vim25 binding or the service schema.
#ifndef VMWARE_COMMON_H
#define VMWARE_COMMON_H

#include <cstdint>
#include <string>

// Where and as whom to log in to a vCenter Server or ESXi host; one per request.
struct VsphereInfo {
  std::string address;    // host name, IPv4 or IPv6 address
  uint32_t port = 0;      // HTTPS port
  std::string user_name;
  std::string user_pwd;   // never logged
};

#endif  // VMWARE_COMMON_H
