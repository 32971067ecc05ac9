// Log lines of the vSphere library: module "vmware", file, line and function filled in.
#ifndef VS_LOG_H
#define VS_LOG_H

#include "bl_log_manager.h"
#include "qv_debug_log.h"

// Entry traces ("... enter!") and other progress lines.
#define VS_DEBUG(...) \
  CommonLog(BL_LOG_LEVEL_DEBUG, VMWARE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__, __VA_ARGS__)
// One line per failure per function.
#define VS_ERROR(...) \
  CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__, __VA_ARGS__)

#endif  // VS_LOG_H
