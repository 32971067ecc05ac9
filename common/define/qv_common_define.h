// Basic definitions shared by the VM server's common code.
#ifndef QV_COMMON_DEFINE_H
#define QV_COMMON_DEFINE_H

// Bytes of a fixed path buffer, terminating NUL included: a path holds at most 1023 characters.
const int QV_PATH_LEN = 1024;
typedef char QV_PATH[QV_PATH_LEN];

// The virtualisation platforms of the VM server, passed around as int. Several platforms share
// one service (the OpenStack family, the ZStack family), which is why the values are not a
// one-to-one map of services.
enum QvVmType {
  UNKNOWN_VM_TYPE = 0,
  VMWARE = 1,
  XEN = 2,
  KVM = 3,
  HYPER_V = 4,
  CITRIX = 5,
  FUSION_SPHERE = 6,
  H3C_CAS = 7,
  OPENSTACK = 8,
  CNWARE = 9,
  FUSION_CLOUD = 10,
  RHEV = 11,
  TSTACK = 12,
  WOCLOUD = 13,
  EASYSTACK = 14,
  STACKCUBE = 15,
  INCLOUD_SPHERE = 16,
  SVMMS = 17,
  VARNO_TELECOM = 18,
  SMARTX = 19,
  ALIYUN = 20,
  IROS = 21,
  ZSTACK = 22
};

#endif  // QV_COMMON_DEFINE_H
