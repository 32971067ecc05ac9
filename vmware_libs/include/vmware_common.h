// Records that travel between the vSphere library, the VDDK layer and the proxy service.
// Plain data only: nothing here sees the vim25 binding or the service schema.
#ifndef VMWARE_COMMON_H
#define VMWARE_COMMON_H

#include <cstdint>
#include <string>

// Where and as whom to log in to a vCenter Server or ESXi host; one per request.
struct VsphereInfo {
  std::string address;  // host name, IPv4 or IPv6 address
  uint32_t port = 0;    // HTTPS port
  std::string user_name;
  std::string user_pwd;  // never logged
};

// Which disk a stream opens; filled by the service from the first message of a disk stream.
struct VddkInitInfo {
  std::string vm_uuid;         // BIOS UUID of the virtual machine
  int snap_id = -1;            // id of the snapshot whose disk is opened; -1 names no snapshot
  std::string transportModes;  // VDDK transport modes to try, as the caller gave them
  bool readonly = false;       // open the disk read-only
  std::string disk_path;       // path of the virtual disk as VDDK opens it
};

#endif  // VMWARE_COMMON_H
