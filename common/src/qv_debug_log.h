// Log module ids of the VM server, one per virtualisation platform.
#ifndef QV_DEBUG_LOG_H
#define QV_DEBUG_LOG_H

// Ids registered with the log manager at start-up; module names are the platform names
// ("common", "vmware", ...). MAX_LOG bounds the table and is never a module.
enum QvVmLogType {
  COMMON_LOG = 1,
  VMWARE_LOG = 2,
  XEN_LOG = 3,
  KVM_LOG = 4,
  HYPERV_LOG = 5,
  CITRIX_LOG = 6,
  HUAWEI_LOG = 7,
  H3C_LOG = 8,
  OPENSTACK_LOG = 9,
  CNWARE_LOG = 10,
  FUSIONCLOUD_LOG = 11,
  RHEV_LOG = 12,
  TSTACK_LOG = 13,
  INCLOUD_SPHERE_LOG = 14,
  SMARTX_LOG = 15,
  ZSTACK_LOG = 16,
  MAX_LOG = 17
};

#endif  // QV_DEBUG_LOG_H
