// Log module ids of the VM server, one per virtualisation platform, and the process's log set-up.
#ifndef QV_DEBUG_LOG_H
#define QV_DEBUG_LOG_H

#include "bl_log_manager.h"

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

// Carries the one-time log set-up of the process; holds no state.
class QvDebugLog {
 public:
  QvDebugLog();
  ~QvDebugLog();

  // Sets up module logging: the log directory is GetLogPath(0) of the server configuration
  // directly followed by the program's file name (created when missing), the output level
  // comes from GetLogLevel(), and the modules COMMON_LOG to ZSTACK_LOG are registered with the
  // log manager under their platform names, followed by `own_modules` (modules of the program
  // itself, with ids of their own). False when the directory is missing and cannot be created;
  // the log manager is then left untouched. Otherwise true.
  // REQUIRES: called once, on the main thread, before other threads log.
  bool InitDebugLog(const bl::LogInfoSet& own_modules = bl::LogInfoSet());
};

#endif  // QV_DEBUG_LOG_H
