// Log macros of the server-common configuration code: module VMWARE_LOG, empty event and
// error text, the caller's file, line and function filled in.
#ifndef QV_LOG_H
#define QV_LOG_H

#include "bl_log_manager.h"
#include "qv_debug_log.h"

// Traces ("... enter!", paths, values read).
#define QV_DEBUG(...) \
  CommonLog(BL_LOG_LEVEL_DEBUG, VMWARE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__, __VA_ARGS__)
// Conditions the process works around, such as part of what it was asked to do left undone.
#define QV_WARN(...) \
  CommonLog(BL_LOG_LEVEL_WARN, VMWARE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__, __VA_ARGS__)
// Failures: one line per failing function.
#define QV_ERROR(...) \
  CommonLog(BL_LOG_LEVEL_ERROR, VMWARE_LOG, "", "", __FILE__, __LINE__, __FUNCTION__, __VA_ARGS__)
// Lines that go through the foundation library's trace log (module "system").
#define QV_TRACE(...) TraceLog(__FILE__, __LINE__, __FUNCTION__, __VA_ARGS__)

#endif  // QV_LOG_H
